# The launcher page built into the program. zv_page_assets(<target>) makes a
# library whose generated source defines compressedPageScript(),
# compressedPageStyle() and compressedFirstFrame() (shell/assets.h): the page
# script, the page style sheet and the page's first frame, gzip-compressed.
# zv_embed_page(<target> <js> <css> [<html>]) does the same for any files; a
# page without a first frame gives an empty one. Run as a script (cmake -P)
# this file writes that source: -DJS=<file> -DCSS=<file> [-DHTML=<file>]
# -DOUT=<source> -DWORK=<folder>.

if(CMAKE_SCRIPT_MODE_FILE)
  function(embed_bytes out_var symbol file)
    get_filename_component(name ${file} NAME)
    set(gz ${WORK}/${name}.gz)
    file(ARCHIVE_CREATE OUTPUT ${gz} PATHS ${file} FORMAT raw COMPRESSION GZip
         COMPRESSION_LEVEL 9)
    file(READ ${gz} hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    set(${out_var} "const unsigned char ${symbol}[] = {${bytes}};\n" PARENT_SCOPE)
  endfunction()

  file(MAKE_DIRECTORY ${WORK})
  embed_bytes(script kPageScript ${JS})
  embed_bytes(style kPageStyle ${CSS})
  set(sources "${JS} and ${CSS}")
  if(HTML)
    set(sources "${JS}, ${CSS} and ${HTML}")
    embed_bytes(frame kFirstFrame ${HTML})
    set(frame_body "  return {reinterpret_cast<const char*>(kFirstFrame), sizeof kFirstFrame};")
  else()
    set(frame "")
    set(frame_body "  return {};")
  endif()
  file(WRITE ${OUT}.tmp
       "// Generated from ${sources} at build time; do not edit.\n"
       "#include \"shell/assets.h\"\n\nnamespace {\n\n${script}\n${style}\n${frame}\n"
       "}  // namespace\n\nnamespace zv::shell {\n\n"
       "std::string_view compressedPageScript() {\n"
       "  return {reinterpret_cast<const char*>(kPageScript), sizeof kPageScript};\n}\n\n"
       "std::string_view compressedPageStyle() {\n"
       "  return {reinterpret_cast<const char*>(kPageStyle), sizeof kPageStyle};\n}\n\n"
       "std::string_view compressedFirstFrame() {\n${frame_body}\n}\n\n"
       "}  // namespace zv::shell\n")
  file(RENAME ${OUT}.tmp ${OUT})
  return()
endif()

option(ZENTIVAROLLO_PLACEHOLDER_PAGE "Build in the stand-in page even when frontend/ has the real one" OFF)

# Which page files to embed: the page build's output when frontend/ holds the
# page sources (built here when missing or older than its sources, after the
# npm packages of the lock file are installed), otherwise the stand-in page of
# the shell.
function(zv_page_files js_var css_var html_var)
  set(frontend ${CMAKE_SOURCE_DIR}/frontend)
  set(placeholder ${CMAKE_SOURCE_DIR}/src/shell/placeholder_page)
  if(ZENTIVAROLLO_PLACEHOLDER_PAGE OR NOT EXISTS ${frontend}/package.json)
    if(NOT ZENTIVAROLLO_PLACEHOLDER_PAGE)
      message(STATUS "frontend/ has no page yet: the launcher carries the stand-in page")
    endif()
    set(${js_var} ${placeholder}/app.js PARENT_SCOPE)
    set(${css_var} ${placeholder}/app.css PARENT_SCOPE)
    set(${html_var} "" PARENT_SCOPE)
    return()
  endif()

  set(js ${frontend}/dist/app.js)
  set(css ${frontend}/dist/app.css)
  set(html ${frontend}/dist/first-frame.html)
  find_program(ZV_NPM npm)
  if(NOT ZV_NPM)
    if(EXISTS ${js} AND EXISTS ${css} AND EXISTS ${html})
      message(STATUS "npm is missing: the launcher carries the page already built in frontend/dist")
    else()
      message(FATAL_ERROR "The launcher page in frontend/ is built with npm, which is missing. "
                          "Install it (apt install npm), or run scripts/setup.sh, which installs "
                          "every package the build needs; or configure with "
                          "-DZENTIVAROLLO_PLACEHOLDER_PAGE=ON for a launcher with a stand-in page.")
    endif()
  else()
    if(NOT EXISTS ${frontend}/package-lock.json)
      message(FATAL_ERROR "frontend/package-lock.json is missing: the page's packages are "
                          "installed only as the lock file names them.")
    endif()
    # The packages of the lock file, installed before the page build needs them.
    set(installed ${frontend}/node_modules/.lock-stamp)
    add_custom_command(
      OUTPUT ${installed}
      COMMAND ${CMAKE_COMMAND} -DFRONTEND=${frontend} -DNPM=${ZV_NPM} -P
              ${CMAKE_SOURCE_DIR}/cmake/NpmCi.cmake
      DEPENDS ${frontend}/package-lock.json ${CMAKE_SOURCE_DIR}/cmake/NpmCi.cmake
      COMMENT "Installing the page's npm packages"
      VERBATIM)
    file(GLOB_RECURSE page_sources CONFIGURE_DEPENDS ${frontend}/src/* ${frontend}/public/*
         ${frontend}/scripts/*)
    file(GLOB page_settings CONFIGURE_DEPENDS ${frontend}/*.json ${frontend}/*.js
         ${frontend}/*.cjs ${frontend}/*.mjs ${frontend}/*.html)
    add_custom_command(
      OUTPUT ${js} ${css} ${html}
      COMMAND ${ZV_NPM} --prefix ${frontend} run build
      DEPENDS ${page_sources} ${page_settings} ${installed}
      COMMENT "Building the launcher page"
      VERBATIM)
  endif()
  set(${js_var} ${js} PARENT_SCOPE)
  set(${css_var} ${css} PARENT_SCOPE)
  set(${html_var} ${html} PARENT_SCOPE)
endfunction()

function(zv_embed_page target js css)
  set(html ${ARGV3})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${target})
  set(out ${work}/page_assets.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DJS=${js} -DCSS=${css} -DHTML=${html} -DOUT=${out} -DWORK=${work}
            -P ${CMAKE_SOURCE_DIR}/cmake/EmbedPage.cmake
    DEPENDS ${js} ${css} ${html} ${CMAKE_SOURCE_DIR}/cmake/EmbedPage.cmake
    COMMENT "Embedding the launcher page"
    VERBATIM)
  add_library(${target} STATIC ${out})
  target_link_libraries(${target} PUBLIC zv_shell_core)
endfunction()

function(zv_page_assets target)
  zv_page_files(js css html)
  zv_embed_page(${target} ${js} ${css} ${html})
endfunction()
