#!/usr/bin/env python3
"""Starts the viewer many times in quick succession under Xvfb and counts the launches that end
before their first frame, with the log line and standard error of each.

    bench/launches.py VIEWER CONTAINER [CONTAINER ...] [--launches N]
                        [--server shared|xvfb-run] [--alive K] [--busy]

shared: one Xvfb for every launch; xvfb-run: `xvfb-run -a` for each launch, a server of its own
started and ended around it. --alive K keeps up to K viewers running at once (the oldest is ended
before the next starts). --busy keeps one core busy meanwhile. Each launch runs in a directory of
its own under a fresh temporary one, which keeps the log files; containers are taken in turn.
Exit status 1 when any launch failed.
"""
import collections
import os
import selectors
import signal
import subprocess
import sys
import tempfile
import time

from options import take_option
from processes import stop


def start_xvfb():
    read_fd, write_fd = os.pipe()
    process = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as f:
        return process, ":" + f.readline().strip()


def first_frame(process, timeout=60.0):
    """("frame", stderr) once the viewer reports its first frame; otherwise its exit status or
    "timeout", and what it wrote to stderr."""
    selector = selectors.DefaultSelector()
    selector.register(process.stderr, selectors.EVENT_READ)
    written = b""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        for _ in selector.select(timeout=max(0.0, deadline - time.monotonic())):
            chunk = os.read(process.stderr.fileno(), 65536)
            if not chunk:
                return process.wait(), written.decode(errors="replace")
            written += chunk
            if b"\ndraw " in b"\n" + written:
                return "frame", written.decode(errors="replace")
    return "timeout", written.decode(errors="replace")


def children(pid):
    found = []
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{entry}/stat") as f:
                if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                    found.append(int(entry))
        except (OSError, IndexError, ValueError):
            pass
    return found


def servers_left(cwd):
    """The X servers still running in a launch's directory (started there by xvfb-run)."""
    left = []
    for entry in filter(str.isdigit, os.listdir("/proc")):
        try:
            if (os.readlink(f"/proc/{entry}/cwd") == cwd and
                    os.path.basename(os.readlink(f"/proc/{entry}/exe")) == "Xvfb"):
                left.append(int(entry))
        except OSError:
            pass
    return left


def end(process, viewer):
    """Ends a launch; returns how many X servers its xvfb-run left running (ended here)."""
    if process.poll() is None and process.args[0] == "xvfb-run":
        # Only the viewer, xvfb-run's child: xvfb-run then ends its server and itself (a
        # signalled xvfb-run would leave both behind).
        for child in children(process.pid):
            try:
                if os.readlink(f"/proc/{child}/exe") == viewer:
                    os.kill(child, signal.SIGTERM)
            except OSError:
                pass
        stop(process, signal=None, timeout=20)
    else:
        stop(process, timeout=20)
    if process.args[0] != "xvfb-run":
        return 0
    # xvfb-run signals its server without waiting for it; one that still runs after a while
    # has lost the signal and is ended here.
    deadline = time.monotonic() + 5
    while (left := servers_left(process.cwd)) and time.monotonic() < deadline:
        time.sleep(0.1)
    for pid in left:
        os.kill(pid, signal.SIGTERM)
    return len(left)


def main():
    args = sys.argv[1:]
    launches = take_option(args, "--launches", 300, int)
    server = take_option(args, "--server", "shared")
    alive = take_option(args, "--alive", 1, int)
    busy = "--busy" in args
    if busy:
        args.remove("--busy")
    if len(args) < 2 or server not in ("shared", "xvfb-run"):
        sys.exit(__doc__)
    viewer, containers = os.path.realpath(args[0]), [os.path.abspath(c) for c in args[1:]]
    env = {k: v for k, v in os.environ.items() if k != "WAYLAND_DISPLAY"}
    env.update(VRLPANO_TRACE="1", QT_QPA_PLATFORM="xcb")
    spinner = subprocess.Popen(["sh", "-c", "while :; do :; done"]) if busy else None
    shared = start_xvfb() if server == "shared" else None
    if shared:
        env["DISPLAY"] = shared[1]
    work = tempfile.mkdtemp(prefix="vrlpano-launches-")
    outcomes = collections.Counter()
    running = collections.deque()
    servers = 0  # X servers xvfb-run left running
    started = time.monotonic()
    try:
        for i in range(launches):
            command = [viewer, containers[i % len(containers)]]
            if server == "xvfb-run":
                command = ["xvfb-run", "-a", "-s", "-screen 0 1280x800x24", *command]
            while len(running) >= alive:
                servers += end(running.popleft(), viewer)
            cwd = os.path.join(work, str(i))
            os.mkdir(cwd)
            process = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.PIPE)
            process.cwd = cwd
            running.append(process)
            outcome, written = first_frame(process)
            outcomes[outcome] += 1
            if outcome != "frame":
                log = os.path.join(cwd, "PanoramaErrorLog.txt")
                line = open(log, errors="replace").read().strip() if os.path.exists(log) else None
                print(f"launch {i} ({command[-1]}): {outcome}, log {line!r}; stderr:\n"
                      f"{written.strip()[-800:]}", flush=True)
            if (i + 1) % 50 == 0:
                print(f"{i + 1} launches, {dict(outcomes)}, {servers} servers left running, "
                      f"{time.monotonic() - started:.0f} s", flush=True)
    finally:
        while running:
            servers += end(running.popleft(), viewer)
        if shared:
            shared[0].terminate()
            shared[0].wait()
        if spinner:
            spinner.kill()
            spinner.wait()
    print(f"{launches} launches ({server} server, up to {alive} at once, "
          f"{'one core busy' if busy else 'idle'}): {dict(outcomes)}; logs in {work}")
    if server == "xvfb-run":
        print(f"X servers that xvfb-run left running (ended here): {servers}")
    sys.exit(0 if outcomes["frame"] == launches else 1)


if __name__ == "__main__":
    main()
