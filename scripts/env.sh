# Sourced by the other scripts: the repository root and the build folder (KELV_BUILD_DIR, default build/).
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KELV_BUILD_DIR:-$root/build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
