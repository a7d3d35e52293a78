#!/usr/bin/env bash
# Runs the scripts the Mac workflow runs (the bundle check, its self-test and
# the SDK check) as a Mac's own tools would take them, so that the workflow's
# first run on a Mac is green: with a PATH that has no nproc and whose sed
# refuses what BSD sed reads otherwise (GNU's long options, -i without a
# suffix, -r, "\n" or "\t" in a script), in a bash whose builtins of bash 4
# (mapfile, readarray) are switched off. Other bash 4 syntax, which no switch
# turns off, is looked for in the text. Then it checks that the stand-ins
# catch what they stand in for.
# Usage: portable_check.sh BUILD_DIR     a Mac build tree (scripts/macos_build.sh)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: portable_check.sh BUILD_DIR}
scripts=("$here/bundle_check.sh" "$here/sdk_check.sh")
if [ ! -f "$build/compile_commands.json" ]; then
  echo "portable scripts: no Mac build tree at $build: skipped"
  exit 0
fi
build=$(cd "$build" && pwd)
work=$build/portable-check
rm -rf "$work"
mkdir -p "$work/bin"

# Every program of PATH, the first of each name, but nproc and sed.
IFS=: read -r -a folders <<<"$PATH"
for folder in "${folders[@]}"; do
  [ -d "$folder" ] || continue
  for program in "$folder"/*; do
    name=${program##*/}
    case $name in nproc | sed) continue ;; esac
    [ -x "$program" ] && [ ! -d "$program" ] && [ ! -e "$work/bin/$name" ] || continue
    ln -s "$program" "$work/bin/$name"
  done
done
real_sed=$(command -v sed)
cat >"$work/bin/sed" <<SED
#!/usr/bin/env bash
# sed as macOS has it, near enough: what BSD sed reads otherwise is refused.
refuse() { echo "sed (BSD stand-in): \$1" >&2; exit 2; }
for arg in "\$@"; do
  case \$arg in
    --*) refuse "no long options on macOS: \$arg" ;;
    -i | -i*) refuse "-i takes a suffix argument on macOS: write to another file instead" ;;
    -r | -s | -u | -z) refuse "no \$arg on macOS" ;;
    *'\\n'* | *'\\t'*) refuse "macOS sed writes \\\\n and \\\\t as the letters n and t: \$arg" ;;
  esac
done
exec "$real_sed" "\$@"
SED
chmod +x "$work/bin/sed"
cat >"$work/bash-env" <<'ENV'
enable -n mapfile readarray
ENV

# Bash 4 syntax in the text: associative arrays, case changes, name
# references, "&>>", "|&", ";;&", "coproc", negative subscripts.
bash4='declare -A|local -A|typeset -A|\$\{[A-Za-z_][A-Za-z_0-9]*(\[[^]]*\])?(,,?|\^\^?)\}|(declare|local) -n |&>>|\|&|;;&|^ *coproc |\[-[0-9]+\]\}|wait -n'
status=0
for script in "${scripts[@]}"; do
  if grep -nE "$bash4" "$script" >&2; then
    echo "portable scripts: ${script##*/} uses syntax of bash 4 or later (above); macOS has bash 3.2" >&2
    status=1
  fi
done
((status == 0)) || exit 1

mac() { env PATH="$work/bin" BASH_ENV="$work/bash-env" "$@"; }

# The stand-ins catch what they stand in for.
for case in "nproc" "sed -i s/a/b/ x" "sed 's/a/b\\nc/'" "sed --posix s/a/b/" \
  "bash -c 'mapfile -t x </dev/null'"; do
  if (cd "$work" && : >x && mac bash -c "$case" </dev/null) >/dev/null 2>&1; then
    echo "portable scripts: the stand-ins let \"$case\" through" >&2
    exit 1
  fi
done
mac sed -e 's/a/b/' </dev/null || { echo "portable scripts: the sed stand-in refuses plain sed" >&2; exit 1; }

sysroot=$(sed -n 's/^CMAKE_OSX_SYSROOT:[A-Z]*=//p' "$build/CMakeCache.txt")
mac bash "$here/bundle_check.sh" "$build"
mac env ZV_MACOS_SYSROOT="$sysroot" bash "$here/bundle_check.sh" --self-test "$work/bundle-check" \
  >/dev/null
mac env ZV_JOBS="${ZV_JOBS:-2}" bash "$here/sdk_check.sh" "$build" >/dev/null
echo "portable scripts: the bundle check, its self-test and the SDK check run with BSD sed's syntax, no nproc and no bash 4 builtins"
