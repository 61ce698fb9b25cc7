#!/usr/bin/env bash
# Scene detection against ground truth: generated clips whose scene changes are known, each
# scored by precision, recall and F1, for kestrova-extract --scenes and for ffmpeg's own
# select=gt(scene,X) and scdet on the same clips.
#   bench/scene_bench.sh [BUILD_FOLDER] [THRESHOLD...]
# THRESHOLDs are --scenes values to compare (default: the default sensitivity alone).
#
# A hard cut is found when a detection lies within 2 frames of its first new frame. A fade
# or a dissolve is one change spanning its frames: one detection inside the span (widened
# by 2 frames each side) finds it; a second one there counts as a false detection. Our
# first picture of the range is the range's start, not a change, and is not scored.
#
# Clip kinds (320x240, 25 fps, H.264):
#   cuts        hard cuts between 8 different sources
#   fade-black  fades out to black and in from it (also fade-out only and fade-in only)
#   fade-white  the same through white
#   dissolve    cross-dissolves of 0.6 to 1.5 s
#   flashes     3 scenes with 2-frame flashes inside them: white, brighter, a cut-away
#   motion      fast pans, a whip pan, a zoom, camera shake, cut between each other
#   grain       hard cuts between the 8 sources under heavy changing grain
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
thresholds=("$@")
[ ${#thresholds[@]} -eq 0 ] && thresholds=(default)
extract=$build/kestrova-extract
media=$build/bench-media/scenes
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$media"
cmake --build "$build" --target kestrova-extract -j1 >/dev/null

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
size=320x240
norm="format=yuv420p,setsar=1"
src() { # NAME SECONDS -> a source filter
  local d=$2
  case $1 in
    t2) echo "testsrc2=s=$size:r=25:d=$d" ;;
    bars) echo "smptehdbars=s=$size:r=25:d=$d" ;;
    mand) echo "mandelbrot=s=$size:r=25,trim=duration=$d" ;;
    life) echo "life=s=$size:r=25:mold=10:life_color=#c0f040:death_color=#301020,trim=duration=$d" ;;
    grad) echo "gradients=s=$size:r=25:speed=0.03:c0=ff8000:c1=0040ff:seed=5:d=$d" ;;
    cell) echo "cellauto=s=$size:r=25:rule=110,trim=duration=$d" ;;
    rgb) echo "rgbtestsrc=s=$size:r=25:d=$d" ;;
    t1) echo "testsrc=s=$size:r=25:d=$d" ;;
  esac
}
encode() { ff -filter_complex "$1" -c:v libx264 -preset veryfast -crf 20 -pix_fmt yuv420p "$2"; }

# Each clip's truth: one change a line, "FROM TO" in seconds (FROM = TO for a hard cut).
make_clips() {
  local sources=(t2 bars mand life grad cell rgb t1) graph= i
  # cuts and grain: 8 sources of 2 s each.
  for i in "${!sources[@]}"; do graph+="$(src "${sources[$i]}" 2),$norm[s$i];"; done
  local inputs=; for i in "${!sources[@]}"; do inputs+="[s$i]"; done
  [ -f "$media/cuts.mp4" ] || encode "$graph${inputs}concat=n=8" "$media/cuts.mp4"
  [ -f "$media/grain.mp4" ] || encode "$graph${inputs}concat=n=8,noise=alls=40:allf=t+u" \
    "$media/grain.mp4"
  : >"$media/cuts.truth"
  for i in 1 2 3 4 5 6 7; do echo "$((2 * i)) $((2 * i))" >>"$media/cuts.truth"; done
  cp "$media/cuts.truth" "$media/grain.truth"

  # Fades: 5 scenes of 3 s; between them out+in, out+in, out only, in only.
  local fsrc=(t2 mand grad life bars)
  local fin=(0 1 1 0 1) fout=(1 1 1 0 0)
  for colour in black white; do
    graph=; inputs=
    for i in 0 1 2 3 4; do
      local f="$(src "${fsrc[$i]}" 3),$norm"
      [ "${fin[$i]}" = 1 ] && f+=",fade=t=in:st=0:d=0.8:color=$colour"
      [ "${fout[$i]}" = 1 ] && f+=",fade=t=out:st=2.2:d=0.8:color=$colour"
      graph+="$f[s$i];"; inputs+="[s$i]"
    done
    [ -f "$media/fade-$colour.mp4" ] || encode "$graph${inputs}concat=n=5" "$media/fade-$colour.mp4"
    printf '2.2 3.8\n5.2 6.8\n8.2 9.0\n12.0 12.8\n' >"$media/fade-$colour.truth"
  done

  # Dissolves: 5 scenes of 4 s, cross-dissolves of 1, 0.6, 1.5 and 1 s.
  local dsrc=(t2 mand life grad bars) durs=(1 0.6 1.5 1)
  graph=
  for i in 0 1 2 3 4; do graph+="$(src "${dsrc[$i]}" 4),$norm[s$i];"; done
  local prev=s0 length=4 truth=
  for i in 1 2 3 4; do
    local d=${durs[$((i - 1))]}
    local offset
    offset=$(awk -v l="$length" -v d="$d" 'BEGIN { print l - d }')
    graph+="[$prev][s$i]xfade=transition=fade:duration=$d:offset=$offset[x$i];"
    truth+="$offset $(awk -v o="$offset" -v d="$d" 'BEGIN { print o + d }')"$'\n'
    length=$(awk -v l="$length" -v d="$d" 'BEGIN { print l + 4 - d }')
    prev=x$i
  done
  [ -f "$media/dissolve.mp4" ] || encode "${graph%;}" -map "[$prev]" "$media/dissolve.mp4" 2>/dev/null ||
    ff -filter_complex "${graph}[$prev]null" -c:v libx264 -preset veryfast -crf 20 \
      -pix_fmt yuv420p "$media/dissolve.mp4"
  printf '%s' "$truth" >"$media/dissolve.truth"

  # Flashes inside 3 scenes of 4 s; the two cuts are the only changes.
  graph="$(src t2 4),$norm[a];$(src mand 4),$norm[b];$(src grad 4),$norm[c];"
  graph+="$(src bars 12),$norm[away];[a][b][c]concat=n=3[base];"
  graph+="[base][away]overlay=enable='between(n,80,81)+between(n,210,211)'[o];"
  graph+="[o]drawbox=c=white:t=fill:enable='between(n,25,26)+between(n,130,131)+between(n,250,251)',"
  graph+="eq=brightness=0.35:enable='between(n,60,61)+between(n,170,171)'"
  [ -f "$media/flashes.mp4" ] || encode "$graph" "$media/flashes.mp4"
  printf '4 4\n8 8\n' >"$media/flashes.truth"

  # Motion: 3 s each of a fast pan, a whip pan, a zoom into the fractal, a pan down over
  # the game of life, camera shake; cut between them.
  graph="testsrc2=s=1600x240:r=25:d=3,crop=320:240:x='t*400':y=0,$norm[m0];"
  graph+="testsrc=s=3200x240:r=25:d=3,crop=320:240:x='t*900':y=0,$norm[m1];"
  graph+="mandelbrot=s=$size:r=25:start_scale=3:end_scale=0.05,trim=duration=3,$norm[m2];"
  graph+="life=s=320x1200:r=25:mold=10:life_color=#f0f0f0:death_color=#203040,"
  graph+="trim=duration=3,crop=320:240:x=0:y='t*300',$norm[m3];"
  graph+="testsrc2=s=480x400:r=25:d=3,crop=320:240:x='80+60*sin(t*13)':y='80+50*sin(t*17)',$norm[m4];"
  [ -f "$media/motion.mp4" ] || encode "$graph[m0][m1][m2][m3][m4]concat=n=5" "$media/motion.mp4"
  printf '3 3\n6 6\n9 9\n12 12\n' >"$media/motion.truth"
}
make_clips

kinds=(cuts fade-black fade-white dissolve flashes motion grain)

# Detection times, one a line, for METHOD on CLIP.
detect() {
  local method=$1 clip=$2
  case $method in
    ours=*)
      local t=${method#ours=} opt=--scenes
      [ "$t" != default ] && opt="--scenes=$t"
      rm -rf "$work/out"; mkdir -p "$work/out"
      "$extract" --quiet --json "$opt" --format bmp "$clip" "$work/out" |
        sed -n 's/.*"path":.*"time":\([0-9.]*\).*/\1/p' | sort -g | tail -n +2 ;;
    select=*)
      ff -i "$clip" -vf "select='gt(scene,${method#select=})',metadata=print:file=-" -f null - |
        sed -n 's/.*pts_time:\([0-9.]*\).*/\1/p' ;;
    scdet)
      ff -i "$clip" -vf "scdet,metadata=print:key=lavfi.scd.time:file=-" -f null - |
        sed -n 's/.*lavfi.scd.time=\([0-9.]*\).*/\1/p' ;;
  esac
}

# TRUTH DETECTIONS -> "tp fp fn"
score() {
  awk -v tol=0.08 'NR == FNR { from[++n] = $1; to[n] = $2; next }
    { d = $1 + 0; hit = 0
      for (i = 1; i <= n; ++i)
        if (!used[i] && d >= from[i] - tol && d <= to[i] + tol) { used[i] = 1; hit = 1; break }
      if (hit) tp++; else fp++ }
    END { printf "%d %d %d\n", tp, fp, n - tp }' "$1" "$2"
}

methods=()
for t in "${thresholds[@]}"; do methods+=("ours=$t"); done
methods+=(select=0.2 select=0.3 select=0.4 scdet)

f1() { awk -v tp="$1" -v fp="$2" -v fn="$3" 'BEGIN {
  p = tp + fp ? tp / (tp + fp) : 1; r = tp + fn ? tp / (tp + fn) : 1
  f = p + r ? 2 * p * r / (p + r) : 0; printf "%.2f %.2f %.2f\n", p, r, f }'; }

echo "Each clip kind: F1 tp/fp/fn (found changes, false detections, missed changes)."
printf '%-14s' method; for k in "${kinds[@]}"; do printf ' %-13s' "$k"; done; echo ' all'

for m in "${methods[@]}"; do
  printf '%-14s' "$m"
  T=0; F=0; N=0
  for k in "${kinds[@]}"; do
    detect "$m" "$media/$k.mp4" >"$work/det" || true
    read -r tp fp fn < <(score "$media/$k.truth" "$work/det")
    T=$((T + tp)); F=$((F + fp)); N=$((N + fn))
    read -r _ _ f < <(f1 "$tp" "$fp" "$fn")
    printf ' %-13s' "$f $tp/$fp/$fn"
  done
  read -r p r f < <(f1 "$T" "$F" "$N")
  printf ' F1 %s  P %s R %s\n' "$f" "$p" "$r"
done
