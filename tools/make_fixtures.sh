#!/usr/bin/env bash
# Makes the test media in the given folder with Debian's ffmpeg. Every video frame shows
# its own index as twelve vertical bands in its upright, square-pixel appearance (band k
# bright when bit k of the index is set, least significant bit on the left), so a test can
# tell which frame a picture is.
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
# ffmpeg can wait for ever after a filter fails to configure: a stuck step fails instead.
ff() { timeout 300 ffmpeg -nostdin -hide_banner -loglevel error -y "$@" </dev/null; }

# bands SIZE RATE SECONDS -> a lavfi source whose frame N shows N in bands. The bands are
# drawn small and scaled up without filtering, so large sizes cost no more than small ones.
bands() {
  echo "nullsrc=s=192x16:r=$2:d=$3,format=gray,geq=lum='if(mod(floor(N/pow(2,floor(X*12/W))),2),255,0)',scale=s=$1:flags=neighbor,setsar=1,format=yuv420p"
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


# --- Real-world shapes: demuxers that seek late, rotation, anamorphic and odd sizes,
# 10 bits and HDR. Each clip with bands gets a side file NAME.frames, written from
# ffprobe's time stamps and ffmpeg's own upright decode, independent of our decoder: one
# line per picture in presentation order, "<microseconds from the stream's start> <index
# the bands show>".
frames_of() { # FILE [first]: times from the stream's start, or from its first picture's
  local f=$1 start
  start=$(ffprobe -v error -select_streams v:0 -show_entries stream=start_time -of csv=p=0 "$f")
  if [ "${2:-}" = first ]; then
    start=$(ffprobe -v error -select_streams v:0 -show_entries frame=best_effort_timestamp_time \
      -of csv=p=0 "$f" | awk -F, '$1 != "N/A" && $1 != "" && !done { print $1; done = 1 }')
  fi
  ffprobe -v error -select_streams v:0 -show_entries frame=best_effort_timestamp_time \
    -of csv=p=0 "$f" | awk -F, -v s="$start" '
      # A picture without any time stamp (the program stream'"'"'s last) follows the one
      # before it by one step.
      $1 == "N/A" { t = last + step; print t; step = t - last; last = t; next }
      $1 != "" { t = sprintf("%.0f", ($1 - s) * 1e6) + 0; print t; step = t - last; last = t }' > "$f.times"
  # The middle rows of the upright picture, averaged down to 24 columns: column 2k+1 lies
  # inside band k. Raw luma above 70 is bright in SDR, PQ and HLG alike.
  ffmpeg -nostdin -v error -i "$f" -map 0:v:0 -fps_mode passthrough \
    -vf "crop=iw:2:0:ih/2,scale=24:1:flags=area,format=gray" -f rawvideo - </dev/null |
    od -An -tu1 -v -w24 |
    awk '{ i = 0; for (k = 0; k < 12; k++) if ($(2 * k + 2) > 70) i += 2 ^ k; print i }' > "$f.index"
  if [ "$(wc -l < "$f.times")" != "$(wc -l < "$f.index")" ] || [ ! -s "$f.times" ]; then
    echo "make_fixtures: $f: ffprobe and ffmpeg disagree on the picture count" >&2
    exit 1
  fi
  # ffmpeg's upright pictures must show consecutive indexes, or the clip is not what this
  # script means it to be (a wrong rotation, bands lost to compression).
  if ! awk 'NR > 1 && $1 != prev + 1 { exit 1 } { prev = $1 }' "$f.index"; then
    echo "make_fixtures: $f: the pictures do not show consecutive indexes" >&2
    exit 1
  fi
  paste -d' ' "$f.times" "$f.index" > "$f.frames"
  rm "$f.times" "$f.index"
}
small=(-c:v libx264 -preset ultrafast -pix_fmt yuv420p)
x265() { echo "-c:v libx265 -preset ultrafast -x265-params log-level=error:$1"; }

# x264's default key-frame interval (250 pictures, 10 s at 25 fps); scene cuts off, so the
# second key frame is picture 250.
ff -f lavfi -i "$(bands 160x120 25 12)" "${x264[@]}" -sc_threshold 0 longgop.mp4
# MPEG-TS with B-frames, starting at 10 s: one key frame only, and one every second; the
# same in HEVC. 8 s each, so that pictures taken seconds apart seek for every picture.
ff -f lavfi -i "$(bands 160x120 25 8)" "${small[@]}" -bf 2 -g 1000 -sc_threshold 0 \
   -output_ts_offset 10 ts_bframes_onekey.ts
ff -f lavfi -i "$(bands 160x120 25 8)" "${small[@]}" -bf 2 -g 25 -keyint_min 25 \
   -sc_threshold 0 -output_ts_offset 10 ts_bframes_gop25.ts
ff -f lavfi -i "$(bands 160x120 25 8)" $(x265 keyint=25:min-keyint=25:bframes=3:scenecut=0) \
   -output_ts_offset 10 ts_hevc_bframes.ts
# MPEG-2 program stream with B-frames.
ff -f lavfi -i "$(bands 320x240 25 8)" -c:v mpeg2video -q:v 3 -bf 2 -g 12 -f vob mpeg2_bframes.vob
# Program streams whose last packets carry no time stamp: the length FFmpeg states ends a
# few pictures before the last one.
ff -f lavfi -i "$(bands 160x120 25 3.2)" "${small[@]}" -bf 2 -f mpeg ps_h264_bframes.mpeg
ff -f lavfi -i "$(bands 160x120 25 2)" -c:v mpeg1video -q:v 5 -bf 0 -f mpeg ps_mpeg1.mpeg
# An MP4 cut without re-encoding at 1.2 s, between the key frames at 0 and 2 s: the cut
# keeps the pictures from the key frame on and an edit list hides the first 30.
ff -f lavfi -i "$(bands 160x120 25 10)" "${small[@]}" -g 50 -keyint_min 50 -sc_threshold 0 editbase.mp4
ff -ss 1.2 -i editbase.mp4 -c copy editlist.mp4
rm editbase.mp4
pts=$(ffprobe -v error -select_streams v:0 -show_entries packet=pts -of csv=p=0 editlist.mp4)
if ! grep -q '^-' <<<"$pts"; then
  echo "make_fixtures: editlist.mp4 has no pictures before its edit" >&2
  exit 1
fi
# Rotation: stored turned a quarter clockwise (or upside down), with a display matrix
# that turns it back (ffprobe: rotation=90, a quarter counter-clockwise, or 180); upright
# the pictures are 160x120. This ffmpeg writes the matrix from the rotate tag only when
# copying a stream, so the tag is added by a copy.
ff -f lavfi -i "$(bands 160x120 25 8),transpose=clock" "${small[@]}" -g 25 rotstore90.mp4
ff -f lavfi -i "$(bands 160x120 25 8),hflip,vflip" "${small[@]}" -g 25 rotstore180.mp4
for r in 90 180; do
  ff -i rotstore$r.mp4 -c copy -metadata:s:v:0 rotate=$r rotate$r.mp4
  rm rotstore$r.mp4
  rot=$(ffprobe -v error -show_entries stream_side_data=rotation -of csv=p=0 rotate$r.mp4)
  if [ "${rot//[^0-9-]/}" != "$r" ] && [ "${rot//[^0-9-]/}" != "-$r" ]; then
    echo "make_fixtures: rotate$r.mp4 carries no display matrix ($rot)" >&2
    exit 1
  fi
done
# Anamorphic: 720x576 shown 1024x576 (64:45) and 720x480 shown 768x480 (16:15).
ff -f lavfi -i "$(bands 720x576 25 2),setsar=64/45" "${small[@]}" -g 25 sar64x45.mp4
ff -f lavfi -i "$(bands 720x480 25 2),setsar=16/15" "${small[@]}" -g 25 sar16x15.mp4
# The container states another ratio (16:9 shown, pixels 32:27) than the stream (16:15):
# players take the container's, 854x480.
ff -i sar16x15.mp4 -c copy -aspect 16:9 sar_container.mp4
# A phone's portrait clip, and widths whose rows are no multiple of 32 pixels.
ff -f lavfi -i "$(bands 1080x1920 25 1)" "${small[@]}" -g 25 portrait.mp4
for size in 184x104 218x122 300x170 426x240; do
  ff -f lavfi -i "$(bands $size 25 1)" "${small[@]}" -g 25 "width${size%x*}.mp4"
done
# 10-bit HEVC.
ff -f lavfi -i "$(bands 320x240 25 4),format=yuv420p10le" $(x265 keyint=25) -tag:v hvc1 hevc10.mp4
# HDR, PQ and HLG, BT.2020, 10-bit HEVC, made from a known SDR picture (BT.709, SDR white
# at 100 nits): the top third holds mid grey (128,128,128) on the left and (192,48,32) on
# the right, the rest the bands.
sdr="$(bands 320x240 25 1),format=rgb24,drawbox=x=0:y=0:w=iw/2:h=ih/3:color=0x808080@1:t=fill"
sdr="$sdr,drawbox=x=iw/2:y=0:w=iw/2:h=ih/3:color=0xC03020@1:t=fill,format=gbrp"
hdr() { # TRANSFER FILE
  ff -f lavfi -i "$sdr,zscale=tin=bt709:pin=bt709:min=gbr:rin=pc:t=$1:p=bt2020:m=bt2020nc:r=tv:npl=100,format=yuv420p10le" \
     $(x265 keyint=25) -tag:v hvc1 -color_primaries bt2020 -color_trc "$1" -colorspace bt2020nc \
     -color_range tv "$2"
}
hdr smpte2084 hdr_pq.mp4
hdr arib-std-b67 hdr_hlg.mp4
# --- The second ring: old containers, odd timing, files without a length, damaged files.
# AVI (H.264 with B-frames, MPEG-4 Part 2 with B-frames and key frames 12 s apart, MJPEG),
# FLV (H.264, FLV1) and an animated GIF, all read from their start.
ff -f lavfi -i "$(bands 160x120 25 3)" "${small[@]}" -bf 2 -g 25 avi_h264.avi
ff -f lavfi -i "$(bands 160x120 25 13)" -c:v mpeg4 -vtag XVID -bf 2 -g 300 -q:v 3 avi_asp.avi
ff -f lavfi -i "$(bands 160x120 25 3)" -c:v mjpeg -q:v 3 avi_mjpeg.avi
ff -f lavfi -i "$(bands 160x120 25 2)" -c:v mpeg1video -q:v 3 avi_mpeg1.avi
# WTV states the last picture's time as its length (from zero, whatever the start).
ff -f lavfi -i "$(bands 160x120 25 2)" -c:v mpeg4 -q:v 2 wtv_mpeg4.wtv
ff -f lavfi -i "$(bands 160x120 25 2)" -c:v mpeg4 -q:v 2 -output_ts_offset 7 wtv_late.wtv
ff -f lavfi -i "$(bands 160x120 25 3)" "${small[@]}" -g 25 flv_h264.flv
ff -f lavfi -i "$(bands 160x120 25 3)" -c:v flv1 -g 25 flv_flv1.flv
ff -f lavfi -i "$(bands 160x120 10 2)" -c:v gif anim.gif
# A GIF of 40 ms frames with three pauses: FFmpeg guesses its base rate as 299/12.
ff -f lavfi -i "$(bands 160x120 25 2),setpts='(N+8*gte(N\,12)+20*gte(N\,30)+3*gte(N\,41))/25/TB'" \
   -fps_mode passthrough -c:v gif vfr.gif
# A 10 fps clip (taken at 25 per second), 29.97 fps (taken at 29.97), and a variable frame
# rate: a second's pause after picture 24 and half a second after picture 49.
ff -f lavfi -i "$(bands 160x120 10 3)" "${small[@]}" fps10.mp4
ff -f lavfi -i "$(bands 160x120 30000/1001 6)" "${small[@]}" rate2997.mp4
ff -f lavfi -i "$(bands 160x120 25 3),setpts='(N/25+gte(N\,25)+0.5*gte(N\,50))/TB'" \
   "${small[@]}" -fps_mode passthrough vfr.mp4
# Written live: no length stated, no index.
ff -f lavfi -i "$(bands 160x120 25 3)" -c:v libvpx -b:v 500k -live 1 -f webm live.webm
ff -f lavfi -i "$(bands 160x120 25 3)" "${small[@]}" -live 1 -f matroska live.mkv
# Time stamps that start late (3600 s), in MP4 and Matroska.
ff -f lavfi -i "$(bands 160x120 25 3)" "${small[@]}" -g 25 -output_ts_offset 3600 late.mp4
ff -f lavfi -i "$(bands 160x120 25 3)" "${small[@]}" -g 25 -output_ts_offset 3600 late.mkv
# A single picture.
ff -f lavfi -i "$(bands 160x120 25 1)" "${small[@]}" -frames:v 1 oneframe.mp4
# A program stream of one picture: FFmpeg finds neither its start nor its length.
ff -f lavfi -i "$(bands 160x120 25 1)" -c:v mpeg2video -q:v 3 -frames:v 1 -f vob oneframe.vob
# Cut short: the index (at the front) says 10 s, the data ends near 5 s.
ff -f lavfi -i "$(bands 160x120 25 10)" "${small[@]}" -g 25 -movflags +faststart cutbase.mp4
head -c $(( $(stat -c %s cutbase.mp4) * 53 / 100 )) cutbase.mp4 > cutshort.mp4
rm cutbase.mp4
# Two transport streams joined: the second's time stamps start again where the first's did.
ff -f lavfi -i "$(bands 160x120 25 6)" "${small[@]}" -g 25 -t 3 join_a.ts
ff -f lavfi -i "$(bands 160x120 25 6)" -ss 3 "${small[@]}" -g 25 join_b.ts
cat join_a.ts join_b.ts > joined.ts
rm join_a.ts join_b.ts
# A raw H.264 stream: no time stamps at all.
ff -f lavfi -i "$(bands 160x120 25 2)" "${small[@]}" -f h264 rawbands.h264
# A raw MPEG-1 stream: its header's "variable" bit rate makes FFmpeg guess 2 s as 1.5 ms.
ff -f lavfi -i "$(bands 160x120 25 2)" -c:v mpeg1video -q:v 3 -f mpeg1video rawbands.m1v
ff -f lavfi -i "$(bands 160x120 25 2)" -c:v mpeg2video -q:v 3 -bf 2 -f mpeg2video rawbands.m2v
ff -f lavfi -i "$(bands 160x120 25 8)" -c:v libxvid -q:v 3 -g 1000 -f m4v rawlonggop.m4v
# The same at 30000/1001: its frames' times are counted at that exact rate.
ff -f lavfi -i "$(bands 160x120 30000/1001 3)" "${small[@]}" -f h264 rawbands2997.h264
# Two video streams: a 96x72 preview first, the 160x120 video second; and in Matroska the
# second of two streams marked as the default.
ff -f lavfi -i "$(bands 96x72 25 2)" -f lavfi -i "$(bands 160x120 25 2)" -map 0 -map 1 \
   "${small[@]}" twostreams.mp4
ff -f lavfi -i "$(bands 160x120 25 2)" -f lavfi -i "$(bands 128x96 25 2)" -map 0 -map 1 \
   "${small[@]}" -disposition:v:0 0 -disposition:v:1 default defaultsecond.mkv
# A sound file with a cover picture: no video.
ff -f lavfi -i "sine=frequency=440:duration=1" -i still.png -map 0 -map 1 -c:a libmp3lame \
   -c:v mjpeg -disposition:v attached_pic cover.mp3

# Frames by counting: a stream without time stamps or with jumps, one picture per frame
# step of its rate.
frames_counted() { # FILE FPS_NUM FPS_DEN
  local f=$1
  ffmpeg -nostdin -v error -i "$f" -map 0:v:0 -fps_mode passthrough \
    -vf "crop=iw:2:0:ih/2,scale=24:1:flags=area,format=gray" -f rawvideo - </dev/null |
    od -An -tu1 -v -w24 |
    awk -v n="$2" -v d="$3" '{ i = 0; for (k = 0; k < 12; k++) if ($(2 * k + 2) > 70) i += 2 ^ k
      printf "%.0f %d\n", (NR - 1) * 1e6 * d / n, i }' > "$f.frames"
}
frames_counted rawbands.h264 25 1
frames_counted rawbands2997.h264 30000 1001
# ffprobe stamps the raw MPEG-1 stream's pictures from the third on a frame late (their
# packets carry no presentation time, and the decoder hands each one out a packet late).
frames_counted rawbands.m1v 25 1
frames_counted rawbands.m2v 25 1
frames_counted rawlonggop.m4v 25 1
# ffprobe stamps MPEG-1 in AVI a frame late from the second picture on, as the raw stream.
frames_counted avi_mpeg1.avi 25 1
frames_counted joined.ts 25 1
# AVI stores no presentation times: its pictures count from the first one's.
for f in avi_h264.avi avi_asp.avi avi_mjpeg.avi; do
  frames_of "$f" first
done
# A stream without a start: from its picture's time.
frames_of oneframe.vob first
# ASF from -0.5 s: its writer states the end time (1.5 s) as the length of its 2 s.
ff -f lavfi -i "$(bands 160x120 25 2)" -c:v wmv2 -q:v 3 -output_ts_offset -0.5 \
   -avoid_negative_ts disabled negstart.wmv
frames_of negstart.wmv
for f in wtv_mpeg4.wtv wtv_late.wtv flv_h264.flv flv_flv1.flv anim.gif vfr.gif fps10.mp4 \
         rate2997.mp4 vfr.mp4 live.webm live.mkv late.mp4 late.mkv oneframe.mp4 cutshort.mp4; do
  frames_of "$f"
done

for f in longgop.mp4 ts_bframes_onekey.ts ts_bframes_gop25.ts ts_hevc_bframes.ts mpeg2_bframes.vob \
         ps_h264_bframes.mpeg ps_mpeg1.mpeg \
         editlist.mp4 rotate90.mp4 rotate180.mp4 sar64x45.mp4 sar16x15.mp4 sar_container.mp4 \
         portrait.mp4 width184.mp4 width218.mp4 width300.mp4 width426.mp4 hevc10.mp4 hdr_pq.mp4 \
         hdr_hlg.mp4; do
  frames_of "$f"
done
# Every common frame rate, about a second each (240 frames at 240 fps), with B-frames, in
# MP4 and in Matroska, whose millisecond time stamps are up to half a millisecond off the
# exact frame times: rate24000_1001.mp4, rate24000_1001.mkv, rate24.mp4 ...
for r in 24000/1001 24 25 30000/1001 30 48 50 60000/1001 60 120 240; do
  for ext in mp4 mkv; do
    ff -f lavfi -i "$(bands 96x72 "$r" 1)" "${x264[@]}" "rate${r/\//_}.$ext"
    frames_of "rate${r/\//_}.$ext"
  done
done
# Colour edges at odd chroma sizes (159 x 89), BT.709 limited range stated, coded without
# loss: where a conversion misplaces or mixes up chroma, the edges show it.
ff -f lavfi -i "testsrc2=s=318x178:r=25:d=1" -vf "format=yuv420p" -c:v libx264 -preset veryfast \
   -qp 0 -colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv colouredges.mp4
# The stated matrix against the guess from the size: (192,48,32) coded with BT.709 at SD
# size and with BT.601 at HD size, each tagged with its matrix.
ff -f lavfi -i "color=c=0xC03020:s=320x240:r=25:d=1" \
   -vf "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p" \
   -c:v libx264 -preset ultrafast -qp 0 -colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv tagged709_sd.mp4
ff -f lavfi -i "color=c=0xC03020:s=1280x720:r=25:d=1" \
   -vf "scale=out_color_matrix=bt601:out_range=tv,format=yuv420p" \
   -c:v libx264 -preset ultrafast -qp 0 -colorspace smpte170m -color_primaries smpte170m -color_trc smpte170m -color_range tv tagged601_hd.mp4

# Interlaced video, 1 s at 25 frames (50 fields) a second, top field first: made from 50
# progressive pictures a second whose bands show the interlaced frame's index (both fields
# of a frame show the same index), with a white bar in the black top quarter that moves
# 1/40 of the width from field to field, so the fields of a frame differ there (combs).
interlaced_src() { # SIZE
  local w=${1%x*} h=${1#*x}
  echo "nullsrc=s=192x16:r=50:d=1,format=gray,geq=lum='if(mod(floor(floor(N/2)/pow(2,floor(X*12/W))),2),255,0)',scale=s=$1:flags=neighbor,setsar=1,format=yuv420p,drawbox=x=0:y=0:w=iw:h=ih/4:color=black:t=fill[b];color=white:s=$((w / 16))x$((h / 4)):r=50:d=1[bar];[b][bar]overlay=x='mod(n*W/40,W)':y=0:eval=frame:shortest=1,interlace=scan=tff"
}
ff -f lavfi -i "$(interlaced_src 720x576)" "${small[@]}" -flags +ilme+ildct -top 1 -g 25 interlaced576.mp4
ff -f lavfi -i "$(interlaced_src 1920x1080)" "${small[@]}" -flags +ilme+ildct -top 1 -g 25 interlaced1080.mp4
ff -f lavfi -i "$(interlaced_src 720x576)" -c:v mpeg2video -q:v 3 -bf 2 -g 12 -flags +ilme+ildct -top 1 \
   -f vob interlaced576_mpeg2.mpg
# Transparent video: the top quarter of every picture fully transparent, the rest opaque.
# VP9 keeps the alpha in side data (WebM alpha_mode 1); PNG in MOV stores RGBA.
alpha_src="$(bands 320x240 25 1),format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='if(lt(Y,H/4),0,255)'"
ff -f lavfi -i "$alpha_src" -c:v libvpx-vp9 -pix_fmt yuva420p -b:v 1M -auto-alt-ref 0 alpha_vp9.webm
ff -f lavfi -i "$alpha_src" -c:v png -pix_fmt rgba alpha_png.mov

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
