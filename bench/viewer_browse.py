#!/usr/bin/env python3
"""A step through a folder, key to first presented frame, read ahead and not, against a cold open.

    viewer_browse.py VIEWER CONTAINER [--runs N] [--display :N]

A scratch folder holds three copies of CONTAINER (pano1, pano2, pano3). Each run starts VIEWER on
pano1 with VRLPANO_TRACE=1; the time from exec to its first "draw" line is the cold open. Once the
viewer reports pano2 read ahead ("ahead" line), PageDown is sent: the time from sending it to the
first "draw" line after the viewer's "step" line is the step to a neighbour read ahead. The viewer
then reads pano3 ahead (the way it goes); PageUp goes back to pano1, which is not read ahead: the
cold step, timed alike. Key times include starting xdotool, which sends the key. Prints the medians
and the two ratios of one run, and the raw values.
"""
import os
import re
import selectors
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from options import take_option
from processes import stop


class Lines:
    def __init__(self, proc, timeout=120.0):
        self.proc = proc
        self.sel = selectors.DefaultSelector()
        self.sel.register(proc.stderr, selectors.EVENT_READ)
        self.buffered = b""
        self.timeout = timeout

    def wait(self, pattern):
        """Waits for a line matching pattern; returns the time it was read."""
        regex = re.compile(pattern.encode())
        deadline = time.monotonic() + self.timeout
        while True:
            while b"\n" in self.buffered:
                line, self.buffered = self.buffered.split(b"\n", 1)
                if regex.search(line):
                    return time.monotonic()
            left = deadline - time.monotonic()
            if left <= 0:
                raise RuntimeError(f"no line {pattern!r} within the timeout")
            for _key, _ in self.sel.select(timeout=left):
                chunk = os.read(self.proc.stderr.fileno(), 65536)
                if not chunk:
                    raise RuntimeError(f"viewer ended ({self.proc.wait()})")
                self.buffered += chunk


def one_run(viewer, folder, env):
    start = time.monotonic()
    proc = subprocess.Popen([viewer, os.path.join(folder, "pano1.vrlpano")],
                            stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, env=env)
    try:
        lines = Lines(proc)
        opened = lines.wait(r"^draw ") - start
        lines.wait(r"^ahead .*/pano2\.vrlpano$")
        steps = []
        for key, name, ahead in (("Next", "pano2", "pano3"), ("Prior", "pano1", None)):
            sent = time.monotonic()
            subprocess.run(["xdotool", "key", key], env=env, check=True)
            lines.wait(rf"^step .*/{name}\.vrlpano$")
            steps.append(lines.wait(r"^draw ") - sent)
            if ahead:
                lines.wait(rf"^ahead .*/{ahead}\.vrlpano$")
        return opened, steps[0], steps[1]
    finally:
        stop(proc)


def main():
    args = sys.argv[1:]
    runs = take_option(args, "--runs", 7, int)
    display = take_option(args, "--display", os.environ.get("DISPLAY", ":99"))
    viewer, container = args
    env = dict(os.environ, VRLPANO_TRACE="1", DISPLAY=display)
    folder = tempfile.mkdtemp(prefix="vrlpano-browse-")
    try:
        for n in (1, 2, 3):
            shutil.copyfile(container, os.path.join(folder, f"pano{n}.vrlpano"))
        opens, warm, cold = [], [], []
        for _ in range(runs):
            o, w, c = one_run(viewer, folder, env)
            opens.append(o)
            warm.append(w)
            cold.append(c)
    finally:
        shutil.rmtree(folder, True)
    mo, mw, mc = (statistics.median(v) for v in (opens, warm, cold))
    print(f"{os.path.basename(container)}: step read ahead median {mw * 1000:.0f} ms, "
          f"step not read ahead {mc * 1000:.0f} ms, cold open (exec to first frame) "
          f"{mo * 1000:.0f} ms; read-ahead step / cold open {mw / mo:.2f}, "
          f"/ step not read ahead {mw / mc:.2f}")
    print(f"  ms: read ahead {[round(t * 1000) for t in warm]}, not read ahead "
          f"{[round(t * 1000) for t in cold]}, cold open {[round(t * 1000) for t in opens]}")


if __name__ == "__main__":
    main()
