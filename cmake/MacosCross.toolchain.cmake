# Cross build for macOS 10.15 on x86-64 from Linux, against an Apple SDK
# (clang 16 and ld64.lld 16, Debian packages clang-16, lld-16 and llvm-16).
# The SDK comes from ZV_MACOS_SDK, else from ../shared/macos-sdk/MacOSX.sdk
# beside the checkout. What such a tree proves and lacks: docs/macos.md.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_SYSTEM_VERSION 19.0)  # Darwin 19 is macOS 10.15

# A try_compile project inherits CMAKE_OSX_SYSROOT from the build that runs it.
if(NOT CMAKE_OSX_SYSROOT)
  if(DEFINED ENV{ZV_MACOS_SDK} AND NOT "$ENV{ZV_MACOS_SDK}" STREQUAL "")
    set(zv_sdk "$ENV{ZV_MACOS_SDK}")
  else()
    get_filename_component(zv_sdk "${CMAKE_CURRENT_LIST_DIR}/../../shared/macos-sdk/MacOSX.sdk"
                           ABSOLUTE)
  endif()
  if(NOT EXISTS "${zv_sdk}/SDKSettings.json")
    message(FATAL_ERROR "No macOS SDK at ${zv_sdk}: set ZV_MACOS_SDK to a MacOSX.sdk folder")
  endif()
  # A copy of the SDK that lost its symbolic links (pthread.h holds the text
  # "pthread/pthread.h") is read through a mended view in the build tree.
  file(SIZE "${zv_sdk}/usr/include/pthread.h" zv_size)
  if(zv_size LESS 256)
    set(zv_view "${CMAKE_BINARY_DIR}/macos-sdk/MacOSX.sdk")
    if(NOT EXISTS "${zv_view}/.zv-sdk-view")
      message(STATUS "Mending the symbolic links of ${zv_sdk} in ${zv_view}")
      execute_process(COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/macos_sdk_view.sh" "${zv_sdk}"
                              "${zv_view}" RESULT_VARIABLE zv_status)
      if(NOT zv_status EQUAL 0)
        message(FATAL_ERROR "Could not make a view of ${zv_sdk} in ${zv_view}")
      endif()
    endif()
    set(zv_sdk "${zv_view}")
  endif()
  set(CMAKE_OSX_SYSROOT "${zv_sdk}" CACHE PATH "The macOS SDK")
endif()
set(zv_sdk "${CMAKE_OSX_SYSROOT}")
set(CMAKE_OSX_ARCHITECTURES x86_64 CACHE STRING "" FORCE)
set(CMAKE_OSX_DEPLOYMENT_TARGET 10.15 CACHE STRING "Oldest macOS the launcher runs on" FORCE)

find_program(ZV_CLANG clang-16 REQUIRED)
find_program(ZV_CLANGXX clang++-16 REQUIRED)
set(CMAKE_C_COMPILER ${ZV_CLANG})
set(CMAKE_CXX_COMPILER ${ZV_CLANGXX})
set(CMAKE_OBJCXX_COMPILER ${ZV_CLANGXX})
foreach(lang C CXX OBJCXX)
  set(CMAKE_${lang}_COMPILER_TARGET x86_64-apple-macos10.15)
endforeach()
set(CMAKE_AR llvm-ar-16 CACHE FILEPATH "" FORCE)
set(CMAKE_RANLIB llvm-ranlib-16 CACHE FILEPATH "" FORCE)
set(CMAKE_INSTALL_NAME_TOOL llvm-install-name-tool-16 CACHE FILEPATH "" FORCE)
# Without it clang reads this machine's libc++ headers, whose availability
# marks are off.
set(CMAKE_CXX_FLAGS_INIT "-stdlib++-isystem ${zv_sdk}/usr/include/c++/v1")
set(CMAKE_OBJCXX_FLAGS_INIT "-stdlib++-isystem ${zv_sdk}/usr/include/c++/v1")
# The SDK's headers call a libSystem function of macOS 11 from FD_SET and
# FD_ISSET, weakly imported and checked for null before each call. Its stub is
# missing from the 10.15 libSystem the build links against, so the linker is
# told that it may be missing; dyld binds it where macOS has it.
set(zv_weak_newer "-Wl,-U,___darwin_check_fd_set_overflow")
# The link records the version of the SDK whose headers the build compiles
# against (the newest macOS they know), not the 10.15 of the SDK's settings,
# which only its link stubs are from: macOS 11 and later give a program
# linked with an SDK older than 11 their compatibility answers, "10.16" for
# the system's version among them. The last -platform_version given wins.
file(STRINGS "${zv_sdk}/usr/include/AvailabilityVersions.h" zv_mac_versions
     REGEX "^#define __MAC_[0-9_]+ +[0-9]+")
set(zv_sdk_number 0)
foreach(line IN LISTS zv_mac_versions)
  string(REGEX REPLACE ".* ([0-9]+)$" "\\1" number "${line}")
  if(number GREATER zv_sdk_number)
    set(zv_sdk_number ${number})
  endif()
endforeach()
math(EXPR zv_sdk_major "${zv_sdk_number} / 10000")
math(EXPR zv_sdk_minor "${zv_sdk_number} / 100 % 100")
set(zv_sdk_version "-Wl,-platform_version,macos,10.15,${zv_sdk_major}.${zv_sdk_minor}")
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-fuse-ld=lld ${zv_weak_newer} ${zv_sdk_version}")
endforeach()

# Libraries and headers come from the SDK and from the libraries the build
# makes for the Mac (cmake/MacosDeps.cmake), never from this machine.
set(CMAKE_FIND_ROOT_PATH "${zv_sdk}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
