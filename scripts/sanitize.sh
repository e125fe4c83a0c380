#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer (LeakSanitizer on) into
# build-asan/ (or $VRLPANO_ASAN_BUILD_DIR) and runs the whole test suite there through ctest,
# under Xvfb when there is no display. Extra arguments go to ctest, e.g.
#
#     scripts/sanitize.sh                 the whole suite, soak tests included
#     scripts/sanitize.sh -L soak         the soak tests only
#     VRLPANO_SOAK_FACTOR=20 scripts/sanitize.sh -L soak     a soak run twenty times as long
#
# Leaks of third-party libraries (drivers, Qt, fontconfig) are suppressed by tests/lsan.supp.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VRLPANO_ASAN_BUILD_DIR:-$root/build-asan}"
"$root/scripts/deps.sh"
VRLPANO_BUILD_DIR="$build" VRLPANO_BUILD_TYPE=RelWithDebInfo "$root/scripts/build.sh" \
    -DVRLPANO_SANITIZE=ON -DVRLPANO_BUILD_BENCH=OFF

# One allocation above 1 GiB is a fault here: the data tests' rows that would otherwise run
# under a 1 GiB address-space limit (which the sanitizer's shadow memory cannot live with) rely
# on it.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:max_allocation_size_mb=1024:detect_stack_use_after_return=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$build"
run() {
    if [ -n "${DISPLAY:-}" ]; then
        "$@"
    else
        xvfb-run -a -s "-screen 0 1280x800x24" "$@"
    fi
}
# The tests that show a real window on X or Wayland load the GLX or EGL driver, which is built
# without frame pointers: the stacks of its allocations cannot be walked, so its leaks cannot be
# told from anything else by a suppression. Those tests run with every check but the leak check;
# all the others (the offscreen renderer and the soak tests among them) with it.
window_tests='^(window_gl_test|mainform_test|mainform_test\.wayland|e2e\.Window|e2e\.Shortcuts|e2e\.wayland\..*|tools\.bundle_e2e)$'
status=0
# With the leak check, Mesa's shader cache is off: it writes from a thread of its own, which may
# still be busy when the program ends, and LeakSanitizer's tracer, stopping every thread at exit,
# then crashed now and then on a loaded machine (2 of 52 soak runs beside two busy cores; none of
# 40 with the cache off). The window tests keep it: under sway, keys typed into the viewer were
# lost with the cache off.
MESA_SHADER_CACHE_DISABLE="${MESA_SHADER_CACHE_DISABLE:-true}" \
    run ctest --output-on-failure -j"$(nproc)" -E "$window_tests" "$@" || status=$?
ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0" run ctest --output-on-failure -j"$(nproc)" \
    -R "$window_tests" "$@" || status=$?
exit "$status"
