# Installs the page's npm packages exactly as frontend/package-lock.json names
# them, unless frontend/node_modules already holds that very set. Run as a
# script by the build and by scripts/setup.sh:
#   cmake -DFRONTEND=<frontend folder> -DNPM=<npm program> -P NpmCi.cmake
# node_modules/.lock-stamp is a copy of the lock file the packages were
# installed from; the build depends on it, so it is touched even when nothing
# is installed.

set(lock ${FRONTEND}/package-lock.json)
set(modules ${FRONTEND}/node_modules)
set(stamp ${modules}/.lock-stamp)

if(EXISTS ${stamp})
  file(SHA256 ${lock} want)
  file(SHA256 ${stamp} have)
  if(want STREQUAL have)
    file(TOUCH ${stamp})
    return()
  endif()
endif()

# A linked node_modules belongs to another checkout, whose builds use it too.
if(IS_SYMLINK ${modules})
  file(READ_SYMLINK ${modules} target)
  message(FATAL_ERROR "frontend/node_modules links to ${target}, whose packages do not match "
                      "frontend/package-lock.json. Run `npm ci` in the folder that holds it, "
                      "or remove the link so that this checkout gets its own packages.")
endif()

execute_process(COMMAND ${NPM} ci --no-audit --no-fund --loglevel=error
                WORKING_DIRECTORY ${FRONTEND} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "`npm ci` in ${FRONTEND} failed (${status}); it needs the npm registry, "
                      "or a cache that holds every package of package-lock.json "
                      "(npm ci --prefer-offline).")
endif()
file(COPY_FILE ${lock} ${stamp})
