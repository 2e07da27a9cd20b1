#!/usr/bin/env bash
# Checks that every #include in src/ goes down the order of the library's folders (src/README.md): a folder
# includes its own headers and those of the folders below it, never one above.
#   scripts/check-layers.sh        fails, naming each include that goes up, if there is any
#   scripts/check-layers.sh --map  prints the folder -> folder edges the includes make, with their counts
# The feature accessor sources that the build generates (in $KELV_BUILD_DIR/src/features/generated) are read
# as part of src/features when a build folder holds them; their headers, included by name, belong to it.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/env.sh"
mode="${1:-}"
case "$mode" in "" | --map) ;; *) echo "check-layers.sh: unknown option '$mode'" >&2; exit 2 ;; esac

# Lowest first; src/README.md states the same order.
order=(foundation genapi features events transport demosaic image convert imageutil camera)

exec python3 - "$root" "$build" "$mode" "${order[@]}" <<'EOF'
import os, re, sys

root, build, mode, order = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
src = os.path.join(root, "src")
generated = os.path.join(build, "src", "features", "generated")
rank = {folder: i for i, folder in enumerate(order)}
problems = []

stated = " → ".join(f"`{f}`" for f in order)
readme = os.path.join(src, "README.md")
if not os.path.isfile(readme) or stated not in open(readme, encoding="utf-8").read():
    problems.append(f"src/README.md does not state the order this check enforces: {stated}")
folders = sorted(d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d)))
for folder in folders:
    if folder not in rank:
        problems.append(f"src/{folder}/ has no place in the order: add it to scripts/check-layers.sh and src/README.md")

# The headers src/features generates, included by their bare names.
generated_header = re.compile(r"^(Camera|TransportLayer[A-Za-z]+)Members\.h$|^FeatureEnumInstances\.h$")
include = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')

def sources():
    for folder in folders:
        for dirpath, _, names in os.walk(os.path.join(src, folder)):
            for name in sorted(names):
                if name.endswith((".h", ".hpp", ".cpp", ".cc", ".c")):
                    yield folder, os.path.join(dirpath, name)
    if os.path.isdir(generated):
        for name in sorted(os.listdir(generated)):
            if name.endswith((".h", ".cpp")):
                yield "features", os.path.join(generated, name)

edges = {}
for folder, path in sources():
    shown = os.path.relpath(path, root) if path.startswith(root + os.sep) else path
    with open(path, encoding="utf-8", errors="replace") as text:
        for number, line in enumerate(text, 1):
            match = include.match(line)
            if not match:
                continue
            target = match.group(1)
            head = target.split("/")[0] if "/" in target else None
            if head in rank:
                to = head
            elif "/" not in target and generated_header.match(target):
                to = "features"
            else:
                continue  # own folder, public headers, the layers below src/, system headers
            if to == folder:
                continue
            edges.setdefault((folder, to), []).append(f"{shown}:{number}")
            if rank.get(folder, -1) < rank[to]:
                problems.append(f"{shown}:{number}: {folder} includes {target}, which is above it ({to})")

if mode == "--map":
    for (a, b), where in sorted(edges.items(), key=lambda e: (rank.get(e[0][0], -1), rank[e[0][1]])):
        mark = "" if rank.get(a, -1) > rank[b] else "   <- goes up"
        print(f"{a:>10} -> {b:<10} {len(where):4}{mark}")
    sys.exit(0)
if problems:
    print("check-layers.sh: includes against the order of src/ (lowest first: " + ", ".join(order) + "):")
    for problem in problems:
        print("  " + problem)
    print("Move the declaration to the folder that implements it, or let the lower folder own a small interface")
    print("or callback that the higher one provides (src/README.md).")
    sys.exit(1)
print(f"check-layers.sh: every include in src/ goes down the order ({len(edges)} folder edges)")
EOF
