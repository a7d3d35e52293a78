# Settings of a fuzzing build tree (ZENTIVAROLLO_FUZZ): clang with libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer on every library of ours, so
# that the fuzz targets see the same code the launcher runs.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "ZENTIVAROLLO_FUZZ needs clang (libFuzzer); configure with CXX=clang++-16")
endif()

# libstdc++ 12 offers std::expected only when __cpp_concepts says C++20
# concepts are complete; clang 16 implements what <expected> uses but still
# reports the older value.
if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
  add_compile_options(-Wno-macro-redefined -D__cpp_concepts=202002L)
endif()

target_compile_options(zv_warnings INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                                             -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
target_link_options(zv_warnings INTERFACE -fsanitize=address,undefined)
