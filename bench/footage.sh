# Footage the benchmarks share, drawn with ffmpeg's lavfi sources. Sourced by the scripts
# here. In the graphs SIZE stands for the picture's size (WxH), BOXA for a fifth of its
# width and BOXB for a fifth of its height; each script puts in its own.

# footage_text FILE: writes the text the screen recording scrolls, unless FILE is there.
footage_text() {
  [ -f "$1" ] && return 0
  for i in $(seq 1 60); do
    printf '%3d  void frame_%02d(int width, int height) { return draw(%d, x + %d); }\n' \
      "$i" "$i" "$((i * 7 % 31))" "$((i * 13 % 97))"
  done >"$1"
}

# footage_screen TEXTFILE: a screen recording: flat panels, text scrolling up, a moving
# cursor. The parts move with overlay, whose position is worked out anew for every frame.
footage_screen() {
  local g="color=c=0xf4f4f4:s=SIZE:r=25,"
  g+="drawtext=textfile=$1:font=monospace:fontsize=h/24:fontcolor=0x202020:x=w/5:y=h/10-t*h/6,"
  g+="drawbox=x=0:y=0:w=iw/6:h=ih:color=0x2d3e50:t=fill,"
  g+="drawbox=x=0:y=0:w=iw:h=ih/14:color=0x3c78d8:t=fill[page];"
  g+="color=c=black:s=6x14[cursor];"
  g+="[page][cursor]overlay=x=W/4+t*W/5:y=H/3+t*H/9"
  echo "$g"
}

# footage_cartoon: flat areas with hard edges: boxes moving over a flat background.
footage_cartoon() {
  local g="color=c=0x87ceeb:s=SIZE:r=25,drawbox=x=0:y=ih*2/3:w=iw:h=ih/3:color=0x4caf50:t=fill[sky];"
  g+="color=c=0xe53935:s=BOXAxBOXB,drawbox=x=0:y=0:w=iw:h=ih:color=black:t=3[red];"
  g+="color=c=0xffeb3b:s=BOXBxBOXB[sun];"
  g+="color=c=0x6a1b9a:s=BOXBxBOXA[tower];"
  g+="[sky][red]overlay=x=W/8+t*W/6:y=H/2[a];"
  g+="[a][sun]overlay=x=W*3/4-t*W/8:y=H/6[b];"
  g+="[b][tower]overlay=x=W/2:y=H/3+t*H/10"
  echo "$g"
}
