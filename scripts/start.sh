#!/usr/bin/env bash
# Sets up, builds and starts Tarnwick. Arguments are passed to the program.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset release
cmake --build --preset release -j "$(nproc)"
if [ -x build/release/app/tarnwick ]; then
  exec build/release/app/tarnwick "$@"
fi
echo "The window is not built yet; the command-line front end is:" >&2
exec build/release/cli/tarnwick-cli "$@"
