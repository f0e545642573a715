#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test Orvane Desktop (Linux and Windows).
# Skips apt entirely when everything is already there.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config python3
    libgtk-3-dev libwebkit2gtk-4.1-dev libicu-dev libbrotli-dev libx11-xcb-dev libxtst-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    dpkg-dev lintian appstream desktop-file-utils
    xvfb xauth x11-utils x11-xserver-utils xdotool imagemagick fonts-dejavu-core nodejs openssl twm xfonts-base dbus
    # The Windows build: the mingw-w64 cross compiler (posix threads), NSIS for its installer
    # and Wine to run its tests.
    g++-mingw-w64-x86-64-posix nsis wine wine64
)

missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
