#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and UndefinedBehaviorSanitizer) into
# build-fuzz/ (or $VRLPANO_FUZZ_BUILD_DIR) and runs each one for the given number of seconds:
#
#     scripts/fuzz.sh [seconds-per-target] [target...]     (default: 60 s, every target)
#
# Targets: container, photo, pose_file, file_base_name. Each keeps a growing corpus in
# <build>/tests/fuzz/corpus/<target>, starts from seeds the program's own writers make, and
# writes any input that crashes, hangs (over 1 s) or asks for more than 512 MB to
# <build>/tests/fuzz/artifacts/. Exits non-zero when any target found one.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VRLPANO_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(container photo pose_file file_base_name)

VRLPANO_EXTRA_PACKAGES="clang libclang-rt-14-dev" "$root/scripts/deps.sh"
if [ ! -f "$build/CMakeCache.txt" ]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DVRLPANO_FUZZ=ON -DVRLPANO_SANITIZE=ON -DVRLPANO_BUILD_BENCH=OFF \
        -DVRLPANO_CARRIED_PANORAMA= >/dev/null
fi
cmake --build "$build" --target fuzz_all | grep -v -E '^\[[0-9]+/[0-9]+\]|^ninja: no work to do' || true
test "${PIPESTATUS[0]}" -eq 0

dir="$build/tests/fuzz"
mkdir -p "$dir/artifacts"
# A small quarantine keeps the sanitizer's own memory well below the run's 512 MB.
export ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=32:detect_leaks=1}"
# The picture decoders behind Qt find their plugins without a display.
export QT_QPA_PLATFORM=offscreen
found=0
for target in "${targets[@]}"; do
    exe="$build/bin/fuzz_$target"
    [ -x "$exe" ] || { echo "no such target: $target" >&2; exit 2; }
    mkdir -p "$dir/corpus/$target"
    log="$dir/$target.log"
    before=$(ls "$dir/artifacts" | wc -l)
    status=0
    "$exe" "$dir/corpus/$target" "$dir/seeds/$target" \
        -max_total_time="$seconds" -rss_limit_mb=512 -timeout=1 -malloc_limit_mb=512 \
        -max_len=65536 -print_final_stats=1 -artifact_prefix="$dir/artifacts/$target-" \
        >"$log" 2>&1 || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
    after=$(ls "$dir/artifacts" | wc -l)
    if [ "$status" -ne 0 ] || [ "$after" -gt "$before" ]; then
        found=1
        echo "$target: ${runs:-?} runs, FOUND A PROBLEM (exit $status); see $log and $dir/artifacts"
        grep -E '^==[0-9]+==ERROR|^SUMMARY|property broken|ALARM|out-of-memory|deadly signal' \
            "$log" | head -n 5 || true
    else
        echo "$target: ${runs:-?} runs in ${seconds} s, corpus $(ls "$dir/corpus/$target" | wc -l) inputs, nothing found"
    fi
done
exit "$found"
