#!/usr/bin/env bash
# Times `zentivarollo-tool pack` against `zip -r -y` on one game-like bundle
# (bench/make_tree.cpp), turn about in the same run, and prints wall time and
# archive size of each side; medians over the runs.
#
#   bench/pack.sh
#
# Settings (environment): ZV_BENCH_SIZE_MB bundle size (1024), ZV_BENCH_ENTRIES
# files (20000), ZV_BENCH_RUNS runs per side (3), ZV_BENCH_BUILD build folder
# (build/presets/bench), ZV_BENCH_OUT work folder (bench/out/pack),
# ZV_BENCH_PACK_BEFORE a `zentivarollo-tool` built before a change, timed as a
# third side in the same turns.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
size_mb=${ZV_BENCH_SIZE_MB:-1024}
entries=${ZV_BENCH_ENTRIES:-20000}
runs=${ZV_BENCH_RUNS:-3}
build=${ZV_BENCH_BUILD:-$root/build/presets/bench}
out=${ZV_BENCH_OUT:-$root/bench/out/pack}

[ -f "$build/build.ninja" ] || cmake --preset bench -B "$build" >/dev/null
cmake --build "$build" --target zv_bench_make_tree zentivarollo-tool -j2 >/dev/null
tool=$build/src/zentivarollo-tool

bundle=$out/Game.app
mkdir -p "$out"
if [ "$(cat "$out/stamp" 2>/dev/null)" != "$size_mb $entries" ]; then
  rm -rf "$bundle"
  echo "making a bundle of $size_mb MiB in $entries files..."
  "$build/bench/zv_bench_make_tree" "$bundle" "$size_mb" "$entries"
  echo "$size_mb $entries" >"$out/stamp"
fi
# Earlier versions of pack unpacked into TMPDIR for their check: keep it on
# the same disk.
export TMPDIR=$out/tmp
mkdir -p "$TMPDIR"
before=${ZV_BENCH_PACK_BEFORE:-}

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
seconds() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null
  t1=$(date +%s%N)
  echo "scale=2; ($t1 - $t0) / 1000000000" | bc
}
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
ours=() theirs=() earlier=()
for ((i = 0; i < runs; i++)); do
  rm -f "$out/ours.zip" "$out/zip.zip" "$out/before.zip"
  ours+=("$(seconds "$tool" pack "$bundle" "$out/ours.zip")")
  theirs+=("$(seconds bash -c "cd '$out' && zip -q -r -y zip.zip Game.app")")
  if [ -n "$before" ]; then
    earlier+=("$(seconds "$before" pack "$bundle" "$out/before.zip")")
  fi
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
to=$(printf '%s\n' "${ours[@]}" | median)
tz=$(printf '%s\n' "${theirs[@]}" | median)
so=$(stat -c %s "$out/ours.zip")
sz=$(stat -c %s "$out/zip.zip")
echo "pack $(du -sm "$bundle" | cut -f1) MiB bundle, $(find "$bundle" | wc -l) entries, $runs runs:" \
  "pack ${to}s $so bytes (runs: ${ours[*]}); zip -r -y ${tz}s $sz bytes (runs: ${theirs[*]})" \
  "ratio $(echo "scale=3; $to / $tz" | bc)"
if [ -n "$before" ]; then
  tb=$(printf '%s\n' "${earlier[@]}" | median)
  echo "before: pack ${tb}s $(stat -c %s "$out/before.zip") bytes (runs: ${earlier[*]})," \
    "ratio $(echo "scale=3; $tb / $tz" | bc)"
fi
[ "${ZV_BENCH_KEEP:-0}" = 1 ] || rm -rf "$out"
