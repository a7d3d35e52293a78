#!/usr/bin/env bash
# The launcher's main job on a local demo. For now: the release tool reads a
# sample status document the way the launcher does.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh build
./build/src/zentivarollo-tool status docs/sample-status.json
