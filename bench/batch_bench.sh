#!/usr/bin/env bash
# Several videos in one run: four 1080p clips extracted with --jobs 2 against the same four
# extracted one after another by four runs. Medians of ROUNDS alternating pairs and the
# ratio batch / sequential (below 1: the batch run is faster).
#   bench/batch_bench.sh [ROUNDS] [SECONDS_PER_CLIP] [IPS]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
seconds=${2:-20}
ips=${3:-2}

media=build/bench-media/batch
mkdir -p "$media"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
for n in 1 2 3 4; do
  clip="$media/clip${n}_${seconds}s.mp4"
  [ -f "$clip" ] || ff -f lavfi -i "testsrc2=s=1920x1080:r=25:d=$seconds" \
    -vf "hue=h=$((n * 60))" -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p "$clip"
done
clips=("$media"/clip?_"${seconds}"s.mp4)
cmake --build build --target kestrova-extract -j2 >/dev/null
extract=./build/kestrova-extract

wall() { /usr/bin/time -f '%e' -o /tmp/kestrova-batch-time "$@" >/dev/null 2>&1; cat /tmp/kestrova-batch-time; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
sequential() {
  local c
  for c in "${clips[@]}"; do
    "$extract" --quiet --overwrite replace --ips "$ips" "$c" /tmp/kb-seq
  done
}

seq_times=() batch_times=()
for ((i = 0; i < rounds; i++)); do
  rm -rf /tmp/kb-seq /tmp/kb-batch && mkdir -p /tmp/kb-seq /tmp/kb-batch
  seq_times+=("$(wall bash -c "$(declare -f sequential); extract=$extract ips=$ips \
    clips=(${clips[*]}); sequential")")
  batch_times+=("$(wall "$extract" --quiet --overwrite replace --ips "$ips" --jobs 2 \
    "${clips[@]}" /tmp/kb-batch)")
done
s=$(printf '%s\n' "${seq_times[@]}" | median)
b=$(printf '%s\n' "${batch_times[@]}" | median)
echo "four ${seconds}s 1080p clips at $ips images per second, median of $rounds:"
echo "  four sequential runs: ${s}s   one run with --jobs 2: ${b}s   ratio: $(awk -v b="$b" -v s="$s" 'BEGIN { printf "%.2f", b / s }')"
cmp -s <(cd /tmp/kb-seq/OutputPics && cat ./*) <(cd /tmp/kb-batch/OutputPics && cat ./*) &&
  echo "  both wrote the same files" || echo "  the files differ"
