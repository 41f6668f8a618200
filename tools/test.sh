#!/usr/bin/env bash
# Builds everything and runs every test (unit, end-to-end, interop).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLEAF_WERROR=ON -DLEAF_TESTS=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
jobs=$(nproc); [ "$jobs" -gt 8 ] && jobs=8; [ "$jobs" -lt 4 ] && jobs=4
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600
