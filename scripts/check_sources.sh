#!/usr/bin/env bash
# Checks that every C, C++ and Objective-C++ source file of src/, tests/,
# bench/ and fuzz/ is named in the CMake files of its folder or of one above
# it: sources are listed by hand, and a file left out of every list would
# silently never be built, nor its tests run.
set -euo pipefail
cd "$(dirname "$0")/.."

# CMake files that may name a file at PATH, from its own folder up to the top.
cmake_files_above() {
  local d
  d=$(dirname "$1")
  while :; do
    find "$d" -maxdepth 1 -type f \( -name CMakeLists.txt -o -name '*.cmake' \) -printf '%p\n'
    [ "$d" = . ] && break
    d=$(dirname "$d")
  done
  find cmake -maxdepth 1 -type f -name '*.cmake' -printf '%p\n'
}

unlisted=()
while IFS= read -r -d '' f; do
  f=${f#./}
  listed=0
  while IFS= read -r c; do
    base=$(dirname "$c")
    rel=${f#"$base"/}
    [ "$base" = . ] && rel=$f
    [ "$base" = cmake ] && rel=$f
    if grep -qF -- "$rel" "$c"; then
      listed=1
      break
    fi
  done < <(cmake_files_above "$f")
  ((listed)) || unlisted+=("$f")
done < <(find src tests bench fuzz -type f \( -name '*.cpp' -o -name '*.c' -o -name '*.mm' \) \
  -not -path 'fuzz/corpus/*' -not -path 'tests/macos/*' -print0 | sort -z)

((${#unlisted[@]})) || exit 0
echo "check_sources: these files are named in no CMakeLists.txt (list them where their folder's sources are listed):" >&2
printf '  %s\n' "${unlisted[@]}" >&2
exit 1
