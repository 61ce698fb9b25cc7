#!/usr/bin/env bash
# Differential check of the extractor against ffmpeg's own decode.
#
# Makes a small clip for every video encoder x container pair that the installed ffmpeg
# can write and read back, and clips with timing oddities (B-frames, a long key-frame
# interval, variable frame rate with pauses, non-zero and negative start times, truncation,
# a time-stamp jump, no stated length, interlacing, one frame, a fractional frame rate),
# runs kestrova-extract over each and compares every picture with the frame ffmpeg decodes
# for the same time.
#
# Every frame shows its own index as twelve vertical bands (bit k bright in band k, least
# significant bit on the left), so comparing pictures is comparing band indexes. Picture k
# of a run at RATE from the range start S should be the first frame whose time, counted
# from the first frame, is at or after S + k / RATE; a frame up to one tick of the stream's
# time base before it counts as at it, since stored times are rounded to ticks, as the
# extractor does: ticks finer than half a frame (Matroska's and FLV's 1 ms, GIF's 10 ms)
# in full and a microsecond more (times are compared in whole microseconds); coarser ones
# (AVI's 1/25 s are whole frame steps) hold exact times: a microsecond.
# A run should give every such k up to the last frame's time; a picture the data cannot
# give is reported missing (exit 1), never made up.
#
# usage: corpus_check.sh [--quick] [--keep DIR] [--extractor PATH] [--list] [--verbose]
#                        [PATTERN...]
#   --quick         a small fixed set of kinds (a couple of minutes at most)
#   --keep DIR      keep clips, pictures and notes in DIR; clips already there are reused
#   --extractor P   the kestrova-extract to check (default: build/kestrova-extract)
#   --list          print the kinds that would run and stop
#   --verbose       print every wrong picture, not only the table
#   PATTERN         run only kinds matching a shell pattern (e.g. '*.avi.*'), or
#                   containing the text when it has no pattern characters
# Kinds are named ENCODER.MUXER.ODDITY. Exit status: 0 when no run crashed, gave a wrong
# picture or claimed success with pictures missing; 1 otherwise; 2 for bad arguments.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
extractor="$root/build/kestrova-extract"
quick=0 keep="" list=0 verbose=0
patterns=()
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --keep) keep=${2:?--keep needs a folder}; shift ;;
    --extractor) extractor=${2:?--extractor needs a path}; shift ;;
    --list) list=1 ;;
    --verbose) verbose=1 ;;
    -h | --help) sed -n '2,/^set -uo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "corpus_check: unknown option $1" >&2; exit 2 ;;
    *) patterns+=("$1") ;;
  esac
  shift
done
if [ "$list" = 0 ] && [ ! -x "$extractor" ]; then
  echo "corpus_check: no extractor at $extractor (see --extractor)" >&2
  exit 2
fi
if [ -n "$keep" ]; then
  mkdir -p "$keep" && work=$(cd "$keep" && pwd)
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work/clips" "$work/runs"
details="$work/details.txt"
: > "$details"

# Every step ends by a kill when it ignores timeout's TERM: libsvtav1 deadlocks in its
# clean-up when a muxer refuses AV1 (into 3gp, for one), and a TERM alone left the whole
# check waiting for ever.
ff() { timeout -k 5 60 ffmpeg -nostdin -hide_banner -loglevel error -y "$@" </dev/null; }
probe() { timeout -k 5 60 ffprobe -v error "$@" </dev/null; }

# The band source: frame N shows N. Drawn small and scaled up without filtering.
bands() { # SIZE RATE SECONDS
  echo "nullsrc=s=192x16:r=$2:d=$3,format=gray,geq=lum='if(mod(floor(N/pow(2,floor(X*12/W))),2),255,0)',scale=s=$1:flags=neighbor,setsar=1,format=yuv420p"
}

# A file name extension the muxer's readers recognise.
ext_of() {
  case "$1" in
    matroska) echo mkv ;; mpegts) echo ts ;; mpeg) echo mpg ;; yuv4mpegpipe) echo y4m ;;
    mpeg1video) echo m1v ;; mpeg2video) echo m2v ;; image2pipe) echo pipe ;;
    rawvideo) echo yuv ;; mjpeg) echo mjpg ;; asf_stream) echo asf ;; mxf_d10 | mxf_opatom) echo mxf ;;
    vc1test) echo rcv ;; avm2) echo swf ;; film_cpk) echo cpk ;; cavsvideo) echo cavs ;;
    ipod) echo m4v ;; ismv) echo ismv ;; psp) echo psp ;; smjpeg) echo mjpg ;;
    *) echo "$1" ;;
  esac
}

# Options each encoder needs to be quick, or to accept the clip at all.
enc_args() {
  case "$1" in
    libx264 | libx264rgb) echo "-preset veryfast" ;;
    libx265) echo "-preset ultrafast -x265-params log-level=error" ;;
    libaom-av1) echo "-cpu-used 8 -usage realtime" ;;
    librav1e) echo "-speed 10" ;;
    libsvtav1) echo "-preset 12" ;;
    libvpx | libvpx-vp9) echo "-deadline realtime -cpu-used 8" ;;
    dvvideo) echo "-s 720x576 -pix_fmt yuv420p" ;;
    # At their default 200 kb/s these lose a band where many bands change at once (frame
    # 32 read back as 0), and the pair was dropped as unreadable: 3gp and asf lost their
    # own codecs.
    h263 | h263p | msmpeg4 | msmpeg4v2) echo "-q:v 3" ;;
  esac
}

# What each oddity runs at: images per second and range start (seconds, empty: the video's
# start). eq and above reuse the plain clip.
rate_of() {
  case "$1" in
    eq | bframes | interlaced) echo 25 ;; above) echo 40 ;; ntsc) echo 29.97 ;;
    longgop) echo 2 ;; vfr) echo 10 ;; *) echo 5 ;;
  esac
}
start_of() { [ "$1" = longgop ] && echo 3.3; }
clip_odd() { case "$1" in eq | above) echo plain ;; *) echo "$1" ;; esac; }

# make_clip ENCODER MUXER ODDITY FILE: writes the clip, or fails when this ffmpeg cannot
# make it (the pair or the oddity is impossible). Writes FILE.interlaced for interlaced
# clips, whose reference decode is deinterlaced.
make_clip() {
  local enc=$1 mux=$2 odd=$3 out=$4 size=176x144 fps=25 secs=2 g=25 vf="" e
  local -a extra=(-bf 0)
  # shellcheck disable=SC2207
  e=($(enc_args "$enc"))
  case "$odd" in
    plain) ;;
    bframes) extra=(-bf 2) ;;
    longgop) secs=6 g=1000 extra+=(-sc_threshold 0) ;;
    vfr) vf=",setpts='(N+8*gte(N\,12)+20*gte(N\,30)+3*gte(N\,41))/25/TB'" extra+=(-fps_mode passthrough) ;;
    start) extra+=(-output_ts_offset 7) ;;
    negstart) extra+=(-output_ts_offset -0.5 -avoid_negative_ts disabled) ;;
    trunc) secs=3 extra+=(-movflags +faststart) ;;
    live) [ "$mux" = matroska ] || [ "$mux" = webm ] || return 1; extra+=(-live 1) ;;
    interlaced) vf=",setfield=tff" extra+=(-flags +ilme+ildct -top 1) ;;
    oneframe) extra+=(-frames:v 1) ;;
    ntsc) fps=30000/1001 secs=3 g=30 ;;
    join) [ "$mux" = mpegts ] || return 1 ;;
    *) return 1 ;;
  esac
  # libsvtav1 never ends when the muxer refuses AV1 (see ff): whether the muxer takes AV1
  # is asked first by copying a short AV1 stream into it.
  if [ "$enc" = libsvtav1 ]; then
    local av1="$work/clips/av1probe.mkv"
    [ -s "$av1" ] || ff -f lavfi -i "$(bands 176x144 25 0.2)" -c:v libsvtav1 -preset 12 "$av1" 2>/dev/null
    ff -i "$av1" -c copy -strict experimental -f "$mux" "$out" 2>/dev/null || return 1
  fi
  local -a common=(-an -c:v "$enc" "${e[@]}" -g "$g" -strict experimental "${extra[@]}" -f "$mux")
  if [ "$odd" = join ]; then
    # Frames 0-24 from 0 s, then frames 25-49 four seconds later: joined as bytes.
    local src
    src=$(bands "$size" "$fps" "$secs")
    ff -f lavfi -i "$src,trim=end_frame=25" "${common[@]}" "$out.a" &&
      ff -f lavfi -i "$src,trim=start_frame=25,setpts=PTS-STARTPTS" "${common[@]}" \
        -output_ts_offset 5 "$out.b" &&
      cat "$out.a" "$out.b" > "$out"
    local made=$?
    rm -f "$out.a" "$out.b"
    return $made
  fi
  ff -f lavfi -i "$(bands "$size" "$fps" "$secs")$vf" "${common[@]}" "$out" || return 1
  [ -s "$out" ] || return 1
  # An oddity the muxer or encoder did not keep is no test of it.
  case "$odd" in
    bframes)
      probe -select_streams v:0 -show_entries frame=pict_type -of csv=p=0 "$out" |
        grep -q B || return 1 ;;
    start)
      awk -v s="$(probe -select_streams v:0 -show_entries stream=start_time -of csv=p=0 "$out")" \
        'BEGIN { exit !(s + 0 >= 6) }' || return 1 ;;
    negstart)
      awk -v s="$(probe -select_streams v:0 -show_entries stream=start_time -of csv=p=0 "$out")" \
        'BEGIN { exit !(s != "N/A" && s + 0 < 0) }' || return 1 ;;
    interlaced)
      probe -select_streams v:0 -show_entries stream=field_order -of csv=p=0 "$out" |
        grep -Eq '^(tt|bb|tb|bt)' || return 1
      : > "$out.interlaced" ;;
    trunc)
      head -c $(($(stat -c %s "$out") * 6 / 10)) "$out" > "$out.cut" && mv "$out.cut" "$out" ;;
  esac
  return 0
}

# reference FILE: writes FILE.frames, one line per frame in presentation order, "<time in
# microseconds from the first frame> <index the bands show>", and FILE.tick, one tick of
# the stream's time base in microseconds (at most 1000); both from ffmpeg alone. Fails when
# ffmpeg cannot read the clip back as consecutive frames.
reference() {
  local f=$1 deint=""
  [ -e "$f.interlaced" ] && deint="yadif=mode=send_frame:parity=auto:deint=all,"
  local step
  step=$(probe -select_streams v:0 -show_entries stream=r_frame_rate -of csv=p=0 "$f" |
    awk -F/ 'NR == 1 { printf "%.6f", ($2 > 0 && $1 > 0 ? 1e6 * $2 / $1 : 40000) }')
  probe -select_streams v:0 -show_entries frame=best_effort_timestamp_time -of csv=p=0 "$f" \
    > "$f.raw"
  awk -F, -v step="$step" '
      # A frame without a time stamp (all of them in an elementary stream) follows the one
      # before it by one step. Printed to the nanosecond: awk prints a fraction to six
      # digits, ten microseconds past the first second.
      $1 == "N/A" { t = n++ ? last + step : 0; printf "%.3f\n", t; last = t; next }
      $1 != "" { if (!n++) first = $1; t = sprintf("%.0f", ($1 - first) * 1e6) + 0; print t
                 if (n > 1 && t > last) step = t - last; last = t }' "$f.raw" > "$f.times"
  timeout -k 5 60 ffmpeg -nostdin -v error -i "$f" -map 0:v:0 -fps_mode passthrough \
    -vf "${deint}crop=iw:2:0:ih/2,scale=24:1:flags=area,format=gray" -f rawvideo - </dev/null |
    od -An -tu1 -v -w24 |
    awk '{ i = 0; for (k = 0; k < 12; k++) if ($(2 * k + 2) > 100) i += 2 ^ k; print i }' > "$f.index"
  probe -select_streams v:0 -show_entries stream=time_base -of csv=p=0 "$f" |
    awk -F/ 'NR == 1 { t = ($2 > 0 ? 1e6 * $1 / $2 : 1); print (t > 1000 ? 1000 : t) }' > "$f.tick"
  local ok=0
  if [ -s "$f.times" ] && [ "$(wc -l < "$f.times")" = "$(wc -l < "$f.index")" ] &&
    awk 'NR > 1 && $1 != prev + 1 { exit 1 } { prev = $1 }' "$f.index"; then
    local codec untimed
    codec=$(probe -select_streams v:0 -show_entries stream=codec_name -of csv=p=0 "$f" | head -1 | cut -d, -f1)
    untimed=$(probe -select_streams v:0 -show_entries frame=pts -of csv=p=0 "$f" | grep -c N/A)
    if [ "$(grep -c N/A "$f.raw")" -gt $(($(wc -l < "$f.index") / 2)) ] ||
      [ "$(probe -show_entries format=format_name -of csv=p=0 "$f")" = mpegvideo ] ||
      { [[ $codec == mpeg[12]video ]] && [ "$untimed" -gt $(($(wc -l < "$f.index") / 2)) ] &&
        [[ $f != *.vfr/* ]]; }; then
      # Most frames untimed (tiny frames packed many to a program stream packet, the odd
      # times ffmpeg guesses for them off by a frame, its rate at times a guess too), a raw
      # MPEG video stream, or MPEG-1/2 whose pictures mostly come without a time of their
      # own (in AVI or a raw stream ffmpeg stamps each with the decoding time of the packet
      # after it, a frame late, and the last with none): the clip's frames, consecutive
      # from a constant-rate source, are at the rate it was made at (see make_clip) from
      # the first.
      local made=40000
      case "$f" in *.ntsc/*) made=33366.666667 ;; esac
      awk -v step="$made" 'NR == 1 { i0 = $1 } { printf "%.3f %d\n", ($1 - i0) * step, $1 }' \
        "$f.index" > "$f.frames"
    else
      paste -d' ' "$f.times" "$f.index" > "$f.frames"
    fi
  else
    ok=1
  fi
  rm -f "$f.times" "$f.index" "$f.raw"
  return $ok
}

# bmp_index FILE: the band index a 24-bit BMP shows, from its middle row.
bmp_index() {
  local head
  head=$(od -An -tu1 -v -N 30 "$1" | tr -s ' \n' ' ')
  # shellcheck disable=SC2086
  set -- "$1" $head
  local off=$((${12} + 256 * ${13} + 65536 * ${14}))
  local w=$((${20} + 256 * ${21} + 65536 * ${22})) h=$((${24} + 256 * ${25} + 65536 * ${26}))
  local bpp=$((${30} + 256 * ${31}))
  [ "${27}" -ge 128 ] && h=$((16777216 - h)) # top-down rows: the height is negative
  if [ "$bpp" != 24 ] || [ "$w" -lt 12 ]; then echo -1; return; fi
  local stride=$(((w * 3 + 3) / 4 * 4))
  od -An -tu1 -v -j $((off + (h / 2) * stride)) -N "$stride" "$1" | tr -s ' \n' ' ' |
    awk -v w="$w" '{
      i = 0
      for (k = 0; k < 12; k++) {
        sum = 0; n = 0
        for (x = int(w * (k + 0.3) / 12); x <= int(w * (k + 0.7) / 12); x++) {
          sum += $(3 * x + 1) + $(3 * x + 2) + $(3 * x + 3); n += 3
        }
        if (sum / n > 127) i += 2 ^ k
      }
      print i }'
}

# The kinds to run, one per line.
quick_kinds() {
  cat <<'EOF'
libx264.mp4.plain
libx264.mp4.ntsc
libx264.mp4.above
mpeg4.avi.plain
flv.flv.plain
gif.gif.plain
libx264.h264.plain
libx264.matroska.live
libx264.mpegts.join
libx264.matroska.vfr
libx264.mp4.trunc
libx264.mp4.oneframe
EOF
}

all_kinds() {
  local encoders m d e pairs="$work/pairs.txt"
  # "ENCODER CODEC" lines: -encoders ends a line with "(codec NAME)" when the names differ.
  # Hardware encoders need devices this check does not look for; wrapped_avframe is no
  # coded format.
  ffmpeg -hide_banner -encoders 2>/dev/null |
    awk '$1 ~ /^V/ { c = $2; if (match($0, /\(codec [^)]*\)$/)) c = substr($0, RSTART + 7, RLENGTH - 8)
                      print $2, c }' |
    grep -Ev '^[^ ]*_(nvenc|qsv|vaapi|v4l2m2m|omx|amf|mf|videotoolbox|vulkan|cuda) |^wrapped_avframe ' > "$work/encoders.txt"
  encoders=$(cut -d" " -f1 "$work/encoders.txt")
  # File muxers that take video: not devices, hashes, network, playlists or image series.
  local skip=" null crc framecrc framehash framemd5 hash md5 streamhash uncodedframecrc"
  skip+=" mkvtimestamp_v2 rtp rtp_mpegts rtsp sap tee fifo fifo_test segment stream_segment"
  skip+=" ssegment hls dash hds smoothstreaming webm_chunk webm_dash_manifest image2"
  skip+=" chromaprint mp3 flac aiff $(ffmpeg -hide_banner -devices 2>/dev/null |
    awk 'NR > 4 { print $2 }' | tr ',\n' '  ') "
  if [ ! -s "$work/muxers.txt" ]; then
    for m in $(ffmpeg -hide_banner -muxers 2>/dev/null | awk 'NR > 4 && $1 ~ /E/ { print $2 }' |
      tr ',' ' '); do
      case "$skip" in *" $m "*) continue ;; esac
      d=$(ffmpeg -hide_banner -h "muxer=$m" 2>/dev/null |
        sed -n 's/.*Default video codec: \(.*\)\./\1/p')
      [ -n "$d" ] && echo "$m $d"
    done > "$work/muxers.txt"
  fi
  # Every encoder in every container (the plain clip is the trial), then each oddity in
  # every container with the container's own codec (or the first that worked), and each
  # oddity that concerns the coding with every encoder in Matroska.
  while read -r m d; do
    for e in $encoders; do echo "$e.$m.plain"; done
  done < "$work/muxers.txt"
  [ "$list" = 1 ] && [ ! -s "$pairs" ] && return
  local odd
  while read -r m d; do
    e=$(awk -v m="$m" -v d="$d" 'FNR == NR { if ($2 == d) own[$1] = 1; next }
      $2 == m && own[$1] { print $1; exit }' "$work/encoders.txt" "$pairs")
    [ -n "$e" ] || e=$(awk -v m="$m" '$2 == m { print $1; exit }' "$pairs")
    [ -n "$e" ] || continue
    for odd in eq above ntsc bframes longgop vfr start negstart trunc join live interlaced \
      oneframe; do
      echo "$e.$m.$odd"
    done
  done < "$work/muxers.txt"
  for e in $(awk '$2 == "matroska" { print $1 }' "$pairs"); do
    for odd in eq above ntsc bframes longgop vfr interlaced oneframe; do
      echo "$e.matroska.$odd"
    done
  done
}

wanted() { # KIND: matches the patterns
  local p
  [ ${#patterns[@]} = 0 ] && return 0
  for p in "${patterns[@]}"; do
    # shellcheck disable=SC2053 # the pattern is meant to match as a pattern
    case "$p" in
      *[*?[]*) [[ $1 == $p ]] && return 0 ;;
      *) [[ $1 == *"$p"* ]] && return 0 ;;
    esac
  done
  return 1
}

# clip_for ENCODER MUXER ODDITY: prints the clip's path after making it (or finding it made
# by an earlier run with --keep) and its reference; fails when this ffmpeg cannot make the
# clip or read it back.
clip_for() {
  local codd clip
  codd=$(clip_odd "$3")
  clip="$work/clips/$1.$2.$codd/v.$(ext_of "$2")"
  [ -e "$clip.none" ] && return 1
  if [ ! -s "$clip.frames" ] || [ ! -s "$clip.tick" ]; then
    mkdir -p "$(dirname "$clip")"
    if ! make_clip "$1" "$2" "$codd" "$clip" 2>/dev/null || ! reference "$clip" 2>/dev/null; then
      : > "$clip.none"
      rm -f "$clip"
      return 1
    fi
  fi
  echo "$clip"
}

# check KIND: runs the extractor over the kind's clip and compares; prints one row.
declare -A outcomes=()
failing=0
check() {
  local kind=$1 enc mux odd clip
  IFS=. read -r enc mux odd <<<"$kind"
  clip=$(clip_for "$enc" "$mux" "$odd") || return 0

  local rate start run rc
  rate=$(rate_of "$odd")
  start=$(start_of "$odd")
  run="$work/runs/$kind"
  rm -rf "$run" && mkdir -p "$run"
  local -a range=()
  [ -n "$start" ] && range=(--start "$start")
  timeout -k 5 120 "$extractor" --quiet --json --format bmp --ips "$rate" "${range[@]}" \
    "$clip" "$run" > "$run/json.txt" 2> "$run/stderr.txt"
  rc=$?
  local f n
  for f in "$run"/OutputPics/v*.bmp; do
    [ -e "$f" ] || continue
    n=${f##*/v}
    n=${n%.bmp}
    echo "$((10#$n)) $(bmp_index "$f")"
  done > "$run/pictures.txt"

  # The comparison: expected count M, written W, right R; each wrong picture to details.
  local summary
  # The tolerance from the clip's time base and frame rate (FILE.tick of a kept clip holds
  # the tick capped at 1 ms, which is too little for GIF's 10 ms ticks).
  local tol
  tol=$(paste -d/ <(probe -select_streams v:0 -show_entries stream=time_base -of csv=p=0 "$clip") \
    <(probe -select_streams v:0 -show_entries stream=r_frame_rate -of csv=p=0 "$clip") |
    awk -F/ 'NR == 1 { t = ($2 > 0 ? 1e6 * $1 / $2 : 1); step = ($3 > 0 && $4 > 0 ? 1e6 * $4 / $3 : 40000)
                       print (2 * t <= step ? t + 1 : 1) }')
  [ -n "$tol" ] || tol=$(cat "$clip.tick")
  # A rate written as people write the stream's own (29.97 for 30000/1001) or a whole
  # fraction of it is taken as that exact fraction, as the extractor takes it: every frame
  # (or every n-th) is then wanted at its own time.
  local exact
  # The stream's average rate, or its base rate when it states none.
  exact=$(probe -select_streams v:0 -show_entries stream=avg_frame_rate,r_frame_rate \
    -of csv=p=0 "$clip" | tr ',' '/' |
    awk -F/ -v r="$rate" 'NR == 1 { f = ($3 > 0 && $4 > 0 ? $3 / $4 : ($1 > 0 && $2 > 0 ? $1 / $2 : 0))
      n = (f > 0 ? f / r : 0)
      w = int(n + 0.5); if (w >= 1 && (n - w) / w < 2e-4 && (w - n) / w < 2e-4) r = f / w
      printf "%.12g", r }')
  [ -n "$exact" ] && rate=$exact
  summary=$(awk -v rate="$rate" -v start="${start:-0}" -v tick="$tol" \
    -v kind="$kind" -v details="$details" '
    FNR == NR { t[nf] = $1; idx[nf++] = $2; if ($1 > last || nf == 1) last = $1; next }
    { ours[$1] = $2; if ($1 in seen) dup++; seen[$1] = 1 }
    END {
      s = start * 1e6
      m = 0
      if (s - tick <= last)
        while (s + m * 1e6 / rate - tick <= last) m++
      written = 0; right = 0; top = -1
      for (k in ours) if (k + 0 > top) top = k + 0
      for (k = 0; k <= top; k++) {
        if (!(k in ours)) continue
        written++
        want = -1
        if (k + 0 < m) {
          at = s + k * 1e6 / rate - tick
          best = -1
          for (i = 0; i < nf; i++)
            if (t[i] >= at && (best < 0 || t[i] < t[best])) best = i
          if (best >= 0) want = idx[best]
        }
        if (want >= 0 && ours[k] == want) right++
        else printf "%s picture %d (wanted %.6f s): shows frame %d, expected %s\n", kind, k,
               (s + k * 1e6 / rate) / 1e6, ours[k], (want < 0 ? "no picture" : "frame " want) >> details
      }
      print m, written, right
    }' "$clip.frames" "$run/pictures.txt")
  local m w r outcome
  read -r m w r <<<"$summary"
  # 137: the extractor ignored timeout's TERM and was killed.
  if [ "$rc" = 124 ] || [ "$rc" = 137 ]; then outcome=hang
  elif [ "$rc" -ge 128 ]; then outcome=crash
  elif [ "$r" -lt "$w" ]; then outcome=wrong
  elif [ "$rc" = 0 ] && [ "$w" -lt "$m" ]; then outcome=false-success
  elif [ "$rc" = 0 ]; then outcome=ok
  elif [ "$rc" = 1 ] && [ "$w" -lt "$m" ]; then outcome=missing
  elif [ "$rc" = 1 ]; then outcome=reported # every picture given; more claimed missing
  elif [ "$rc" = 2 ] && [ "$w" = 0 ]; then outcome=refused
  else outcome=error
  fi
  case "$outcome" in hang | crash | wrong | false-success) failing=1 ;; esac
  outcomes[$outcome]=$((${outcomes[$outcome]:-0} + 1))
  printf '%-34s %8s %7s %5s %5s  %s\n' "$kind" "$m" "$w" "$r" "$rc" "$outcome"
  if [ "$outcome" != ok ]; then
    sed "s/^/$kind: /" "$run/stderr.txt" | tail -n 2 >> "$details"
  fi
  [ -n "$keep" ] || rm -rf "$run"
}

odds="plain eq above ntsc bframes longgop vfr start negstart trunc join live interlaced oneframe"
if [ "$quick" = 1 ]; then
  kinds=$(quick_kinds)
else
  # The trial of every pair that some wanted kind could use: the oddities' kinds follow
  # from the pairs that worked.
  if [ "$list" = 0 ]; then
    : > "$work/pairs.txt"
    for k in $(all_kinds); do
      IFS=. read -r enc mux _ <<<"$k"
      for odd in $odds; do
        if wanted "$enc.$mux.$odd"; then
          clip_for "$enc" "$mux" plain > /dev/null && echo "$enc $mux" >> "$work/pairs.txt"
          break
        fi
      done
    done
  fi
  kinds=$(all_kinds)
fi
if [ "$list" = 1 ]; then
  for k in $kinds; do wanted "$k" && echo "$k"; done
  exit 0
fi

printf '%-34s %8s %7s %5s %5s  %s\n' kind expected written right exit outcome
declare -A done_kinds=()
for k in $kinds; do
  [ -n "${done_kinds[$k]:-}" ] && continue
  done_kinds[$k]=1
  wanted "$k" && check "$k"
done

echo
for o in ok reported missing refused false-success wrong crash hang error; do
  [ -n "${outcomes[$o]:-}" ] && printf '%-14s %d\n' "$o" "${outcomes[$o]}"
done
if [ -s "$details" ]; then
  if [ "$verbose" = 1 ]; then
    # The first few lines of each kind, and how many more there are.
    echo
    awk '{ n[$1]++ } n[$1] <= 5 { print } END { for (k in n) if (n[k] > 5) print k, n[k] - 5, "more" }' \
      "$details"
  elif [ -n "$keep" ]; then
    echo "details: $details"
  fi
fi
exit "$failing"
