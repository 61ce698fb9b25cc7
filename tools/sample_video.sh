# Sourced by the picture-making scripts in tools/: builds TARGET in BUILD and makes a
# 6-second 640x360 sample video in a scratch folder that is removed on exit. The folder's
# name is fixed, so the paths the windows show are the same from one run to the next.
#   sample_video BUILD TARGET   -> sets $tmp and $video
sample_video() {
  cmake --build "$1" --target "$2"
  tmp=/tmp/kestrova-pictures
  rm -rf "$tmp"
  trap 'rm -rf "$tmp"' EXIT
  mkdir -p "$tmp/Videos"
  video="$tmp/Videos/mandelbrot.mp4"
  ffmpeg -loglevel error -f lavfi -i "mandelbrot=size=640x360:rate=25" -t 6 \
    -c:v libx264 -pix_fmt yuv420p -g 25 "$video"
}
