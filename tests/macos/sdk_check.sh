#!/usr/bin/env bash
# The check of the Mac sources against Apple's SDK, in a Mac build tree (the
# cross build of the preset macos, or a build on a Mac): every source that
# tree compiles, the tests included, is compiled there with its own flags,
# which make a call newer than macOS 10.15 without @available, anything
# deprecated by 10.15, and a selector of no declared method errors (see
# zv_warnings in CMakeLists.txt). The list comes from the tree's
# compile_commands.json, so a source added to any CMakeLists.txt is checked
# without a word here. Then mistakes are planted in copies of sources and each
# must fail to compile with the same command, while correct code of the kinds
# a weaker check once rejected must pass.
# Usage: sdk_check.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:?usage: sdk_check.sh BUILD_DIR}" && pwd)
db=$build/compile_commands.json
[ -f "$db" ] || { echo "macOS check: no $db (configure the tree first)" >&2; exit 1; }

# Written for the tools a Mac has as well as for Linux's: bash 3.2 (no
# mapfile), BSD sed (no "\n" in a replacement, no -i without a suffix), no
# nproc (tests/macos/portable_check.sh runs it so).

# The objects of every source of the project, built by the tree's own
# generator. The binding shapes that must not compile are their own tests' job.
objects=()
while IFS= read -r object; do
  objects+=("$object")
done < <(python3 - "$db" "$root" <<'EOF'
import json, os, shlex, sys
db, root = sys.argv[1:]
for e in json.load(open(db)):
    path = os.path.realpath(os.path.join(e["directory"], e["file"]))
    if not path.startswith(root + "/") or "/macos-deps/" in path:
        continue
    if path.endswith("tests/binding_shapes/wrong_shapes.cpp") and "-DZV_SOUND" not in e["command"]:
        continue
    args = shlex.split(e["command"])
    print(e.get("output") or args[args.index("-o") + 1])
EOF
)
((${#objects[@]})) || { echo "macOS check: $db names no source" >&2; exit 1; }
# Keep going after a failure, so that one run lists every source that fails.
jobs=${ZV_JOBS:-$(getconf _NPROCESSORS_ONLN)}
cmake --build "$build" -j "$jobs" --target "${objects[@]}" -- -k 0 \
  >"$build/sdk-check.log" 2>&1 || {
  grep -E 'error|FAILED' "$build/sdk-check.log" | head -40 >&2
  echo "macOS check: the sources do not compile for macOS (log: $build/sdk-check.log)" >&2
  exit 1
}
echo "macOS check: ${#objects[@]} sources compiled for macOS 10.15 against the SDK"

# check SOURCE FILE: compiles FILE with the command SOURCE has in the tree.
check() {
  local source=$1 file=$2 arg
  local -a command=()
  while IFS= read -r -d '' arg; do
    command+=("$arg")
  done < <(python3 - "$db" "$root/$source" "$file" <<'EOF'
import json, os, shlex, sys
db, source, file = sys.argv[1:]
for e in json.load(open(db)):
    if os.path.realpath(os.path.join(e["directory"], e["file"])) != os.path.realpath(source):
        continue
    args, out, skip = shlex.split(e["command"]), [], 0
    for a in args:
        if skip:
            skip -= 1
        elif a in ("-o", "-MF", "-MT"):
            skip = 1
        elif a in ("-c", "-MD"):
            pass
        elif os.path.realpath(os.path.join(e["directory"], a)) == os.path.realpath(source):
            out.append(file)
        else:
            out.append(a)
    sys.stdout.write("\0".join(out + ["-fsyntax-only"]) + "\0")
    break
EOF
  )
  ((${#command[@]})) || { echo "macOS check: $source is not compiled in $build" >&2; exit 1; }
  (cd "$build" && "${command[@]}")
}

# SOURCE@@what@@sed script@@expected: each planted case is a copy of SOURCE in
# the build tree, changed by the sed script, compiled with SOURCE's command;
# "fails" cases must not compile, "passes" cases must. A line break in a
# replacement is a backslash before a real one ($nl), as every sed reads it.
cocoa=src/shell/window_cocoa.mm
nl='\
'
planted=(
  "$cocoa@@misspelt selector@@s/@selector(hideOtherApplications:)/@selector(hideOtherApplication:)/@@fails"
  "$cocoa@@misspelt selector of the Quit item@@s/@selector(terminate:)/@selector(terminte:)/@@fails"
  "$cocoa@@misspelt constant@@s/NSWindowStyleMaskMiniaturizable/NSWindowStyleMaskMinimizable/@@fails"
  "$cocoa@@deprecated constant@@s/NSWindowStyleMaskTitled |/NSTitledWindowMask |/@@fails"
  "$cocoa@@unguarded macOS 13.3 call@@s/if (@available(macOS 13.3, \*)) view_.inspectable/view_.inspectable/@@fails"
  "$cocoa@@a std::string where an NSString is due@@s/window_.title = title;/window_.title = config.title;/@@fails"
  "$cocoa@@required protocol method missing@@s/didReceiveScriptMessage:(WKScriptMessage\*)message {/didReceiveMessage:(WKScriptMessage*)message {/@@fails"
  "$cocoa@@nil for a nonnull argument@@s/removeScriptMessageHandlerForName:@(kMessageHandlerName)/removeScriptMessageHandlerForName:nil/@@fails"
  "$cocoa@@block of the wrong signature@@s/completionHandler:^(id, NSError\* error)/completionHandler:^(NSError* error)/@@fails"
  "$cocoa@@release under ARC@@s/^\( *\)window_.contentView = view_;/&$nl\1[view_ release];/@@fails"
  "$cocoa@@swapped arguments@@s/addItem(edit, @\"Cut\", @selector(cut:), @\"x\")/addItem(edit, @selector(cut:), @\"Cut\", @\"x\")/@@fails"
  "$cocoa@@Linux-only call pipe2@@s/::pipe(signalPipe)/::pipe2(signalPipe, O_CLOEXEC)/@@fails"
  "src/platform/file_posix.cpp@@Linux-only flag O_TMPFILE@@s/int flags = O_CLOEXEC | O_NOCTTY;/int flags = O_CLOEXEC | O_NOCTTY | O_TMPFILE;/@@fails"
  "$cocoa@@callAsyncJavaScript behind @available(macOS 11.0)@@s/^\( *\)window_.contentView = view_;/\1if (@available(macOS 11.0, *)) {$nl\1  [view_ callAsyncJavaScript:@\"return 1;\" arguments:nil inFrame:nil inContentWorld:WKContentWorld.pageWorld completionHandler:nil];$nl\1}$nl&/@@passes"
  "$cocoa@@a (__bridge CFStringRef) cast@@s/^\( *\)window_.title = title;/&$nl\1if (CFStringGetLength((__bridge CFStringRef)title) < 0) return fail(\"impossible\");/@@passes"
)
mkdir -p "$build/planted"
caught=0
passed=0
for p in "${planted[@]}"; do
  source=${p%%@@*} rest=${p#*@@}
  what=${rest%%@@*} rest=${rest#*@@}
  script=${rest%@@*} expected=${rest##*@@}
  original=$root/$source
  mutant=$build/planted/$(basename "$original")
  sed -e "$script" "$original" >"$mutant"
  if cmp -s "$original" "$mutant"; then
    rm -f "$mutant"
    echo "macOS check: planted case \"$what\" no longer applies to $source" >&2
    exit 1
  fi
  status=0
  report=$(check "$source" "$mutant" 2>&1) || status=$?
  rm -f "$mutant"
  if [ "$expected" = fails ]; then
    if ((status == 0)); then
      echo "macOS check: planted mistake \"$what\" was NOT caught" >&2
      exit 1
    fi
    echo "macOS check: caught $what: $(grep -m1 'error:' <<<"$report" | sed 's/^.* error: //')"
    caught=$((caught + 1))
  else
    if ((status != 0)); then
      echo "$report" >&2
      echo "macOS check: correct code \"$what\" was rejected" >&2
      exit 1
    fi
    echo "macOS check: accepted $what"
    passed=$((passed + 1))
  fi
done
echo "macOS check: $caught planted mistakes caught, $passed pieces of correct code accepted"
