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
  # The icon, from the page's logo (cmake/MacIcon.cmake), in Contents/Resources.
  find_program(ZV_CONVERT convert REQUIRED)
  find_program(ZV_PNG2ICNS png2icns REQUIRED)
  set(zv_icon ${CMAKE_CURRENT_BINARY_DIR}/Zentivarollo.icns)
  set(zv_logo ${CMAKE_SOURCE_DIR}/frontend/src/assets/logo.png)
  add_custom_command(
    OUTPUT ${zv_icon}
    COMMAND ${CMAKE_COMMAND} -DLOGO=${zv_logo} -DOUT=${zv_icon}
            -DWORK=${CMAKE_CURRENT_BINARY_DIR}/icon -DCONVERT=${ZV_CONVERT}
            -DPNG2ICNS=${ZV_PNG2ICNS} -P ${CMAKE_SOURCE_DIR}/cmake/MacIcon.cmake
    DEPENDS ${zv_logo} ${CMAKE_SOURCE_DIR}/cmake/MacIcon.cmake
    COMMENT "Making the bundle's icon")
  target_sources(zentivarollo PRIVATE ${zv_icon})
  set_source_files_properties(${zv_icon} PROPERTIES MACOSX_PACKAGE_LOCATION Resources)
  # Zentivarollo.app, the name under which the launcher installs itself.
  set_target_properties(
    zentivarollo
    PROPERTIES MACOSX_BUNDLE TRUE
               OUTPUT_NAME Zentivarollo
               MACOSX_BUNDLE_ICON_FILE Zentivarollo.icns
               MACOSX_BUNDLE_INFO_PLIST ${CMAKE_SOURCE_DIR}/cmake/Info.plist.in
               MACOSX_BUNDLE_BUNDLE_NAME Zentivarollo
               MACOSX_BUNDLE_GUI_IDENTIFIER com.zentivarollo.launcher
               MACOSX_BUNDLE_BUNDLE_VERSION ${ZENTIVAROLLO_VERSION}
               MACOSX_BUNDLE_SHORT_VERSION_STRING ${ZENTIVAROLLO_VERSION})
endif()
