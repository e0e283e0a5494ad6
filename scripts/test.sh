#!/usr/bin/env bash
# Sets up, builds and runs every test: the whole project (warnings are errors); then the core, the
# presenter layer (window/, whole runs from its Download button among them) and their tests again
# under ThreadSanitizer; then everything under AddressSanitizer +
# UndefinedBehaviorSanitizer (clang), with each fuzz target run over its corpus and then fuzzed for
# FUZZ_SECONDS (default 30) seconds. Usage: scripts/test.sh [preset]   (default: ci; another preset
# builds and tests only that one)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-ci}"
jobs="$(nproc)"

bash scripts/setup.sh

cmake --preset "$preset"
cmake --build --preset "$preset" -j "$jobs"
ctest --preset "$preset" -j "$jobs"

if [ "$preset" = "ci" ]; then
  bash scripts/check_naming.sh build/ci

  cmake --preset tsan
  cmake --build --preset tsan -j "$jobs"
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" \
    ctest --preset tsan -j "$jobs"

  cmake --preset asan
  cmake --build --preset asan -j "$jobs"
  ctest --preset asan -j "$jobs"
  bash scripts/fuzz.sh "${FUZZ_SECONDS:-30}"
fi
