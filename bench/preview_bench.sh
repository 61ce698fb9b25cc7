#!/usr/bin/env bash
# Seek previews: `kestrova-extract --vtt 10` against the usual ffmpeg one-liner
# (fps=1/10,scale=160:-2,tile=10x10) on 10 minutes of 720p at 29.97 fps with a key frame
# every 2 s, the shape of a streaming encode. Wall time by hyperfine (median of ROUNDS
# runs, alternating), and the share of tiles that show the right frame: the first frame at
# or after k x 10 s. Every frame of the clip carries its index as sixteen bands in a strip
# along its top (band b bright when bit b is set), over moving test content.
#   bench/preview_bench.sh [ROUNDS] [BUILD_FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
build=${2:-build}
media=$build/bench-media
mkdir -p "$media"
clip=$media/preview720x600.mp4
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
if [ ! -f "$clip" ]; then
  ff -f lavfi -i "testsrc2=s=1280x720:r=30000/1001:d=600" \
    -f lavfi -i "nullsrc=s=256x16:r=30000/1001:d=600,format=gray,geq=lum='if(mod(floor(N/pow(2,floor(X*16/W))),2),255,0)',scale=1280x96:flags=neighbor" \
    -filter_complex "[0][1]overlay=0:0:shortest=1,format=yuv420p" \
    -c:v libx264 -preset veryfast -crf 23 -g 60 -keyint_min 60 -sc_threshold 0 "$clip"
fi
cmake --build "$build" --target kestrova-extract -j2 >/dev/null

ours=/tmp/kpb-ours peer=/tmp/kpb-peer
rm -rf "$ours" "$peer"; mkdir -p "$ours" "$peer"
hyperfine --runs "$rounds" --export-json /tmp/kpb.json --style basic \
  --prepare "rm -rf $ours/OutputPics $peer/*" \
  -n ours "$build/kestrova-extract --quiet --overwrite replace --vtt 10 $clip $ours" \
  -n ffmpeg "ffmpeg -nostdin -loglevel error -y -i $clip -vf fps=1/10,scale=160:-2,tile=10x10 $peer/sheet%03d.jpg"
# One more run of each, kept for reading the tiles.
"$build/kestrova-extract" --quiet --overwrite replace --vtt 10 "$clip" "$ours"
ffmpeg -nostdin -loglevel error -y -i "$clip" -vf fps=1/10,scale=160:-2,tile=10x10 "$peer/sheet%03d.jpg"

# The frame each tile shows, read from its band strip: "<tile> <index>" per line.
# tiles SHEET_GLOB: 10x10 tiles of 160x90, tile k at column k % 10, row k / 10 of sheet k / 100.
tiles() {
  local n=0 sheet
  for sheet in $1; do
    local size; size=$(ffprobe -v error -show_entries stream=width,height -of csv=p=0:s=x "$sheet")
    ffmpeg -nostdin -v error -i "$sheet" -f rawvideo -pix_fmt gray - |
      python3 -c '
import sys
w, h = map(int, sys.argv[1].split("x")); first = int(sys.argv[2])
data = sys.stdin.buffer.read()
tw, th = 160, 90
for r in range(h // th):
    for c in range(w // tw):
        y = r * th + 3  # inside the strip: 96 of 720 rows are 12 of 90
        row = data[y * w + c * tw: y * w + (c + 1) * tw]
        index = sum(1 << b for b in range(16) if row[b * 10 + 5] > 128)
        print(first + r * 10 + c, index)
' "$size" "$n"
    n=$((n + 100))
  done
}
# The right frame of tile k: the first at or after k x 10 s at 30000/1001 fps.
score() {
  awk '$1 < 60 { want = int(($1 * 10 * 30000 + 1000) / 1001)
                 right += ($2 == want); n++ }
       END { printf "%d/%d (%.0f %%)", right, n, 100 * right / n }'
}
ours_right=$(tiles "$ours/OutputPics/preview720x600_*.jpg" | score)
peer_right=$(tiles "$peer/sheet*.jpg" | score)

python3 - /tmp/kpb.json "$ours_right" "$peer_right" <<'EOF'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
o, p = results["ours"]["median"], results["ffmpeg"]["median"]
print(f"wall (median)  ours {o:.2f} s   ffmpeg one-liner {p:.2f} s   ratio {o / p:.2f} (target <= 0.30)")
print(f"right tiles    ours {sys.argv[2]}   ffmpeg one-liner {sys.argv[3]}   (target: ours 100 %)")
EOF
