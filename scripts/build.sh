#!/usr/bin/env bash
# Configures and builds libKelvorane in one build folder.
#   KELV_BUILD_DIR   build folder (default: build)
#   KELV_WERROR      ON to treat warnings as errors
#   KELV_SANITIZE    sanitizers, e.g. address,undefined
#   KELV_JOBS        parallel compile jobs (default: every core)
#   --target NAME    build only that target and what it needs (repeatable; default: everything)
#   other arguments are passed to cmake's configure step
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/env.sh"

configure=()
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --target)
      [ $# -ge 2 ] || { echo "build.sh: --target needs a target name" >&2; exit 2; }
      targets+=("$2")
      shift 2
      ;;
    --target=*)
      targets+=("${1#--target=}")
      shift
      ;;
    *)
      configure+=("$1")
      shift
      ;;
  esac
done

# ccache, when present, keeps recompiles cheap; paths below the root are hashed relative to it, so two
# checkouts of the tree share one cache.
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

mkdir -p "$build"
cmake -S "$root" -B "$build" "${launcher[@]}" \
  -DKELV_WERROR="${KELV_WERROR:-OFF}" \
  -DKELV_SANITIZE="${KELV_SANITIZE:-}" \
  ${configure[@]+"${configure[@]}"} > "$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j "${KELV_JOBS:-$(nproc)}" ${targets[@]+--target "${targets[@]}"}
