#!/usr/bin/env bash
# Formats the C and C++ sources of the repository with the house style (.clang-format).
#   scripts/format.sh          rewrites the files that differ
#   scripts/format.sh --check  changes nothing; lists the files that differ and fails if there are any
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
"$root/scripts/setup.sh" --format
mode="${1:-}"
case "$mode" in "" | --check) ;; *) echo "format.sh: unknown option '$mode'" >&2; exit 2 ;; esac
cd "$root"
mapfile -t files < <(git ls-files -- '*.h' '*.hpp' '*.c' '*.cc' '*.cpp')
if [ "$mode" = --check ]; then
  # One clang-format per core; each prints the names of its files that differ.
  mapfile -t differing < <(printf '%s\0' "${files[@]}" | xargs -0 -n 20 -P "$(nproc)" sh -c \
    'for f; do clang-format-14 --style=file "$f" | cmp -s - "$f" || echo "$f"; done' sh | sort)
  if [ ${#differing[@]} -gt 0 ]; then
    printf 'format.sh: not in the house style (run scripts/format.sh):\n'
    printf '  %s\n' "${differing[@]}"
    exit 1
  fi
  echo "format.sh: ${#files[@]} files in the house style"
else
  printf '%s\0' "${files[@]}" | xargs -0 -n 50 -P "$(nproc)" clang-format-14 --style=file -i
fi
