#!/usr/bin/env bash
# scripts/start.sh starts the window when the build has it, else tarnwick-cli, every time.
# The test runs copies of start.sh and quiet_build.sh in a folder of its own whose
# build/release is a link to an existing build folder (the one ctest runs in), so nothing is
# configured or built from scratch: the scripts only see that the targets are up to date. The
# machine is set up already, so setup.sh is one that does nothing. The program is started with
# --version, which prints its name and version and exits; it must print the expected line in
# each of several runs (taking the window for missing was a race that lost two runs in three).
# Usage: start_script_test.sh TOP BUILD_DIR EXPECTED_LINE [RUNS]
set -euo pipefail
top="$1"
build="$2"
expected="$3"
runs="${4:-10}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/scripts" "$work/build" "$work/elsewhere"
cp "$top/scripts/start.sh" "$top/scripts/quiet_build.sh" "$work/scripts/"
printf '#!/usr/bin/env bash\n' >"$work/scripts/setup.sh"
ln -s "$build" "$work/build/release"

for run in $(seq "$runs"); do
  # From another folder, as a user starts it.
  started="$(cd "$work/elsewhere" && bash ../scripts/start.sh --version 2>&1)" || {
    echo "run $run: start.sh failed: $started" >&2
    exit 1
  }
  if [ "$started" != "$expected" ]; then
    echo "run $run: start.sh started the program that printed \"$started\", not \"$expected\"" >&2
    exit 1
  fi
done
echo "start.sh started the program that prints \"$expected\" in $runs runs of $runs"
