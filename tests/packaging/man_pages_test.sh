#!/usr/bin/env bash
# The manual pages format without a warning, as man reads them in a package.
# Usage: man_pages_test.sh PAGE...   Exit 77 (skipped) without man or groff.
set -euo pipefail

if command -v man >/dev/null; then
  render() { LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$1"; }
elif command -v groff >/dev/null; then
  render() { groff -ww -man -Tutf8 -z "$1"; }
else
  echo "neither man nor groff is installed"
  exit 77
fi

status=0
for page in "$@"; do
  warnings=$(render "$page" 2>&1 >/dev/null) || { echo "$page: formatting failed"; status=1; }
  if [ -n "$warnings" ]; then
    printf '%s:\n%s\n' "$page" "$warnings"
    status=1
  fi
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS '"EXIT STATUS"' EXAMPLES '"SEE ALSO"'; do
    grep -qx "\.SH $section" "$page" || { echo "$page: no $section section"; status=1; }
  done
done
exit $status
