#!/usr/bin/env bash
# Sets up, builds in Release with the benchmarks turned on and runs every Google Benchmark
# program. Arguments go to each program (for example --benchmark_filter=Split).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
# The release preset with benchmarks (and the test helpers some benchmarks serve from).
cmake --preset release -B build/bench -DTARNWICK_BENCH=ON -DTARNWICK_TESTS=ON -DTARNWICK_GUI=OFF
cmake --build build/bench --target benchmarks -j "$(nproc)"
for b in build/bench/bench/*/bench_*; do
  [ -x "$b" ] || continue
  echo "== $b"
  "$b" "$@"
done
