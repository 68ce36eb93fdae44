#!/usr/bin/env bash
# Builds the benchmarks optimised, in a build folder of their own, and runs
# the word index against SQLite FTS5 on the whole package list (extra
# arguments go to the comparison), then the link benchmark. Both run in a
# private home, so that they register and start an engine of their own and
# leave the user's registry alone. The machine's load is printed first:
# timings of a busy machine say little on their own, the ratios within one
# run say more.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${BUILD_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
targets=(word_index_vs_fts5 qorv3eng)
if [ -f bench/LinkBench.cpp ]; then targets+=(LinkBench); fi
cmake --build "$build" -j "${JOBS:-3}" --target "${targets[@]}"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 0700 -p "$home/config" "$home/runtime" "$home/documents" "$home/tmp"
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/runtime \
  XDG_DOCUMENTS_DIR=$home/documents TMPDIR=$home/tmp
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
"$build/bench/word_index_vs_fts5" --work "$home/work" "$@"
if [ -x "$build/bench/LinkBench" ]; then
  "$build/bench/LinkBench"
fi
