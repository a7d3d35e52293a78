# The WebKitGTK back end and the launcher executable.
include(${CMAKE_SOURCE_DIR}/cmake/EmbedPage.cmake)

if(NOT shell_gtk_sources)
  file(WRITE ${CMAKE_BINARY_DIR}/generated/zv_shell_gtk_empty.cpp "")
  set(shell_gtk_sources ${CMAKE_BINARY_DIR}/generated/zv_shell_gtk_empty.cpp)
endif()
add_library(zv_shell_gtk STATIC ${shell_gtk_sources})
target_link_libraries(zv_shell_gtk PUBLIC zv_shell_core PkgConfig::WEBKIT PRIVATE zv_warnings)

# The page files, registered from a static initialiser: an object library,
# so that the linker keeps the registration although nothing refers to it.
zv_page_assets(zv_page_assets)

add_executable(zentivarollo ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
target_link_libraries(zentivarollo PRIVATE zv_app zv_shell_gtk zv_page_assets
                                           zv_build_config_product zv_warnings)
