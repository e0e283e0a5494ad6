#!/usr/bin/env bash
# Runs every libFuzzer target of the asan build for a bounded time, starting from its committed
# corpus (tests/fuzz/corpus/<target>/). New inputs go to a scratch folder, never into the
# committed corpus. A crash leaves its input in build/asan/fuzz-findings/ and fails the run; copy
# it into the target's corpus folder as regression-<what>, so the corpus test keeps it fixed.
# Usage: scripts/fuzz.sh [seconds per target (default 30)] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"
shift || true
build=build/asan
findings="$build/fuzz-findings"
mkdir -p "$findings"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for b in "$build"/tests/fuzz/fuzz_*; do
    [ -x "$b" ] && targets+=("$(basename "$b")")
  done
fi

failed=0
for t in "${targets[@]}"; do
  mkdir -p "$scratch/$t"
  echo "== $t (${seconds}s)"
  if ! "$build/tests/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$findings/$t-" \
      "$scratch/$t" "tests/fuzz/corpus/$t" >"$scratch/$t.log" 2>&1; then
    tail -n 40 "$scratch/$t.log"
    echo "$t: a finding was written to $findings/" >&2
    failed=1
  else
    grep -E '^stat::number_of_executed_units|^stat::new_units_added' "$scratch/$t.log" || true
  fi
done
exit "$failed"
