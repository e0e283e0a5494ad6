#!/usr/bin/env bash
# Sets up, builds and starts Tarnwick. Arguments go to the program. The program runs in the
# folder this script was started from: a relative --save, and soft.dat, tarnwick.ini and
# config.nrk there, mean that folder. The build's output is shown only when the build fails.
set -euo pipefail
source "$(dirname "$0")/quiet_build.sh"

build_release rule_database
if release_has_target app/tarnwick || release_has_target tarnwick; then
  build_release tarnwick
  exec "$TOP/build/release/app/tarnwick" "$@"
fi
build_release tarnwick-cli
exec "$TOP/build/release/cli/tarnwick-cli" "$@"
