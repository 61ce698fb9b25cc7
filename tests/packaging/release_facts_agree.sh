#!/usr/bin/env bash
# What the software centre and the package say about the release agrees with the build:
# the metainfo's newest release and the Debian changelog's newest entry carry the
# project's version, and the metainfo launches the launcher entry we install.
# Usage: release_facts_agree.sh PROJECT_VERSION METAINFO DESKTOP_FILE DEBIAN_CHANGELOG
set -euo pipefail
version=$1
metainfo=$2
desktop=$3
changelog=$4
status=0

newest=$(grep -o '<release [^>]*version="[^"]*"' "$metainfo" | head -n1 | sed 's/.*version="//; s/"$//')
[ "$newest" = "$version" ] ||
  { echo "$metainfo: newest release '$newest', project version '$version'"; status=1; }

entry=$(head -n1 "$changelog" | sed -n 's/^kestrova (\([^)]*\)).*/\1/p')
[ "${entry%-*}" = "$version" ] ||
  { echo "$changelog: newest entry '$entry', project version '$version'"; status=1; }

launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$metainfo")
[ "$launchable" = "$(basename "$desktop")" ] ||
  { echo "$metainfo: launchable '$launchable', launcher entry '$(basename "$desktop")'"; status=1; }
exit $status
