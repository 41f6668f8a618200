#!/usr/bin/env bash
# Builds everything and runs every test (unit, end-to-end, interop), then
# the arm64 build with its tests under qemu-user (tools/arm64.sh; its build
# directory is kept in $HOME/.cache; LEAF_ARM64=0 leaves it out).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLEAF_WERROR=ON -DLEAF_TESTS=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
jobs=$(nproc); [ "$jobs" -gt 8 ] && jobs=8; [ "$jobs" -lt 4 ] && jobs=4
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600
if [ "${LEAF_ARM64:-1}" != 0 ]; then
  bash tools/arm64.sh
fi
