#!/usr/bin/env bash
# Checks that the libraries layer: every dependency of a library runs down
# the folder order of the top-level CMakeLists.txt (NORVANE_FOLDERS, lowest
# first; a folder's subfolders come after it). A library's dependency on a
# target of a later folder fails the check, and so does every cycle among
# libraries, since one of its edges runs back up. Programs (test programs
# among them) stand on top of what they link and are not checked: a
# folder's tests may use the shared test main or a later folder's programs.
#   scripts/check-layers.sh [build folder]
#   scripts/check-layers.sh --graph <targets.dot> <layers.txt>
# The build folder must have been configured with
#   --graphviz=<build>/layers/targets.dot
# (./test.sh does); CMake writes <build>/layers/layers.txt, the rank of each
# target, while it configures.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
if [ "${1:-}" = --graph ]; then
  graph=$2
  layers=$3
else
  graph=${1:-build}/layers/targets.dot
  layers=${1:-build}/layers/layers.txt
fi
for file in "$graph" "$layers"; do
  if [ ! -f "$file" ]; then
    echo "check-layers: $file not found (configure with --graphviz first)" >&2
    exit 2
  fi
done
exec python3 - "$graph" "$layers" <<'PYTHON'
import re
import sys

graph_path, layers_path = sys.argv[1], sys.argv[2]

# "<rank> <target> <folder> <type>" per line.
rank = {}
folder = {}
program = set()
with open(layers_path) as layers:
    for line in layers:
        parts = line.split()
        if len(parts) >= 4:
            rank[parts[1]] = int(parts[0])
            folder[parts[1]] = parts[2]
            if parts[3] == "EXECUTABLE":
                program.add(parts[1])

# The graph's nodes ("nodeN" [ label = "name", ... ]) and edges
# ("nodeA" -> "nodeB"), outside the legend.
label = {}
edges = []
node_line = re.compile(r'^\s*"(node\d+)"\s*\[\s*label\s*=\s*"([^"]*)"')
edge_line = re.compile(r'^\s*"(node\d+)"\s*->\s*"(node\d+)"')
with open(graph_path) as graph:
    for line in graph:
        match = node_line.match(line)
        if match:
            label[match.group(1)] = match.group(2)
            continue
        match = edge_line.match(line)
        if match:
            edges.append((match.group(1), match.group(2)))

back = set()
for source, target in edges:
    a, b = label.get(source), label.get(target)
    if a in rank and b in rank and a not in program and rank[b] > rank[a]:
        back.add((a, b))

if back:
    print("Dependencies that run back up the folder order:", file=sys.stderr)
    for a, b in sorted(back):
        print(f"  {a} ({folder[a]}) -> {b} ({folder[b]})", file=sys.stderr)
    sys.exit(1)
PYTHON
