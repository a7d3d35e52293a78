#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for SECONDS (default 60), one
# after the other. Usage: fuzz.sh [SECONDS] [TARGET...]
#
# Each target starts from its seed corpus in fuzz/corpus/NAME and keeps what
# it finds in build/presets/fuzz/corpus/NAME, so later runs go on from there. A crash
# or hang leaves its input in test-artifacts/fuzz/; the other targets still
# run, and the script ends with status 1.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=()
  for d in fuzz/corpus/*/; do targets+=("$(basename "$d")"); done
fi

# Memory and input size per target: the extraction writes what it unpacks to
# disk, so its inputs stay small.
declare -A max_len=([extract_fuzz]=16384)

# The fuzz preset names clang 16; ZV_FUZZ_CC and ZV_FUZZ_CXX choose others.
cmake --preset fuzz ${ZV_FUZZ_CC:+-DCMAKE_C_COMPILER="$ZV_FUZZ_CC"} \
  ${ZV_FUZZ_CXX:+-DCMAKE_CXX_COMPILER="$ZV_FUZZ_CXX"} >/dev/null
cmake --build --preset fuzz -j "${ZV_JOBS:-$(nproc)}" --target "${targets[@]}"

artifacts=test-artifacts/fuzz
mkdir -p "$artifacts"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p build/presets/fuzz/logs
failed=()
for t in "${targets[@]}"; do
  corpus=build/presets/fuzz/corpus/$t
  log=build/presets/fuzz/logs/$t.log
  mkdir -p "$corpus"
  echo "== fuzz $t for ${seconds}s"
  if ! build/presets/fuzz/fuzz/"$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=25 \
    -max_len="${max_len[$t]:-65536}" -print_final_stats=1 -artifact_prefix="$artifacts/$t-" \
    "$corpus" "fuzz/corpus/$t" >"$log" 2>&1; then
    tail -n 60 "$log" >&2
    echo "fuzz.sh: $t failed; its input is in $artifacts/, the whole log in $log" >&2
    failed+=("$t")
    continue
  fi
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)|cov: ' "$log" | tail -n 4
done
if ((${#failed[@]})); then
  echo "fuzz.sh: failed: ${failed[*]}" >&2
  exit 1
fi
