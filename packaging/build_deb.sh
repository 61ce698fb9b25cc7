#!/usr/bin/env bash
# Builds the Debian package: installs what building needs, makes the plain build and packs
# it with CPack. The package lands in build/deb/ (kestrova_<version>-1_<arch>.deb).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh plain
(cd build && cpack -G DEB)
