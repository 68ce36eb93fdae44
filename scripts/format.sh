#!/usr/bin/env bash
# Formats every tracked C++ file in place by .clang-format:
# scripts/format.sh [file...] (no files: all of them).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
. scripts/format-files.sh
tool=$(format_tool)
if [ $# -gt 0 ]; then
  "$tool" -i --style=file "$@"
else
  format_files | xargs -r -P "$(nproc)" -n 20 "$tool" -i --style=file
fi
