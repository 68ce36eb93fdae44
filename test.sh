#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, then
# makes the fuzz build (clang, AddressSanitizer and UndefinedBehaviorSanitizer
# in every library): it runs the tests of the storage programs, the
# user-interface layer and the client (NORVANE_SANITIZED_TESTS) sanitized,
# then each fuzzer for a bounded time (FUZZ_SECONDS, default 5; 0 skips the
# fuzzers; FUZZ_BUILD=0 skips the whole fuzz build).
# With SANITIZE=1 the Debug build (folder build) is built with the same
# sanitizers too, so every test, the replay of the fuzzers' kept inputs
# among them, runs sanitized (slow: for a machine of its own). It first checks
# that the C++ files follow .clang-format (scripts/check-format.sh;
# scripts/format.sh formats them; NORVANE_FORMAT_CHECK=0 skips the check),
# and after configuring that no source is compiled twice and that the
# libraries layer (scripts/check-sources.sh, scripts/check-layers.sh).
# Prints the wall time of each phase and the compiler cache's hit rate over
# this run's compilations.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
now() { date +%s; }
t0=$(now)
./scripts/install-deps.sh
NORVANE_FORMAT_CHECK=${NORVANE_FORMAT_CHECK:-1} ./scripts/check-format.sh
t1=$(now)
type=${BUILD_TYPE:-Debug}
sanitize=OFF
[ "$type" = Debug ] && [ "${SANITIZE:-0}" = 1 ] && sanitize=ON
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DNORVANE_SANITIZE=$sanitize \
  --graphviz="$build/layers/targets.dot" >/dev/null
./scripts/check-sources.sh "$build"
./scripts/check-layers.sh "$build"
t2=$(now)
# This run's compilations, the fuzz build's among them, are logged apart
# from those of other builds sharing the cache.
export CCACHE_STATSLOG="$PWD/$build/ccache-stats.log"
rm -f "$CCACHE_STATSLOG"
cmake --build "$build" -j "$(nproc)"
t3=$(now)
summary="$build/ctest-summary.txt"
(cd "$build" && ctest --output-on-failure -j "$(nproc)" --no-tests=error) | tee "$summary"
t4=$(now)
seconds=${FUZZ_SECONDS:-5}
if [ "${FUZZ_BUILD:-1}" != 0 ]; then
  ./scripts/run-fuzzers.sh "$seconds"
fi
t5=$(now)
./scripts/cache-rate.sh "$CCACHE_STATSLOG" || true
echo "phase seconds: install+format=$((t1 - t0)) configure=$((t2 - t1)) build=$((t3 - t2)) tests=$((t4 - t3)) fuzzers=$((t5 - t4)) total=$((t5 - t0))"
# The test count stays the last line, after the fuzzers' output.
grep -E 'tests passed' "$summary" | tail -1
