#!/usr/bin/env bash
# Exits non-zero, naming the files, when a tracked C++ file is not formatted
# as .clang-format says. scripts/format.sh formats them.
# NORVANE_FORMAT_CHECK=0 skips the check (saying so), for a tree not yet
# formatted as a whole.
set -euo pipefail
if [ "${NORVANE_FORMAT_CHECK:-1}" = 0 ]; then
  echo "Formatting: not checked (NORVANE_FORMAT_CHECK=0)."
  exit 0
fi
cd "$(dirname "${BASH_SOURCE[0]}")/.."
. scripts/format-files.sh
tool=$(format_tool)
command -v "$tool" >/dev/null || {
  echo "clang-format is not installed; scripts/install-deps.sh installs it." >&2
  exit 1
}
# The dry run names each place that would change as "file:line:col:
# error:". Batches run in parallel, each into a file of its own, so their
# lines never interleave.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
format_files | xargs -r -P "$(nproc)" -n 50 sh -c '
  "$0" --style=file --dry-run --Werror "$@" 2>&1 |
    sed -n "s/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p" > "$(mktemp -p "'"$work"'")"' "$tool" || true
unformatted=$(cat "$work"/* 2>/dev/null | sort -u)
if [ -n "$unformatted" ]; then
  count=$(printf '%s\n' "$unformatted" | wc -l)
  echo "Not formatted as .clang-format says ($count files):" >&2
  printf '  %s\n' $unformatted >&2
  echo "Run scripts/format.sh to format them (or scripts/format.sh FILE... for some);" >&2
  echo "NORVANE_FORMAT_CHECK=0 skips this check." >&2
  exit 1
fi
echo "Formatting: every C++ file follows .clang-format."
