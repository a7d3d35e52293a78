#!/usr/bin/env bash
# Checks what a Mac build links and ships, from the Mach-O files themselves
# (llvm-objdump --macho): each executable is for x86-64, requires macOS 10.15
# exactly, and loads only libraries of the system (/usr/lib/, /System/Library/),
# with no search path of its own; the bundle's Info.plist has every key that
# Finder and Launch Services read, with the values the build means.
# Usage: bundle_check.sh BUILD_DIR           checks BUILD_DIR/src's bundle and tool
#        bundle_check.sh --self-test WORK    shows that each fault is caught
# ZV_OBJDUMP names llvm-objdump (default llvm-objdump-16; on a Mac: objdump).
set -euo pipefail
objdump=${ZV_OBJDUMP:-llvm-objdump-16}
min_os=10.15

# Prints one line per fault of the Mach-O file $1.
macho_faults() {
  local file=$1 headers
  if ! headers=$("$objdump" --macho --private-headers "$file" 2>&1); then
    echo "$file: not a Mach-O file: $(head -1 <<<"$headers")"
    return
  fi
  grep -Eq '^ *MH_MAGIC_64 +X86_64 ' <<<"$headers" || echo "$file: not an x86-64 executable"
  # The minimum OS: LC_BUILD_VERSION's minos, or an older LC_VERSION_MIN_MACOSX.
  local minos
  minos=$(awk '/cmd LC_BUILD_VERSION/ {b=1} b && $1 == "minos" {print $2; exit}
               /cmd LC_VERSION_MIN_MACOSX/ {v=1} v && $1 == "version" {print $2; exit}' <<<"$headers")
  [ "$minos" = "$min_os" ] || echo "$file: minimum macOS is ${minos:-missing}, not $min_os"
  # Every library it loads, however it loads it, and every search path.
  local lib
  while read -r lib; do
    case $lib in
      /usr/lib/* | /System/Library/*) ;;
      *) echo "$file: loads $lib, which is not part of macOS" ;;
    esac
  done < <(awk '/cmd LC_(LOAD|LOAD_WEAK|REEXPORT|LAZY_LOAD|LOAD_UPWARD)_DYLIB/ {d=1}
                d && $1 == "name" {print $2; d=0}' <<<"$headers")
  grep -q 'cmd LC_LOAD_DYLIB' <<<"$headers" || echo "$file: loads no library at all"
  while read -r lib; do
    echo "$file: has the library search path $lib"
  done < <(awk '/cmd LC_RPATH/ {r=1} r && $1 == "path" {print $2; r=0}' <<<"$headers")
}

# Prints one line per fault of the bundle $1.
bundle_faults() {
  local app=$1 version=$2
  local plist=$app/Contents/Info.plist exe=$app/Contents/MacOS/Zentivarollo
  [ -f "$exe" ] || echo "$app: no executable Contents/MacOS/Zentivarollo"
  [ -f "$plist" ] || { echo "$app: no Contents/Info.plist"; return; }
  python3 - "$plist" "$version" "$min_os" <<'EOF'
import plistlib, sys
path, version, min_os = sys.argv[1:]
try:
    with open(path, "rb") as f:
        info = plistlib.load(f)
except Exception as e:
    print(f"{path}: not a property list: {e}")
    sys.exit()
want = {
    "CFBundleExecutable": "Zentivarollo",
    "CFBundleIdentifier": "com.zentivarollo.launcher",
    "CFBundleName": "Zentivarollo",
    "CFBundleDisplayName": "Zentivarollo",
    "CFBundlePackageType": "APPL",
    "CFBundleInfoDictionaryVersion": "6.0",
    "CFBundleShortVersionString": version,
    "CFBundleVersion": version,
    "LSMinimumSystemVersion": min_os,
    "NSPrincipalClass": "NSApplication",
    "NSHighResolutionCapable": True,
}
for key, value in want.items():
    if key not in info:
        print(f"{path}: no {key}")
    elif info[key] != value:
        print(f"{path}: {key} is {info[key]!r}, not {value!r}")
EOF
}

if [ "${1:-}" != --self-test ]; then
  build=${1:?usage: bundle_check.sh BUILD_DIR}
  version=$(sed -n 's/^ZENTIVAROLLO_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
  app=$build/src/Zentivarollo.app
  faults=$(
    bundle_faults "$app" "$version"
    macho_faults "$app/Contents/MacOS/Zentivarollo"
    macho_faults "$build/src/zentivarollo-tool"
  )
  if [ -n "$faults" ]; then
    echo "$faults" >&2
    exit 1
  fi
  echo "macOS bundle: Zentivarollo.app and zentivarollo-tool load only system libraries, need macOS $min_os, Info.plist complete"
  exit 0
fi

# Self-test: small programs linked as the build links, each with one fault.
work=${2:?usage: bundle_check.sh --self-test WORK}
sdk=${ZV_MACOS_SYSROOT:?ZV_MACOS_SYSROOT names the SDK the build uses}
rm -rf "$work"
mkdir -p "$work"
cd "$work"
cat >main.c <<'EOF'
#include <zlib.h>
int zip_open(void);
int main(void) { return (int)zlibVersion()[0] + WITH_ZIP; }
EOF
# A library of Homebrew's, as the launcher once linked libzip.
cat >libzip.tbd <<'EOF'
--- !tapi-tbd
tbd-version: 4
targets: [ x86_64-macos ]
install-name: '/usr/local/opt/libzip/lib/libzip.5.dylib'
exports:
  - targets: [ x86_64-macos ]
    symbols: [ _zip_open ]
...
EOF
link() {
  local out=$1 target=$2
  shift 2
  clang-16 -target "x86_64-apple-macos$target" -isysroot "$sdk" -fuse-ld=lld "$@" main.c -lz \
    -o "$out"
}
link good 10.15 -DWITH_ZIP=0
link homebrew 10.15 '-DWITH_ZIP=zip_open()' libzip.tbd
link newer 11.0 -DWITH_ZIP=0
link rpath 10.15 -DWITH_ZIP=0 -Wl,-rpath,/usr/local/lib
mkdir -p Good.app/Contents/MacOS
cp good Good.app/Contents/MacOS/Zentivarollo
cat >Good.app/Contents/Info.plist <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
<key>CFBundleExecutable</key><string>Zentivarollo</string>
<key>CFBundleIdentifier</key><string>com.zentivarollo.launcher</string>
<key>CFBundleName</key><string>Zentivarollo</string>
<key>CFBundleDisplayName</key><string>Zentivarollo</string>
<key>CFBundlePackageType</key><string>APPL</string>
<key>CFBundleInfoDictionaryVersion</key><string>6.0</string>
<key>CFBundleShortVersionString</key><string>1.2.3</string>
<key>CFBundleVersion</key><string>1.2.3</string>
<key>LSMinimumSystemVersion</key><string>10.15</string>
<key>NSPrincipalClass</key><string>NSApplication</string>
<key>NSHighResolutionCapable</key><true/>
</dict></plist>
EOF
cp -R Good.app NoVersion.app
sed -i '/CFBundleShortVersionString/d' NoVersion.app/Contents/Info.plist
cp -R Good.app Unfilled.app
sed -i 's|<string>10.15</string>|<string></string>|' Unfilled.app/Contents/Info.plist

expect() {
  local what=$1 pattern=$2 faults
  shift 2
  faults=$("$@")
  if [ -z "$pattern" ]; then
    [ -z "$faults" ] || { echo "macOS bundle check: $what: unexpected fault: $faults" >&2; exit 1; }
    echo "macOS bundle check: accepted $what"
  elif ! grep -q -- "$pattern" <<<"$faults"; then
    echo "macOS bundle check: $what was NOT caught (got: ${faults:-nothing})" >&2
    exit 1
  else
    echo "macOS bundle check: caught $what: $(grep -m1 -- "$pattern" <<<"$faults" | sed 's|^[^:]*: ||')"
  fi
}
expect "a sound executable" "" macho_faults good
expect "a sound bundle" "" bundle_faults Good.app 1.2.3
expect "a Homebrew library" "not part of macOS" macho_faults homebrew
expect "a newer minimum macOS" "minimum macOS is 11.0" macho_faults newer
expect "a library search path" "search path" macho_faults rpath
expect "a missing Info.plist key" "no CFBundleShortVersionString" bundle_faults NoVersion.app 1.2.3
expect "an unfilled Info.plist value" "LSMinimumSystemVersion is ''" bundle_faults Unfilled.app 1.2.3
expect "another version" "CFBundleVersion is '1.2.3', not '1.2.4'" bundle_faults Good.app 1.2.4
