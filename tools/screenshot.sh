#!/usr/bin/env bash
# Remakes docs/screenshot.png, the README's picture of the main window with a video
# loaded. The window runs on Qt's offscreen platform; no display is needed.
#   tools/screenshot.sh [BUILD_FOLDER]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target kestrova_screenshot

tmp=$(mktemp -d /tmp/kestrova.XXXX)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/Videos"
video="$tmp/Videos/mandelbrot.mp4"
ffmpeg -loglevel error -f lavfi -i "mandelbrot=size=640x360:rate=25" -t 6 \
  -c:v libx264 -pix_fmt yuv420p -g 25 "$video"

mkdir -p docs
ASAN_OPTIONS=detect_leaks=0 "$build/kestrova_screenshot" "$video" docs/screenshot.png \
  "$tmp/Documents" 0.5
echo "wrote docs/screenshot.png"
