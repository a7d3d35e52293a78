#!/usr/bin/env bash
# Builds the launcher page when it is missing or older than its sources, then
# runs the browser tests against it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
frontend=$(cd "$here/../../frontend" && pwd)

if [ ! -d "$frontend/node_modules" ]; then
  echo "frontend/node_modules is missing: run scripts/setup.sh" >&2
  exit 1
fi

# Test runs from several build trees share frontend/dist.
exec 9>"$frontend/node_modules/.page-build.lock"
flock 9
dist=$frontend/dist
if [ ! -f "$dist/app.js" ] || [ ! -f "$dist/app.css" ] || [ ! -f "$dist/first-frame.html" ] ||
  [ -n "$(find "$frontend/src" "$frontend/scripts" "$frontend/package.json" "$frontend/package-lock.json" "$frontend/vite.config.js" \
    -newer "$dist/app.js" -print -quit)" ]; then
  (cd "$frontend" && npm run --silent build)
fi
flock -u 9

cd "$here"
exec node --test calls.test.mjs status.test.mjs look.test.mjs engine.test.mjs first_frame.test.mjs
