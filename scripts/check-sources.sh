#!/usr/bin/env bash
# Checks the compile database of a configured build folder (default build):
# every source is compiled into one target only. A test program links the
# library it tests instead of compiling the library's sources again.
#   scripts/check-sources.sh [build folder]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
database=${1:-build}/compile_commands.json
if [ ! -f "$database" ]; then
  echo "check-sources: $database not found (configure first)" >&2
  exit 2
fi
twice=$(grep -o '"file": *"[^"]*"' "$database" | sed 's/^"file": *"//; s/"$//' | sort | uniq -d)
if [ -n "$twice" ]; then
  echo "Sources compiled into more than one target:" >&2
  sed 's/^/  /' <<<"$twice" >&2
  exit 1
fi
