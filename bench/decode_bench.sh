#!/usr/bin/env bash
# Makes a 10 s 1080p H.264 clip (once) and runs the decoding benchmark on it.
set -euo pipefail
cd "$(dirname "$0")/.."
clip=build/bench-media/clip1080.mp4
if [ ! -f "$clip" ]; then
  mkdir -p "$(dirname "$clip")"
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=1920x1080:r=25:d=10 \
    -c:v libx264 -preset medium -crf 20 -pix_fmt yuv420p "$clip"
fi
cmake --build build --target decode_bench -j2 >/dev/null
./build/decode_bench "$clip" "${1:-5}"
