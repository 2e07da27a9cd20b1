#!/usr/bin/env bash
# Sets up the machine, builds, and runs every test suite.
#   KELV_BUILD_DIR, KELV_WERROR, KELV_SANITIZE as for scripts/build.sh
#   KELV_TEST_LABEL  run only the suites with this label (a subsystem folder name)
#   KELV_TEST_JOBS   suites run at once (default: every core; set it on a shared machine)
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
args=(--test-dir "$build" --output-on-failure -j "${KELV_TEST_JOBS:-$(nproc)}")
[ -n "${KELV_TEST_LABEL:-}" ] && args+=(-L "$KELV_TEST_LABEL")
ctest "${args[@]}"
