#!/usr/bin/env bash
# A complete run against a local example: serves examples/site on 127.0.0.1 (on a free port) and
# downloads its two numbered pages with tarnwick-cli into a temporary folder, which is listed and
# then removed.
set -euo pipefail
source "$(dirname "$0")/quiet_build.sh"
build_release tarnwick-cli rule_database

work="$(mktemp -d)"
server=""
cleanup() {
  [ -z "$server" ] || kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Port 0: the system picks a free port, which the server prints.
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$TOP/examples/site" \
  >"$work/server.log" 2>&1 &
server=$!
port=""
for _ in $(seq 100); do
  port="$(sed -n 's/.* port \([0-9][0-9]*\).*/\1/p' "$work/server.log" | head -n 1)"
  [ -n "$port" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$port" ] || ! curl -fsS -o /dev/null "http://127.0.0.1:$port/album01.html"; then
  echo "The example server could not be started:" >&2
  cat "$work/server.log" >&2
  exit 1
fi

out="$work/pictures"
# A configuration folder of its own, so the settings of the user's window do not change the
# example.
XDG_CONFIG_HOME="$work/config" \
  "$TOP/build/release/cli/tarnwick-cli" "http://127.0.0.1:$port/album(*).html" --from 1 --to 2 \
    --width 2 --save "$out" --fix-format --fix-order
echo
echo "Saved in $out:"
(cd "$out" && find . -type f | sort)
