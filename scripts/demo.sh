#!/usr/bin/env bash
# The launcher's main job on a local demo: a real HTTPS status server (nginx)
# publishes a game, the launcher downloads, unpacks and records it, then starts
# it; a second start finds the game up to date and starts it at once.
# Everything the launcher writes stays in demo-run/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
demo=$root/demo-run
port=${ZV_DEMO_PORT:-47443}
url="https://127.0.0.1:$port"

bash scripts/setup.sh

rm -rf "$demo/home" "$demo/www" "$demo/screens" "$demo/logs"
mkdir -p "$demo"/{ca,www,bin,logs,screens,nginx} "$demo/home/Library/Application Support"

# A demo certificate authority and a server certificate, made on the spot.
cmake -DDIR="$demo/ca" -DNAME="Zentivarollo Demo CA" -P cmake/Certificates.cmake

echo "== building the launcher for the demo server $url"
cmake --preset demo -DZENTIVAROLLO_STATUS_URL="$url/jsonstatusV2.json" >/dev/null
cmake --build --preset demo -j "$(nproc)"

# The published game: a real bundle with an executable and some payload, so
# that the download takes a few seconds at the server's rate limit.
stage=$demo/stage
rm -rf "$stage" && mkdir -p "$stage/Zentivarollo Demo.app/Contents/MacOS" \
  "$stage/Zentivarollo Demo.app/Contents/Resources"
cp build/presets/demo/tests/fixtures/zentivarollo-demo-game "$stage/Zentivarollo Demo.app/Contents/MacOS/Zentivarollo Demo"
head -c 3000000 /dev/urandom >"$stage/Zentivarollo Demo.app/Contents/Resources/cards.bin"
(cd "$stage" && zip -qr "$demo/www/ZentivarolloDemo.zip" "Zentivarollo Demo.app")
cat >"$demo/www/jsonstatusV2.json" <<JSON
{
  "Windows": {"CurrentVersion": "2.4.1", "LoaderCurrentVersion": "1.0.7"},
  "MacOSX": {
    "CurrentVersion": "2.4.1",
    "CurrentMD5": "",
    "LoaderCurrentVersion": "1.0.7",
    "LoaderDownloadFileApp": "$url/ZentivarolloDemo.zip",
    "LoaderDownloadFileLoader": "$url/ZentivarolloLauncher.zip"
  },
  "Linux": {"CurrentVersion": "2.4.1"}
}
JSON

cat >"$demo/nginx/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $demo/nginx/nginx.pid;
error_log $demo/logs/nginx-error.log;
events { worker_connections 64; }
http {
  access_log $demo/logs/access.log;
  client_body_temp_path $demo/nginx/body;
  proxy_temp_path $demo/nginx/proxy;
  fastcgi_temp_path $demo/nginx/fastcgi;
  uwsgi_temp_path $demo/nginx/uwsgi;
  scgi_temp_path $demo/nginx/scgi;
  types { application/json json; application/zip zip; }
  server {
    listen 127.0.0.1:$port ssl;
    ssl_certificate $demo/ca/server.pem;
    ssl_certificate_key $demo/ca/server.key;
    root $demo/www;
    location ~ \.zip\$ { limit_rate 600k; }
  }
}
CONF
[ "$(id -u)" -eq 0 ] && sed -i '1i user root;' "$demo/nginx/nginx.conf"
nginx -c "$demo/nginx/nginx.conf" -e "$demo/logs/nginx-error.log" &
nginx_pid=$!

# The launcher's user record points its home into the demo folder.
printf 'player:x:%s:%s:Demo Player:%s:/bin/sh\n' "$(id -u)" "$(id -g)" "$demo/home" >"$demo/passwd"
printf 'player:x:%s:\n' "$(id -g)" >"$demo/group"
cp tests/fixtures/open-standin.sh "$demo/bin/open"

# shellcheck source=scripts/xvfb.sh
source scripts/xvfb.sh
cleanup() {
  stop_xvfb
  kill "$nginx_pid" 2>/dev/null || true
  wait "$nginx_pid" 2>/dev/null || true
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  start_xvfb
  echo "== no display: running under Xvfb on $DISPLAY, screenshots go to demo-run/screens"
fi
for _ in $(seq 1 50); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done

# Runs the launcher once and takes a screenshot of its window at each stage:
# checking (status fetched, no archive asked for yet), downloading (archive
# requested), done (archive fully served).
run_launcher() {
  local name=$1 stage shot n=0 win=""
  : >"$demo/logs/access.log"
  env LD_PRELOAD=libnss_wrapper.so NSS_WRAPPER_PASSWD="$demo/passwd" NSS_WRAPPER_GROUP="$demo/group" \
    PATH="$demo/bin:$PATH" ZV_OPEN_LOG="$demo/logs/open.log" ZV_GAME_LOG="$demo/logs/game.log" \
    build/presets/demo/src/zentivarollo >"$demo/logs/$name-stdout.log" 2>"$demo/logs/$name-stderr.log" &
  local pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    [ -n "$win" ] || win=$(xdotool search --onlyvisible --name "Zentivarollo - Launcher" 2>/dev/null | head -n1 || true)
    if [ -n "$win" ]; then
      stage=checking
      grep -q '"HEAD /ZentivarolloDemo.zip' "$demo/logs/access.log" && stage=downloading
      grep -q '"GET /ZentivarolloDemo.zip' "$demo/logs/access.log" && stage=done
      shot=$(printf '%s/screens/%s-%02d-%s.png' "$demo" "$name" "$n" "$stage")
      timeout 5 import -window "$win" "$shot" 2>/dev/null && n=$((n + 1)) || true
    fi
    sleep 0.5
  done
  wait "$pid" && echo "   launcher exited with status 0" || echo "   launcher exited with status $?"
}

echo "== first start: no game installed"
run_launcher first
echo "== second start: the game is up to date"
run_launcher second

echo
echo "version.txt: $(cat "$demo/home/Library/Application Support/Zentivarollo/version.txt" 2>/dev/null || echo missing)"
echo "installed:   $(ls "$demo/home/Library/Application Support/Zentivarollo")"
echo "requests:    $(grep -c . "$demo/logs/access.log" || true) on the second start (no archive download)"
echo "game log:"
sed 's/^/  /' "$demo/logs/game.log" 2>/dev/null || echo "  (the game did not start)"
echo "screenshots: $demo/screens/"
ls "$demo/screens" | sed 's/^/  /'
