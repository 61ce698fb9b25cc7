#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Kestrova need.
# Idempotent: asks apt only when something is missing.
set -euo pipefail

PKGS=(
  build-essential cmake ninja-build ccache pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev
  libavfilter-dev libavdevice-dev ffmpeg
  libgtest-dev libgmock-dev libbenchmark-dev
  libjpeg62-turbo-dev libexif-dev libpng-dev zlib1g-dev libtiff-dev libgif-dev
  libimagequant-dev libopenjp2-7-dev libturbojpeg0-dev gifsicle
  libwebp-dev libavif-dev
  fonts-liberation fonts-dejavu-core xvfb xauth hyperfine desktop-file-utils
  appstream man-db file
  clang libclang-rt-14-dev
)

missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
