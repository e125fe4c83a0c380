#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite through ctest (under Xvfb when
# there is no display). Extra arguments go to ctest.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
build="${VRLPANO_BUILD_DIR:-$root/build}"
cd "$build"
if [ -n "${DISPLAY:-}" ]; then
    ctest --output-on-failure -j"$(nproc)" "$@"
else
    xvfb-run -a -s "-screen 0 1280x800x24" ctest --output-on-failure -j"$(nproc)" "$@"
fi
