#!/usr/bin/env bash
# Checks the Debian package on this machine: builds it, runs lintian on it, installs it with
# apt, runs both programs from the installed package (the window under a virtual display),
# checks that man, bash completion and AppStream find their files, removes it with
# apt purge and checks that nothing it installed is left behind.
#
# Needs root and changes the system (installs the package and the tools it checks with);
# not part of the test suite. Usage, as root: bash packaging/check_deb.sh
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "check_deb.sh: run as root" >&2; exit 2; }
if dpkg-query -W -f='${Status}' kestrova 2>/dev/null | grep -q 'ok installed'; then
  echo "check_deb.sh: kestrova is installed already; remove it first (apt purge kestrova)" >&2
  exit 2
fi

step() { printf '\n== %s\n' "$*"; }
fail() {
  echo "check_deb.sh: FAILED: $*" >&2
  exit 1
}

step "tools"
tools=(lintian x11-utils xvfb xauth bash-completion appstream man-db ffmpeg)
missing=()
for p in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi

step "build"
rm -f build-release/deb/kestrova_*.deb
bash packaging/build_deb.sh
debs=(build-release/deb/kestrova_*.deb)
((${#debs[@]} == 1)) || fail "expected one package in build-release/deb/, found: ${debs[*]}"
deb=$PWD/${debs[0]}

step "lintian"
lintian --fail-on error --display-info "$deb" || fail "lintian reports errors"

# What the package holds that was not on the system before it: all of it must go again.
mapfile -t packaged < <(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's:^\./:/:; s:/$::' |
  sed '/^$/d')
new=()
for path in "${packaged[@]}"; do
  [ -e "$path" ] || [ -L "$path" ] || new+=("$path")
done

step "install"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb"
mapfile -t listed < <(dpkg -L kestrova)
((${#listed[@]} > 0)) || fail "dpkg -L kestrova lists nothing"

work=$(mktemp -d)
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
export HOME=$work/home
mkdir -p "$HOME"

step "kestrova-extract"
command -v kestrova-extract | grep -qx /usr/bin/kestrova-extract || fail "not in /usr/bin"
kestrova-extract --help | head -n1 | grep -q '^usage: kestrova-extract ' ||
  fail "kestrova-extract --help"
ffmpeg -v error -f lavfi -i testsrc=duration=2:size=160x120:rate=10 -pix_fmt yuv420p \
  "$work/clip.mp4"
mkdir "$work/out"
kestrova-extract --quiet --ips 2 --format png "$work/clip.mp4" "$work/out" ||
  fail "kestrova-extract could not take pictures with the system's FFmpeg"
count=$(find "$work/out/OutputPics" -name '*.png' | wc -l)
((count == 4)) || fail "expected 4 pictures, found $count"
echo "4 pictures written"

step "kestrova (window under xvfb-run)"
cat >"$work/window.sh" <<'WINDOW'
kestrova "$1" &
pid=$!
for _ in $(seq 1 60); do
  if xwininfo -root -tree | grep -q '"Kestrova"'; then
    kill "$pid"
    wait "$pid" 2>/dev/null
    exit 0
  fi
  kill -0 "$pid" 2>/dev/null || { echo "kestrova ended without a window"; exit 1; }
  sleep 0.5
done
kill "$pid"
echo "no Kestrova window within 30 seconds"
exit 1
WINDOW
xvfb-run -a bash "$work/window.sh" "$work/clip.mp4" || fail "the window did not come up"
echo "the main window came up"

step "man, completion, software centre, launcher"
for page in kestrova kestrova-extract; do
  man -w "$page" | grep -qx "/usr/share/man/man1/$page.1.gz" || fail "man -w $page"
done
bash -c 'source /usr/share/bash-completion/bash_completion
         _completion_loader kestrova-extract
         complete -p kestrova-extract' | grep -q '_kestrova_extract' ||
  fail "bash-completion does not load the completion"
appstreamcli validate --no-net /usr/share/metainfo/org.orvalle.Kestrova.metainfo.xml
desktop-file-validate /usr/share/applications/org.orvalle.Kestrova.desktop

step "purge"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq kestrova
! dpkg-query -W -f='${Status}' kestrova 2>/dev/null | grep -q 'ok installed' ||
  fail "still installed"
left=()
for path in "${new[@]}"; do
  if [ -e "$path" ] || [ -L "$path" ]; then left+=("$path"); fi
done
for path in "${listed[@]}"; do
  [ -d "$path" ] && [ ! -L "$path" ] && continue # shared folders such as /usr/share stay
  if [ -e "$path" ] || [ -L "$path" ]; then left+=("$path"); fi
done
((${#left[@]} == 0)) || fail "left behind: ${left[*]}"
echo "nothing left behind (${#listed[@]} paths checked)"

step "the package passed every check"
