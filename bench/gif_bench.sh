#!/usr/bin/env bash
# Animated GIF benchmark. From the same 10 pictures of clips made here with ffmpeg's lavfi
# sources and coded as H.264, at 320x240 and 854x480 and at 5 and 10 pictures per second,
# it builds in one run:
#   best quality:  ours  |  gifski (the reference)  |  ffmpeg palettegen + paletteuse
#   fixed palette: ours optimised  |  the same unoptimised GIF optimised by gifsicle -O3
# and prints one table: file size, its ratio to the reference of its group (gifski, or
# ffmpeg without gifski; gifsicle), the mean PSNR of the shown frames against the source
# pictures, and the time. The footage kinds:
#   bars     test bars (testsrc2): flat colours, hard edges, a moving gradient
#   smooth   a slow fractal zoom with a drifting hue, no grain
#   grain    the same with camera-like grain
#   screen   a screen recording: flat panels, text scrolling up, a moving cursor
#   cartoon  flat areas with hard edges: boxes moving over a flat background
#   fast     fast motion: a grainy fractal panned across quickly
#   fade     the smooth zoom fading to black (10-30 levels a picture)
#   gradients  slowly turning colour gradients with light grain (fixed colours and seed)
# Needs gifsicle (scripts/deps.sh) and, for gifski, the npm package installed under build/
# (done here on first use; never committed).
# Usage: bench/gif_bench.sh [build folder] [kinds...] [--sizes "320x240 ..."] [--rates "5 10"]
#        [--no-fixed]
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
if [ $# -gt 0 ] && [ -d "$1" ]; then
  build=$1
  shift
fi
kinds=()
sizes="320x240 854x480"
rates="5 10"
fixed_rows=1
while [ $# -gt 0 ]; do
  case "$1" in
    --sizes) sizes=$2; shift 2 ;;
    --rates) rates=$2; shift 2 ;;
    --no-fixed) fixed_rows=0; shift ;;
    *) kinds+=("$1"); shift ;;
  esac
done
[ ${#kinds[@]} -gt 0 ] || kinds=(bars smooth grain screen cartoon fast fade gradients)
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
  psnr=$("$driver" measure "$frames" "$w" "$h" 10 "$4" "$delay")
  printf '| %-8s | %-7s | %3s | %-38s | %9d | %6s | %7s | %6s |\n' "$1" "$2" "$rate" "$3" \
    "$(bytes "$4")" "$ratio" "$psnr" "$5"
}

. bench/footage.sh
textfile=$media/gif_screen_text.txt
footage_text "$textfile"
screen=$(footage_screen "$textfile")
cartoon=$(footage_cartoon)
declare -A source=(
  [bars]="testsrc2=s=SIZE:r=25"
  [smooth]="mandelbrot=s=SIZE:r=25,hue=h=40*t"
  [grain]="mandelbrot=s=SIZE:r=25,hue=h=40*t,noise=alls=6:allf=t+u"
  [screen]="$screen"
  [cartoon]="$cartoon"
  [fast]="mandelbrot=s=SIZE:r=25:start_scale=1.5:end_scale=1.5,hue=h=20*t,scroll=h=0.03:v=0.01,noise=alls=5:allf=t+u"
  [fade]="mandelbrot=s=SIZE:r=25,hue=h=40*t,fade=t=out:st=1:d=3"
  # noise straight after gradients (32-bit float RGBA) gives white with noise on it.
  [gradients]="gradients=s=SIZE:r=25:speed=0.02:c0=ff8000:c1=0040ff:seed=5,format=yuv420p,noise=alls=3:allf=t"
)
# The fractal's first second is mostly one colour; its pictures are taken after it.
declare -A start=([bars]=0 [smooth]=1 [grain]=1 [screen]=0 [cartoon]=0 [fast]=1 [fade]=1 [gradients]=0)

printf '| %-8s | %-7s | %3s | %-38s | %9s | %6s | %7s | %6s |\n' footage size pps GIF bytes \
  "x ref" "PSNR dB" "time s"
printf '|%s|%s|%s|%s|%s|%s|%s|%s|\n' ---------- --------- ----: ---------------------------------------- \
  ----------: -------: --------: -------:
for footage in "${kinds[@]}"; do
  for size in $sizes; do
    w=${size%x*}
    h=${size#*x}
    graph=${source[$footage]//SIZE/$size}
    graph=${graph//BOXA/$((w / 5))}
    graph=${graph//BOXB/$((h / 5))}
    # The clip's name carries its graph's hash, so a changed graph never reuses an old clip.
    clip=$media/gif_${footage}_${size}_$(printf '%s' "$graph" | sha1sum | cut -c1-8).mp4
    if [ ! -f "$clip" ]; then
      ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "$graph" \
        -t 4 -c:v libx264 -preset medium -crf 20 -pix_fmt yuv420p "$clip"
    fi
    for rate in $rates; do
      delay=$((100 / rate))
      dir=$work/${footage}_${size}_$rate
      rm -rf "$dir"
      mkdir -p "$dir"
      # The same 10 pictures as raw RGB (for our builder and the measurements) and as PNG.
      ffmpeg -nostdin -hide_banner -loglevel error -ss "${start[$footage]}" -i "$clip" \
        -vf "fps=$rate" -frames:v 10 -f rawvideo -pix_fmt rgb24 "$dir/frames.rgb"
      ffmpeg -nostdin -hide_banner -loglevel error -ss "${start[$footage]}" -i "$clip" \
        -vf "fps=$rate" -frames:v 10 "$dir/frame%02d.png"
      frames=$dir/frames.rgb

      # Best quality, dithered.
      t=$(now)
      ffmpeg -nostdin -hide_banner -loglevel error -y -framerate "$rate" -i "$dir/frame%02d.png" \
        -filter_complex "split[a][b];[a]palettegen=stats_mode=single[p];[b][p]paletteuse=new=1" \
        "$dir/ffmpeg.gif"
      tf=$(elapsed "$t")
      reference=$dir/ffmpeg.gif
      if [ -x "$gifski" ]; then
        t=$(now)
        "$gifski" --quiet --fps "$rate" -W "$w" -H "$h" -o "$dir/gifski.gif" "$dir"/frame*.png
        tg=$(elapsed "$t")
        reference=$dir/gifski.gif
        row "$footage" "$size" "best: gifski" "$dir/gifski.gif" "$tg" "$reference"
      fi
      ours=$("$driver" best "$frames" "$w" "$h" 10 "$dir/ours_best.gif" 1 "$delay")
      row "$footage" "$size" "best: ours" "$dir/ours_best.gif" "$ours" "$reference"
      row "$footage" "$size" "best: ffmpeg palettegen/paletteuse" "$dir/ffmpeg.gif" "$tf" \
        "$reference"

      [ "$footage" = bars ] && [ "$rate" = 10 ] && [ "$fixed_rows" = 1 ] || continue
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
done
echo "x ref: bytes over the first row of the group (gifski for best quality, gifsicle -O3"
echo "for each fixed palette). Targets: best ours <= 1.000 with PSNR >= gifski's; fixed <= 1.05."
