#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz, with them the test
# programs of NORVANE_SANITIZED_TESTS and NORVANE_SANITIZED_PROGRAMS
# (cmake/Norvane.cmake), and runs their tests labelled "sanitized" under
# AddressSanitizer (with its leak checker) and UndefinedBehaviorSanitizer; then runs each fuzzer for a bounded time,
# FUZZ_JOBS of them at a time (default: one per core):
#   scripts/run-fuzzers.sh [seconds per fuzzer, default 20; 0 runs none]
# SANITIZED_TESTS=0 leaves the test programs out.
# Each fuzzer starts from its kept regression inputs in fuzz/corpus/<name>/;
# inputs it finds go to build-fuzz/fuzz-work/<name>/ and crashes to
# build-fuzz/fuzz-artifacts/, so the kept corpus changes only by hand.
# Exits non-zero when a sanitized test fails or a fuzzer finds a fault.
set -euo pipefail
seconds=${1:-20}
cd "$(dirname "${BASH_SOURCE[0]}")/.."
./scripts/install-deps.sh
build=${FUZZ_BUILD_DIR:-build-fuzz}
start=$(date +%s)
# Unoptimised with line tables: the sanitizers' reports name file and line,
# and the build, which compiles every library and test program once more
# with clang and the sanitizers, takes well under half the time it takes
# optimised (the tests and the time-bounded fuzzers run slower, by less).
# FUZZ_CXX_FLAGS="-O2 -g" for long fuzzing runs.
flags=${FUZZ_CXX_FLAGS:--O0 -gline-tables-only}
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DNORVANE_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags -DNDEBUG" >/dev/null
# Only the fuzzers and the libraries they link are built, and only when
# they are to run.
if [ "$seconds" -gt 0 ]; then
  cmake --build "$build" --target fuzzers -j "$(nproc)"
  echo "fuzz build seconds: $(($(date +%s) - start))"
fi

if [ "${SANITIZED_TESTS:-1}" != 0 ]; then
  start=$(date +%s)
  cmake --build "$build" --target sanitized_tests -j "$(nproc)"
  echo "sanitized tests build seconds: $(($(date +%s) - start))"
  start=$(date +%s)
  # A finding ends its test with the sanitizer's report.
  (cd "$build" && ctest -L '^sanitized$' --output-on-failure -j "$(nproc)" --no-tests=error) |
    tee "$build/sanitized-summary.txt"
  echo "sanitized tests seconds: $(($(date +%s) - start))"
  echo "sanitized: $(grep -E 'tests passed' "$build/sanitized-summary.txt" | tail -1)"
fi

[ "$seconds" -gt 0 ] || exit 0
# The fuzzers run side by side, each for its full time. A fuzzer writes to a log of its own (build-fuzz/fuzz-logs/),
# printed as one block when it ends, so the blocks do not interleave.
jobs=${FUZZ_JOBS:-$(nproc)}
logs="$build/fuzz-logs"
mkdir -p "$build/fuzz-artifacts" "$logs"
start=$(date +%s)
failed=0
declare -A running=()
# An interrupted run leaves no fuzzer behind.
trap 'kill "${!running[@]}" 2>/dev/null || true' EXIT

# Waits for one running fuzzer to end and prints its block.
finish_one() {
  local pid status=0
  wait -n -p pid "${!running[@]}" || status=$?
  local name=${running[$pid]}
  unset "running[$pid]"
  echo "== $name, ${seconds} s"
  cat "$logs/$name.log"
  if [ "$status" -ne 0 ]; then
    # libFuzzer names the input it wrote ("Test unit written to <file>").
    local input
    input=$(sed -n 's/.*Test unit written to //p' "$logs/$name.log" | tail -1)
    echo "== $name found a fault (exit $status); the input is ${input:-in $build/fuzz-artifacts/}" >&2
    failed=1
  fi
}

for fuzzer in $(find "$build/fuzz" -maxdepth 1 -type f -name '*Fuzz' -perm -u+x | sort); do
  name=$(basename "$fuzzer")
  work="$build/fuzz-work/$name"
  mkdir -p "$work"
  corpus=()
  [ -d "fuzz/corpus/$name" ] && corpus=("fuzz/corpus/$name")
  while [ "${#running[@]}" -ge "$jobs" ]; do
    finish_one
  done
  "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 \
    -artifact_prefix="$build/fuzz-artifacts/$name-" "$work" "${corpus[@]}" \
    >"$logs/$name.log" 2>&1 &
  running[$!]=$name
done
while [ "${#running[@]}" -gt 0 ]; do
  finish_one
done
echo "fuzzers seconds: $(($(date +%s) - start)) ($jobs at a time)"
exit $failed
