#!/usr/bin/env bash
# Animated GIF benchmark. From the same 10 pictures of a real clip (H.264 made here from
# ffmpeg's testsrc2, at 320x240 and 1920x1080) it builds, in one run:
#   best quality:  ours  |  ffmpeg palettegen=stats_mode=single + paletteuse=new=1  |  gifski
#   fixed palette: ours optimised  |  the same unoptimised GIF optimised by gifsicle -O3
# and prints for each the file size, its ratio to the reference (ffmpeg, gifsicle), the
# mean PSNR of the shown frames against the source pictures, and the time.
# Needs gifsicle (scripts/deps.sh) and, for gifski, the npm package installed under build/
# (done here on first use; never committed). Usage: bench/gif_bench.sh [build folder]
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
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }
size() { stat -c %s "$1"; }
row() { # name file seconds reference-file
  local ratio psnr
  ratio=$(awk -v a="$(size "$2")" -v b="$(size "$4")" 'BEGIN { printf "%.3f", a / b }')
  psnr=$("$driver" measure "$frames" "$w" "$h" 10 "$2")
  printf '  %-34s %10d bytes  %6sx  PSNR %7s dB  %7s s\n' "$1" "$(size "$2")" "$ratio" "$psnr" "$3"
}

for size in 320x240 1920x1080; do
  w=${size%x*}
  h=${size#*x}
  clip=$media/testsrc2_$size.mp4
  if [ ! -f "$clip" ]; then
    ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "testsrc2=s=$size:r=25:d=4" \
      -c:v libx264 -preset medium -crf 20 -pix_fmt yuv420p "$clip"
  fi
  dir=$work/$size
  rm -rf "$dir"
  mkdir -p "$dir"
  # The same 10 pictures as raw RGB (for our builder and the measurements) and as PNG.
  ffmpeg -nostdin -hide_banner -loglevel error -i "$clip" -vf "select='lt(n,10)'" -vsync 0 \
    -frames:v 10 -f rawvideo -pix_fmt rgb24 "$dir/frames.rgb"
  ffmpeg -nostdin -hide_banner -loglevel error -i "$clip" -vf "select='lt(n,10)'" -vsync 0 \
    -frames:v 10 "$dir/frame%02d.png"
  frames=$dir/frames.rgb

  echo "== $size, 10 pictures, 0.1 s each =="
  echo " best quality (dithered)"
  t=$(now)
  ffmpeg -nostdin -hide_banner -loglevel error -y -framerate 10 -i "$dir/frame%02d.png" \
    -filter_complex "split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1" \
    "$dir/ffmpeg.gif"
  tf=$(elapsed "$t")
  ours=$("$driver" best "$frames" "$w" "$h" 10 "$dir/ours_best.gif" 1)
  row "ffmpeg palettegen/paletteuse" "$dir/ffmpeg.gif" "$tf" "$dir/ffmpeg.gif"
  row "ours" "$dir/ours_best.gif" "$ours" "$dir/ffmpeg.gif"
  if [ -x "$gifski" ]; then
    t=$(now)
    "$gifski" --quiet --fps 10 -W "$w" -H "$h" -o "$dir/gifski.gif" "$dir"/frame*.png
    row "gifski" "$dir/gifski.gif" "$(elapsed "$t")" "$dir/ffmpeg.gif"
  fi

  for fixed in "2 1 Netscape 216, dithered" "2 0 Netscape 216" "3 0 GrayScale" \
               "6 1 Monochrome, dithered"; do
    read -r quality dither name <<<"$fixed"
    echo " fixed palette: $name"
    "$driver" unopt "$frames" "$w" "$h" 10 "$quality" "$dither" "$dir/unopt.gif"
    t=$(now)
    gifsicle -O3 "$dir/unopt.gif" -o "$dir/gifsicle.gif"
    tg=$(elapsed "$t")
    ours=$("$driver" fixed "$frames" "$w" "$h" 10 "$quality" "$dither" "$dir/ours_fixed.gif")
    row "unoptimised" "$dir/unopt.gif" "-" "$dir/gifsicle.gif"
    row "gifsicle -O3" "$dir/gifsicle.gif" "$tg" "$dir/gifsicle.gif"
    row "ours" "$dir/ours_fixed.gif" "$ours" "$dir/gifsicle.gif"
  done
done
