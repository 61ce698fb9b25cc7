#!/usr/bin/env bash
# Animated GIF benchmark. From the same 10 pictures of two clips made here with ffmpeg and
# coded as H.264 -- test bars (testsrc2) and natural-looking footage (a zooming fractal with
# a drifting hue and camera-like grain) -- at 320x240 and 854x480, it builds in one run:
#   best quality:  ours  |  gifski (the reference)  |  ffmpeg palettegen + paletteuse
#   fixed palette: ours optimised  |  the same unoptimised GIF optimised by gifsicle -O3
# and prints one table: file size, its ratio to the reference of its group (gifski, or
# ffmpeg without gifski; gifsicle), the mean PSNR of the shown frames against the source
# pictures, and the time. Needs gifsicle (scripts/deps.sh) and, for gifski, the npm package
# installed under build/ (done here on first use; never committed).
# Usage: bench/gif_bench.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
media=build/bench-media
work=$media/gif
mkdir -p "$work"

cmake --build "$build" --target gif_bench -j2 >/dev/null
driver=$build/gif_bench

gifski=build/gifski-npm/node_modules/gifski/bin/debian/gifski
if [ ! -x "$gifski" ] && command -v npm >/dev/null; then
  npm install --silent --no-audit --no-fund --prefix build/gifski-npm gifski >/dev/null 2>&1 || true
fi

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'; }
bytes() { stat -c %s "$1"; }
row() { # footage size maker file seconds reference-file
  local ratio psnr
  ratio=$(awk -v a="$(bytes "$4")" -v b="$(bytes "$6")" 'BEGIN { printf "%.3f", a / b }')
  psnr=$("$driver" measure "$frames" "$w" "$h" 10 "$4")
  printf '| %-8s | %-7s | %-38s | %9d | %6s | %7s | %6s |\n' "$1" "$2" "$3" "$(bytes "$4")" \
    "$ratio" "$psnr" "$5"
}

declare -A source=(
  [bars]="testsrc2=s=SIZE:r=25:d=2"
  [natural]="mandelbrot=s=SIZE:r=25,hue=h=40*t,noise=alls=6:allf=t+u"
)
# The fractal's first second is mostly one colour; its pictures are taken after it.
declare -A start=([bars]=0 [natural]=1)

printf '| %-8s | %-7s | %-38s | %9s | %6s | %7s | %6s |\n' footage size GIF bytes "x ref" \
  "PSNR dB" "time s"
printf '|%s|%s|%s|%s|%s|%s|%s|\n' ---------- --------- ---------------------------------------- \
  ----------: -------: --------: -------:
for footage in bars natural; do
  for size in 320x240 854x480; do
    w=${size%x*}
    h=${size#*x}
    clip=$media/gif_${footage}_$size.mp4
    if [ ! -f "$clip" ]; then
      ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "${source[$footage]//SIZE/$size}" \
        -t 2 -c:v libx264 -preset medium -crf 20 -pix_fmt yuv420p "$clip"
    fi
    dir=$work/${footage}_$size
    rm -rf "$dir"
    mkdir -p "$dir"
    # The same 10 pictures as raw RGB (for our builder and the measurements) and as PNG.
    ffmpeg -nostdin -hide_banner -loglevel error -ss "${start[$footage]}" -i "$clip" \
      -frames:v 10 -f rawvideo -pix_fmt rgb24 "$dir/frames.rgb"
    ffmpeg -nostdin -hide_banner -loglevel error -ss "${start[$footage]}" -i "$clip" \
      -frames:v 10 "$dir/frame%02d.png"
    frames=$dir/frames.rgb

    # Best quality, dithered.
    t=$(now)
    ffmpeg -nostdin -hide_banner -loglevel error -y -framerate 10 -i "$dir/frame%02d.png" \
      -filter_complex "split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1" \
      "$dir/ffmpeg.gif"
    tf=$(elapsed "$t")
    reference=$dir/ffmpeg.gif
    if [ -x "$gifski" ]; then
      t=$(now)
      "$gifski" --quiet --fps 10 -W "$w" -H "$h" -o "$dir/gifski.gif" "$dir"/frame*.png
      tg=$(elapsed "$t")
      reference=$dir/gifski.gif
      row "$footage" "$size" "best: gifski" "$dir/gifski.gif" "$tg" "$reference"
    fi
    ours=$("$driver" best "$frames" "$w" "$h" 10 "$dir/ours_best.gif" 1)
    row "$footage" "$size" "best: ours" "$dir/ours_best.gif" "$ours" "$reference"
    row "$footage" "$size" "best: ffmpeg palettegen/paletteuse" "$dir/ffmpeg.gif" "$tf" \
      "$reference"

    [ "$footage" = bars ] || continue
    for fixed in "2 1 Netscape 216, dithered" "2 0 Netscape 216" "3 0 GrayScale" \
                 "6 1 Monochrome, dithered"; do
      read -r quality dither name <<<"$fixed"
      "$driver" unopt "$frames" "$w" "$h" 10 "$quality" "$dither" "$dir/unopt.gif"
      t=$(now)
      gifsicle -O3 "$dir/unopt.gif" -o "$dir/gifsicle.gif"
      tg=$(elapsed "$t")
      ours=$("$driver" fixed "$frames" "$w" "$h" 10 "$quality" "$dither" "$dir/ours_fixed.gif")
      row "$footage" "$size" "$name: gifsicle -O3" "$dir/gifsicle.gif" "$tg" "$dir/gifsicle.gif"
      row "$footage" "$size" "$name: ours" "$dir/ours_fixed.gif" "$ours" "$dir/gifsicle.gif"
    done
  done
done
echo "x ref: bytes over the first row of the group (gifski for best quality, gifsicle -O3"
echo "for each fixed palette). Targets: best ours <= 1.000 with PSNR >= gifski's; fixed <= 1.05."
