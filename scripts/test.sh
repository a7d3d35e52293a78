#!/usr/bin/env bash
# Runs every test: installs what is missing, checks the formatting, builds
# and checks the Mac launcher against Apple's SDK when that is there, builds
# with warnings as errors, runs the whole suite under a private X server,
# then the unit tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the fuzz targets.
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

echo "== formatting (.clang-format)"
bash scripts/check_format.sh
echo "== every source named in a CMakeLists.txt"
bash scripts/check_sources.sh

echo "== macOS build against Apple's SDK"
bash scripts/macos_build.sh
echo "== the Mac workflow's scripts with a Mac's own tools"
bash tests/macos/portable_check.sh build/presets/macos
# The presets dev and asan (CMakePresets.json) make warnings errors.
echo "== build (warnings are errors)"
bash scripts/build.sh dev
echo "== tests"
ctest --preset dev -j "$(nproc)"

# A Mac's own libcurl is built on another TLS library than OpenSSL; the HTTP
# client must behave the same on any.
echo "== HTTP client and network faults with the libcurl built on GnuTLS"
bash scripts/build.sh gnutls
ctest --preset gnutls -j "$(nproc)"

echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
bash scripts/build.sh asan
ctest --preset asan -j "$(nproc)"

echo "== fuzz targets, 30 s each"
bash scripts/fuzz.sh 30
