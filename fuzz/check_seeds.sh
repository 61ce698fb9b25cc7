#!/usr/bin/env bash
# The test command's fuzzing step: builds the fuzz targets with clang and runs each once
# over its seed corpus (no fuzzing time), so a seed that once found a fault keeps being
# checked. Skips with a clear line when clang's libFuzzer runtime is not there.
set -euo pipefail
source "$(dirname "$0")/common.sh"
if ! fuzzer_available; then
  echo "fuzz: SKIPPED - clang with libFuzzer's runtime is not available (libclang-rt-14-dev)"
  exit 0
fi
bash "$root/tools/make_fixtures.sh" "$fixtures"
build_targets
rm -rf "$build/seeds"
bash "$root/fuzz/make_seeds.sh" "$fixtures" "$build/seeds"
for t in "${targets[@]}"; do
  echo "== fuzz_$t over $(find "$build/seeds/$t" -type f | wc -l) seeds"
  "$build/fuzz_$t" -runs=0 -timeout=60 -rss_limit_mb=2560 "$build/seeds/$t" 2>&1 | tail -n 2
done
