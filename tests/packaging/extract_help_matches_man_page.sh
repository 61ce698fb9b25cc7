#!/usr/bin/env bash
# kestrova-extract --help and its manual page name the same long options, each taking a
# value in both or in neither, and the same exit statuses.
# Usage: extract_help_matches_man_page.sh KESTROVA_EXTRACT PAGE
set -euo pipefail
extract=$1
page=$2
help=$("$extract" --help)

# "--name" and "value" or "flag", one a line, sorted. In --help an option line starts with
# two spaces and a dash; its first column ends at the next run of two spaces.
help_options() {
  sed -n 's/^  \(-[^ ].*\)$/\1/p' <<<"$help" | sed 's/  \+[^ ].*$//' | tr ',' '\n' |
    awk '$1 ~ /^--/ { print $1, (NF > 1 ? "value" : "flag") }' | sort
}

# In the page the options are the tags (.TP/.TQ) of the OPTIONS section.
page_options() {
  awk '/^\.SH/ { inside = ($2 == "OPTIONS"); next }
       inside && tag { print; tag = 0; next }
       inside && /^\.T[PQ]/ { tag = 1 }' "$page" |
    sed 's/^\.[A-Z]* *//; s/\\-/-/g; s/"//g' | tr ',' '\n' |
    awk '$1 ~ /^--/ { print $1, (NF > 1 ? "value" : "flag") }' | sort
}

help_statuses() {
  sed -n '/^Exit status:/,$p' <<<"$help" | sed 's/^Exit status://' |
    grep -oE '(^|: |, ) *[0-9]+ ' | tr -dc '0-9\n' | sort -n
}

page_statuses() {
  awk '/^\.SH/ { inside = ($0 ~ /EXIT STATUS/); next }
       inside && tag { print $2; tag = 0; next }
       inside && /^\.TP/ { tag = 1 }' "$page" | sort -n
}

status=0
compare() {
  local what=$1 fromHelp fromPage
  fromHelp=$($2)
  fromPage=$($3)
  if [ -z "$fromHelp" ]; then
    echo "no $what found in --help"
    status=1
  elif [ "$fromHelp" != "$fromPage" ]; then
    echo "$what differ (< --help, > $page):"
    diff <(echo "$fromHelp") <(echo "$fromPage") | grep '^[<>]' || true
    status=1
  fi
}
compare options help_options page_options
compare "exit statuses" help_statuses page_statuses
exit $status
