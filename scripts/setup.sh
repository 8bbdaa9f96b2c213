#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Tunoka needs.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webengine-dev-tools qt6-webchannel-dev
  libqt6webenginecore6-bin libgl-dev
  libgumbo-dev libcurl4-openssl-dev libicu-dev libssl-dev
  libboost-dev libcli11-dev libpqxx-dev postgresql nginx-light curl
  libsqlite3-dev libtag1-dev libbenchmark-dev
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  xvfb xauth x11-utils imagemagick fonts-noto-cjk dbus-daemon
  dpkg-dev file lintian desktop-file-utils appstream librsvg2-bin iproute2 util-linux
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing packages (${missing[*]}); run as root to install them" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
