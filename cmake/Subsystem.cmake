# zv_subsystem(NAME SOURCES file... [LINUX file...] [MACOS file...] [LINK lib...]
#              [TESTS file...] [TEST_LINK lib...])
# One static library per source folder, its files named one by one (paths
# relative to the calling CMakeLists.txt), and its unit tests, which live
# beside the sources, in one test program NAME_tests. LINUX files build
# everywhere but on Apple systems, MACOS files only there.
function(zv_subsystem name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINUX;MACOS;LINK;TESTS;TEST_LINK" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zv_subsystem(${name}): unexpected arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  set(sources ${ARG_SOURCES})
  if(APPLE)
    list(APPEND sources ${ARG_MACOS})
  else()
    list(APPEND sources ${ARG_LINUX})
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_LINK} PRIVATE zv_warnings)
  if(ARG_TESTS AND BUILD_TESTING)
    add_executable(${name}_tests ${ARG_TESTS})
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_LINK} zv_test_support zv_build_config_test
                                                GTest::gtest_main GTest::gmock zv_warnings)
    gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
  endif()
endfunction()
