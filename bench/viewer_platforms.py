#!/usr/bin/env python3
"""Frames of the real viewer dragged at full screen on X (Xvfb) and natively on Wayland (headless
sway), in alternating rounds on the same machine and software OpenGL.

    viewer_platforms.py VIEWER CONTAINER [--rounds N] [--seconds S] [--size WxH]

Each round starts the viewer on CONTAINER under a display server of its own at WxH (default
1920x1080), turns it full screen with F11, then holds the left button down and moves the pointer
two pixels every 5 ms for S seconds (default 4), as a user turning the view does: on X with
xdotool, on Wayland with sway's virtual pointer. Per platform, medians over rounds: the frame
time (the viewer's own measure of drawing a frame and presenting it, median of the round's
frames), the viewer's CPU time (all threads, the software renderer's included) per frame, and the
drag's time per frame (the 20 ms tick's pace, and what spills over it); then the ratios
Wayland / X.
"""
import os
import re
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
        x, y = w // 2, h // 2
        if platform == "x11":
            server.xdotool("mousemove", x - 1, y, "sleep", "0.05", "mousemove", x, y)
        else:
            server.pointer.move_to(x - 1, y)
            server.pointer.move_to(x, y)
        viewer.wait_line(r"^cursor ")
        viewer.skip_written()
        mark = len(viewer.seen)
        cpu = -cpu_seconds(viewer.process.pid)
        start = time.monotonic()
        steps = int(seconds / 0.005)
        if platform == "x11":
            server.xdotool("mousedown", 1)
            moves = []
            for step in range(steps):
                moves += ["mousemove_relative", "--", 2 if step % 400 < 200 else -2, 0,
                          "sleep", "0.005"]
            server.xdotool(*moves)
            server.xdotool("mouseup", 1)
        else:
            server.pointer.button(1, True)
            for step in range(steps):
                server.pointer.move_by(2 if step % 400 < 200 else -2, 0)
                time.sleep(0.005)
            server.pointer.button(1, False)
        viewer.wait_line(r"^up$")
        cpu += cpu_seconds(viewer.process.pid)
        elapsed = time.monotonic() - start
        times = [float(m.group(1)) for m in (re.search(r"^draw .* frame=(\S+)ms ", line)
                                              for line in viewer.seen[mark:]) if m]
        frames = len(times)
    finally:
        viewer.kill()
        server.stop()
        subprocess.run(["rm", "-rf", work])
    if frames < 2:
        sys.exit(f"{platform}: no frames while dragging")
    return statistics.median(times), cpu * 1000 / frames, elapsed * 1000 / frames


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
    names = ("frame time", "CPU per frame", "time per frame")
    medians = {}
    for platform, runs in results.items():
        medians[platform] = [statistics.median(run[i] for run in runs) for i in range(3)]
        print(f"{platform}: full screen {size[0]}x{size[1]}, {rounds} rounds: " + ", ".join(
            f"{name} {value:.1f} ms" for name, value in zip(names, medians[platform])))
        print("  frame times of the rounds: " + ", ".join(f"{run[0]:.1f}" for run in runs))
    print("Wayland / X11: " + ", ".join(
        f"{name} {w / x:.3f}" for name, w, x in zip(names, medians["wayland"], medians["x11"])))

if __name__ == "__main__":
    main()
