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
