#!/usr/bin/env python3
"""Frames of the real viewer while the user drags, full screen, under an X server.

    viewer_frames.py VIEWER CONTAINER [--seconds S] [--display :N] [--keys "K K ..."]

Starts VIEWER CONTAINER with VRLPANO_TRACE=1, double-clicks it to full screen, then holds the
left button down and moves the pointer two pixels every 5 ms for about S seconds (default 4)
with xdotool, as a user turning the view does. Every presented frame prints a "draw" line; the
intervals between them tell whether a frame fits in the viewer's 20 ms tick (intervals of one
tick) or spills over (two ticks or more). Prints the median interval, the share of intervals of
one tick, frames per second, the median time the viewer took to draw and present a frame, and
its CPU time (all threads) per frame, which other load on the machine disturbs less than the
intervals. --keys are pressed once the window is full screen, each waited for (p and l until
their switch ends), to drag in another projection: "l" for the little planet.
"""
import os
import queue
import re
import statistics
import subprocess
import sys
import threading
import time

from options import take_option


def main():
    args = sys.argv[1:]
    seconds = take_option(args, "--seconds", 4.0, float)
    display = take_option(args, "--display", os.environ.get("DISPLAY", ":99"))
    keys = take_option(args, "--keys", "").split()
    viewer, container = args
    env = dict(os.environ, VRLPANO_TRACE="1", DISPLAY=display)
    proc = subprocess.Popen([viewer, container], stderr=subprocess.PIPE, stdout=subprocess.DEVNULL,
                            env=env, text=True)
    lines = queue.Queue()

    def reader():
        for line in proc.stderr:
            lines.put((time.monotonic(), line.strip()))

    threading.Thread(target=reader, daemon=True).start()

    def wait_for(pattern, timeout=60.0):
        deadline = time.monotonic() + timeout
        while True:
            stamp, line = lines.get(timeout=max(0.0, deadline - time.monotonic()))
            if re.search(pattern, line):
                return stamp, line

    def cpu_seconds():
        # utime and stime of the whole process, in clock ticks (fields 14 and 15 of stat).
        with open(f"/proc/{proc.pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def xdotool(*a):
        subprocess.run(["xdotool", *map(str, a)], env=env, check=True)

    try:
        wait_for(r"^draw ")
        screen = subprocess.run(["xdotool", "getdisplaygeometry"], env=env, check=True,
                                capture_output=True, text=True).stdout.split()
        w, h = int(screen[0]), int(screen[1])
        window = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid",
                                 str(proc.pid)], env=env, check=True, capture_output=True,
                                text=True).stdout.split()[0]
        xdotool("windowfocus", "--sync", window)
        geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=env,
                                  check=True, capture_output=True, text=True).stdout
        g = dict(kv.split("=") for kv in geometry.split())
        xdotool("mousemove", int(g["X"]) + int(g["WIDTH"]) // 2,
                int(g["Y"]) + int(g["HEIGHT"]) // 2)
        xdotool("click", "--repeat", 2, "--delay", 60, 1)
        wait_for(rf"^draw .* client={w}x{h}$")
        for key in keys:
            xdotool("key", key)
            wait_for(r"^projection " if key in ("p", "l") else r"^draw ")
        xdotool("mousemove", w // 2, h // 2)
        xdotool("mousedown", 1)
        wait_for(r"^down ")
        # One xdotool process moves the pointer every 5 ms for the whole drag: a process per
        # move would load the machine more than the viewer does.
        steps = int(seconds / 0.005)
        moves = []
        for step in range(steps):
            moves += ["mousemove_relative", "--", "2" if step % 400 < 200 else "-2", "0",
                      "sleep", "0.005"]
        drag = subprocess.Popen(["xdotool", *moves], env=env)
        cpu = -cpu_seconds()
        stamps = []
        took = []
        view = ""
        while drag.poll() is None or not lines.empty():
            try:
                stamp, line = lines.get(timeout=0.1)
            except queue.Empty:
                continue
            if line.startswith("draw "):
                stamps.append(stamp)
                took.append(float(re.search(r" frame=([0-9.]+)ms", line).group(1)))
                view = re.search(r" (projection=\S+ fov=\S+) ", line).group(1)
        cpu += cpu_seconds()
        seconds = stamps[-1] - stamps[0] if len(stamps) > 1 else seconds
        xdotool("mouseup", 1)
    finally:
        proc.terminate()
        proc.wait(timeout=10)
    intervals = [(b - a) * 1000 for a, b in zip(stamps, stamps[1:])]
    if not intervals:
        sys.exit("no frames while dragging")
    one_tick = sum(1 for t in intervals if t < 30) / len(intervals)
    print(f"full screen {w}x{h}, {view}: {len(stamps)} frames in {seconds:.1f} s "
          f"({len(stamps) / seconds:.1f} per second), median interval "
          f"{statistics.median(intervals):.1f} ms, {one_tick * 100:.0f} % within one 20 ms tick, "
          f"frame {statistics.median(took):.2f} ms, CPU {cpu * 1000 / len(stamps):.1f} ms per frame")


if __name__ == "__main__":
    main()
