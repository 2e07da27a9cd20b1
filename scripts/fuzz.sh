#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while (default 10 s).
#   scripts/fuzz.sh [seconds]      KELV_BUILD_DIR defaults to build-fuzz; KELV_JOBS caps the compile jobs and
#                                  the targets run at once (default: every core)
# Findings are written to <build>/findings/<target>/; the working corpus to <build>/corpus/<target>/.
# Each target starts from its committed seeds (fuzz/<folder>/seeds/<target>/, read only) and uses its
# dictionary fuzz/<folder>/dict/<target>.dict when there is one; <folder> is the target's folder below
# fuzz/ (e.g. engine/adapters), found from where the build put the target.
set -euo pipefail
export KELV_BUILD_DIR="${KELV_BUILD_DIR:-build-fuzz}"
. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
seconds="${1:-10}"
"$root/scripts/setup.sh" --fuzz
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
mkdir -p "$build"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" "${launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELV_BUILD_FUZZ=ON -DKELV_BUILD_TESTS=OFF -DKELV_BUILD_EXAMPLES=OFF > "$build/configure.log" 2>&1 ||
  { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j "${KELV_JOBS:-$(nproc)}" --target fuzz_all
# The targets run side by side, one per core; their reports are printed in the list's order.
run_target() {
  local target="$1" exe folder
  exe="$(find "$build/fuzz" -type f -name "$target" -perm -u+x | head -n 1)"
  mkdir -p "$build/corpus/$target" "$build/findings/$target"
  folder="$(dirname "${exe#"$build/fuzz/"}")"
  local inputs=("$build/corpus/$target")
  [ -d "$root/fuzz/$folder/seeds/$target" ] && inputs+=("$root/fuzz/$folder/seeds/$target")
  local options=()
  [ -f "$root/fuzz/$folder/dict/$target.dict" ] && options+=(-dict="$root/fuzz/$folder/dict/$target.dict")
  if "$exe" -max_total_time="$seconds" -print_final_stats=0 -close_fd_mask=1 -artifact_prefix="$build/findings/$target/" \
       "${options[@]}" "${inputs[@]}" < /dev/null > "$build/findings/$target.log" 2>&1; then
    echo ok > "$build/findings/$target.status"
  else
    echo fault > "$build/findings/$target.status"
  fi
}
mapfile -t targets < <(grep -v '^$' "$build/fuzz/fuzzers.txt")
jobs_max="${KELV_JOBS:-$(nproc)}"
for target in "${targets[@]}"; do
  rm -f "$build/findings/$target.status"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs_max" ]; do wait -n || true; done
  run_target "$target" &
done
wait
status=0
for target in "${targets[@]}"; do
  if [ "$(cat "$build/findings/$target.status" 2>/dev/null)" = ok ]; then
    echo "fuzz: $target ran ${seconds} s without a finding"
  else
    echo "fuzz: $target FOUND A FAULT (see $build/findings/$target.log)"; tail -n 30 "$build/findings/$target.log"
    status=1
  fi
done
exit $status
