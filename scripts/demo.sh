#!/usr/bin/env bash
# The main job on a fresh machine: installs what is needed, builds the library, the simulated producer
# and the demo (no test suite: scripts/test.sh builds those), and runs the library's main road against
# the simulated GenTL producer (or any producer named by NORQ_GENTL64_CTI): list interfaces and
# cameras, acquire frames from each camera, convert Bayer frames to BGR8, save images under
# ./kelvorane-demo/, compute statistics and print the figures.
#   KELV_BUILD_DIR     build folder (default: build)
#   KELV_DEMO_FRAMES   frames per camera (default: 100)
#   KELV_DEMO_OUT      output folder (default: ./kelvorane-demo)
#   NORQSIM_CONFIG     the simulated producer's configuration (default: examples/demo/colour-scene.conf,
#                      the default cameras drawing the colour scene)
# Package-manager and compiler output goes to <build>/demo-setup.log.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
mkdir -p "$build"
log="$build/demo-setup.log"
: > "$log"
step() { printf '%s ... ' "$1"; }
fail() { echo "failed"; echo "demo: see $log" >&2; tail -n 30 "$log" >&2; exit 1; }

step "Installing build dependencies"
"$root/scripts/setup.sh" >> "$log" 2>&1 || fail
echo "done"
step "Building libKelvorane, the simulated producer and the demo"
start=$SECONDS
# Only what the demo runs: the test suites and the other examples are built by scripts/test.sh.
"$root/scripts/build.sh" --target Kelvorane --target NORQ_GenTL --target kelvorane-demo >> "$log" 2>&1 || fail
echo "done ($((SECONDS - start)) s)"
echo

out="${KELV_DEMO_OUT:-$PWD/kelvorane-demo}"
export NORQSIM_CONFIG="${NORQSIM_CONFIG:-$root/examples/demo/colour-scene.conf}"
"$build/examples/demo/kelvorane-demo" --frames "${KELV_DEMO_FRAMES:-100}" --out "$out"
echo
echo "Images: $out/"
