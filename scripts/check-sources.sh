#!/usr/bin/env bash
# Checks the compile database of a configured build folder (default build):
# every source is compiled into one target only. A test program links the
# library it tests instead of compiling the library's sources again. The
# sources a unity build combines count one by one.
#   scripts/check-sources.sh [build folder]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
database=${1:-build}/compile_commands.json
if [ ! -f "$database" ]; then
  echo "check-sources: $database not found (configure first)" >&2
  exit 2
fi
# A unity build compiles a generated batch (<target>.dir/Unity/unity_N_*.c*)
# that includes the target's sources: such a batch stands for the sources it
# includes.
files=$(grep -o '"file": *"[^"]*"' "$database" | sed 's/^"file": *"//; s/"$//')
twice=$(while IFS= read -r file; do
          case "$file" in
            */Unity/unity_*)
              sed -n 's/^#include "\(.*\)"$/\1/p' "$file" ;;
            *) echo "$file" ;;
          esac
        done <<<"$files" | sort | uniq -d)
if [ -n "$twice" ]; then
  echo "Sources compiled into more than one target:" >&2
  sed 's/^/  /' <<<"$twice" >&2
  exit 1
fi
