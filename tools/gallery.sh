#!/usr/bin/env bash
# Remakes the gallery in docs/gallery/: a picture of every window and dialog (the main
# window empty, with a video and at the end of a job, each settings dialog, the overwrite
# question, About and the splash). The windows run on Qt's offscreen platform; no display
# is needed.
#   tools/gallery.sh [BUILD_FOLDER]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
. tools/sample_video.sh
sample_video "$build" kestrova_gallery

rm -rf docs/gallery
ASAN_OPTIONS=detect_leaks=0 "$build/kestrova_gallery" "$video" docs/gallery "$tmp/Documents"
