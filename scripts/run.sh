#!/usr/bin/env bash
# Installs what is missing, builds (Release) and starts the viewer: with no argument on the
# panorama it carries, otherwise on the named container. Without a display it runs the viewer
# under Xvfb, saves a screenshot and prints its path.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
viewer="${VRLPANO_BUILD_DIR:-$root/build}/bin/vrlpano"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    exec "$viewer" "$@"
fi

echo "No display here: running the viewer under Xvfb and taking a screenshot."
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR="$(mktemp -d)"
    export XDG_RUNTIME_DIR
fi
shot="${VRLPANO_SCREENSHOT:-$root/build/screenshot.png}"
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    set -euo pipefail
    viewer="$1"; shot="$2"; shift 2
    "$viewer" "$@" &
    pid=$!
    # Wait until the window carries its panorama name (the first frame has been drawn).
    for _ in $(seq 1 200); do
        # The main window is a child of the root; its drawing area is named after the program too.
        if xdotool search --maxdepth 1 --onlyvisible --pid "$pid" >/dev/null 2>&1; then
            win=$(xdotool search --maxdepth 1 --onlyvisible --pid "$pid" | head -n1)
            name=$(xdotool getwindowname "$win" 2>/dev/null || true)
            [ -n "$name" ] && [ "$name" != "MainForm" ] && break
        fi
        kill -0 "$pid" 2>/dev/null || { wait "$pid"; exit $?; }
        sleep 0.1
    done
    sleep 0.5
    import -window root "$shot"
    xdotool windowfocus --sync "$win" key Escape
    wait "$pid"
' _ "$viewer" "$shot" "$@"
echo "Screenshot: $shot"
