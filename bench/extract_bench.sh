#!/usr/bin/env bash
# The extraction job against ffmpeg on the same work, in one run: wall time and peak
# memory, medians of ROUNDS alternating runs.
#   bench/extract_bench.sh [ROUNDS] [a|b|c ...]
#   (a) 60 s of 1080p H.264 at 25 fps, 2 images per second, JPEG quality 90
#   (b) 10 s of the same clip, every frame (25 images per second)
#   (c) 10 min of 720p with a key frame every 2 s, 0.2 images per second (the seek path)
#   (d) 10 s of 1080i H.264 (25 frames, 50 fields a second), every frame, deinterlaced
#   (e) the same clip, 2 images per second, deinterlaced
# The fair peer picks the same frames (the first at or after start + k / rate); the usual
# "-vf fps=R" is shown as a second line only.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
shift || true
cases=("$@")
[ ${#cases[@]} -eq 0 ] && cases=(a b c d e)

media=build/bench-media
mkdir -p "$media"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
[ -f "$media/clip1080x60.mp4" ] || ff -f lavfi -i testsrc2=s=1920x1080:r=25:d=60 \
  -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p "$media/clip1080x60.mp4"
[ -f "$media/clip720x600.mp4" ] || ff -f lavfi -i testsrc2=s=1280x720:r=25:d=600 \
  -c:v libx264 -preset ultrafast -crf 23 -g 50 -keyint_min 50 -sc_threshold 0 \
  -pix_fmt yuv420p "$media/clip720x600.mp4"
[ -f "$media/clip1080i10.mp4" ] || ff -f lavfi -i testsrc2=s=1920x1080:r=50:d=10 \
  -vf interlace=scan=tff -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p \
  -flags +ilme+ildct -top 1 "$media/clip1080i10.mp4"
cmake --build build --target kestrova-extract -j2 >/dev/null

# measure OUTDIR CMD... -> "wall_seconds peak_kib"
measure() {
  local out=$1; shift
  rm -rf "$out"; mkdir -p "$out"
  /usr/bin/time -f '%e %M' -o /tmp/kestrova-bench-time "$@" >/dev/null 2>&1
  cat /tmp/kestrova-bench-time
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# run_case NAME CLIP START END RATE [PEER_FILTER]: PEER_FILTER goes before the peer's
# picking (bwdif for interlaced clips; ours deinterlaces by itself).
run_case() {
  local name=$1 clip=$2 start=$3 end=$4 rate=$5 pre=${6:+$6,}
  local ours=() ourmem=() peer=() peermem=() fps=()
  for ((i = 0; i < rounds; i++)); do
    read -r t m < <(measure /tmp/kb-ours ./build/kestrova-extract --quiet --overwrite replace \
      --start "$start" --end "$end" --ips "$rate" --quality 90 "$clip" /tmp/kb-ours)
    ours+=("$t"); ourmem+=("$m")
    read -r t m < <(measure /tmp/kb-peer ffmpeg -nostdin -loglevel error -ss "$start" -to "$end" \
      -i "$clip" -vf "${pre}select='isnan(prev_t)+gt(floor(t*$rate+1e-6),floor(prev_t*$rate+1e-6))'" \
      -fps_mode passthrough -q:v 2 /tmp/kb-peer/%05d.jpg)
    peer+=("$t"); peermem+=("$m")
    read -r t m < <(measure /tmp/kb-fps ffmpeg -nostdin -loglevel error -ss "$start" -to "$end" \
      -i "$clip" -vf "${pre}fps=$rate" -q:v 2 /tmp/kb-fps/%05d.jpg)
    fps+=("$t")
  done
  local o p om pm f
  o=$(printf '%s\n' "${ours[@]}" | median); p=$(printf '%s\n' "${peer[@]}" | median)
  om=$(printf '%s\n' "${ourmem[@]}" | median); pm=$(printf '%s\n' "${peermem[@]}" | median)
  f=$(printf '%s\n' "${fps[@]}" | median)
  local n; n=$(ls /tmp/kb-ours/OutputPics | wc -l)
  printf '(%s) ours %6.2f s %7d KiB | peer %6.2f s %7d KiB | wall %.2fx  memory %.2fx  (%d pictures)\n' \
    "$name" "$o" "$om" "$p" "$pm" "$(echo "$o / $p" | bc -l)" "$(echo "$om / $pm" | bc -l)" "$n"
  printf '    ffmpeg -vf fps=%s: %6.2f s (picks later frames; reference only)\n' "$rate" "$f"
}

for c in "${cases[@]}"; do
  case $c in
    a) run_case a "$media/clip1080x60.mp4" 0 60 2 ;;
    b) run_case b "$media/clip1080x60.mp4" 0 10 25 ;;
    c) run_case c "$media/clip720x600.mp4" 0 600 0.2 ;;
    d) run_case d "$media/clip1080i10.mp4" 0 10 25 bwdif ;;
    e) run_case e "$media/clip1080i10.mp4" 0 10 2 bwdif ;;
  esac
done
