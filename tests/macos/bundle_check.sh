#!/usr/bin/env bash
# Checks what a Mac build links and ships, from the Mach-O files themselves
# (llvm-objdump --macho), every architecture of a universal file on its own:
# each executable has an x86-64 slice, which requires macOS 10.15 exactly
# (an arm64 slice 11.0, the first macOS there), each slice was linked with
# the SDK version of macOS 11 or later recorded (older ones get macOS's
# compatibility answers, "10.16" for any later version), and loads only
# libraries of the system (/usr/lib/, /System/Library/), with no search path
# of its own; the bundle's Info.plist has every key that Finder and Launch
# Services read, with the values the build means, and names an icon that
# the bundle holds.
# Usage: bundle_check.sh BUILD_DIR           checks BUILD_DIR/src's bundle and tool
#        bundle_check.sh --self-test WORK    shows that each fault is caught
# ZV_OBJDUMP names llvm-objdump (default llvm-objdump-16; on a Mac: objdump).
set -euo pipefail
objdump=${ZV_OBJDUMP:-llvm-objdump-16}
min_os=10.15

# Prints one line per fault of the slice $2 of the Mach-O file $1 ("" for a
# file of one architecture), whose headers are $3.
slice_faults() {
  local file=$1 arch=$2 headers=$3 name=$1 want_os
  [ -n "$arch" ] && name="$file ($arch)"
  if grep -Eq '^ *MH_MAGIC_64 +X86_64 ' <<<"$headers"; then
    want_os=$min_os
  elif grep -Eq '^ *MH_MAGIC_64 +ARM64 ' <<<"$headers"; then
    want_os=11.0
  else
    echo "$name: neither an x86-64 nor an arm64 executable"
    return
  fi
  # The minimum OS: LC_BUILD_VERSION's minos, or an older LC_VERSION_MIN_MACOSX.
  local minos sdk
  minos=$(awk '/cmd LC_BUILD_VERSION/ {b=1} b && $1 == "minos" {print $2; exit}
               /cmd LC_VERSION_MIN_MACOSX/ {v=1} v && $1 == "version" {print $2; exit}' <<<"$headers")
  [ "$minos" = "$want_os" ] || echo "$name: minimum macOS is ${minos:-missing}, not $want_os"
  sdk=$(awk '/cmd LC_BUILD_VERSION/ {b=1} b && $1 == "sdk" {print $2; exit}
             /cmd LC_VERSION_MIN_MACOSX/ {v=1} v && $1 == "sdk" {print $2; exit}' <<<"$headers")
  case $sdk in
    [1-9][0-9] | [1-9][0-9].*) [ "${sdk%%.*}" -ge 11 ] || echo "$name: linked with SDK $sdk, older than 11.0" ;;
    *) echo "$name: linked with SDK ${sdk:-missing}, older than 11.0" ;;
  esac
  # Every library it loads, however it loads it, and every search path.
  local lib
  while read -r lib; do
    case $lib in
      /usr/lib/* | /System/Library/*) ;;
      *) echo "$name: loads $lib, which is not part of macOS" ;;
    esac
  done < <(awk '/cmd LC_(LOAD|LOAD_WEAK|REEXPORT|LAZY_LOAD|LOAD_UPWARD)_DYLIB/ {d=1}
                d && $1 == "name" {print $2; d=0}' <<<"$headers")
  grep -q 'cmd LC_LOAD_DYLIB' <<<"$headers" || echo "$name: loads no library at all"
  while read -r lib; do
    echo "$name: has the library search path $lib"
  done < <(awk '/cmd LC_RPATH/ {r=1} r && $1 == "path" {print $2; r=0}' <<<"$headers")
}

# Prints one line per fault of the Mach-O file $1, slice by slice: without
# --arch, objdump shows only the slice of the machine it runs on.
macho_faults() {
  local file=$1 archs headers arch
  if ! headers=$("$objdump" --macho --universal-headers "$file" 2>&1); then
    echo "$file: not a Mach-O file: $(head -1 <<<"$headers")"
    return
  fi
  archs=$(awk '$1 == "architecture" {print $2}' <<<"$headers")
  if [ -z "$archs" ]; then
    if ! headers=$("$objdump" --macho --private-headers "$file" 2>&1); then
      echo "$file: not a Mach-O file: $(head -1 <<<"$headers")"
      return
    fi
    slice_faults "$file" "" "$headers"
    grep -Eq '^ *MH_MAGIC_64 +X86_64 ' <<<"$headers" || echo "$file: no x86-64 executable"
    return
  fi
  for arch in $archs; do
    if ! headers=$("$objdump" --macho --private-headers "--arch=$arch" "$file" 2>&1); then
      echo "$file ($arch): not a Mach-O slice: $(head -1 <<<"$headers")"
      continue
    fi
    slice_faults "$file" "$arch" "$headers"
  done
  grep -qx x86_64 <<<"$archs" || echo "$file: no x86-64 executable"
}

# Prints one line per fault of the bundle $1.
bundle_faults() {
  local app=$1 version=$2
  local plist=$app/Contents/Info.plist exe=$app/Contents/MacOS/Zentivarollo
  [ -f "$exe" ] || echo "$app: no executable Contents/MacOS/Zentivarollo"
  [ -f "$plist" ] || { echo "$app: no Contents/Info.plist"; return; }
  python3 - "$plist" "$version" "$min_os" <<'EOF'
import os, plistlib, sys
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
    "CFBundleIconFile": "Zentivarollo.icns",
}
for key, value in want.items():
    if key not in info:
        print(f"{path}: no {key}")
    elif info[key] != value:
        print(f"{path}: {key} is {info[key]!r}, not {value!r}")
icon = os.path.join(os.path.dirname(path), "Resources", str(info.get("CFBundleIconFile", "")))
if "CFBundleIconFile" in info:
    try:
        with open(icon, "rb") as f:
            if f.read(4) != b"icns":
                print(f"{icon}: not an icon file")
    except OSError as e:
        print(f"{icon}: {e.strerror}")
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
  echo "macOS bundle: Zentivarollo.app and zentivarollo-tool (every slice) load only system libraries, need macOS $min_os, record an SDK of 11 or later; Info.plist complete, icon in place"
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
# The SDK version the build records, as cmake/MacosCross.toolchain.cmake
# works it out: the newest macOS its headers know.
sdk_version=$(awk '$1 == "#define" && $2 ~ /^__MAC_[0-9_]+$/ && $3 ~ /^[0-9]+$/ {print $3}' \
  "$sdk/usr/include/AvailabilityVersions.h" | sort -n | tail -1)
sdk_version=$((sdk_version / 10000)).$((sdk_version / 100 % 100))
link() {
  local out=$1 target=$2
  shift 2
  clang-16 -target "x86_64-apple-macos$target" -isysroot "$sdk" -fuse-ld=lld \
    "-Wl,-platform_version,macos,$target,$sdk_version" "$@" main.c -lz -o "$out"
}
link good 10.15 -DWITH_ZIP=0
link homebrew 10.15 '-DWITH_ZIP=zip_open()' libzip.tbd
link newer 11.0 -DWITH_ZIP=0
link rpath 10.15 -DWITH_ZIP=0 -Wl,-rpath,/usr/local/lib
link oldsdk 10.15 -DWITH_ZIP=0 -Wl,-platform_version,macos,10.15,10.15
# Universal files: the second slice is one of the above with its header's
# CPU type made arm64; nothing here reads further than the headers.
universal() {
  python3 - "$@" <<'EOF'
import struct, sys
out, slices = sys.argv[1], sys.argv[2:]
datas = []
for s in slices:
    path, _, arch = s.partition(":")
    data = bytearray(open(path, "rb").read())
    if arch == "arm64":
        struct.pack_into("<II", data, 4, 0x0100000C, 0)
    cpu, sub = struct.unpack_from("<II", data, 4)
    datas.append((cpu, sub & 0x00FFFFFF, bytes(data)))
align = 14
start = 1 << align
header = struct.pack(">II", 0xCAFEBABE, len(datas))
body = b""
for cpu, sub, data in datas:
    header += struct.pack(">IIIII", cpu, sub, start + len(body), len(data), align)
    body += data + b"\0" * (-len(data) % (1 << align))
with open(out, "wb") as f:
    f.write(header + b"\0" * (start - len(header)) + body)
EOF
}
universal universal good newer:arm64
universal universal-homebrew good homebrew:arm64
universal universal-rpath good rpath:arm64
universal arm64-only newer:arm64
mkdir -p Good.app/Contents/MacOS Good.app/Contents/Resources
cp good Good.app/Contents/MacOS/Zentivarollo
printf 'icns\0\0\0\10' >Good.app/Contents/Resources/Zentivarollo.icns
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
<key>CFBundleIconFile</key><string>Zentivarollo.icns</string>
</dict></plist>
EOF
cp -R Good.app NoVersion.app
sed '/CFBundleShortVersionString/d' Good.app/Contents/Info.plist >NoVersion.app/Contents/Info.plist
cp -R Good.app Unfilled.app
sed 's|<string>10.15</string>|<string></string>|' Good.app/Contents/Info.plist \
  >Unfilled.app/Contents/Info.plist
cp -R Good.app NoIcon.app
rm NoIcon.app/Contents/Resources/Zentivarollo.icns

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
expect "an SDK version older than 11" "linked with SDK 10.15" macho_faults oldsdk
expect "a sound universal file" "" macho_faults universal
expect "a Homebrew library in the second slice" "(arm64): loads /usr/local" \
  macho_faults universal-homebrew
expect "a search path in the second slice" "(arm64): has the library search path" \
  macho_faults universal-rpath
expect "a universal file without x86-64" "no x86-64 executable" macho_faults arm64-only
expect "an icon missing from the bundle" "Zentivarollo.icns: No such file" \
  bundle_faults NoIcon.app 1.2.3
expect "a library search path" "search path" macho_faults rpath
expect "a missing Info.plist key" "no CFBundleShortVersionString" bundle_faults NoVersion.app 1.2.3
expect "an unfilled Info.plist value" "LSMinimumSystemVersion is ''" bundle_faults Unfilled.app 1.2.3
expect "another version" "CFBundleVersion is '1.2.3', not '1.2.4'" bundle_faults Good.app 1.2.4
