#!/usr/bin/env python3
"""Launch-to-first-frame time and peak memory of the real viewer under an X server.

    viewer_open.py VIEWER CONTAINER [CONTAINER ...] [--runs N] [--display :N]

Each run starts VIEWER CONTAINER with VRLPANO_TRACE=1 and waits for its first "draw" line on
stderr (the first frame presented); the time from exec to that line is the open time. A photo
that opens on a preview (a "preview" line before that frame) is waited for until its own faces
are shown (the "sharp" line): that time is reported too. Then the peak resident size (VmHWM of
/proc/PID/status, so the sharpening's peak included) is read and the viewer is ended. Runs of the
containers are interleaved, so load on the machine falls on all of them alike. Prints one line
per container: median open time and median VmHWM, and the raw values.
"""
import os
import selectors
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from options import take_option
from processes import stop


def one_run(viewer, container, env, timeout=60.0):
    # Each container alone in a folder of its own: the viewer reads no neighbour ahead.
    folder = tempfile.mkdtemp(prefix="vrlpano-open-")
    alone = os.path.join(folder, os.path.basename(container))
    os.symlink(os.path.abspath(container), alone)
    try:
        return run_alone(viewer, alone, env, timeout)
    finally:
        shutil.rmtree(folder, True)


def run_alone(viewer, container, env, timeout):
    start = time.monotonic()
    proc = subprocess.Popen([viewer, container], stderr=subprocess.PIPE, stdout=subprocess.DEVNULL,
                            env=env)
    sel = selectors.DefaultSelector()
    sel.register(proc.stderr, selectors.EVENT_READ)
    buffered = b""
    opened = None
    sharp = None
    deadline = start + timeout
    while (opened is None or (sharp is None and b"preview\n" in buffered)) and \
            time.monotonic() < deadline:
        for _key, _ in sel.select(timeout=deadline - time.monotonic()):
            chunk = os.read(proc.stderr.fileno(), 65536)
            if not chunk:
                raise RuntimeError(f"viewer ended before its first frame ({proc.wait()})")
            buffered += chunk
            if opened is None and b"draw " in buffered:
                opened = time.monotonic() - start
            if sharp is None and b"sharp\n" in buffered:
                sharp = time.monotonic() - start
    if opened is None or (sharp is None and b"preview\n" in buffered):
        proc.kill()
        raise RuntimeError("no frame within the timeout")
    hwm_kib = 0
    with open(f"/proc/{proc.pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                hwm_kib = int(line.split()[1])
    stop(proc)
    return opened, sharp, hwm_kib


def main():
    args = sys.argv[1:]
    runs = take_option(args, "--runs", 7, int)
    display = take_option(args, "--display", os.environ.get("DISPLAY", ":99"))
    viewer, containers = args[0], args[1:]
    env = dict(os.environ, VRLPANO_TRACE="1", DISPLAY=display)
    results = {c: ([], [], []) for c in containers}
    for _ in range(runs):
        for c in containers:
            for series, value in zip(results[c], one_run(viewer, c, env)):
                series.append(value)
    for c in containers:
        times, sharps, hwms = results[c]
        sharp = ""
        if all(s is not None for s in sharps):
            sharp = (f", sharp median {statistics.median(sharps) * 1000:.0f} ms "
                     f"{[round(s * 1000) for s in sharps]}")
        print(f"{os.path.basename(c)}: open median {statistics.median(times) * 1000:.0f} ms, "
              f"VmHWM median {statistics.median(hwms) / 1024:.1f} MiB; "
              f"open ms {[round(t * 1000) for t in times]}, VmHWM MiB "
              f"{[round(h / 1024, 1) for h in hwms]}{sharp}")

if __name__ == "__main__":
    main()
