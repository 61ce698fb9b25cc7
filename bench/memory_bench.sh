#!/usr/bin/env bash
# Peak memory of the headless extractor (/usr/bin/time -v, maximum resident set size) on
# a header that claims 100000 x 100000 pixels, on still-format jobs of 60 and of 1500
# pictures, and on the best-quality animated GIF filled to its 63,000-row strip. For
# still formats the peak must not grow with the number of pictures.
#   bench/memory_bench.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
extract="$build/kestrova-extract"
fixtures="$build/fixtures"
[ -x "$extract" ] || { echo "build $extract first" >&2; exit 2; }
bash tools/make_fixtures.sh "$fixtures"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A 60-second 320x240 clip at 25 fps.
ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc=s=320x240:r=25:d=60 \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -g 25 "$work/long.mp4"

# peak NAME ARGS... -> one line: name, exit status, peak resident set in MiB
peak() {
  local name=$1; shift
  rm -rf "$work/out"; mkdir -p "$work/out"
  local status=0
  /usr/bin/time -v -o "$work/time.txt" "$extract" --quiet --overwrite replace "$@" \
    "$work/out" >/dev/null 2>&1 || status=$?
  local kb; kb=$(grep 'Maximum resident set size' "$work/time.txt" | grep -o '[0-9]*$')
  printf '%-34s exit %-3s peak %6.1f MiB  pictures %s\n' "$name" "$status" \
    "$(awk -v kb="$kb" 'BEGIN { print kb / 1024 }')" "$(find "$work/out" -type f | wc -l)"
}

peak "huge.y4m (100000x100000 header)" "$fixtures/hostile/huge.y4m"
peak "big16k.y4m (16000x16000 header)" "$fixtures/hostile/big16k.y4m"
peak "huge.png (100000x100000 header)" "$fixtures/hostile/huge.png"
peak "jpg, 60 s at 1 per second" --format jpg --ips 1 "$work/long.mp4"
peak "jpg, 60 s at 25 per second" --format jpg --ips 25 "$work/long.mp4"
peak "png, 60 s at 25 per second" --format png --ips 25 "$work/long.mp4"
peak "agif best, 60 s at 25 per second" --format agif --gif-quality best --ips 25 "$work/long.mp4"
