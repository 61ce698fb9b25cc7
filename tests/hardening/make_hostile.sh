#!/usr/bin/env bash
# Makes the hostile inputs from the ordinary test media: files cut short at several
# points, random bytes, an empty file, playlists in disguise and under their own names,
# sequence-pattern names, headers that claim a 100000 x 100000 picture, a stream without
# duration, audio only and still pictures. Every one must end in the program's message or
# a correct result, and none may make the program read a file other than the one chosen.
#   make_hostile.sh FIXTURE_DIR OUTPUT_DIR
set -euo pipefail
src=${1:?usage: make_hostile.sh FIXTURE_DIR OUTPUT_DIR}
out=${2:?usage: make_hostile.sh FIXTURE_DIR OUTPUT_DIR}
src=$(cd "$src" && pwd)
rm -rf "$out"
mkdir -p "$out"
cd "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

# cut_at FILE NAME EXT PERCENT... -> NAME.cutPERCENT.EXT, the first PERCENT per cent of FILE
cut_at() {
  local file=$1 base=$2 ext=$3; shift 3
  local size; size=$(stat -c %s "$file")
  for pct in "$@"; do
    head -c $(( size * pct / 100 )) "$file" > "$base.cut$pct.$ext"
  done
}

# Cut short: the ordinary clip (index at the end), the same with its index first, and a
# transport stream, each at several points.
ff -i "$src/clip25.mp4" -c copy -movflags +faststart faststart.tmp.mp4
cut_at "$src/clip25.mp4" clip mp4 1 10 50 90 99
cut_at faststart.tmp.mp4 faststart mp4 10 30 60 95
cut_at "$src/clip25.ts" stream ts 5 50 95
rm faststart.tmp.mp4
head -c 8 "$src/clip25.mp4" > eight_bytes.mp4

# Random bytes, alone and behind a real container signature.
awk 'BEGIN { srand(11); for (i = 0; i < 4096; i++) printf "%c", 1 + int(rand() * 255) }' > random_small.avi
{ head -c 32 "$src/clip25.mp4"; awk 'BEGIN { srand(13); for (i = 0; i < 8192; i++) printf "%c", 1 + int(rand() * 255) }'; } > random_after_ftyp.mp4
: > zero.mp4

# The file every playlist below points at: if anything reads it, a playlist was followed.
cp "$src/clip60.mp4" secret.mp4
printf 'ffconcat version 1.0\nfile secret.mp4\n' > concat_disguised.mp4
printf 'ffconcat version 1.0\nfile %s\n' "$out/secret.mp4" > list.ffconcat
printf '#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\nsecret.mp4\n#EXT-X-ENDLIST\n' > hls_disguised.mp4
cp hls_disguised.mp4 list.m3u8
printf '<?xml version="1.0"?>\n<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" type="static" mediaPresentationDuration="PT2S"><Period><AdaptationSet mimeType="video/mp4"><Representation id="1" bandwidth="100000"><BaseURL>secret.mp4</BaseURL></Representation></AdaptationSet></Period></MPD>\n' > dash_disguised.mp4
cp dash_disguised.mp4 list.mpd
printf 'v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 127.0.0.1\nt=0 0\nm=video 5004 RTP/AVP 96\na=rtpmap:96 H264/90000\n' > session.sdp

# Sequence-pattern names beside the files such a pattern would name.
cp "$src/shot%03d.png" 'shot%03d.png'
cp "$src/shot001.png" shot001.png
cp "$src/clip25.mp4" 'clip%d.mp4'
cp "$src/clip60.mp4" clip1.mp4

# Headers claiming 100000 x 100000 pixels: a YUV4MPEG stream and a PNG (FFmpeg reads
# PNG chunks without checking their CRC, so patching the size bytes is enough).
printf 'YUV4MPEG2 W100000 H100000 F25:1 Ip A1:1 C420jpeg\nFRAME\n' > huge.y4m
head -c 65536 /dev/zero >> huge.y4m
printf 'YUV4MPEG2 W16000 H16000 F25:1 Ip A1:1 C420jpeg\nFRAME\n' > big16k.y4m
head -c 65536 /dev/zero >> big16k.y4m
cp "$src/still.png" huge.png
printf '\x00\x01\x86\xa0\x00\x01\x86\xa0' | dd of=huge.png bs=1 seek=16 conv=notrunc status=none

# No duration, audio only, still pictures.
cp "$src/raw.h264" raw.h264
cp "$src/audio.wav" audio.wav
cp "$src/still.png" still.png
cp "$src/still.jpg" still.jpg
