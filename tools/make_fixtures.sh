#!/usr/bin/env bash
# Makes the test media in the given folder with Debian's ffmpeg. Every video frame shows
# its own index as eight vertical bands (band k bright when bit k of the index is set,
# least significant bit on the left), so a test can tell which frame a picture is.
# Quick when the media are already there and this script has not changed.
set -euo pipefail
out=${1:?usage: make_fixtures.sh OUTPUT_DIR}
mkdir -p "$out"
out=$(cd "$out" && pwd)
stamp="$out/.stamp"
hostile="$(cd "$(dirname "$0")/.." && pwd)/tests/hardening/make_hostile.sh"
want=$(cat "$0" "$hostile" | sha256sum | cut -d' ' -f1)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then exit 0; fi

cd "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

# bands SIZE RATE SECONDS -> a lavfi source whose frame N shows N in bands
bands() {
  echo "nullsrc=s=$1:r=$2:d=$3,format=yuv420p,geq=lum='if(mod(floor(N/pow(2,floor(X*8/W))),2),235,16)':cb=128:cr=128"
}
x264=(-c:v libx264 -preset veryfast -pix_fmt yuv420p)

# Ordinary clip: 4 s, 320x240, 25 fps, a key frame every second.
ff -f lavfi -i "$(bands 320x240 25 4)" "${x264[@]}" -g 25 -keyint_min 25 -sc_threshold 0 clip25.mp4
# Fractional and high frame rates.
ff -f lavfi -i "$(bands 320x240 30000/1001 2)" "${x264[@]}" -g 30 clip2997.mp4
ff -f lavfi -i "$(bands 320x240 60 2)" "${x264[@]}" -g 60 clip60.mp4
# First time stamp not 0: an MPEG-TS stream that starts at 5 s.
ff -f lavfi -i "$(bands 320x240 25 2)" "${x264[@]}" -g 25 -output_ts_offset 5 offset.ts
# An elementary stream: the container knows no duration.
ff -f lavfi -i "$(bands 320x240 25 1)" "${x264[@]}" -f h264 raw.h264
# Audio only.
ff -f lavfi -i "sine=frequency=440:duration=2" audio.wav
# Still pictures showing frame 5.
ff -f lavfi -i "$(bands 320x240 25 1)" -vf "select=eq(n\,5)" -frames:v 1 still.png
ff -f lavfi -i "$(bands 320x240 25 1)" -vf "select=eq(n\,5)" -frames:v 1 -q:v 2 still.jpg
# Colour: a solid colour (R,G,B = 192,48,32) coded with BT.709 limited range at HD size and
# with BT.601 full range at SD size. A decoder using the wrong matrix or range is visibly off.
ff -f lavfi -i "color=c=0xC03020:s=1280x720:r=25:d=1" \
   -vf "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p" \
   -c:v libx264 -preset veryfast -qp 0 -colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv colour709.mp4
ff -f lavfi -i "color=c=0xC03020:s=320x240:r=25:d=1" \
   -vf "scale=out_color_matrix=bt601:out_range=pc,format=yuvj420p" \
   -c:v mjpeg -q:v 1 -color_range pc colour601full.avi

# Disguised inputs: each must be refused or read as itself, never followed.
cp clip25.mp4 "http:clip.mp4"
ff -i clip25.mp4 -c copy -f mpegts clip25.ts
printf 'ffconcat version 1.0\nfile clip25.mp4\n' > concat.mp4
printf '#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:4\n#EXTINF:4.0,\nclip25.ts\n#EXT-X-ENDLIST\n' > playlist.mp4
printf '<?xml version="1.0"?>\n<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" type="static" mediaPresentationDuration="PT4S"><Period><AdaptationSet mimeType="video/mp4"><Representation id="1" bandwidth="100000"><BaseURL>clip25.mp4</BaseURL></Representation></AdaptationSet></Period></MPD>\n' > manifest.mp4
ff -f lavfi -i "$(bands 320x240 25 1)" -vf "select=eq(n\,7)" -frames:v 1 shot7.png
mv shot7.png 'shot%03d.png'
ff -f lavfi -i "$(bands 320x240 25 1)" -vf "select=eq(n\,9)" -frames:v 1 shot001.png
# Damaged files: cut short, and random bytes.
ff -i clip25.mp4 -c copy -movflags +faststart faststart.mp4
head -c $(( $(stat -c %s faststart.mp4) / 2 )) faststart.mp4 > truncated.mp4
rm faststart.mp4
head -c 3000 clip25.mp4 > truncated_header.mp4
awk 'BEGIN { srand(7); for (i = 0; i < 65536; i++) printf "%c", 1 + int(rand() * 255) }' > random.mp4
: > empty.mp4

# The hostile inputs of the hardening tests, made from the media above.
bash "$hostile" "$out" "$out/hostile"

echo "$want" > "$stamp"
