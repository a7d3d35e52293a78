#!/usr/bin/env bash
# Installs every Debian and npm package the project needs. Safe to run again:
# it only calls apt-get when a package is missing, and npm ci only when the
# lock file changed since the last install.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libcurl4-openssl-dev libcurl3-gnutls libzip-dev zlib1g-dev libdeflate-dev libssl-dev
  libcpp-httplib-dev libwebkit2gtk-4.1-dev
  libx11-dev libxtst-dev fonts-dejavu-core
  xvfb xauth x11-utils xdotool imagemagick icnsutils libnss-wrapper util-linux mount
  openssl nginx-light unzip zip libarchive-tools curl wget hyperfine time
  nodejs chromium
  fonttools python3-brotli fonts-roboto-unhinted
  clang-format
  clang-16 libclang-rt-16-dev libc++-16-dev libc++abi-16-dev libfuzzer-16-dev
  lld-16 llvm-16 dpkg-dev perl
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# The machine image may carry a newer Node.js that ships its own npm; Debian's
# npm package would conflict with it, so it is only asked for when npm is absent.
command -v npm >/dev/null 2>&1 || missing+=(npm)
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
# The macOS cross build builds libzip and OpenSSL's libcrypto for the Mac from
# Debian's source packages (apt-get source), which need a deb-src entry.
src_list=/etc/apt/sources.list.d/zentivarollo-sources.sources
updated=no
if ! grep -rqsE '^(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  # shellcheck source=/dev/null
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  echo "setup: adding the Debian source packages of $codename to apt ($src_list)"
  printf '%s\n' "Types: deb-src" "URIs: http://deb.debian.org/debian" \
    "Suites: $codename $codename-updates" "Components: main" \
    "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" "" \
    "Types: deb-src" "URIs: http://deb.debian.org/debian-security" \
    "Suites: $codename-security" "Components: main" \
    "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" |
    "${sudo_cmd[@]}" tee "$src_list" >/dev/null
  "${sudo_cmd[@]}" apt-get update -qq
  updated=yes
fi
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  [ "$updated" = yes ] || "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The launcher page: Vue, Vuetify and the build tools come from npm, as its
# lock file names them (the build runs the same step when they are missing).
if [ -f frontend/package-lock.json ]; then
  cmake -DFRONTEND="$PWD/frontend" -DNPM="$(command -v npm)" -P cmake/NpmCi.cmake
fi
