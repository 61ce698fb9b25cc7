#!/usr/bin/env bash
# The AppStream metainfo passes appstreamcli's validation (without the network).
# Usage: metainfo_validates.sh METAINFO   Exit 77 (skipped) without appstreamcli.
set -euo pipefail
if ! command -v appstreamcli >/dev/null; then
  echo "appstreamcli is not installed (Debian package appstream)"
  exit 77
fi
appstreamcli validate --no-net --explain "$1"
