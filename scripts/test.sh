#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test suite.
#   KELV_BUILD_DIR, KELV_WERROR, KELV_SANITIZE as for scripts/build.sh
#   KELV_TEST_LABEL  run only the suites with this label (a subsystem folder name)
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
args=(--test-dir "$build" --output-on-failure -j "$(nproc)")
[ -n "${KELV_TEST_LABEL:-}" ] && args+=(-L "$KELV_TEST_LABEL")
ctest "${args[@]}"
