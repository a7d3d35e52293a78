#!/usr/bin/env bash
# The Mac build on Linux, against Apple's SDK: configures and builds the preset
# macos (Zentivarollo.app and the release tool for macOS 10.15 on x86-64),
# checks what they link and ship, compiles every source of the Mac build for
# the target and expects the planted mistakes to be caught. The SDK is
# ZV_MACOS_SDK, else ../shared/macos-sdk/MacOSX.sdk beside the checkout;
# without one it says so and does nothing. docs/macos.md has the details.
# ZV_JOBS sets the number of parallel jobs (default: the number of cores).
set -euo pipefail
cd "$(dirname "$0")/.."
sdk=${ZV_MACOS_SDK:-$PWD/../shared/macos-sdk/MacOSX.sdk}
if [ ! -f "$sdk/SDKSettings.json" ]; then
  echo "macOS: no Apple SDK at $sdk (set ZV_MACOS_SDK): the Mac build and its checks are skipped"
  exit 0
fi
export ZV_MACOS_SDK=$sdk
jobs=${ZV_JOBS:-$(nproc)}
build=build/presets/macos
start=$SECONDS
cmake --preset macos >/dev/null
cmake --build --preset macos -j "$jobs"
echo "macOS: Zentivarollo.app and zentivarollo-tool built in $((SECONDS - start)) s"
bash tests/macos/bundle_check.sh "$build"
ZV_MACOS_SYSROOT=$(sed -n 's/^CMAKE_OSX_SYSROOT:[A-Z]*=//p' "$build/CMakeCache.txt") \
  bash tests/macos/bundle_check.sh --self-test "$build/bundle-check"
ZV_JOBS=$jobs bash tests/macos/sdk_check.sh "$build"
echo "macOS: done in $((SECONDS - start)) s"
