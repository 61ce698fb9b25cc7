#!/usr/bin/env bash
# Builds the Debian package: installs what building needs, makes the Release build with
# Debian's hardening flags and packs it with CPack. The package lands in build-release/deb/
# (kestrova_<version>-1_<arch>.deb).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh release
(cd build-release && cpack -G DEB)
