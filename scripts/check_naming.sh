#!/usr/bin/env bash
# Holds the project's naming scheme (.clang-tidy) over every source file of the core, the command
# line and the window, with the compile commands of a build folder (default build/ci).
# Usage: scripts/check_naming.sh [build-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/ci}"
if [ ! -f "$build/compile_commands.json" ]; then
  echo "check_naming: no $build/compile_commands.json (build the ci preset first)" >&2
  exit 2
fi
mapfile -t files < <(git ls-files 'text/*.cpp' 'extract/*.cpp' 'net/*.cpp' 'settings/*.cpp' \
  'store/*.cpp' 'download/*.cpp' 'job/*.cpp' 'window/*.cpp' 'cli/*.cpp' 'app/*.cpp')
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if run-clang-tidy -p "$build" -j "$(nproc)" -quiet "${files[@]}" >"$log" 2>&1; then
  echo "check_naming: ${#files[@]} files keep the naming scheme"
else
  grep -E "(error|warning):" "$log" | sort -u >&2 || cat "$log" >&2
  echo "check_naming: names outside the scheme (see .clang-tidy)" >&2
  exit 1
fi
