#!/usr/bin/env bash
# The bash completion of kestrova-extract: it offers the options --help lists, only words
# the program accepts as option values, video files and folders for the video, and folders
# for the output folder.
# Usage: bash_completion_test.sh COMPLETION_FILE KESTROVA_EXTRACT
set -uo pipefail
completion=$(realpath "$1")
extract=$(realpath "$2")
# shellcheck source=/dev/null
source "$completion"
status=0
fail() {
  echo "FAIL: $*"
  status=1
}

# Completes the last word of the given command line; the words offered, one a line, sorted.
complete_words() {
  COMP_WORDS=(kestrova-extract "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _kestrova_extract
  printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort
}

# Everything runs in an empty scratch folder, so no file of the caller's is ever offered.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1

# Options: the same long options as --help (an optional value, "[=T]", is not offered).
help_options=$("$extract" --help | sed -n 's/^  \(-[^ ].*\)$/\1/p' | sed 's/  \+[^ ].*$//' |
  tr ',' '\n' | awk '$1 ~ /^--/ { print $1 }' | sed 's/\[=.*//' | sort)
offered=$(complete_words --)
if [ "$offered" != "$help_options" ]; then
  fail "options differ (< --help, > completion):"
  diff <(echo "$help_options") <(echo "$offered") | grep '^[<>]'
fi
[ "$(complete_words --tif-c)" = "--tif-compression" ] || fail "--tif-c does not complete"

# Values: every word offered after an option is accepted by the program for it (the
# program reads the value, then stops at --help with status 0; a bad value exits 2).
valued=0
for option in $help_options; do
  words=$(complete_words "$option" "")
  for word in $words; do
    valued=$((valued + 1))
    "$extract" "$option" "$word" --help >/dev/null 2>&1 || fail "$option $word is refused"
  done
done
((valued > 0)) || fail "no option values offered at all"
[ "$(complete_words --format p)" = "$(printf 'pcx\npng')" ] || fail "--format p: pcx, png"
[ -z "$(complete_words --ips "")" ] || fail "a number after --ips is not completed"

# Files: videos (any case of the extension) and folders for every file argument (more videos
# may follow the first, and the last is the output folder).
mkdir out "my videos"
touch clip.mp4 CAMERA.MOV notes.txt "my videos/a.mkv"
expect() {
  local got
  got=$(complete_words "${@:2}")
  [ "$got" = "$1" ] || fail "completing '${*:2}': got [$got], expected [$1]"
}
expect "$(printf 'CAMERA.MOV\nclip.mp4\nmy videos\nout')" ""
expect "$(printf 'CAMERA.MOV\nclip.mp4\nmy videos\nout')" --format png ""
expect "my videos/a.mkv" "my videos/"
expect "$(printf 'CAMERA.MOV\nclip.mp4\nmy videos\nout')" clip.mp4 ""
expect "$(printf 'CAMERA.MOV\nclip.mp4\nmy videos\nout')" --ips 2 clip.mp4 --quiet ""
exit $status
