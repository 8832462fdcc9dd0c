#!/usr/bin/env bash
# Builds the project three ways and runs every test:
#   build/release  the unit and end-to-end tests
#   build/sanitize the unit tests again under ASan and UBSan
#   build/fuzz     each libFuzzer target for a short fixed number of runs
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc 2>/dev/null || echo 4)
fuzz_runs=${CDM_FUZZ_RUNS:-20000}

echo "== release build and tests"
scripts/build.sh build/release -DCDM_TESTS=ON -DCDM_BENCH=ON
ctest --test-dir build/release --output-on-failure -j "$jobs" --timeout 300

echo "== sanitizer build and tests"
scripts/build.sh build/sanitize -DCDM_SANITIZE=ON -DCDM_BENCH=OFF
ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/sanitize --output-on-failure -j "$jobs" --timeout 600 -LE no_sanitize

echo "== fuzz targets"
scripts/build.sh build/fuzz -DCDM_FUZZ=ON -DCDM_TESTS=OFF -DCDM_BENCH=OFF \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14
shopt -s nullglob
for f in build/fuzz/fuzz/*_fuzz; do
  # libFuzzer writes new inputs into its corpus folder, so it works on a copy of the seeds.
  corpus="build/fuzz/corpus/$(basename "$f")"
  rm -rf "$corpus" && mkdir -p "$corpus"
  seeds="$root/fuzz/corpus/$(basename "$f")"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
  args=("$corpus")
  echo "-- $(basename "$f") ($fuzz_runs runs)"
  ASAN_OPTIONS=detect_leaks=0 "$f" -runs="$fuzz_runs" -max_len=4096 -seed=1 "${args[@]}" 2>&1 | tail -n 2
  [ "${PIPESTATUS[0]}" -eq 0 ] || { echo "fuzz target $(basename "$f") failed"; exit 1; }
done
echo "== all tests passed"
