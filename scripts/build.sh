#!/usr/bin/env bash
# Configures and builds one build folder.
#   scripts/build.sh [plain|asan]
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-plain}
case "$kind" in
  plain) dir=build;      extra=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan)  dir=build-asan; extra=(-DCMAKE_BUILD_TYPE=Debug -DKESTROVA_SANITIZE=ON) ;;
  *) echo "usage: $0 [plain|asan]" >&2; exit 2 ;;
esac
jobs=${KESTROVA_JOBS:-2}
# ccache serves every checkout of the project: paths are hashed relative to the checkout.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja "${extra[@]}" -DKESTROVA_FIXTURE_DIR="$PWD/build/fixtures"
fi
cmake --build "$dir" -j "$jobs"
