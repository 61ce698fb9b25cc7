#!/usr/bin/env bash
# Configures and builds one build folder.
#   scripts/build.sh [plain|asan|release]
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-plain}
werror=ON
case "$kind" in
  plain) dir=build;      extra=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan)  dir=build-asan; extra=(-DCMAKE_BUILD_TYPE=Debug -DKESTROVA_SANITIZE=ON) ;;
  # As a packager builds: Release with Debian's hardening flags (fortified sources, stack
  # protector, full RELRO), warnings not fatal. The Debian package is made from this one.
  release)
    dir=build-release; werror=OFF
    extra=(-DCMAKE_BUILD_TYPE=Release
           "-DCMAKE_C_FLAGS=$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
           "-DCMAKE_CXX_FLAGS=$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
           "-DCMAKE_EXE_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)"
           "-DCMAKE_SHARED_LINKER_FLAGS=$(dpkg-buildflags --get LDFLAGS)") ;;
  *) echo "usage: $0 [plain|asan|release]" >&2; exit 2 ;;
esac
jobs=${KESTROVA_JOBS:-2}
# ccache serves every checkout of the project: paths are hashed relative to the checkout.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja "${extra[@]}" -DKESTROVA_WERROR=$werror \
    -DKESTROVA_FIXTURE_DIR="$PWD/build/fixtures"
fi
cmake --build "$dir" -j "$jobs"
