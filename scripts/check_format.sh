#!/usr/bin/env bash
# Checks that the C, C++ and Objective-C++ sources of src/, tests/, bench/ and
# fuzz/ follow .clang-format, and lists the files that do not.
# Usage: check_format.sh [--fix]   (--fix reformats those files in place)
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=${ZV_CLANG_FORMAT:-clang-format}
command -v "$clang_format" >/dev/null ||
  { echo "check_format: $clang_format is missing (apt install clang-format, or run scripts/setup.sh)" >&2; exit 2; }

drifting=()
while IFS= read -r -d '' f; do
  "$clang_format" --dry-run --Werror "$f" >/dev/null 2>&1 || drifting+=("$f")
done < <(find src tests bench fuzz -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' -o -name '*.mm' \) \
  -not -path 'fuzz/corpus/*' -print0 | sort -z)

((${#drifting[@]})) || exit 0
if [ "${1:-}" = --fix ]; then
  "$clang_format" -i "${drifting[@]}"
  printf 'check_format: reformatted %s\n' "${drifting[@]}"
  exit 0
fi
echo "check_format: these files do not follow .clang-format (scripts/check_format.sh --fix, or clang-format -i FILE):" >&2
printf '  %s\n' "${drifting[@]}" >&2
exit 1
