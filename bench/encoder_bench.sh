#!/usr/bin/env bash
# Makes a 10 s 1080p H.264 clip (once, shared with decode_bench.sh) and runs the encoder
# benchmark on it. Usage: bench/encoder_bench.sh [rounds] [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
clip=build/bench-media/clip1080.mp4
if [ ! -f "$clip" ]; then
  mkdir -p "$(dirname "$clip")"
  ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=s=1920x1080:r=25:d=10 \
    -c:v libx264 -preset medium -crf 20 -pix_fmt yuv420p "$clip"
fi
build=${2:-build}
cmake --build "$build" --target encoder_bench -j2 >/dev/null
"$build/encoder_bench" "$clip" "${1:-5}"
