#!/usr/bin/env bash
# Installs every Debian package that building, testing and trying Quorbelin needs.
# Fast when everything is present already.
set -euo pipefail

packages=(
  build-essential cmake pkg-config git clang-14 libclang-rt-14-dev clang-format
  libfltk1.3-dev libgif-dev libpng-dev libjpeg-dev
  libsqlite3-dev libssl-dev openssl zlib1g-dev nlohmann-json3-dev
  libcurl4-openssl-dev libicu-dev libcli11-dev
  libx11-dev libxtst-dev libxi-dev libxres-dev libxkbcommon-dev libxkbcommon-x11-dev libxcb1-dev
  libglib2.0-dev liblnk-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth jwm dunst dbus dbus-x11 libnotify-bin xdotool xfonts-base x11-utils x11-apps xterm
  xdg-utils imagemagick osslsigncode python3 wamerican
  libxcb-xkb-dev libxcb-record0-dev x11-xkb-utils sqlite3 python3-cryptography
  desktop-file-utils mousepad dpkg-dev xnest xinput x11-xserver-utils python3-gi gir1.2-atspi-2.0
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
