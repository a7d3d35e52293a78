# The libraries of a Mac build. libcurl and zlib are the system's (found by
# the caller); libzip and OpenSSL's libcrypto (Ed25519 signatures) are built
# here for the deployment target as static libraries, from Debian's source
# packages, so that the bundle needs nothing at run time outside /usr/lib and
# /System/Library. They are built once per build tree, at configure time, in
# macos-deps/; a later configure reuses them.
#
# The source trees come from ZV_MACOS_DEPS_SOURCES (a folder holding the
# unpacked openssl-*/ and libzip-*/ of `apt-get source`), else from
# `apt-get source` run here (scripts/setup.sh adds the deb-src entry).
#
# Defines OpenSSL::Crypto, OpenSSL::SSL, PkgConfig::LIBZIP and
# nlohmann_json::nlohmann_json; with BUILD_TESTING also GTest::gtest,
# GTest::gmock, GTest::gtest_main and PkgConfig::HTTPLIB. A cross build links
# no test, so there libssl is not built and the test libraries are the
# headers of this machine's Debian packages; a build on a Mac takes the test
# libraries from the machine (Homebrew) and builds libssl too.

set(ZV_MACOS_DEPS_SOURCES "" CACHE PATH
    "Folder with the unpacked Debian source trees openssl-*/ and libzip-*/ (empty: apt-get source)")
set(zv_deps ${CMAKE_BINARY_DIR}/macos-deps)
set(zv_prefix ${zv_deps}/prefix)
if(CMAKE_CROSSCOMPILING OR NOT BUILD_TESTING)
  set(zv_openssl_libs crypto)
else()
  set(zv_openssl_libs crypto ssl)
endif()
# Only what the launcher, the tool and the test servers use: no engines,
# modules, legacy ciphers or protocols of their own, no assembly (signature
# checks are few and small), and no configuration file read at start-up.
set(zv_openssl_options
    no-shared no-asm no-tests no-engine no-dso no-module no-legacy no-autoload-config no-comp
    no-ssl3 no-idea no-rc2 no-rc4 no-rc5 no-md4 no-mdc2 no-whirlpool no-seed no-camellia no-aria
    no-sm2 no-sm3 no-sm4 no-cast no-bf no-cms no-ts no-srp no-ocsp no-ct no-rfc3779
    no-ui-console)

function(zv_deps_run what log)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_FILE ${log} ERROR_FILE ${log}.err)
  if(NOT status EQUAL 0)
    file(READ ${log}.err err)
    string(LENGTH "${err}" n)
    if(n GREATER 4000)
      math(EXPR start "${n} - 4000")
      string(SUBSTRING "${err}" ${start} -1 err)
    endif()
    message(FATAL_ERROR "${what} failed (${status}); logs: ${log}, ${log}.err\n${err}")
  endif()
endfunction()

# The newest source the apt lists name; a mirror that lacks it (a security
# update not yet mirrored) gives the release's.
function(zv_deps_fetch package out_var)
  set(dir ${zv_deps}/sources)
  set(where ${dir}/${package}-[0-9]*)
  if(ZV_MACOS_DEPS_SOURCES)
    list(PREPEND where ${ZV_MACOS_DEPS_SOURCES}/${package}-[0-9]*)
  endif()
  file(GLOB found LIST_DIRECTORIES true ${where})
  list(FILTER found EXCLUDE REGEX "\\.(tar|dsc|asc|gz|xz)")
  if(NOT found)
    find_program(ZV_APT_GET apt-get)
    if(NOT ZV_APT_GET)
      message(FATAL_ERROR "The Mac build needs the source of ${package}: set ZV_MACOS_DEPS_SOURCES "
                          "to a folder with the unpacked Debian source trees (docs/macos.md)")
    endif()
    file(MAKE_DIRECTORY ${dir})
    message(STATUS "Fetching Debian's source of ${package} (apt-get source)")
    execute_process(COMMAND ${ZV_APT_GET} source -qq ${package} WORKING_DIRECTORY ${dir}
                    RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
      execute_process(COMMAND sh -c ". /etc/os-release && echo $VERSION_CODENAME"
                      OUTPUT_VARIABLE codename OUTPUT_STRIP_TRAILING_WHITESPACE)
      message(STATUS "apt-get source ${package} failed; taking ${package}/${codename}")
      execute_process(COMMAND ${ZV_APT_GET} source -qq ${package}/${codename}
                      WORKING_DIRECTORY ${dir} RESULT_VARIABLE status OUTPUT_QUIET
                      ERROR_VARIABLE err)
    endif()
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "apt-get source ${package} failed; the Mac build needs a deb-src "
                          "entry in apt's sources (scripts/setup.sh adds one):\n${err}")
    endif()
    file(GLOB found LIST_DIRECTORIES true ${dir}/${package}-[0-9]*)
    list(FILTER found EXCLUDE REGEX "\\.(tar|dsc|asc|gz|xz)")
  endif()
  list(GET found 0 src)
  set(${out_var} ${src} PARENT_SCOPE)
endfunction()

function(zv_build_openssl src)
  set(work ${zv_deps}/openssl-build)
  file(REMOVE_RECURSE ${work})
  file(MAKE_DIRECTORY ${work})
  set(cc ${CMAKE_C_COMPILER})
  if(CMAKE_C_COMPILER_TARGET)
    string(APPEND cc " --target=${CMAKE_C_COMPILER_TARGET}")
  endif()
  if(CMAKE_OSX_SYSROOT)
    string(APPEND cc " -isysroot ${CMAKE_OSX_SYSROOT}")
  endif()
  string(APPEND cc " -mmacosx-version-min=${CMAKE_OSX_DEPLOYMENT_TARGET}")
  zv_deps_run("Configuring OpenSSL" ${work}/configure.log
              perl ${src}/Configure darwin64-x86_64-cc ${zv_openssl_options} --prefix=${zv_prefix}
              --libdir=lib "CC=${cc}" "AR=${CMAKE_AR}" "RANLIB=${CMAKE_RANLIB}"
              WORKING_DIRECTORY ${work})
  set(archives)
  foreach(lib IN LISTS zv_openssl_libs)
    list(APPEND archives lib${lib}.a)
  endforeach()
  zv_deps_run("Building OpenSSL's generated headers" ${work}/make.log
              make -C ${work} -j${zv_jobs} build_generated)
  zv_deps_run("Building ${archives}" ${work}/make-libs.log make -C ${work} -j${zv_jobs} ${archives})
  file(MAKE_DIRECTORY ${zv_prefix}/lib ${zv_prefix}/include/openssl)
  foreach(archive IN LISTS archives)
    file(COPY_FILE ${work}/${archive} ${zv_prefix}/lib/${archive})
  endforeach()
  # The headers of the source tree, then those the configuration generated.
  file(GLOB headers ${src}/include/openssl/*.h ${work}/include/openssl/*.h)
  file(COPY ${headers} DESTINATION ${zv_prefix}/include/openssl)
endfunction()

function(zv_build_libzip src)
  set(work ${zv_deps}/libzip-build)
  file(REMOVE_RECURSE ${work})
  set(args)
  foreach(var CMAKE_TOOLCHAIN_FILE CMAKE_C_COMPILER CMAKE_OSX_SYSROOT CMAKE_OSX_DEPLOYMENT_TARGET
              CMAKE_OSX_ARCHITECTURES CMAKE_AR CMAKE_RANLIB)
    if(${var})
      list(APPEND args -D${var}=${${var}})
    endif()
  endforeach()
  zv_deps_run("Configuring libzip" ${work}-configure.log
              ${CMAKE_COMMAND} -S ${src} -B ${work} -G ${CMAKE_GENERATOR} ${args}
              -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=${zv_prefix}
              -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_SHARED_LIBS=OFF
              -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF
              -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF -DENABLE_BZIP2=OFF
              -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF
              -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF)
  zv_deps_run("Building libzip" ${work}-build.log
              ${CMAKE_COMMAND} --build ${work} --target install -j ${zv_jobs})
endfunction()

# The libraries are rebuilt when their sources, options or compiler change.
if(DEFINED ENV{ZV_JOBS})
  set(zv_jobs $ENV{ZV_JOBS})
else()
  cmake_host_system_information(RESULT zv_jobs QUERY NUMBER_OF_LOGICAL_CORES)
endif()
zv_deps_fetch(openssl zv_openssl_src)
zv_deps_fetch(libzip zv_libzip_src)
string(SHA256 zv_deps_key "${zv_openssl_src};${zv_libzip_src};${zv_openssl_options};${zv_openssl_libs};\
${CMAKE_C_COMPILER};${CMAKE_C_COMPILER_TARGET};${CMAKE_OSX_SYSROOT};${CMAKE_OSX_DEPLOYMENT_TARGET}")
set(zv_stamp ${zv_prefix}/built-from)
set(zv_built "")
if(EXISTS ${zv_stamp})
  file(READ ${zv_stamp} zv_built)
endif()
if(NOT zv_built STREQUAL zv_deps_key)
  string(TIMESTAMP zv_start "%s")
  file(REMOVE_RECURSE ${zv_prefix})
  get_filename_component(zv_name ${zv_openssl_src} NAME)
  message(STATUS "Building ${zv_name} (lib${zv_openssl_libs}) for macOS ${CMAKE_OSX_DEPLOYMENT_TARGET}")
  zv_build_openssl(${zv_openssl_src})
  get_filename_component(zv_name ${zv_libzip_src} NAME)
  message(STATUS "Building ${zv_name} for macOS ${CMAKE_OSX_DEPLOYMENT_TARGET}")
  zv_build_libzip(${zv_libzip_src})
  file(WRITE ${zv_stamp} "${zv_deps_key}")
  string(TIMESTAMP zv_end "%s")
  math(EXPR zv_seconds "${zv_end} - ${zv_start}")
  message(STATUS "Built the Mac libraries in ${zv_seconds} s (${zv_prefix})")
endif()

add_library(OpenSSL::Crypto STATIC IMPORTED)
set_target_properties(OpenSSL::Crypto PROPERTIES IMPORTED_LOCATION ${zv_prefix}/lib/libcrypto.a
                                                 INTERFACE_INCLUDE_DIRECTORIES ${zv_prefix}/include)
if("ssl" IN_LIST zv_openssl_libs)
  add_library(OpenSSL::SSL STATIC IMPORTED)
  set_target_properties(OpenSSL::SSL PROPERTIES IMPORTED_LOCATION ${zv_prefix}/lib/libssl.a)
else()
  # Headers only: nothing linked here uses libssl.
  add_library(OpenSSL::SSL INTERFACE IMPORTED)
endif()
set_target_properties(OpenSSL::SSL PROPERTIES INTERFACE_LINK_LIBRARIES OpenSSL::Crypto)

add_library(PkgConfig::LIBZIP STATIC IMPORTED)
set_target_properties(PkgConfig::LIBZIP PROPERTIES IMPORTED_LOCATION ${zv_prefix}/lib/libzip.a
                                                   INTERFACE_INCLUDE_DIRECTORIES ${zv_prefix}/include
                                                   INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)

if(CMAKE_CROSSCOMPILING)
  # Header-only libraries and the test libraries' headers, from this
  # machine's Debian packages, in a folder of their own so that nothing else
  # of /usr/include is read.
  set(zv_host ${zv_deps}/host-headers)
  file(MAKE_DIRECTORY ${zv_host})
  foreach(entry nlohmann gtest gmock httplib.h)
    if(NOT EXISTS ${zv_host}/${entry})
      file(CREATE_LINK /usr/include/${entry} ${zv_host}/${entry} SYMBOLIC)
    endif()
  endforeach()
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES
                                                                ${zv_host})
  if(BUILD_TESTING)
    foreach(lib gtest gmock gtest_main gmock_main)
      add_library(GTest::${lib} INTERFACE IMPORTED)
      set_target_properties(GTest::${lib} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${zv_host})
    endforeach()
    add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED)
    set_target_properties(PkgConfig::HTTPLIB PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${zv_host}
                          INTERFACE_COMPILE_DEFINITIONS CPPHTTPLIB_OPENSSL_SUPPORT)
  endif()

  # What @available compiles to lives in compiler-rt, which an SDK does not
  # carry; Xcode links the real one.
  add_library(zv_macos_cross_runtime STATIC ${CMAKE_CURRENT_LIST_DIR}/macos_cross_runtime.c)
  link_libraries(zv_macos_cross_runtime)
else()
  find_package(nlohmann_json 3.10 REQUIRED)
  if(BUILD_TESTING)
    find_package(GTest REQUIRED)
    # Homebrew's cpp-httplib is header-only and has no pkg-config file.
    find_path(ZV_HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
    add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED)
    set_target_properties(PkgConfig::HTTPLIB PROPERTIES INTERFACE_INCLUDE_DIRECTORIES
                                                        ${ZV_HTTPLIB_INCLUDE_DIR}
                          INTERFACE_COMPILE_DEFINITIONS CPPHTTPLIB_OPENSSL_SUPPORT
                          INTERFACE_LINK_LIBRARIES OpenSSL::SSL)
  endif()
endif()
