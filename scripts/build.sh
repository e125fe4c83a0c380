#!/usr/bin/env bash
# Configures and builds into build/ (or $VRLPANO_BUILD_DIR). Extra arguments go to cmake.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VRLPANO_BUILD_DIR:-$root/build}"
if [ ! -f "$build/CMakeCache.txt" ] || [ $# -gt 0 ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${VRLPANO_BUILD_TYPE:-Release}" "$@" >/dev/null
fi
cmake --build "$build" -j"$(nproc)" | grep -v -E '^\[[0-9]+/[0-9]+\]|^ninja: no work to do' || true
test "${PIPESTATUS[0]}" -eq 0
