#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test suite.
#   KELV_BUILD_DIR, KELV_WERROR, KELV_SANITIZE as for scripts/build.sh
#   KELV_TEST_LABEL  run only the suites with this label (a subsystem folder name)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
build="${KELV_BUILD_DIR:-$root/build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
args=(--test-dir "$build" --output-on-failure -j "$(nproc)")
[ -n "${KELV_TEST_LABEL:-}" ] && args+=(-L "$KELV_TEST_LABEL")
ctest "${args[@]}"
