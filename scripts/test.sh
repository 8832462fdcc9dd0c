#!/usr/bin/env bash
# Builds the project three ways and runs every test:
#   build/release  the unit and end-to-end tests
#   build/sanitize the unit tests again under ASan and UBSan
#   build/tsan     the IRC client's tests (its thread) under ThreadSanitizer
#   build/fuzz     each libFuzzer target for a short fixed number of runs
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${CDM_JOBS:-$(nproc 2>/dev/null || echo 4)}
fuzz_runs=${CDM_FUZZ_RUNS:-20000}

echo "== release build and tests"
scripts/build.sh build/release -DCDM_TESTS=ON -DCDM_BENCH=ON
ctest --test-dir build/release --output-on-failure -j "$jobs" --timeout 300

echo "== sanitizer build and tests"
scripts/build.sh build/sanitize -DCDM_SANITIZE=ON -DCDM_BENCH=OFF
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/sanitize --output-on-failure -j "$jobs" --timeout 600 -LE no_sanitize

echo "== thread sanitizer build and the IRC client's tests"
# Only the client's test program is built: the IRC thread is the one other thread
# of the engine that shares memory with the main thread.
cmake -S "$root" -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCDM_TSAN=ON -DCDM_TESTS=ON -DCDM_BENCH=OFF >/dev/null
cmake --build build/tsan -j "$jobs" --target test_engine_client
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan --output-on-failure -j "$jobs" --timeout 300 -R '^Irc'

echo "== fuzz targets"
scripts/build.sh build/fuzz -DCDM_FUZZ=ON -DCDM_TESTS=OFF -DCDM_BENCH=OFF \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
shopt -s nullglob
for f in build/fuzz/fuzz/*_fuzz; do
  # libFuzzer writes new inputs into its corpus folder, so it works on a copy of the
  # seeds: those kept in fuzz/corpus and those the build writes (whole maps).
  name=$(basename "$f")
  corpus="build/fuzz/corpus/$name"
  rm -rf "$corpus" && mkdir -p "$corpus"
  for seeds in "$root/fuzz/corpus/$name" "build/fuzz/fuzz/seeds/$name"; do
    if [ -d "$seeds" ]; then cp -r "$seeds"/. "$corpus"/; fi
  done
  echo "-- $name ($fuzz_runs runs)"
  # Inputs may grow to 4096 bytes or to the largest seed. Undefined behaviour, a
  # sanitizer report or engine memory left in use by an input ends the run.
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$f" -runs="$fuzz_runs" -seed=1 "$corpus" 2>&1 | tail -n 2
  [ "${PIPESTATUS[0]}" -eq 0 ] || { echo "fuzz target $name failed"; exit 1; }
done
echo "== all tests passed"
