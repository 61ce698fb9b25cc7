#!/usr/bin/env bash
# WebP and AVIF at their default qualities against JPEG q90, per footage kind. From a few
# pictures of 1280x720 clips made here with ffmpeg (coded as H.264, as extracted pictures
# come from video) it writes each picture with our writers (build/writers_bench encode),
# decodes the files again (each by its format's own library) and measures them against the
# source pictures with ffmpeg's psnr and ssim filters. One row per kind and format: total
# bytes, their ratio to JPEG q90's, mean PSNR and SSIM over the R, G and B planes (the
# filters' "All"), the SSIM of the luma alone (Y of full-range BT.601, as JPEG codes it) and
# the mean encoding time of one picture.
# The footage kinds (natural-looking, with and without grain), which the targets are for:
#   smooth   a fractal zoom with a drifting hue, no grain
#   soft     a muted, softened fractal detail, no grain
#   grain    the fractal zoom with camera-like grain
#   heavy    the muted detail with heavier grain
# and two kinds that are not camera footage, to see that the defaults do not lose there:
#   screen   a screen recording: flat panels and dark text scrolling on a light page
#   cartoon  flat colours with hard edges, moving
# Usage: bench/lossy_bench.sh [build folder] [--qualities "webp:80 avif:60 ..."]
#   --qualities adds rows at the given qualities, for choosing the defaults.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
if [ $# -gt 0 ] && [ -d "$1" ]; then
  build=$1
  shift
fi
extra=""
if [ "${1:-}" = --qualities ]; then
  extra=$2
fi
media=build/bench-media
work=$media/lossy
mkdir -p "$work"
cmake --build "$build" --target writers_bench -j2 >/dev/null
driver=$build/writers_bench
w=1280
h=720
pictures=3

muted="mandelbrot=s=${w}x$h:r=25:start_scale=0.01:start_x=-0.743643887037151"
muted+=":start_y=0.131825904205330:maxiter=1000,hue=s=0.4"
declare -A source=(
  [smooth]="mandelbrot=s=${w}x$h:r=25,hue=h=40*t"
  [soft]="$muted,gblur=sigma=0.8"
  [grain]="mandelbrot=s=${w}x$h:r=25,hue=h=40*t,noise=alls=6:allf=t+u"
  [heavy]="$muted,noise=alls=10:allf=t+u,gblur=sigma=0.6"
)

. bench/footage.sh
textfile=$media/lossy_screen_text.txt
footage_text "$textfile"
fill() { # GRAPH: the graph at this script's picture size
  local g=${1//SIZE/${w}x$h}
  g=${g//BOXA/$((w / 5))}
  echo "${g//BOXB/$((h / 5))}"
}
screen=$(fill "$(footage_screen "$textfile")")
cartoon=$(fill "$(footage_cartoon)")
source[screen]=$screen
source[cartoon]=$cartoon

# measure FILTER A.rgb B.rgb: the mean over the pictures of ffmpeg's psnr or ssim filter
# on the R, G and B planes.
measure() {
  ffmpeg -nostdin -hide_banner -loglevel info -f rawvideo -pix_fmt rgb24 -s "${w}x$h" -i "$2" \
    -f rawvideo -pix_fmt rgb24 -s "${w}x$h" -i "$3" -lavfi "[0][1]$1" -f null - 2>&1 |
    sed -n "s/.*Parsed_$1.*\(average:\|All:\)\([0-9.inf]*\).*/\2/p" | head -1
}
# luma_ssim A.rgb B.rgb: the mean SSIM of the luma alone.
luma_ssim() {
  local yuv="scale=out_color_matrix=bt601:out_range=full,format=yuv444p"
  ffmpeg -nostdin -hide_banner -loglevel info -f rawvideo -pix_fmt rgb24 -s "${w}x$h" -i "$1" \
    -f rawvideo -pix_fmt rgb24 -s "${w}x$h" -i "$2" -lavfi "[0]$yuv[a];[1]$yuv[b];[a][b]ssim" \
    -f null - 2>&1 | sed -n "s/.*Parsed_ssim.* Y:\([0-9.]*\).*/\1/p" | head -1
}

printf '| %-7s | %-14s | %9s | %6s | %7s | %6s | %6s | %6s |\n' footage picture bytes "x JPEG" \
  "PSNR dB" SSIM "Y SSIM" "ms"
printf '|%s|%s|%s|%s|%s|%s|%s|%s|\n' --------- ---------------- ----------: -------: --------: \
  -------: -------: -------:
for footage in smooth soft grain heavy screen cartoon; do
  clip=$media/lossy_$footage.mp4
  if [ ! -f "$clip" ]; then
    ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "${source[$footage]}" -t 4 \
      -c:v libx264 -preset medium -crf 18 -pix_fmt yuv420p "$clip"
  fi
  dir=$work/$footage
  rm -rf "$dir"
  mkdir -p "$dir"
  ffmpeg -nostdin -hide_banner -loglevel error -ss 1 -i "$clip" -vf fps=1 -frames:v "$pictures" \
    -f rawvideo -pix_fmt rgb24 "$dir/source.rgb"
  split -b $((w * h * 3)) -d -a 1 "$dir/source.rgb" "$dir/picture"
  jpeg_bytes=0
  for cell in "jpg:90" "webp:default" "avif:default" $extra; do
    format=${cell%%:*}
    quality=${cell#*:}
    total=0
    ms=0
    : >"$dir/decoded.rgb"
    for ((k = 0; k < pictures; ++k)); do
      file=$dir/out$k.$format
      took=$("$driver" encode "$format" "$quality" "$dir/picture$k" "$w" "$h" "$file")
      ms=$(awk -v a="$ms" -v b="$took" 'BEGIN { print a + b }')
      "$driver" decode "$format" "$file" "$w" "$h" "$dir/back.rgb"
      cat "$dir/back.rgb" >>"$dir/decoded.rgb"
      total=$((total + $(stat -c %s "$file")))
    done
    [ "$cell" = "jpg:90" ] && jpeg_bytes=$total
    psnr=$(measure psnr "$dir/decoded.rgb" "$dir/source.rgb")
    ssim=$(measure ssim "$dir/decoded.rgb" "$dir/source.rgb")
    luma=$(luma_ssim "$dir/decoded.rgb" "$dir/source.rgb")
    printf '| %-7s | %-14s | %9d | %6.3f | %7.2f | %6.4f | %6.4f | %6.0f |\n' "$footage" \
      "$format q$quality" "$total" "$(awk -v a="$total" -v b="$jpeg_bytes" 'BEGIN { print a / b }')" \
      "$psnr" "$ssim" "$luma" "$(awk -v a="$ms" -v n="$pictures" 'BEGIN { print a / n }')"
  done
done
echo "x JPEG: bytes over JPEG q90's. ms: encoding one picture. Targets at the defaults, on the"
echo "four natural kinds: WebP within 0.3 dB of JPEG q90's PSNR, SSIM no lower, <= 0.75x its"
echo "bytes; AVIF the same at <= 0.60x."
