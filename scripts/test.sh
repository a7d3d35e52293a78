#!/usr/bin/env bash
# Runs every test: installs what is missing, type-checks the macOS sources,
# builds with warnings as errors, runs the whole suite under a private X
# server, then the unit tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/setup.sh

# Window and page tests need a display; use a private X server so that the
# run never touches the desktop of whoever starts it.
# shellcheck source=scripts/xvfb.sh
source scripts/xvfb.sh
start_xvfb
trap stop_xvfb EXIT

mkdir -p test-artifacts
export ZV_TEST_ARTIFACTS=$root/test-artifacts

echo "== macOS syntax check"
bash tests/macos/syntax_check.sh build-macos-check
echo "== build (warnings are errors)"
bash scripts/build.sh build -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
echo "== tests"
(cd build && ctest --output-on-failure -j "$(nproc)" --timeout 600)

echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
bash scripts/build.sh build-asan -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DZENTIVAROLLO_SANITIZE=ON \
  -DZENTIVAROLLO_SHELL=OFF -DZENTIVAROLLO_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j "$(nproc)" -L unit --timeout 600)

echo "== fuzz targets, 30 s each"
bash scripts/fuzz.sh 30
