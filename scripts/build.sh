#!/usr/bin/env bash
# Configures and builds one build tree from a preset of CMakePresets.json.
# Usage: build.sh PRESET [cmake options...]     the tree is build/presets/PRESET
#        build.sh DIR [cmake options...]        the dev preset's settings in DIR
# ZV_JOBS sets the number of parallel jobs (default: the number of cores).
set -euo pipefail
cd "$(dirname "$0")/.."
presets=$(cmake --list-presets=configure | sed -n 's/^ *"\([^"]*\)".*/\1/p')
target=$1
shift
jobs=${ZV_JOBS:-$(nproc)}
if grep -qxF -- "$target" <<<"$presets"; then
  cmake --preset "$target" "$@" >/dev/null
  cmake --build --preset "$target" -j "$jobs"
else
  cmake --preset dev -B "$target" "$@" >/dev/null
  cmake --build "$target" -j "$jobs"
fi
