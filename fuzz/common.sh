# Shared by run.sh and check_seeds.sh: the fuzzing build folder, the targets, and a check
# that clang can link libFuzzer at all. Sourced, not run.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build-fuzz"
targets=(decoder time_parse setup_ini writers options)

# True when clang with libFuzzer's runtime (Debian: libclang-rt-14-dev) can build a target.
fuzzer_available() {
  command -v clang >/dev/null && command -v clang++ >/dev/null || return 1
  local tmp; tmp=$(mktemp -d)
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
    > "$tmp/probe.cpp"
  local ok=0
  clang++ -fsanitize=fuzzer,address,undefined "$tmp/probe.cpp" -o "$tmp/probe" 2>/dev/null || ok=1
  rm -rf "$tmp"
  return $ok
}

# Configures (once) and builds the fuzz targets.
build_targets() {
  if [ ! -f "$build/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DKESTROVA_FUZZ=ON -DKESTROVA_TESTS=OFF -DKESTROVA_BENCH=OFF \
      -DKESTROVA_FIXTURE_DIR="$fixtures" >/dev/null
  fi
  cmake --build "$build" --target fuzz_all -j "${KESTROVA_JOBS:-2}"
}

# The test media the seeds come from: the plain build's fixture folder unless given.
fixtures=${KESTROVA_FIXTURE_DIR:-$root/build/fixtures}

# libFuzzer options per target: the decoder reads whole media files.
max_len() { [ "$1" = decoder ] && echo 262144 || echo 4096; }

export KESTROVA_LOG=error
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
