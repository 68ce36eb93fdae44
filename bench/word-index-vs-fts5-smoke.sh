#!/usr/bin/env bash
# Runs the FTS5 comparison on a 2,000-record slice in a private home, so
# that it registers and starts its own engine: it must finish and both must
# find the same records for plain words. Not a timing.
set -euo pipefail
program=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 0700 -p "$home/config" "$home/runtime" "$home/documents" "$home/tmp"
HOME=$home XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/runtime \
  XDG_DOCUMENTS_DIR=$home/documents TMPDIR=$home/tmp \
  "$program" --limit 2000 --repeat 1 --p99-runs 0 --loads 1 --work "$home/work"
