#!/usr/bin/env bash
# The main job: sets up the machine, builds, and runs the largest end-to-end job the library offers.
# Today that is loading real camera descriptions into node maps and reading every feature
# through a simulated register port (tools/nodemap-check), then walking the simulated camera's
# feature tree through the public node-map API (examples/feature-tree); it grows into
# acquisition from the simulated cameras of producer/ as those parts land.
#   KELV_BUILD_DIR   build folder (default: build)
#   KELV_CORPUS_DIR  folder of description files (default: ../shared/corpus/genicam beside the checkout)
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"

corpus="${KELV_CORPUS_DIR:-$root/../shared/corpus/genicam}"
files=()
[ -d "$corpus" ] && while IFS= read -r f; do files+=("$f"); done < <(find "$corpus" -maxdepth 1 -name '*.xml' -o -maxdepth 1 -name '*.zip' | sort)
while IFS= read -r f; do files+=("$f"); done < <(find "$build/producer" -path "*/generated/*" \( -name "*.xml" -o -name "*.zip" \) ! -name "*_GUI.*" 2>/dev/null | sort)
if [ ${#files[@]} -eq 0 ]; then
  echo "demo: no description files found (set KELV_CORPUS_DIR)" >&2
  exit 1
fi
echo "== loading ${#files[@]} camera descriptions and reading every feature"
out="$(mktemp)"; trap 'rm -f "$out"' EXIT
# A refused file is reported, not fatal: the sample corpus holds one malformed description on purpose.
"$build/tools/nodemap-check/nodemap-check" --read-all "${files[@]}" | tee "$out" || true
awk '/^OK/ {ok++} /^FAIL/ {fail++}
     /^READ/ { for (i = 3; i <= NF; i++) { split($i, kv, "="); t[kv[1]] += kv[2] } }
     END { printf "== %d loaded, %d refused; %d values read, %d not readable, %d read errors\n",
           ok, fail, t["values"], t["unreadable"], t["errors"] }' "$out"
echo "== load time over all files (best of 5 per file)"
"$build/tools/nodemap-check/nodemap-check" --bench 5 "${files[@]}" 2>/dev/null |
  awk '/^BENCH/ { sub("best=", "", $4); total += $4; n++ } END { printf "== %d files in %.2f ms\n", n, total }'
camera="$build/producer/camera/generated/NORQ_Camera_GEV.zip"
echo "== the simulated camera's feature tree through the public node-map API (first lines)"
"$build/examples/feature-tree/feature-tree" "$camera" > "$out"
head -n 25 "$out"
echo "   ..."
tail -n 1 "$out"
