#!/usr/bin/env bash
# The macOS syntax check. No Mac or Apple SDK is needed: clang with libc++
# type-checks, as a Mac build would see them, every Objective-C++ source,
# every _macos source and every source with an __APPLE__ branch, against
# GNUstep's AppKit headers and the stand-ins in include/ for what GNUstep
# lacks. Then it plants mistakes in a copy of the Cocoa back end and expects
# the check to reject each one.
# Usage: syntax_check.sh [WORK_DIR]   (default: build-macos-check)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=${1:-$root/build-macos-check}
cxx=${ZV_MACOS_CXX:-clang++-16}
mkdir -p "$work"
work=$(cd "$work" && pwd)

# GCC's Objective-C runtime headers, which Debian's GNUstep is built on.
objc_runtime=$("$cxx" -print-file-name=include/objc/runtime.h)
[ -f "$objc_runtime" ] || { echo "macOS check: no objc/runtime.h (install libgnustep-gui-dev)" >&2; exit 1; }
objc_dir=$(dirname "$objc_runtime")
gnustep=/usr/include/GNUstep

# Patched copies, made afresh each run; nothing of them is kept in the tree.
gen=$work/include
rm -rf "$gen" "$work/src"
mkdir -p "$gen/objc" "$gen/AppKit"
# GCC's runtime header is not written for ARC and reads `id` as a struct.
sed -e 's|#include "\(.*\)"|#include <objc/\1>|' \
  -e 's|return object->class_pointer;|return *(Class *)(__bridge void *)object;|' \
  -e 's|Protocol \*\*|Protocol *__unsafe_unretained *|' "$objc_runtime" >"$gen/objc/runtime.h"
# Apple's NSMenu and NSMenuItem speak of NSMenuItem*, GNUstep's of id<NSMenuItem>.
for h in NSMenu NSMenuItem; do
  sed -e 's/id *<NSMenuItem>/NSMenuItem */g' -e 's/^@class NSString;/&\n@class NSMenuItem;/' \
    "$gnustep/AppKit/$h.h" >"$gen/AppKit/$h.h"
done

# The sources as a Mac build sees them: each file's own __APPLE__ and
# __linux__ conditions decided for macOS, line numbers and names kept, while
# the system headers stay those of this machine.
while IFS= read -r -d '' f; do
  rel=${f#"$root"/}
  mkdir -p "$work/$(dirname "$rel")"
  {
    printf '#line 1 "%s"\n' "$rel"
    sed -e '/^[[:space:]]*#[[:space:]]*\(if\|elif\)/{
s/defined[[:space:]]*(\?[[:space:]]*__APPLE__[[:space:]]*)\?/1/g
s/defined[[:space:]]*(\?[[:space:]]*__linux__[[:space:]]*)\?/0/g
}' -e 's/^\([[:space:]]*#[[:space:]]*\)ifdef[[:space:]]\+__APPLE__/\1if 1/' \
      -e 's/^\([[:space:]]*#[[:space:]]*\)ifndef[[:space:]]\+__APPLE__/\1if 0/' \
      -e 's/^\([[:space:]]*#[[:space:]]*\)ifdef[[:space:]]\+__linux__/\1if 0/' \
      -e 's/^\([[:space:]]*#[[:space:]]*\)ifndef[[:space:]]\+__linux__/\1if 1/' "$f"
  } >"$work/$rel"
done < <(find "$root/src" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.mm' \) -print0)

cxx_flags=(-std=c++2b -stdlib=libc++ -Wall -Wextra -Wpedantic -Werror -I"$here/include"
  -I"$work/src")
objc_flags=(-fobjc-runtime=gnustep-2.0 -fobjc-arc -fblocks -Wundeclared-selector
  -DGNUSTEP -DGNUSTEP_BASE_LIBRARY=1 -DGNU_GUI_LIBRARY=1 -DGNU_RUNTIME=1
  -isystem "$gen" -isystem "$gnustep" -idirafter "$(dirname "$objc_dir")")
# AppKit and the JSON library, read once for all Objective-C++ checks.
prefix=$work/objc_prefix.h
printf '#include "%s"\n#include <nlohmann/json.hpp>\n' "$here/include/zv_macos_compat.h" >"$prefix"
"$cxx" "${cxx_flags[@]}" "${objc_flags[@]}" -x objective-c++-header "$prefix" -o "$prefix.pch"

check() {
  local file=$1
  if [[ $file == *.mm ]]; then
    "$cxx" -fsyntax-only "${cxx_flags[@]}" "${objc_flags[@]}" -include-pch "$prefix.pch" \
      -x objective-c++ "$file"
  else
    "$cxx" -fsyntax-only "${cxx_flags[@]}" -include "$here/include/zv_macos_compat.h" -x c++ "$file"
  fi
}

mapfile -t files < <(cd "$work" && {
  find src -name '*.mm' -o -name '*_macos.cpp'
  grep -rl --include='*.cpp' --include='*.mm' '__APPLE__' src "$root/src" 2>/dev/null |
    sed "s|^$root/||"
} | sort -u)
failed=0
for f in "${files[@]}"; do
  if check "$work/$f"; then echo "macOS check: $f ok"; else echo "macOS check: $f FAILED"; failed=1; fi
done
((failed == 0)) || exit 1

# Planted mistakes: each must make the back end fail the check.
backend=$work/src/shell/window_cocoa.mm
planted=(
  'misspelt selector|s/@selector(hideOtherApplications:)/@selector(hideOtherApplication:)/'
  'misspelt constant|s/NSWindowStyleMaskMiniaturizable/NSWindowStyleMaskMinimizable/'
  'a std::string where an NSString is due|s/window_.title = title;/window_.title = config.title;/'
  'required protocol method missing|s/didReceiveScriptMessage:(WKScriptMessage\*)message {/didReceiveMessage:(WKScriptMessage*)message {/'
  'nil for a nonnull argument|s/removeScriptMessageHandlerForName:@(kMessageHandlerName)/removeScriptMessageHandlerForName:nil/'
  'block of the wrong signature|s/completionHandler:^(id, NSError\* error)/completionHandler:^(NSError* error)/'
  'release under ARC|s/^\( *\)window_.contentView = view_;/&\n\1[view_ release];/'
  'swapped arguments|s/addItem(edit, @"Cut", @selector(cut:), @"x")/addItem(edit, @selector(cut:), @"Cut", @"x")/'
)
mutant=$work/src/shell/window_cocoa_planted.mm
caught=0
for p in "${planted[@]}"; do
  what=${p%%|*}
  sed -e "${p#*|}" "$backend" >"$mutant"
  if cmp -s "$backend" "$mutant"; then
    echo "macOS check: planted mistake \"$what\" no longer applies to window_cocoa.mm" >&2
    exit 1
  fi
  if report=$(check "$mutant" 2>&1); then
    echo "macOS check: planted mistake \"$what\" was NOT caught" >&2
    exit 1
  fi
  echo "macOS check: caught $what: $(grep -m1 'error:' <<<"$report" | sed 's/^[^ ]* error: //')"
  caught=$((caught + 1))
done
rm -f "$mutant"
echo "macOS check: ${#files[@]} files type-checked, $caught of ${#planted[@]} planted mistakes caught"
