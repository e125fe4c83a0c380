"""Headless Wayland compositors for driving the real viewer natively on Wayland.

sway (wlroots) gives screenshots (grim), keys (wtype, a virtual keyboard) and the windows' titles
(swaymsg); weston gives a second compositor's screenshots, with the title bar Qt draws itself.
Both render with pixman, and neither can move a pointer without a uinput device.
"""

import contextlib
import fcntl
import glob
import json
import os
import pwd
import shutil
import signal
import subprocess
import tempfile

from harness import TIMEOUT, wait_until

# sway refuses to run as root: as root, the tests run it as this user, made on first use.
SWAY_USER = "vrlpano-wayland"


def _unprivileged_user():
    """The user sway runs as, made here when missing (under a lock: tests run in parallel)."""
    with open(os.path.join(tempfile.gettempdir(), "vrlpano-wayland-user.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        with contextlib.suppress(KeyError):
            return pwd.getpwnam(SWAY_USER)
        subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin",
                        SWAY_USER], check=True, capture_output=True)
        return pwd.getpwnam(SWAY_USER)


def _raw(path):
    """Width, height and 8-bit RGB bytes of a picture file."""
    size = subprocess.run(["identify", "-format", "%w %h", path], check=True,
                          capture_output=True, text=True).stdout.split()
    data = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True,
                          capture_output=True).stdout
    return int(size[0]), int(size[1]), data


def crop(path, x, y, width, height, out):
    subprocess.run(["convert", path, "-crop", f"{width}x{height}+{x}+{y}", "+repage", out],
                   check=True, capture_output=True)
    return out


def locate(screenshot, picture):
    """Where `picture` lies in `screenshot` (top-left corner), found by the smallest difference
    over a sparse grid of its pixels; None when no place comes close."""
    sw, sh, shot = _raw(screenshot)
    pw, ph, pic = _raw(picture)
    grid = [(pw * i // 8 + 1, ph * j // 8 + 1) for i in range(8) for j in range(8)]
    samples = [(u, v, pic[3 * (v * pw + u):3 * (v * pw + u) + 3]) for u, v in grid]

    def difference(x, y, limit):
        total = 0
        for u, v, rgb in samples:
            at = 3 * ((y + v) * sw + x + u)
            total += sum(abs(shot[at + c] - rgb[c]) for c in range(3))
            if total > limit:
                break
        return total

    best, place = 24 * len(samples), None  # at most 8 levels a channel on average
    first_u, first_v, first = samples[0]
    for y in range(sh - ph + 1):
        row = 3 * ((y + first_v) * sw + first_u)
        for x in range(sw - pw + 1):
            at = row + 3 * x
            if sum(abs(shot[at + c] - first[c]) for c in range(3)) > 24:
                continue
            d = difference(x, y, best)
            if d < best:
                best, place = d, (x, y)
    return place


class Compositor:
    """A compositor of its own for one test, with a runtime directory for its clients."""

    def __init__(self):
        self.clients = tempfile.mkdtemp(prefix="vrlpano-wl-clients-")
        self.process = None
        self.socket = None

    def env(self, **extra):
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env["QT_QPA_PLATFORM"] = "wayland"
        env["WAYLAND_DISPLAY"] = self.socket
        env["XDG_RUNTIME_DIR"] = self.clients
        env.update(extra)
        return env

    def _wait_socket(self, directory, name_pattern):
        def found():
            if self.process.poll() is not None:
                raise AssertionError(f"the compositor ended with {self.process.returncode}")
            return [p for p in glob.glob(os.path.join(directory, name_pattern))
                    if not p.endswith(".lock")]

        return wait_until(found, what="the compositor's socket")[0]

    def stop(self):
        if self.process and self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(timeout=TIMEOUT)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        shutil.rmtree(self.clients, True)


class Sway(Compositor):
    """Headless sway with one output of width x height logical pixels at `scale`. The first
    window fills the output (tiling, no borders)."""

    def __init__(self, width=1024, height=768, scale=1):
        super().__init__()
        self.width, self.height, self.scale = width, height, scale
        self.runtime = tempfile.mkdtemp(prefix="vrlpano-sway-")
        command = []
        if os.geteuid() == 0:
            user = _unprivileged_user()
            os.chown(self.runtime, user.pw_uid, user.pw_gid)
            command = ["runuser", "-u", SWAY_USER, "--"]
        os.chmod(self.runtime, 0o700)
        config = os.path.join(self.runtime, "config")
        with open(config, "w") as f:
            f.write(f"output HEADLESS-1 resolution {round(width * scale)}x"
                    f"{round(height * scale)} scale {scale}\n"
                    "default_border none\nxwayland disable\n")
        os.chmod(config, 0o644)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(XDG_RUNTIME_DIR=self.runtime, WLR_BACKENDS="headless",
                   WLR_RENDERER="pixman", WLR_LIBINPUT_NO_DEVICES="1", HOME=self.runtime)
        self.process = subprocess.Popen(
            [*command, "sway", "--config", config], env=env, start_new_session=True,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.socket = self._wait_socket(self.runtime, "wayland-*")
        self.ipc = self._wait_socket(self.runtime, "sway-ipc.*.sock")

    def stop(self):
        super().stop()
        shutil.rmtree(self.runtime, True)

    def screenshot(self, path):
        """The whole output at its device pixels."""
        subprocess.run(["grim", path], env=self.env(), check=True, capture_output=True,
                       timeout=TIMEOUT)
        return path

    def keys(self, *args):
        """One wtype call. Its first key event can be lost while the compositor takes the call's
        keymap: each call starts with a Shift that counts for nothing, and a pause."""
        subprocess.run(["wtype", "-k", "Shift_L", "-s", "100", *map(str, args)], env=self.env(),
                       check=True, capture_output=True, timeout=TIMEOUT)

    def title(self, pid):
        """The title of the process's window as the compositor has it, or None."""
        out = subprocess.run(["swaymsg", "-t", "get_tree", "--raw"], check=True, text=True,
                             capture_output=True, env=self.env(SWAYSOCK=self.ipc)).stdout
        nodes = [json.loads(out)]
        while nodes:
            node = nodes.pop()
            if node.get("pid") == pid:
                return node.get("name")
            nodes += node.get("nodes", []) + node.get("floating_nodes", [])
        return None


class Weston(Compositor):
    """Headless weston with its desktop shell, which places a window where it likes."""

    def __init__(self, width=1024, height=768):
        super().__init__()
        self.runtime = self.clients
        os.chmod(self.runtime, 0o700)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["XDG_RUNTIME_DIR"] = self.runtime
        # --debug lets weston-screenshooter in; --idle-time=0 keeps the screen from blanking.
        self.process = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--use-pixman", "--debug",
             "--idle-time=0", f"--width={width}", f"--height={height}",
             "--socket=wayland-vrlpano"],
            env=env, start_new_session=True, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        self.socket = os.path.basename(self._wait_socket(self.runtime, "wayland-vrlpano"))

    def screenshot(self, path):
        """The whole output; weston-screenshooter writes into its working directory."""
        work = tempfile.mkdtemp(prefix="vrlpano-weston-shot-")
        try:
            subprocess.run(["weston-screenshooter"], cwd=work, env=self.env(), check=True,
                           capture_output=True, timeout=TIMEOUT)
            shutil.move(glob.glob(os.path.join(work, "*.png"))[0], path)
        finally:
            shutil.rmtree(work, True)
        return path
