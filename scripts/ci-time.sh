#!/usr/bin/env bash
# Measures what CI will see: ./test.sh in a fresh clone of HEAD, on two cores
# (taskset -c 0,1), first with an empty compiler cache (cold), then again in
# a second fresh clone with the cache the first run filled (warm). Prints the
# wall time of each run and of its phases (configure, build, tests, fuzz
# build, sanitized tests, fuzzers), the compiler cache's hit rate, the test count and the
# machine's load before and after, and fails when a run takes longer than
# the limit (CI_TIME_LIMIT seconds, default 2700: half of CI's 90 minutes).
#   scripts/ci-time.sh [FUZZ_SECONDS, default 5]
# CI_TIME_LOGS=<folder> keeps each run's full output there.
# CI_TIME_CACHE=<ccache folder> times only the warm run, from that cache
# (one another clone of the same tree has filled, e.g. ~/.cache/ccache after
# a build of the tree in a checkout of one's own).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
fuzz=${1:-5}
limit=${CI_TIME_LIMIT:-2700}
work=$(mktemp -d "${TMPDIR:-/tmp}/ci-time.XXXXXX")
trap 'rm -rf "$work"' EXIT
runs="cold warm"
if [ -n "${CI_TIME_CACHE:-}" ]; then
  export CCACHE_DIR="$CI_TIME_CACHE"
  runs=warm
else
  export CCACHE_DIR="$work/ccache"
fi
# The clones sit where CI's would, beside a shared/ folder of their own.
[ -d ../shared ] && ln -s "$(cd ../shared && pwd)" "$work/shared"
over=0
for run in $runs; do
  clone="$work/$run"
  git clone -q --no-hardlinks . "$clone"
  echo "$run: load before: $(uptime)"
  start=$(date +%s)
  status=0
  (cd "$clone" && FUZZ_SECONDS=$fuzz taskset -c 0,1 ./test.sh) > "$work/$run.log" 2>&1 || status=$?
  end=$(date +%s)
  [ -n "${CI_TIME_LOGS:-}" ] && mkdir -p "$CI_TIME_LOGS" && cp "$work/$run.log" "$CI_TIME_LOGS/"
  if [ "$status" -ne 0 ]; then
    echo "$run: ./test.sh failed after $((end - start)) s; its output ends:"
    tail -20 "$work/$run.log"
    exit 1
  fi
  echo "$run: load after: $(uptime)"
  echo "$run: wall $((end - start)) s; $(grep '^phase seconds:' "$work/$run.log")"
  grep -E '^fuzz build seconds:|^sanitized tests (build )?seconds:|^fuzzers seconds:|^compiler cache:|tests passed' \
    "$work/$run.log" | sed "s/^/$run: /"
  if [ $((end - start)) -gt "$limit" ]; then
    echo "$run: over the limit of $limit s"
    over=1
  fi
  rm -rf "$clone"
done
exit $over
