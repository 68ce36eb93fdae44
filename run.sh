#!/usr/bin/env bash
# Installs what is missing, builds, and runs the furthest road of the system
# that works so far.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
./scripts/install-deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-Debug} >/dev/null
cmake --build "$build" -j "$(nproc)"
"$build/Platform/core/loopdemo"
# Register the engine in this user's registry, then let the probe start it
# through activation, bring a link up and move a few bytes over it.
"$build/Engine/service/qorv3eng" -regserver 2>/dev/null
echo "Registered $build/Engine/service/qorv3eng as the engine."
"$build/tools/engine-probe/engine-probe" link "run.sh"
# Open a session over a new link: C_HALLO answered by S_HALLO with the
# engine's banner and protocol level.
"$build/tools/engine-probe/engine-probe" hello
# Write a small sample database with the storage routines, then read every
# live record of it back through the engine.
sample_dir=$(mktemp -d)
"$build/tools/engine-probe/engine-probe" sample "$sample_dir/sample"
"$build/tools/engine-probe/engine-probe" dump "$sample_dir/sample"
rm -rf "$sample_dir"
# Load a small CSV file through the engine: the format file gets one field
# per column, every further row is saved as a new record; then dump it.
load_dir=$(mktemp -d)
"$build/tools/engine-probe/engine-probe" load "$load_dir/cards" scripts/sample-cards.csv
"$build/tools/engine-probe/engine-probe" dump "$load_dir/cards"
rm -rf "$load_dir"
