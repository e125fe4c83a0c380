"""Drives the real viewer in a real X server with real input events.

Each test gets an Xvfb server of its own (so tests can run in parallel) and talks to the
viewer through xdotool. With VRLPANO_TRACE set, the viewer writes one line per state change on
stderr; tests wait for those lines instead of sleeping.
"""

import os
import queue
import re
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

BUILD = os.environ.get("VRLPANO_BUILD", "")
BIN = os.path.join(BUILD, "bin")
VIEWER = os.path.join(BIN, "vrlpano")
SAMPLE = os.path.join(BUILD, "resources", "sample.vrlpano")
RENDER = os.path.join(BIN, "vrlpano-render")
TIMEOUT = float(os.environ.get("VRLPANO_E2E_TIMEOUT", "30"))


def wait_until(predicate, timeout=TIMEOUT, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.02)


class XServer:
    def __init__(self, width=1280, height=800):
        read_fd, write_fd = os.pipe()
        # No key repeat (-r): xdotool sends a key's press and release as two requests, and on a
        # loaded machine it can be descheduled between them for longer than the repeat delay;
        # the server would then type one key several times (a menu step too far, a doubled
        # letter in a typed path).
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp", "-noreset", "-r"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

    def env(self, **extra):
        env = dict(os.environ)
        env.pop("WAYLAND_DISPLAY", None)
        env["DISPLAY"] = self.display
        env["QT_QPA_PLATFORM"] = "xcb"
        env.setdefault("XDG_RUNTIME_DIR", tempfile.gettempdir())
        env.update(extra)
        return env

    def xdotool(self, *args):
        return subprocess.run(["xdotool", *map(str, args)], env=self.env(), check=True,
                              capture_output=True, text=True).stdout.strip()

    def windows(self, pid, toplevel=False):
        """The visible windows of a process (none yet is not an error); with toplevel, only the
        root's children: there is no window manager to put frames between."""
        depth = ["--maxdepth", "1"] if toplevel else []
        out = subprocess.run(["xdotool", "search", *depth, "--onlyvisible", "--pid", str(pid)],
                             env=self.env(), capture_output=True, text=True).stdout
        return out.split()

    def name(self, window):
        """The window's title, or None when the window is gone."""
        out = subprocess.run(["xdotool", "getwindowname", str(window)], env=self.env(),
                             capture_output=True, text=True)
        return out.stdout.strip() if out.returncode == 0 else None

    def toplevel_named(self, pid, *names):
        """The visible top-level windows of a process with one of the titles."""
        return [w for w in self.windows(pid, toplevel=True) if self.name(w) in names]

    def screenshot(self, window, path):
        subprocess.run(["import", "-window", str(window), path], env=self.env(), check=True,
                       capture_output=True)
        return path

    def stop(self):
        self.process.terminate()
        self.process.wait()


class Viewer:
    """The viewer process, its trace lines and its top-level window."""

    def __init__(self, server, args=(), cwd=None, env=None):
        self.server = server
        self.lines = queue.Queue()
        self.seen = []
        self.process = subprocess.Popen(
            [VIEWER, *args], cwd=cwd, env=server.env(VRLPANO_TRACE="1", **(env or {})),
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.window = None

    def _read(self):
        for line in self.process.stderr:
            self.lines.put(line.rstrip("\n"))

    def wait_line(self, pattern, timeout=TIMEOUT):
        """Waits for the next trace line matching pattern; returns the match."""
        regex = re.compile(pattern)
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"timed out waiting for {pattern!r}; seen {self.seen[-10:]}")
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            self.seen.append(line)
            m = regex.search(line)
            if m:
                return m

    def skip_written(self):
        """Takes every line written so far as seen: the next wait_line waits for a line written
        after this call (or one still on its way from before it)."""
        while not self.lines.empty():
            self.seen.append(self.lines.get())

    def all_lines(self):
        """Every line the viewer has written, once it has ended and its stderr is closed."""
        self.reader.join(timeout=TIMEOUT)
        self.skip_written()
        return self.seen

    def find_window(self):
        # Only a top level: the drawing area, a native child named after the program, can be
        # listed alone by a search that runs while the main window is being mapped.
        ids = wait_until(lambda: self.server.windows(self.process.pid, toplevel=True),
                         what="the viewer's window")
        self.window = ids[0]
        return self.window

    def draw_area(self):
        """The drawing area: the one visible window of the process below the top level (waited
        for: it may be mapped a moment after the main window)."""
        pid = self.process.pid

        def child():
            below = set(self.server.windows(pid)) - set(self.server.windows(pid, toplevel=True))
            return below.pop() if len(below) == 1 else None

        return wait_until(child, what="the drawing area")

    def title(self):
        return self.server.xdotool("getwindowname", self.window)

    def geometry(self):
        out = self.server.xdotool("getwindowgeometry", "--shell", self.window)
        values = dict(line.split("=") for line in out.splitlines())
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def wait_exit(self, timeout=TIMEOUT):
        return self.process.wait(timeout=timeout)

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


# Largest normalised RMSE between a screenshot of the window and the headless render of the same
# pose: both draw through the same renderer, so only the screenshot path may differ.
SAME_PICTURE = 0.02


def scratch_dir(test):
    """A fresh, empty directory for `test`, removed with all it holds when the test ends."""
    path = tempfile.mkdtemp(prefix="vrlpano-e2e-")
    test.addCleanup(shutil.rmtree, path, True)
    return path


class ViewerTest(unittest.TestCase):
    """Base class: an X server and a scratch working directory per test."""

    screen = (1280, 800)

    def setUp(self):
        self.server = XServer(*self.screen)
        self.addCleanup(self.server.stop)
        self.dir = scratch_dir(self)

    def start(self, *args, env=None):
        viewer = Viewer(self.server, args, cwd=self.dir, env=env)
        self.addCleanup(viewer.kill)
        return viewer

    def render(self, container, out, *options):
        subprocess.run([RENDER, container, out, *options], check=True, capture_output=True)
        return out

    def assert_shows(self, viewer, expected):
        """Waits until the drawing area shows the picture `expected`."""
        shot = os.path.join(self.dir, "shot.png")
        assert_picture(self, viewer, lambda: self.server.screenshot(viewer.draw_area(), shot),
                       expected)


def assert_picture(test, viewer, take, expected):
    """Waits until the picture `take()` gives (a screenshot's path) is `expected`: the viewer
    reports a frame once it has handed it over, and the display server may show it a moment
    later, later still on a loaded machine. Fails with the last difference seen."""
    seen = []

    def same():
        seen.append(rmse(take(), expected))
        return seen[-1] < SAME_PICTURE

    try:
        wait_until(same, what="the picture")
    except AssertionError:
        viewer.skip_written()
        test.fail(f"the window does not show {expected}: normalised RMSE {seen[-1]}; "
                  f"the viewer's last lines: {viewer.seen[-8:]}")


def rmse(a, b):
    """Normalised root-mean-square difference of two pictures (0 same .. 1 opposite)."""
    out = subprocess.run(["compare", "-metric", "RMSE", a, b, "null:"], capture_output=True,
                         text=True)
    m = re.search(r"\(([0-9.eE+-]+)\)", out.stderr)
    if not m:
        raise AssertionError(f"compare failed: {out.stderr}")
    return float(m.group(1))
