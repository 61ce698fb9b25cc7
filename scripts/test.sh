#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite three times: a plain
# build, an AddressSanitizer + UndefinedBehaviorSanitizer build, and a Release build with
# Debian's hardening flags as a packager makes it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0

bash scripts/check_format.sh

# Every fuzz target over its seed corpus (built with clang; skipped without libFuzzer).
echo "== fuzz seeds"
bash fuzz/check_seeds.sh

for kind in plain asan release; do
  echo "== $kind build"
  bash scripts/build.sh "$kind"
  dir=build; [ "$kind" != plain ] && dir=build-$kind
  ctest --test-dir "$dir" --output-on-failure -j2 --timeout 300
done
