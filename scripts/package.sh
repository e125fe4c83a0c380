#!/usr/bin/env bash
# Builds the Debian package of the viewer and its tools from the build in build/ (or
# $VRLPANO_BUILD_DIR), building first whatever is not built yet, and prints the package's path:
#
#     scripts/package.sh [directory]      the package goes there (default: the build directory)
#     sudo apt install ./build/vrlpano_0.1.0_amd64.deb
#
# What goes in is what the install rules name; cmake/Package.cmake says how the package is made.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VRLPANO_BUILD_DIR:-$root/build}"
out="$(realpath -m "${1:-$build}")"
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
mkdir -p "$out"
if ! log="$(cpack --config "$build/CPackConfig.cmake" -B "$out" 2>&1)"; then
    echo "$log" >&2
    exit 1
fi
sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' <<<"$log"
