#!/usr/bin/env bash
# Remakes docs/screenshot.png, the README's picture of the main window with a video
# loaded. The window runs on Qt's offscreen platform; no display is needed.
#   tools/screenshot.sh [BUILD_FOLDER]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
. tools/sample_video.sh
sample_video "$build" kestrova_screenshot

mkdir -p docs
ASAN_OPTIONS=detect_leaks=0 "$build/kestrova_screenshot" "$video" docs/screenshot.png \
  "$tmp/Documents" 0.5
echo "wrote docs/screenshot.png"
