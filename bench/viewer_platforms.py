#!/usr/bin/env python3
"""Frames of the real viewer at full screen on X (Xvfb) and natively on Wayland (headless sway),
in alternating rounds on the same machine and software OpenGL.

    viewer_platforms.py VIEWER CONTAINER [--rounds N] [--seconds S] [--size WxH]

Each round starts the viewer on CONTAINER under a display server of its own at WxH (default
1920x1080), turns it full screen with F11 and holds the right arrow key down for S seconds
(default 4): the view turns at every 20 ms tick, a frame each, as in a drag. No pointer can be
moved on the headless Wayland compositor; the arrow's frames do the same work as a drag's. Per
platform: the median over rounds of the viewer's CPU time (all threads, the software renderer's
included) per frame, which is the frame's cost, and of the median interval between frames; then
the ratio Wayland / X of the frame's cost.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

from options import take_option


def cpu_seconds(pid):
    # utime and stime of the whole process, in clock ticks (fields 14 and 15 of stat).
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def round_on(platform, container, size, seconds):
    from harness import Viewer, XServer
    from wayland import Sway

    w, h = size
    server = XServer(w, h) if platform == "x11" else Sway(w, h)
    work = tempfile.mkdtemp(prefix="vrlpano-bench-")
    viewer = Viewer(server, (container,), cwd=work)
    try:
        viewer.wait_line(r"^draw ")
        if platform == "x11":
            window = viewer.find_window()
            server.xdotool("windowfocus", "--sync", window)
            server.xdotool("key", "F11")
        else:
            server.keys("-k", "F11")
        viewer.wait_line(rf"^draw .* client={w}x{h}$")
        viewer.skip_written()
        cpu = -cpu_seconds(viewer.process.pid)
        if platform == "x11":
            server.xdotool("keydown", "Right")
            time.sleep(seconds)
            server.xdotool("keyup", "Right")
        else:
            server.keys("-P", "Right", "-s", int(seconds * 1000), "-p", "Right")
        viewer.wait_line(r"^key up Right$")
        cpu += cpu_seconds(viewer.process.pid)
        start = viewer.seen.index("key down Right") if "key down Right" in viewer.seen else 0
        stamps = [line for line in viewer.seen[start:] if line.startswith("draw ")]
        frames = len(stamps)
    finally:
        viewer.kill()
        server.stop()
        subprocess.run(["rm", "-rf", work])
    if frames < 2:
        sys.exit(f"{platform}: no frames while the arrow was held")
    return cpu * 1000 / frames, seconds * 1000 / frames


def main():
    args = sys.argv[1:]
    rounds = take_option(args, "--rounds", 5, int)
    seconds = take_option(args, "--seconds", 4.0, float)
    size = tuple(int(v) for v in take_option(args, "--size", "1920x1080").split("x"))
    viewer, container = args
    os.environ["VRLPANO_BUILD"] = os.path.dirname(os.path.dirname(os.path.abspath(viewer)))
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                    "e2e"))
    results = {"x11": [], "wayland": []}
    for _ in range(rounds):
        for platform in results:
            results[platform].append(round_on(platform, os.path.abspath(container), size,
                                              seconds))
    cost = {}
    for platform, runs in results.items():
        cost[platform] = statistics.median(c for c, _ in runs)
        interval = statistics.median(i for _, i in runs)
        print(f"{platform}: full screen {size[0]}x{size[1]}, {rounds} rounds: CPU per frame "
              f"median {cost[platform]:.1f} ms ({', '.join(f'{c:.1f}' for c, _ in runs)}), "
              f"time per frame median {interval:.1f} ms")
    print(f"Wayland / X11 CPU per frame: {cost['wayland'] / cost['x11']:.3f}")


if __name__ == "__main__":
    main()
