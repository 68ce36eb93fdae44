#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test, then runs
# each fuzzer for a bounded time (FUZZ_SECONDS, default 10; 0 skips them).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
./scripts/install-deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-Debug} >/dev/null
cmake --build "$build" -j "$(nproc)"
summary="$build/ctest-summary.txt"
(cd "$build" && ctest --output-on-failure -j "$(nproc)" --no-tests=error) | tee "$summary"
seconds=${FUZZ_SECONDS:-10}
if [ "$seconds" -gt 0 ]; then
  ./scripts/run-fuzzers.sh "$seconds"
fi
# The test count stays the last line, after the fuzzers' output.
grep -E 'tests passed' "$summary" | tail -1
