#!/usr/bin/env bash
# Kills the engine at random moments of a busy session, many times over:
# runs the kill tests of the engine probe (four clients saving without a
# pause, and a bulk load) with a new random seed each trial, and stops at
# the first trial that fails, printing its seed (NORVANE_KILL_SEED runs it
# again). Usage: scripts/kill-trials.sh [BUILD_DIR] [TRIALS]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build}
trials=${2:-20}
for trial in $(seq "$trials"); do
  seed=$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')
  echo "trial $trial of $trials: NORVANE_KILL_SEED=$seed"
  # Through ctest, which gives the tests their environment; the seed passes.
  if ! NORVANE_KILL_SEED=$seed ctest --test-dir "$build" -R '^(KillProbe|RandomBulkLoadKillProbe)\.' \
    --output-on-failure >"$build/kill-trial.log" 2>&1; then
    echo "trial $trial failed with NORVANE_KILL_SEED=$seed (log: $build/kill-trial.log)" >&2
    exit 1
  fi
done
echo "all $trials trials passed"
