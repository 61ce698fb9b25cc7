#!/usr/bin/env bash
# Fuzzes every target for a fixed time budget each (default 120 seconds), one after the
# other. Corpora grow in fuzz/corpus-<target>/ (seeded from the fixture step first);
# crashing inputs land in fuzz/artifacts/<target>/. Ends with one line per target.
#   fuzz/run.sh [seconds] [target...]
set -uo pipefail
source "$(dirname "$0")/common.sh"
budget=${1:-120}
shift || true
[ $# -gt 0 ] && targets=("$@")
if ! fuzzer_available; then
  echo "fuzz: clang with libFuzzer's runtime is not available (install libclang-rt-14-dev)" >&2
  exit 2
fi
set -e
bash "$root/tools/make_fixtures.sh" "$fixtures"
build_targets
seeds=$(mktemp -d)
trap 'rm -rf "$seeds"' EXIT
bash "$root/fuzz/make_seeds.sh" "$fixtures" "$seeds"
set +e

summary=()
for t in "${targets[@]}"; do
  corpus="$root/fuzz/corpus-$t"
  artifacts="$root/fuzz/artifacts/$t"
  mkdir -p "$corpus" "$artifacts"
  cp -n "$seeds/$t"/* "$corpus"/ 2>/dev/null
  log="$artifacts/last-run.log"
  echo "== fuzz_$t for ${budget}s"
  "$build/fuzz_$t" -max_total_time="$budget" -max_len="$(max_len "$t")" -timeout=60 \
    -rss_limit_mb=2560 -artifact_prefix="$artifacts/" -print_final_stats=1 "$corpus" >"$log" 2>&1
  rc=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1)
  if [ $rc -eq 0 ]; then result=ok; else result="FAILED (exit $rc, see $log)"; fi
  summary+=("fuzz_$t: ${budget}s, ${runs:-?} runs, ${cov:-cov: ?}, corpus $(ls "$corpus" | wc -l): $result")
done
printf '%s\n' "${summary[@]}"
