#!/usr/bin/env bash
# Sets up, builds in Release and runs every Google Benchmark program. Arguments go to each
# program (for example --benchmark_filter=Split).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNWICK_GUI=OFF
cmake --build build/bench --target benchmarks -j "$(nproc)"
for b in build/bench/bench/*/bench_*; do
  [ -x "$b" ] || continue
  echo "== $b"
  "$b" "$@"
done
