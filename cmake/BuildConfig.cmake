# zv_build_config(NAME VERSION v STATUS_URL u CA_FILE f [PUBLIC_KEY k]) makes a
# small library holding one set of build settings. It is an object library, so
# that an executable linking it has the settings whatever order the static
# libraries that read them come in.
function(zv_build_config name)
  cmake_parse_arguments(BC "" "VERSION;STATUS_URL;CA_FILE;PUBLIC_KEY" "" ${ARGN})
  # Base64 of 32 bytes, the last character's two unused bits zero: anything
  # else would make every update fail at run time rather than the build now.
  string(LENGTH "${BC_PUBLIC_KEY}" key_length)
  if(BC_PUBLIC_KEY AND (NOT key_length EQUAL 44 OR NOT BC_PUBLIC_KEY MATCHES
                                                    "^[A-Za-z0-9+/]*[AEIMQUYcgkosw048]=$"))
    message(FATAL_ERROR "${name}: the update public key \"${BC_PUBLIC_KEY}\" is not base64 of 32 bytes")
  endif()
  set(out ${CMAKE_BINARY_DIR}/generated/${name}.cpp)
  configure_file(${CMAKE_SOURCE_DIR}/src/build_config.cpp.in ${out} @ONLY)
  add_library(${name} OBJECT ${out})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
endfunction()
