#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
set -euo pipefail
packages=(
  build-essential cmake pkg-config ca-certificates
  clang libclang-rt-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libx11-dev
  libcurl4-openssl-dev libsodium-dev libbrotli-dev libicu-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  python3 openssl minisign libpng-dev
  xvfb xauth x11-utils openbox xdotool wmctrl imagemagick
  desktop-file-utils
  mutter dbus-daemon python3-gi
  libwayland-dev libwayland-bin wayland-protocols
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
