#!/usr/bin/env bash
# Builds the benchmarks optimised, in a build folder of their own, and runs
# the word index against SQLite FTS5 and Xapian on the whole package list
# and on four copies of it (extra arguments go to the comparison), the
# client's record reads on the database it loaded, then the link
# benchmark. Both run in a
# private home, so that they register and start an engine of their own and
# leave the user's registry alone. PIN, when set, is a list of processors
# (taskset -c) every program runs on. The machine's load is printed first:
# timings of a busy machine say little on their own, the ratios within one
# run say more.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${BUILD_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
targets=(word_index_vs_fts5 qorv3eng client-probe engine-probe norvane3)
if [ -f bench/LinkBench.cpp ]; then targets+=(LinkBench); fi
cmake --build "$build" -j "${JOBS:-3}" --target "${targets[@]}"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -m 0700 -p "$home/config" "$home/runtime" "$home/documents" "$home/tmp"
export HOME=$home XDG_CONFIG_HOME=$home/config XDG_RUNTIME_DIR=$home/runtime \
  XDG_DOCUMENTS_DIR=$home/documents TMPDIR=$home/tmp
pin=()
if [ -n "${PIN:-}" ]; then pin=(taskset -c "$PIN"); fi
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
"${pin[@]}" "$build/bench/word_index_vs_fts5" --work "$home/work" "$@" | tee "$home/words.txt"
# The client reads the first 1,000 records whole through its link, one at a
# time and with 8 in flight, set against FTS5's and Xapian's rates: the
# median of three runs, each the median of three passes (FTS5's and
# Xapian's are medians of three as well). The loads' writes are flushed
# first (here and before the link benchmark): the kernel writing back
# hundreds of megabytes meanwhile slows what is timed.
sync
read_line=$(grep '^read records=' "$home/words.txt" || true)
if [ -n "$read_line" ]; then
  for depth in 1 8; do
    rate=$(for run in 1 2 3; do
      "${pin[@]}" "$build/tools/client-probe/client-probe" read-many "$home/work/cards" 1000 \
        --depth "$depth" --passes 3 2>&1 >/dev/null | sed -n 's/^records a second: //p'
    done | sort -n | sed -n 2p)
    fts5=$(sed -n 's/.*fts5_per_s=\([0-9]*\).*/\1/p' <<<"$read_line")
    xapian=$(sed -n 's/.*xapian_per_s=\([0-9]*\).*/\1/p' <<<"$read_line")
    if [ -n "$rate" ]; then
      awk -v r="$rate" -v f="$fts5" -v x="$xapian" -v d="$depth" 'BEGIN {
        printf "records read (depth %d): %.0f a second against FTS5 %.0f: ratio %.2f, Xapian %.0f: ratio %.2f\n",
          d, r, f, r / f, x, r / x }'
    fi
  done
fi
# The load again at four times the size (the rows four times over, the
# package names of the copies with a suffix), for how it grows with size.
"${pin[@]}" "$build/bench/word_index_vs_fts5" --work "$home/work4" --copies 4 --repeat 5 --p99-runs 0 "$@" |
  sed -n 's/^\(records\|load\|ratio load\)/copies 4: &/p'
rm -rf "$home/work4"
sync
if [ -x "$build/bench/LinkBench" ]; then
  # Five repetitions of each, interleaved, so that the round trip and the
  # ping-pong it is set against meet the same load; their medians count.
  # The processors' counters before and after, for the time the host took
  # from the two the benchmarks ran on (its steal).
  grep '^cpu[0-9]' /proc/stat >"$home/stat-before"
  "${pin[@]}" "$build/bench/LinkBench" --benchmark_repetitions=5 \
    --benchmark_enable_random_interleaving=true \
    --benchmark_out="$home/link.json" --benchmark_out_format=json
  grep '^cpu[0-9]' /proc/stat >"$home/stat-after"
  # Each line: the link's figure, what it is set against, and their ratio.
  python3 - "$home/link.json" "$home/stat-before" "$home/stat-after" <<'PY'
import json, sys
report = json.load(open(sys.argv[1]))
def counters(path):
    # user nice system idle iowait irq softirq steal, in clock ticks
    return {f[0]: [int(x) for x in f[1:9]] for f in (l.split() for l in open(path))}
before, after = counters(sys.argv[2]), counters(sys.argv[3])
shares = []
for cpu in report["context"].get("link_processors", "").split(","):
    name = "cpu" + cpu
    if name in before and name in after:
        spent = [a - b for a, b in zip(after[name], before[name])]
        if sum(spent) > 0:
            shares.append(f"{cpu} {100 * spent[7] / sum(spent):.0f} %")
if shares:
    print(f"host steal on the link's processors meanwhile: {', '.join(shares)}")
# With --benchmark_repetitions the medians stand for their runs.
runs = {}
for b in report["benchmarks"]:
    name = b["name"]
    if name.endswith("_median"):
        runs[name[: -len("_median")]] = b
    elif b.get("run_type") != "aggregate":
        runs.setdefault(name, b)
def micros(name):
    b = runs.get(name)
    if b is None:
        return None
    scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[b["time_unit"]]
    return b["real_time"] * scale
def line(what, ours, theirs, unit, their_name):
    if ours is None or theirs is None:
        return
    print(f"{what}: {ours:.2f} {unit} against {their_name} {theirs:.2f} {unit}: ratio {ours / theirs:.2f}")
rt = micros("BM_RoundTrip/real_time")
line("round trip (us)", rt, micros("BM_PingPong/64/real_time"), "us", "ping-pong 64 B")
line("round trip (us)", rt, micros("BM_PingPong/2000/real_time"), "us", "ping-pong 2000 B")
up = runs.get("BM_SetUpload/1048576/real_time")
if up is not None:
    rate = up["bytes_per_second"] / 1e6
    print(f"1 MB set upload: {rate:.0f} MB/s against 300 MB/s: ratio {rate / 300:.2f}")
PY
fi
# The client's start-up to its first record shown, under a virtual X
# server of its own (tools/ui-drive), when this machine has one. With PIN
# the client and its engine run on those processors, the X server, its
# window manager and the driver's screen looks beside them.
if command -v Xvfb >/dev/null && command -v openbox >/dev/null; then
  UI_DRIVE_CLIENT_PROCESSORS=${PIN:-} tools/ui-drive/ui-drive startup --build "$build" --runs 3 |
    grep -E '^start|^start-up'
fi
