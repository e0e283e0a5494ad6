# Sourced by the scripts that build and then run something: helpers that keep the build quiet.
# TOP is the repository's top folder.
TOP="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Runs a command with its output held back; shows the output and fails only when it fails.
quietly() {
  local log
  log="$(mktemp)"
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    echo "failed: $*" >&2
    exit 1
  fi
  rm -f "$log"
}

# Sets up the machine and builds the given targets of the release build (configured once).
build_release() {
  quietly bash "$TOP/scripts/setup.sh"
  if [ ! -f "$TOP/build/release/build.ninja" ]; then
    (cd "$TOP" && quietly cmake --preset release)
  fi
  quietly cmake --build "$TOP/build/release" --target "$@"
}

# Whether the release build knows a target (the window is built only where Qt is found). grep
# reads the whole list from a here-string: from a pipe, its early exit would kill ninja with
# SIGPIPE, and under pipefail the answer would be no.
release_has_target() {
  grep -q "^$1:" <<<"$(ninja -C "$TOP/build/release" -t targets all 2>/dev/null)"
}
