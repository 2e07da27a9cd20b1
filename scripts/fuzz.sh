#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a while (default 10 s).
#   scripts/fuzz.sh [seconds]      KELV_BUILD_DIR defaults to build-fuzz
# Findings are written to <build>/findings/<target>/; the working corpus to <build>/corpus/<target>/.
# Each target starts from its committed seeds (fuzz/<folder>/seeds/<target>/, read only) and uses its
# dictionary fuzz/<folder>/dict/<target>.dict when there is one.
set -euo pipefail
export KELV_BUILD_DIR="${KELV_BUILD_DIR:-build-fuzz}"
. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
seconds="${1:-10}"
"$root/scripts/setup.sh" --fuzz
mkdir -p "$build"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELV_BUILD_FUZZ=ON -DKELV_BUILD_TESTS=OFF -DKELV_BUILD_EXAMPLES=OFF > "$build/configure.log" 2>&1 ||
  { cat "$build/configure.log"; exit 1; }
cmake --build "$build" -j "$(nproc)" --target fuzz_all
status=0
mapfile -t targets < "$build/fuzz/fuzzers.txt"
for target in "${targets[@]}"; do
  [ -n "$target" ] || continue
  exe="$(find "$build/fuzz" -type f -name "$target" -perm -u+x | head -n 1)"
  mkdir -p "$build/corpus/$target" "$build/findings/$target"
  folder="$(basename "$(dirname "$exe")")"
  inputs=("$build/corpus/$target")
  [ -d "$root/fuzz/$folder/seeds/$target" ] && inputs+=("$root/fuzz/$folder/seeds/$target")
  options=()
  [ -f "$root/fuzz/$folder/dict/$target.dict" ] && options+=(-dict="$root/fuzz/$folder/dict/$target.dict")
  if "$exe" -max_total_time="$seconds" -print_final_stats=0 -close_fd_mask=1 -artifact_prefix="$build/findings/$target/" \
       "${options[@]}" "${inputs[@]}" < /dev/null > "$build/findings/$target.log" 2>&1; then
    echo "fuzz: $target ran ${seconds} s without a finding"
  else
    echo "fuzz: $target FOUND A FAULT (see $build/findings/$target.log)"; tail -n 30 "$build/findings/$target.log"
    status=1
  fi
done
exit $status
