#!/usr/bin/env bash
# Measures what CI will see: ./test.sh in a fresh clone of HEAD, on two cores
# (taskset -c 0,1), first with an empty compiler cache (cold), then again in
# a second fresh clone with the cache the first run filled (warm). Prints the
# wall time of each phase of each run.
#   scripts/ci-time.sh [FUZZ_SECONDS, default 10]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
fuzz=${1:-10}
work=$(mktemp -d "${TMPDIR:-/tmp}/ci-time.XXXXXX")
trap 'rm -rf "$work"' EXIT
export CCACHE_DIR="$work/ccache"
# The clones sit where CI's would, beside a shared/ folder of their own.
[ -d ../shared ] && ln -s "$(cd ../shared && pwd)" "$work/shared"
for run in cold warm; do
  clone="$work/$run"
  git clone -q --no-hardlinks . "$clone"
  start=$(date +%s)
  (cd "$clone" && FUZZ_SECONDS=$fuzz taskset -c 0,1 ./test.sh) > "$work/$run.log" 2>&1 || {
    echo "$run: ./test.sh failed; its output ends:"; tail -20 "$work/$run.log"; exit 1; }
  end=$(date +%s)
  echo "$run: wall $((end - start)) s; $(grep '^phase seconds:' "$work/$run.log")"
  grep -E '^compiler cache:|tests passed' "$work/$run.log" | sed "s/^/$run: /"
  rm -rf "$clone"
done
