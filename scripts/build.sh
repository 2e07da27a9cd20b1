#!/usr/bin/env bash
# Configures and builds libKelvorane in one build folder.
#   KELV_BUILD_DIR   build folder (default: build)
#   KELV_WERROR      ON to treat warnings as errors
#   KELV_SANITIZE    sanitizers, e.g. address,undefined
#   extra arguments are passed to cmake's configure step
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/env.sh"

mkdir -p "$build"
cmake -S "$root" -B "$build" \
  -DKELV_WERROR="${KELV_WERROR:-OFF}" \
  -DKELV_SANITIZE="${KELV_SANITIZE:-}" \
  "$@" > "$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j "$(nproc)"
