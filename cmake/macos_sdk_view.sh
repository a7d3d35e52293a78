#!/usr/bin/env bash
# Makes OUT a view of the macOS SDK at SDK for -isysroot: a tree of links to
# its files, in which each symbolic link that a copy of the SDK has turned
# into a small file holding the link's target is a link again (pthread.h,
# libc++.tbd, every framework's Headers and Versions/Current).
# Usage: macos_sdk_view.sh SDK OUT
set -euo pipefail
sdk=$(cd "$1" && pwd)
out=$2
rm -rf "$out.tmp"
mkdir -p "$(dirname "$out")"
cp -rs "$sdk" "$out.tmp"
chmod -R u+w "$out.tmp"
mapfile -d '' small < <(cd "$sdk" && find . -type f -size -256c -print0)
# A link through a link resolves only once the first is mended: repeat until
# a pass mends none.
for _ in 1 2 3 4 5 6 7 8; do
  left=()
  for rel in "${small[@]}"; do
    target=$(<"$sdk/$rel")
    [[ $target =~ ^[A-Za-z0-9_.+/-]+$ ]] || continue
    link=$out.tmp/$rel
    if [ -e "$(dirname "$link")/$target" ]; then
      ln -sfn "$target" "$link"
    else
      left+=("$rel")
    fi
  done
  ((${#left[@]} < ${#small[@]})) || break
  small=("${left[@]}")
  ((${#small[@]})) || break
done
touch "$out.tmp/.zv-sdk-view"
rm -rf "$out"
mv "$out.tmp" "$out"
