# The window back end and the launcher executable: WebKitGTK on Linux; Cocoa
# and WKWebView on Apple, where the launcher is an application bundle.
include(${CMAKE_SOURCE_DIR}/cmake/EmbedPage.cmake)

if(APPLE)
  add_library(zv_shell_cocoa STATIC ${CMAKE_CURRENT_SOURCE_DIR}/shell/window_cocoa.mm)
  target_compile_options(zv_shell_cocoa PRIVATE -fobjc-arc)
  target_link_libraries(zv_shell_cocoa PUBLIC zv_shell_core "-framework Cocoa" "-framework WebKit"
                                       PRIVATE zv_warnings)
  set(zv_shell_window zv_shell_cocoa)
else()
  add_library(zv_shell_gtk STATIC ${CMAKE_CURRENT_SOURCE_DIR}/shell/window_gtk.cpp)
  target_link_libraries(zv_shell_gtk PUBLIC zv_shell_core PkgConfig::WEBKIT PRIVATE zv_warnings)
  set(zv_shell_window zv_shell_gtk)
endif()

# The page files, reached through the two functions of shell/assets.h.
zv_page_assets(zv_page_assets)

add_executable(zentivarollo ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
target_link_libraries(zentivarollo PRIVATE zv_app ${zv_shell_window} zv_page_assets
                                           zv_build_config_product zv_warnings)
if(APPLE)
  # Zentivarollo.app, the name under which the launcher installs itself.
  set_target_properties(
    zentivarollo
    PROPERTIES MACOSX_BUNDLE TRUE
               OUTPUT_NAME Zentivarollo
               MACOSX_BUNDLE_INFO_PLIST ${CMAKE_SOURCE_DIR}/cmake/Info.plist.in
               MACOSX_BUNDLE_BUNDLE_NAME Zentivarollo
               MACOSX_BUNDLE_GUI_IDENTIFIER com.zentivarollo.launcher
               MACOSX_BUNDLE_BUNDLE_VERSION ${ZENTIVAROLLO_VERSION}
               MACOSX_BUNDLE_SHORT_VERSION_STRING ${ZENTIVAROLLO_VERSION})
endif()
