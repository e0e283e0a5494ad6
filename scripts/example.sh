#!/usr/bin/env bash
# A complete run against a local example: serves examples/site on 127.0.0.1 and downloads its
# two numbered pages with tarnwick-cli into a temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" >/dev/null

port=8765
python3 -m http.server "$port" --bind 127.0.0.1 --directory examples/site >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
  curl -fsS -o /dev/null "http://127.0.0.1:$port/album01.html" 2>/dev/null && break
  sleep 0.1
done

out="$(mktemp -d)"
build/release/cli/tarnwick-cli "http://127.0.0.1:$port/album(*).html" --from 1 --to 2 --width 2 \
  --save "$out" --fix-format --fix-order
echo
echo "Saved in $out:"
find "$out" -type f | sort
