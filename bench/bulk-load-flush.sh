#!/usr/bin/env bash
# What the flush of a database while work goes on costs a bulk load: loads
# the package list (../shared/data/debian-packages.csv.gz beside the
# repository, or the CSV given) REPEAT times over in one load, so that the
# load lasts well beyond the 2 s after which written databases are flushed
# while busy, with engine-probe through an engine built from this tree and
# through one built from BEFORE (a commit without that flush), each built
# optimised in a folder of its own (kept for the next run), alternating,
# ROUNDS times, each in a private home. Prints each load's wall time (the
# engine's end, which applies the queued index changes, included) and the
# medians. Usage: bench/bulk-load-flush.sh BEFORE [CSV] [ROUNDS] [REPEAT]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
before=${1:?usage: bench/bulk-load-flush.sh BEFORE [CSV] [ROUNDS] [REPEAT]}
csv=$(realpath "${2:-../shared/data/debian-packages.csv.gz}")
rounds=${3:-3}
repeat=${4:-4}
jobs=${JOBS:-3}
after_build=${AFTER_BUILD:-build-flush-bench}
before_build=${BEFORE_BUILD:-build-flush-bench-before}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ ! -d "$before_build/source" ]; then
  mkdir -p "$before_build/source"
  git archive "$before" | tar -x -C "$before_build/source"
fi
build() {  # source folder, build folder
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$2" -j "$jobs" --target qorv3eng engine-probe >/dev/null
}
build . "$after_build"
build "$before_build/source" "$before_build"
# The rows REPEAT times under one header line.
input="$work/input.csv"
zcat -f "$csv" >"$work/rows.csv"
head -1 "$work/rows.csv" >"$input"
for _ in $(seq "$repeat"); do tail -n +2 "$work/rows.csv" >>"$input"; done
load() {  # build folder: prints the load's seconds
  local home
  home=$(mktemp -d -p "$work")
  mkdir -m 0700 -p "$home/config" "$home/runtime" "$home/documents" "$home/tmp"
  (
    export HOME=$home XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/runtime \
      XDG_DOCUMENTS_DIR=$home/documents TMPDIR=$home/tmp
    "$1/Engine/service/qorv3eng" -regserver
    start=$(date +%s.%N)
    "$1/tools/engine-probe/engine-probe" load "$home/packages" "$input" >"$home/load.out"
    end=$(date +%s.%N)
    echo "$end - $start" | bc
  )
  rm -rf "$home"
}
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors;" \
  "$(($(wc -l <"$input") - 1)) records a load"
declare -a with without
for round in $(seq "$rounds"); do
  without+=("$(load "$before_build")")
  with+=("$(load "$after_build")")
  echo "round $round: before ${without[-1]} s, with the flush while busy ${with[-1]} s"
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
mb=$(median "${without[@]}")
mw=$(median "${with[@]}")
echo "median: before $mb s, with $mw s, cost $(echo "scale=1; 100 * ($mw - $mb) / $mb" | bc) %"
