# A private certificate authority and a server certificate for 127.0.0.1 and
# localhost, for the local HTTPS servers of the tests, the benchmarks and the
# demo. The folder gets ca.pem, ca.key, server.pem and server.key; a folder
# that has them already is left as it is.
#
# zv_make_certificates(DIR NAME) from CMake code, or as a script:
#   cmake -DDIR=<folder> -DNAME=<authority's name> -P Certificates.cmake

function(zv_openssl dir)
  execute_process(COMMAND ${ZV_OPENSSL} ${ARGN} WORKING_DIRECTORY ${dir} RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    file(REMOVE ${dir}/server.pem)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "openssl ${command} in ${dir} failed:\n${out}")
  endif()
endfunction()

function(zv_make_certificates dir name)
  if(EXISTS ${dir}/server.pem AND EXISTS ${dir}/server.key AND EXISTS ${dir}/ca.pem)
    return()
  endif()
  find_program(ZV_OPENSSL openssl)
  if(NOT ZV_OPENSSL)
    message(FATAL_ERROR "openssl is missing; it makes the certificates of the local HTTPS "
                        "servers. Install it (apt install openssl), or run scripts/setup.sh.")
  endif()
  file(MAKE_DIRECTORY ${dir})
  file(WRITE ${dir}/server.ext
       "basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n"
       "extendedKeyUsage=serverAuth\n")
  zv_openssl(${dir} req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=${name}"
             -keyout ca.key -out ca.pem)
  zv_openssl(${dir} req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout server.key
             -out server.csr)
  # 825 days: macOS trusts no server certificate that lives longer.
  zv_openssl(${dir} x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 825
             -extfile server.ext -out server.pem)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT DIR OR NOT NAME)
    message(FATAL_ERROR "usage: cmake -DDIR=<folder> -DNAME=<authority's name> -P Certificates.cmake")
  endif()
  zv_make_certificates(${DIR} ${NAME})
endif()
