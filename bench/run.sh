#!/usr/bin/env bash
# Runs every benchmark against its peer and prints one summary line each;
# the summaries also go to bench/out/results.txt.
#
#   bench/run.sh                 all of them: download resume extract copy startup paint status
#   bench/run.sh extract copy    only those
#
# Settings (environment):
#   ZV_BENCH_SIZE_MB   size of the download archive and of the game tree (1024)
#   ZV_BENCH_SMALL_MB  the small download, for the memory comparison (10)
#   ZV_BENCH_ENTRIES   files in the game tree (20000)
#   ZV_BENCH_ASSETS_MB, ZV_BENCH_ASSETS_ENTRIES  size and files of the second tree the extraction
#                      unpacks: mostly small files, some of several MB (370, 6000)
#   ZV_BENCH_EXTRACT   the archives "extract" unpacks: "game assets" (both)
#   ZV_BENCH_RUNS      measured runs per side; medians are reported (5)
#   ZV_BENCH_STATUS_MB sizes of the status documents read as whole processes ("1 71 512");
#                      the DOM peer runs only up to 128 MiB
#   ZV_BENCH_TAIL_MB   the tail after a status document served to the launcher (1024)
#   ZV_BENCH_BUILD     build folder (build/presets/bench, the bench preset); ZV_BENCH_OUT work folder (bench/out)
#   ZV_BENCH_KEEP=1    keep the generated trees and archives afterwards
#   ZV_BENCH_PAINT_BEFORE  a zentivarollo-bench kept aside from before a change: "paint"
#                      measures it as a third side, in the same turns
#   ZV_BENCH_PAINT_BUSY    busy loops that keep cores busy while "paint" runs (0), for the
#                      figures of a machine whose processors are taken
#   ZV_BENCH_DOWNLOAD_BEFORE a zv_bench_download, ZV_BENCH_TOOL_BEFORE a zentivarollo-tool, built
#                      from before a change: "download" and "extract" measure them as a
#                      further side, in the same turns
#   ZV_BENCH_STATUS_BEFORE a folder holding zv_bench_status, zentivarollo-tool and zv_bench_check
#                      built from before a change: "status" measures them too, in the same turns
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

size_mb=${ZV_BENCH_SIZE_MB:-1024}
small_mb=${ZV_BENCH_SMALL_MB:-10}
entries=${ZV_BENCH_ENTRIES:-20000}
assets_mb=${ZV_BENCH_ASSETS_MB:-370}
assets_entries=${ZV_BENCH_ASSETS_ENTRIES:-6000}
runs=${ZV_BENCH_RUNS:-5}
build=${ZV_BENCH_BUILD:-$root/build/presets/bench}
out=${ZV_BENCH_OUT:-$root/bench/out}
https_port=${ZV_BENCH_HTTPS_PORT:-47614}
status_port=47613  # fixed in the bench launcher build (ZV_BENCH_STATUS_PORT)
certs=$build/test-certs
sections=("$@")
((${#sections[@]})) || sections=(download resume extract copy startup paint status)

mkdir -p "$out"
results=$out/results.txt
note() { echo "$*" | tee -a "$results"; }

# --- build -------------------------------------------------------------------
targets=()
for s in "${sections[@]}"; do
  case $s in
    download) targets+=(zv_bench_download) ;;
    resume) targets+=(zv_bench_download zv_bench_dropping_proxy) ;;
    extract | copy) targets+=(zv_bench_make_tree zentivarollo-tool) ;;
    startup) targets+=(zv_bench_startup) ;;
    status) targets+=(zv_bench_status zv_bench_status_file zv_bench_check zentivarollo-tool) ;;
  esac
done
[[ " ${sections[*]} " == *" startup "* ]] && targets+=(zentivarollo-bench zentivarollo zv_bench_bare_window)
[[ " ${sections[*]} " == *" paint "* ]] && targets+=(zentivarollo-bench zv_bench_first_paint zv_bench_bare_logo_window)
[ -f "$build/build.ninja" ] || cmake --preset bench -B "$build" >/dev/null
cmake --build "$build" --target "${targets[@]}" -j2 >/dev/null
bin=$build/bench
tool=$build/src/zentivarollo-tool

# --- helpers -----------------------------------------------------------------
now_ns() { date +%s%N; }
# measure OUTVAR CMD...: wall seconds and peak RSS (KiB) of one run, "secs kib";
# its CPU seconds (user and system) go to measured_cpu.
measured_cpu=
measure() {
  local __var=$1; shift
  local tf; tf=$(mktemp)
  local t0 t1
  t0=$(now_ns)
  /usr/bin/time -f "%M %U %S" -o "$tf" "$@" >/dev/null
  t1=$(now_ns)
  printf -v "$__var" "%s %s" "$(awk -v a="$t0" -v b="$t1" 'BEGIN{printf "%.3f", (b-a)/1e9}')" \
    "$(tail -1 "$tf" | cut -d' ' -f1)"
  measured_cpu=$(tail -1 "$tf" | awk '{printf "%.2f", $2 + $3}')
  rm -f "$tf"
}
median() { sort -g | awk '{a[NR]=$1} END{if(NR%2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{printf "%.3f", a/b}'; }
machine() {
  echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'),"\
       "$(free -g | awk '/Mem:/{print $2}') GiB, load $(cut -d' ' -f1-3 /proc/loadavg), $(date -Iseconds)"
}
drop_dirty() { sync; }

tree=$out/tree
www=$out/www
game_zip=$www/game.zip
make_tree() {
  local stamp="$size_mb $entries"
  if [ -f "$out/tree.stamp" ] && [ "$(cat "$out/tree.stamp")" = "$stamp" ] && [ -f "$game_zip" ]; then
    return
  fi
  rm -rf "$tree" "$game_zip" "$out/tree.stamp"
  mkdir -p "$www"
  echo "making a game tree of $size_mb MiB in $entries files and its archive..."
  "$bin/zv_bench_make_tree" "$tree" "$size_mb" "$entries"
  (cd "$tree" && zip -q -r "$game_zip" .)
  echo "$stamp" >"$out/tree.stamp"
}
assets_zip=$www/assets.zip
make_assets_tree() {
  local stamp="$assets_mb $assets_entries"
  if [ -f "$out/assets.stamp" ] && [ "$(cat "$out/assets.stamp")" = "$stamp" ] && [ -f "$assets_zip" ]; then
    return
  fi
  rm -rf "$out/assets" "$assets_zip" "$out/assets.stamp"
  mkdir -p "$www"
  echo "making an asset tree of $assets_mb MiB in $assets_entries files and its archive..."
  "$bin/zv_bench_make_tree" "$out/assets" "$assets_mb" "$assets_entries" assets
  (cd "$out/assets" && zip -q -r "$assets_zip" .)
  rm -rf "$out/assets"
  echo "$stamp" >"$out/assets.stamp"
}

nginx_pid=
xvfb_started=
busy_pids=()
cleanup() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
  ((${#busy_pids[@]})) && kill "${busy_pids[@]}" 2>/dev/null
  [ -n "$xvfb_started" ] && stop_xvfb
  if [ "${ZV_BENCH_KEEP:-0}" != 1 ]; then
    rm -rf "$tree" "$www" "$out/dl" "$out/x-"* "$out/copy-"* "$out/tree.stamp" "$out/assets.stamp" "$out/home" \
      "$out/strace-copy.txt" "$out/strace-x-"*
  fi
}
trap cleanup EXIT

start_nginx() {
  local conf=$out/nginx
  mkdir -p "$conf"
  cat >"$conf/nginx.conf" <<NGINX
daemon off;
master_process off;
worker_processes 1;
pid $conf/nginx.pid;
error_log $conf/error.log error;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $conf/body;
  proxy_temp_path $conf/proxy;
  fastcgi_temp_path $conf/fastcgi;
  uwsgi_temp_path $conf/uwsgi;
  scgi_temp_path $conf/scgi;
  sendfile on;
  server {
    listen 127.0.0.1:$https_port ssl;
    ssl_certificate $certs/server.pem;
    ssl_certificate_key $certs/server.key;
    root $www;
  }
}
NGINX
  nginx -p "$conf" -c "$conf/nginx.conf" &
  nginx_pid=$!
  for _ in $(seq 50); do
    curl -s --cacert "$certs/ca.pem" -o /dev/null "https://127.0.0.1:$https_port/" && return
    sleep 0.1
  done
  echo "nginx did not start" >&2
  exit 1
}

# --- 1b. a download whose connection drops every 100 MiB -----------------------
# Ours resumes with ranges; its peer is wget -c, which does the same. Both
# retry at once after a drop. The relay counts what reaches the client.
bench_resume() {
  mkdir -p "$www" "$out/dl"
  [ "$(stat -c %s "$www/big.zip" 2>/dev/null || echo 0)" = $((size_mb << 20)) ] ||
    head -c $((size_mb << 20)) /dev/urandom >"$www/big.zip"
  start_nginx
  local relay_port=$((https_port + 1)) drop=$((100 << 20)) size=$((size_mb << 20))
  local direct=https://127.0.0.1:$https_port/big.zip broken=https://127.0.0.1:$relay_port/big.zip
  local ours=() whole=() peer=() sent_ours=() sent_peer=() rss_ours=() rss_peer=() m relay
  start_relay() {
    "$bin/zv_bench_dropping_proxy" "$relay_port" "$https_port" "$drop" "$out/relay-count" &
    relay=$!
    sleep 0.3
  }
  stop_relay() { kill "$relay" && wait "$relay" 2>/dev/null || true; cat "$out/relay-count"; }
  same_file() { cmp -s "$www/big.zip" "$out/dl/big.zip" || { echo "resume: stored file differs" >&2; exit 1; }; }
  for _ in $(seq "$runs"); do
    rm -f "$out/dl/"* "$out/dl/".zentivarollo-download*; drop_dirty
    start_relay
    measure m "$bin/zv_bench_download" "$broken" "$out/dl"
    sent_ours+=("$(stop_relay)"); ours+=("${m% *}"); rss_ours+=("${m#* }"); same_file
    rm -f "$out/dl/"*; drop_dirty
    measure m "$bin/zv_bench_download" "$direct" "$out/dl"
    whole+=("${m% *}"); same_file
    rm -f "$out/dl/"*; drop_dirty
    start_relay
    measure m wget -q -c --tries=0 --waitretry=0 --retry-connrefused \
      --ca-certificate="$certs/ca.pem" -P "$out/dl" "$broken"
    sent_peer+=("$(stop_relay)"); peer+=("${m% *}"); rss_peer+=("${m#* }"); same_file
  done
  rm -f "$out/dl/"* "$out/relay-count"
  local to tw tp
  to=$(printf '%s\n' "${ours[@]}" | median)
  tw=$(printf '%s\n' "${whole[@]}" | median)
  tp=$(printf '%s\n' "${peer[@]}" | median)
  note "resume $size_mb MiB dropped every 100 MiB: ours ${to}s, ours unbroken ${tw}s (broken/unbroken $(ratio "$to" "$tw")), wget -c ${tp}s (ours/wget $(ratio "$to" "$tp"))"
  note "  bytes reaching the client / file: ours $(ratio "$(printf '%s\n' "${sent_ours[@]}" | median)" "$size"), wget $(ratio "$(printf '%s\n' "${sent_peer[@]}" | median)" "$size")"
  note "  runs ours: ${ours[*]} | unbroken: ${whole[*]} | wget: ${peer[*]}"
  note "  peak RSS KiB: ours $(printf '%s\n' "${rss_ours[@]}" | median), wget $(printf '%s\n' "${rss_peer[@]}" | median)"
  kill "$nginx_pid" && wait "$nginx_pid" 2>/dev/null || true
  nginx_pid=
  rm -f "$www/big.zip"
}

# --- 1. download ---------------------------------------------------------------
bench_download() {
  mkdir -p "$www" "$out/dl"
  [ "$(stat -c %s "$www/big.zip" 2>/dev/null || echo 0)" = $((size_mb << 20)) ] ||
    head -c $((size_mb << 20)) /dev/urandom >"$www/big.zip"
  [ "$(stat -c %s "$www/small.zip" 2>/dev/null || echo 0)" = $((small_mb << 20)) ] ||
    head -c $((small_mb << 20)) /dev/urandom >"$www/small.zip"
  start_nginx
  local url=https://127.0.0.1:$https_port
  local ours=() peer=() rss_ours=() rss_peer=() before=() cpu_ours=() cpu_before=() m
  for _ in $(seq "$runs"); do
    rm -f "$out/dl/"*; drop_dirty
    measure m "$bin/zv_bench_download" "$url/big.zip" "$out/dl"
    ours+=("${m% *}"); rss_ours+=("${m#* }"); cpu_ours+=("$measured_cpu")
    rm -f "$out/dl/"*; drop_dirty
    measure m curl -sS --fail --cacert "$certs/ca.pem" -o "$out/dl/big.zip" "$url/big.zip"
    peer+=("${m% *}"); rss_peer+=("${m#* }")
    if [ -n "${ZV_BENCH_DOWNLOAD_BEFORE:-}" ]; then
      rm -f "$out/dl/"*; drop_dirty
      measure m "$ZV_BENCH_DOWNLOAD_BEFORE" "$url/big.zip" "$out/dl"
      before+=("${m% *}"); cpu_before+=("$measured_cpu")
    fi
  done
  rm -f "$out/dl/"*
  local small_rss
  measure m "$bin/zv_bench_download" "$url/small.zip" "$out/dl"
  small_rss=${m#* }
  rm -f "$out/dl/"*
  local to tp
  to=$(printf '%s\n' "${ours[@]}" | median)
  tp=$(printf '%s\n' "${peer[@]}" | median)
  note "download $size_mb MiB: ours ${to}s ($(ratio "$size_mb" "$to") MiB/s), curl ${tp}s ($(ratio "$size_mb" "$tp") MiB/s), throughput ours/curl $(ratio "$tp" "$to")"
  note "  runs ours: ${ours[*]} | curl: ${peer[*]}"
  note "  peak RSS KiB: ours $(printf '%s\n' "${rss_ours[@]}" | median) at $size_mb MiB, $small_rss at $small_mb MiB; curl $(printf '%s\n' "${rss_peer[@]}" | median)"
  if ((${#before[@]})); then
    local tb; tb=$(printf '%s\n' "${before[@]}" | median)
    note "  before ($ZV_BENCH_DOWNLOAD_BEFORE): ${tb}s, throughput before/curl $(ratio "$tp" "$tb"), ours/before time $(ratio "$to" "$tb"); runs: ${before[*]}"
    # CPU time moves less with the machine's load than wall time does.
    local co cb
    co=$(printf '%s\n' "${cpu_ours[@]}" | median); cb=$(printf '%s\n' "${cpu_before[@]}" | median)
    note "  CPU s (user + system), medians: ours $co, before $cb, ours/before $(ratio "$co" "$cb")"
  fi
  kill "$nginx_pid" && wait "$nginx_pid" 2>/dev/null || true
  nginx_pid=
  rm -f "$www/big.zip" "$www/small.zip"
}

# --- 2. extraction ---------------------------------------------------------------
# System calls per entry of one run of CMD, by kind: "total N, read N, lseek N, openat N, write N".
syscalls_per_entry() {
  local entries=$1 tag=$2; shift 2
  local trace=$out/strace-x-$tag.txt
  strace -f -c -o "$trace" "$@" >/dev/null
  awk -v n="$entries" '
    $1 ~ /^[0-9.]+$/ && NF >= 5 { calls[$NF] = $4 }
    $NF == "total" { total = $4 }
    END {
      printf "total %.1f, read %.1f, pread64 %.1f, lseek %.1f, openat %.1f, write %.1f", total / n,
        calls["read"] / n, calls["pread64"] / n, calls["lseek"] / n, calls["openat"] / n, calls["write"] / n
    }' "$trace"
}

extract_archive() {
  local archive=$1
  local names=(ours unzip bsdtar)
  [ -n "${ZV_BENCH_TOOL_BEFORE:-}" ] && names+=(before)
  local -A times rss cpu
  local m n
  for _ in $(seq "$runs"); do
    for n in "${names[@]}"; do
      rm -rf "$out/x-$n"; drop_dirty
      case $n in
        ours) measure m "$tool" unzip "$archive" "$out/x-$n" ;;
        before) measure m "$ZV_BENCH_TOOL_BEFORE" unzip "$archive" "$out/x-$n" ;;
        unzip) measure m unzip -o -q "$archive" -d "$out/x-$n" ;;
        bsdtar) mkdir -p "$out/x-$n"; measure m bsdtar -xf "$archive" -C "$out/x-$n" ;;
      esac
      times[$n]+="${m% *} "; rss[$n]+="${m#* } "; cpu[$n]+="$measured_cpu "
    done
  done
  # The trees must agree before their times mean anything.
  diff -r -q "$out/x-ours" "$out/x-unzip" >/dev/null || { echo "extracted trees differ" >&2; exit 1; }
  rm -rf "$out/x-"*
  local to tu tb count
  count=$(unzip -Z1 "$archive" | wc -l)
  to=$(tr ' ' '\n' <<<"${times[ours]}" | grep . | median)
  tu=$(tr ' ' '\n' <<<"${times[unzip]}" | grep . | median)
  tb=$(tr ' ' '\n' <<<"${times[bsdtar]}" | grep . | median)
  note "extract $(stat -c %s "$archive" | awk '{printf "%.0f", $1/1048576}') MiB archive, $count entries: ours ${to}s, unzip ${tu}s, bsdtar ${tb}s; ours/unzip $(ratio "$to" "$tu"), ours/bsdtar $(ratio "$to" "$tb")"
  note "  runs ours: ${times[ours]}| unzip: ${times[unzip]}| bsdtar: ${times[bsdtar]}"
  note "  peak RSS KiB: ours $(tr ' ' '\n' <<<"${rss[ours]}" | grep . | median), unzip $(tr ' ' '\n' <<<"${rss[unzip]}" | grep . | median), bsdtar $(tr ' ' '\n' <<<"${rss[bsdtar]}" | grep . | median)"
  local cs
  for n in "${names[@]}"; do
    cs+=" $n $(tr ' ' '\n' <<<"${cpu[$n]}" | grep . | median);"
  done
  note "  CPU s (user + system), medians:${cs%;}"
  if [ -n "${ZV_BENCH_TOOL_BEFORE:-}" ]; then
    local tbe; tbe=$(tr ' ' '\n' <<<"${times[before]}" | grep . | median)
    note "  before ($ZV_BENCH_TOOL_BEFORE): ${tbe}s, ours/before $(ratio "$to" "$tbe"), before/bsdtar $(ratio "$tbe" "$tb"); runs: ${times[before]}"
  fi
  # Where the system calls go, per entry, in one extra run each (strace -c -f).
  local traced=(ours bsdtar)
  [ -n "${ZV_BENCH_TOOL_BEFORE:-}" ] && traced+=(before)
  for n in "${traced[@]}"; do
    rm -rf "$out/x-$n"; mkdir -p "$out/x-$n"; drop_dirty
    case $n in
      ours) note "  system calls per entry, ours: $(syscalls_per_entry "$count" "$n" "$tool" unzip "$archive" "$out/x-$n")" ;;
      before) note "  system calls per entry, before: $(syscalls_per_entry "$count" "$n" "$ZV_BENCH_TOOL_BEFORE" unzip "$archive" "$out/x-$n")" ;;
      bsdtar) note "  system calls per entry, bsdtar: $(syscalls_per_entry "$count" "$n" bsdtar -xf "$archive" -C "$out/x-$n")" ;;
    esac
    rm -rf "$out/x-$n"
  done
}

bench_extract() {
  local a
  for a in ${ZV_BENCH_EXTRACT:-game assets}; do
    note "$(machine)"
    case $a in
      game) make_tree; extract_archive "$game_zip" ;;
      assets) make_assets_tree; extract_archive "$assets_zip" ;;
    esac
  done
}

# --- 3. directory copy -------------------------------------------------------------
bench_copy() {
  make_tree
  local names=(ours cpsync cp)
  local -A times user sys
  local n tf t0 t1
  for _ in $(seq "$runs"); do
    for n in "${names[@]}"; do
      rm -rf "$out/copy-$n"; drop_dirty
      tf=$(mktemp)
      t0=$(now_ns)
      case $n in
        ours) /usr/bin/time -f "%U %S" -o "$tf" "$tool" copy-dir "$tree" "$out/copy-$n" ;;
        cpsync) /usr/bin/time -f "%U %S" -o "$tf" sh -c 'cp -a "$1" "$2" && find "$2" -type f -exec sync {} +' \
                  sh "$tree" "$out/copy-$n" ;;
        cp) /usr/bin/time -f "%U %S" -o "$tf" cp -a "$tree" "$out/copy-$n" ;;
      esac
      t1=$(now_ns)
      times[$n]+="$(awk -v a="$t0" -v b="$t1" 'BEGIN{printf "%.3f", (b-a)/1e9}') "
      user[$n]+="$(cut -d' ' -f1 "$tf") "; sys[$n]+="$(cut -d' ' -f2 "$tf") "
      rm -f "$tf"
    done
  done
  diff -r -q "$tree" "$out/copy-ours" >/dev/null || { echo "copied tree differs" >&2; exit 1; }
  # Where our time goes: wall time per system call, in one extra run.
  rm -rf "$out/copy-"*; drop_dirty
  strace -f -c -w -o "$out/strace-copy.txt" "$tool" copy-dir "$tree" "$out/copy-ours"
  rm -rf "$out/copy-"*
  local -A med
  for n in "${names[@]}"; do med[$n]=$(tr ' ' '\n' <<<"${times[$n]}" | grep . | median); done
  note "copy-dir $size_mb MiB, $entries files: ours ${med[ours]}s, cp -a + sync per file ${med[cpsync]}s, ours/peer $(ratio "${med[ours]}" "${med[cpsync]}"); cp -a without flush ${med[cp]}s"
  for n in "${names[@]}"; do
    note "  $n: wall ${times[$n]}| user $(tr ' ' '\n' <<<"${user[$n]}" | grep . | median)s sys $(tr ' ' '\n' <<<"${sys[$n]}" | grep . | median)s"
  done
  note "  ours, wall time by system call (strace -c -w, one run):"
  awk 'NR>2 && $1 ~ /^[0-9.]+$/ && NF>=5 {print "    " $NF " " $1 "% " $2 "s " $4 " calls"}' "$out/strace-copy.txt" | head -6 | tee -a "$results"
}

# --- 4. start-up ---------------------------------------------------------------------
bench_startup() {
  # shellcheck source=../scripts/xvfb.sh
  source "$root/scripts/xvfb.sh"
  start_xvfb
  xvfb_started=1
  local home=$out/home
  rm -rf "$home"
  mkdir -p "$home"
  echo "player:x:$(id -u):$(id -g):Player:$home:/bin/sh" >"$out/passwd"
  echo "player:x:$(id -g):" >"$out/group"
  local env_=(env LD_PRELOAD=libnss_wrapper.so NSS_WRAPPER_PASSWD="$out/passwd"
              NSS_WRAPPER_GROUP="$out/group" HOME="$home" DISPLAY="$DISPLAY")
  local log=$out/startup.log
  "$bin/zv_bench_startup" "$status_port" "$runs" \
    -- "${env_[@]}" "$bin/zentivarollo-bench" \
    -- "${env_[@]}" "$bin/zv_bench_bare_window" "$root/frontend/dist/app.js" "$root/frontend/dist/app.css" \
       "https://127.0.0.1:$status_port/jsonstatusV2.json" "$certs/server.pem" | tee "$log"
  stop_xvfb
  xvfb_started=
  local a b
  a=$(awk '$1=="a"{print $2}' "$log" | median)
  b=$(awk '$1=="b"{print $2}' "$log" | median)
  note "start-up to the status request: launcher ${a} ms, bare WebKitGTK window ${b} ms, ratio $(ratio "$a" "$b")"
  note "  runs launcher: $(awk '$1=="a"{printf "%s ", $2}' "$log")| bare: $(awk '$1=="b"{printf "%s ", $2}' "$log")"
  local js=$root/frontend/dist/app.js css=$root/frontend/dist/app.css product=$build/src/zentivarollo
  note "  sizes: app.js $(stat -c %s "$js") B ($(gzip -9c "$js" | wc -c) gzip), app.css $(stat -c %s "$css") B ($(gzip -9c "$css" | wc -c) gzip), zentivarollo $(stat -c %s "$product") B ($(strip -o "$out/stripped" "$product" && stat -c %s "$out/stripped") stripped)"
  rm -f "$out/stripped"
}

# --- 5. first paint ------------------------------------------------------------------
bench_paint() {
  # shellcheck source=../scripts/xvfb.sh
  source "$root/scripts/xvfb.sh"
  start_xvfb
  xvfb_started=1
  local home=$out/home
  rm -rf "$home"
  mkdir -p "$home/Library/Application Support"
  echo "player:x:$(id -u):$(id -g):Player:$home:/bin/sh" >"$out/passwd"
  echo "player:x:$(id -g):" >"$out/group"
  local env_=(env LD_PRELOAD=libnss_wrapper.so NSS_WRAPPER_PASSWD="$out/passwd"
              NSS_WRAPPER_GROUP="$out/group" HOME="$home" DISPLAY="$DISPLAY" NO_AT_BRIDGE=1)
  local log=$out/paint.log
  local before=()
  [ -n "${ZV_BENCH_PAINT_BEFORE:-}" ] && before=(-- "${env_[@]}" "$ZV_BENCH_PAINT_BEFORE")
  local i
  for ((i = 0; i < ${ZV_BENCH_PAINT_BUSY:-0}; i++)); do
    bash -c 'while :; do :; done' &
    busy_pids+=($!)
  done
  note "first paint: ${#busy_pids[@]} busy loops; load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
  # No status server runs: the update check fails at once and the page stays.
  "$bin/zv_bench_first_paint" "$runs" \
    -- "${env_[@]}" "$bin/zentivarollo-bench" \
    -- "${env_[@]}" "$bin/zv_bench_bare_logo_window" "$root/frontend/src/assets/logo.png" \
    "${before[@]}" | tee "$log"
  note "first paint: load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
  if ((${#busy_pids[@]})); then
    kill "${busy_pids[@]}"
    busy_pids=()
  fi
  stop_xvfb
  xvfb_started=
  local a b
  a=$(awk '$1=="a"{print $4}' "$log" | median)
  b=$(awk '$1=="b"{print $4}' "$log" | median)
  note "first paint, exec to the logo on screen: launcher ${a} ms, bare WebKitGTK window with the logo ${b} ms, ratio $(ratio "$a" "$b")"
  note "  launcher, median ms: window mapped $(awk '$1=="a"{print $2}' "$log" | median), green $(awk '$1=="a"{print $5}' "$log" | median), status line $(awk '$1=="a"{print $3}' "$log" | median), logo $a; bare window mapped $(awk '$1=="b"{print $2}' "$log" | median), green $(awk '$1=="b"{print $5}' "$log" | median)"
  note "  runs launcher (mapped status logo): $(awk '$1=="a"{printf "%s/%s/%s ", $2, $3, $4}' "$log")| bare: $(awk '$1=="b"{printf "%s/%s ", $2, $4}' "$log")"
  if ((${#before[@]})); then
    local c
    c=$(awk '$1=="c"{print $4}' "$log" | median)
    note "  launcher before ($ZV_BENCH_PAINT_BEFORE): logo ${c} ms, ratio $(ratio "$c" "$b"); status line $(awk '$1=="c"{print $3}' "$log" | median); window mapped $(awk '$1=="c"{print $2}' "$log" | median), green $(awk '$1=="c"{print $5}' "$log" | median)"
  fi
  note "  page files: app.js $(stat -c %s "$root/frontend/dist/app.js") B, app.css $(stat -c %s "$root/frontend/dist/app.css") B"
}

# --- 6. status reading ------------------------------------------------------------------
# The sides of one turn in the order they run: the current build alone, or,
# with a build from before a change, the two with each going first in every
# other turn.
first_side() {
  if [ -z "${ZV_BENCH_STATUS_BEFORE:-}" ]; then
    echo after
  elif (($1 % 2)); then
    echo before after
  else
    echo after before
  fi
}

bench_status() {
  # In-process, Google Benchmark: the reader against nlohmann's DOM parse.
  local json=$out/status.json
  "$bin/zv_bench_status" --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true \
    --benchmark_out="$json" --benchmark_out_format=json >/dev/null
  local a p b
  median_of() { python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print([b["real_time"] for b in d["benchmarks"] if b["name"]==sys.argv[2]][0])' "$json" "$1_median"; }
  a=$(median_of BM_readStatusDocument)
  p=$(median_of BM_statusReaderInPieces)
  b=$(median_of BM_nlohmannParse)
  note "status document 1 MiB in-process: readStatusDocument ${a} ms, StatusReader in 16 KiB pieces ${p} ms, nlohmann::json::parse ${b} ms; ratios $(ratio "$a" "$b"), $(ratio "$p" "$b")"

  local before=${ZV_BENCH_STATUS_BEFORE:-}
  if [ -n "$before" ]; then
    # One repetition per process, the two builds taking turns and each going
    # first in every other turn, so that the machine's changing load falls on
    # both alike.
    local turn side prog
    for turn in $(seq "$runs"); do
      for side in $(first_side "$turn"); do
        if [ "$side" = before ]; then prog=$before/zv_bench_status; else prog=$bin/zv_bench_status; fi
        "$prog" --benchmark_out="$out/status-$side-$turn.json" --benchmark_out_format=json \
          >/dev/null 2>&1
      done
    done
    medians_of() {
      python3 - "$@" <<'PY'
import json, statistics, sys
names = ["BM_readStatusDocument", "BM_statusReaderInPieces", "BM_nlohmannParse"]
times = {n: [] for n in names}
for f in sys.argv[1:]:
    for b in json.load(open(f))["benchmarks"]:
        if b["name"] in times:
            times[b["name"]].append(b["real_time"])
print(" ".join("%.3f" % statistics.median(times[n]) for n in names))
PY
    }
    local old_ms new_ms
    read -r -a old_ms <<<"$(medians_of "$out"/status-before-*.json)"
    read -r -a new_ms <<<"$(medians_of "$out"/status-after-*.json)"
    rm -f "$out"/status-before-*.json "$out"/status-after-*.json
    note "  before/after in $runs turns, medians: readStatusDocument ${old_ms[0]} / ${new_ms[0]} ms (after/before $(ratio "${new_ms[0]}" "${old_ms[0]}")), StatusReader in pieces ${old_ms[1]} / ${new_ms[1]} ms ($(ratio "${new_ms[1]}" "${old_ms[1]}")), nlohmann ${old_ms[2]} / ${new_ms[2]} ms ($(ratio "${new_ms[2]}" "${old_ms[2]}"))"
  fi

  # Whole processes: zentivarollo-tool status FILE against a DOM parse of FILE.
  local mb file m ours peer rss_ours rss_peer old rss_old cpu_ours cpu_old turn side
  for mb in ${ZV_BENCH_STATUS_MB:-1 71 512}; do
    file=$out/status-$mb.json
    "$bin/zv_bench_status_file" make "$file" "$mb"
    ours=() peer=() rss_ours=() rss_peer=() old=() rss_old=() cpu_ours=() cpu_old=()
    for turn in $(seq "$runs"); do
      for side in $(first_side "$turn"); do
        if [ "$side" = before ]; then
          measure m "$before/zentivarollo-tool" status "$file"
          old+=("${m% *}"); rss_old+=("${m#* }"); cpu_old+=("$measured_cpu")
        else
          measure m "$tool" status "$file"
          ours+=("${m% *}"); rss_ours+=("${m#* }"); cpu_ours+=("$measured_cpu")
        fi
      done
      if ((mb <= 128)); then
        measure m "$bin/zv_bench_status_file" nlohmann "$file"
        peer+=("${m% *}"); rss_peer+=("${m#* }")
      fi
    done
    local to ro line
    to=$(printf '%s\n' "${ours[@]}" | median)
    ro=$(printf '%s\n' "${rss_ours[@]}" | median)
    line="status document $(stat -c %s "$file") B, whole process: zentivarollo-tool status ${to}s, peak RSS ${ro} KiB"
    if ((${#peer[@]})); then
      local tp rp
      tp=$(printf '%s\n' "${peer[@]}" | median)
      rp=$(printf '%s\n' "${rss_peer[@]}" | median)
      line+="; nlohmann DOM ${tp}s, peak RSS ${rp} KiB; time ratio $(ratio "$to" "$tp")"
    fi
    if ((${#old[@]})); then
      local t_old r_old
      t_old=$(printf '%s\n' "${old[@]}" | median)
      r_old=$(printf '%s\n' "${rss_old[@]}" | median)
      line+="; before the change ${t_old}s, peak RSS ${r_old} KiB; after/before $(ratio "$to" "$t_old")"
      line+="; CPU seconds after $(printf '%s\n' "${cpu_ours[@]}" | median), before $(printf '%s\n' "${cpu_old[@]}" | median)"
    fi
    note "$line"
    rm -f "$file"
  done

  # The launcher's update check through HTTPS, a document alone and the same
  # document followed by a long tail (sparse, so it costs no disk).
  mkdir -p "$www" "$out/check"
  local doc='{"MacOSX":{"CurrentVersion":"2.14.3","LoaderCurrentVersion":"1.0.7"}}'
  printf '%s' "$doc" >"$www/status.json"
  printf '%s' "$doc" >"$www/status-tail.json"
  truncate -s "+${ZV_BENCH_TAIL_MB:-1024}M" "$www/status-tail.json"
  start_nginx
  local url=https://127.0.0.1:$https_port
  local plain=() tail=() rss_plain=() rss_tail=() old_plain=() old_tail=() rss_old_plain=() rss_old_tail=()
  for turn in $(seq "$runs"); do
    for side in $(first_side "$turn"); do
      if [ "$side" = before ]; then
        measure m "$before/zv_bench_check" "$url/status.json" "$out/check"
        old_plain+=("${m% *}"); rss_old_plain+=("${m#* }")
        measure m "$before/zv_bench_check" "$url/status-tail.json" "$out/check"
        old_tail+=("${m% *}"); rss_old_tail+=("${m#* }")
      else
        measure m "$bin/zv_bench_check" "$url/status.json" "$out/check"
        plain+=("${m% *}"); rss_plain+=("${m#* }")
        measure m "$bin/zv_bench_check" "$url/status-tail.json" "$out/check"
        tail+=("${m% *}"); rss_tail+=("${m#* }")
      fi
    done
  done
  kill "$nginx_pid" && wait "$nginx_pid" 2>/dev/null || true
  nginx_pid=
  rm -rf "$www/status.json" "$www/status-tail.json" "$out/check"
  note "update check over HTTPS: document alone $(printf '%s\n' "${plain[@]}" | median)s, peak RSS $(printf '%s\n' "${rss_plain[@]}" | median) KiB; with a ${ZV_BENCH_TAIL_MB:-1024} MiB tail $(printf '%s\n' "${tail[@]}" | median)s, peak RSS $(printf '%s\n' "${rss_tail[@]}" | median) KiB"
  if ((${#old_plain[@]})); then
    note "  before the change: document alone $(printf '%s\n' "${old_plain[@]}" | median)s, peak RSS $(printf '%s\n' "${rss_old_plain[@]}" | median) KiB; with the tail $(printf '%s\n' "${old_tail[@]}" | median)s, peak RSS $(printf '%s\n' "${rss_old_tail[@]}" | median) KiB"
  fi
}

note "== $(machine)"
for s in "${sections[@]}"; do
  case $s in
    download | resume | extract | copy | startup | paint | status) "bench_$s" ;;
    *) echo "unknown benchmark: $s" >&2; exit 2 ;;
  esac
done
