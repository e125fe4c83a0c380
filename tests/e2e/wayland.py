"""Headless Wayland compositors for driving the real viewer natively on Wayland.

sway (wlroots) gives screenshots (grim), keys (wtype, a virtual keyboard), a pointer (a virtual
one, spoken to over the compositor's socket here) and the windows' titles (swaymsg); weston gives
a second compositor's screenshots, with the title bar Qt draws itself. Both render with pixman.
"""

import contextlib
import fcntl
import glob
import json
import os
import pwd
import shutil
import signal
import socket
import struct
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


class VirtualPointer:
    """A pointer of a wlroots compositor's seat (zwlr_virtual_pointer_v1): what it is told to do
    reaches the windows as a mouse's events do. The Wayland wire format is spoken directly: each
    message is the object's id, its size and opcode, then its arguments in 32-bit words."""

    BUTTONS = {1: 0x110, 2: 0x112, 3: 0x111}  # X's numbering to the kernel's BTN_LEFT...

    def __init__(self, socket_path, width, height):
        self.width, self.height = width, height
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(socket_path)
        self.sock.settimeout(TIMEOUT)
        self.received = b""
        self.last_id = 1  # wl_display
        registry = self._new_id()
        self._send(1, 1, struct.pack("<I", registry))  # wl_display.get_registry
        found = {}

        def globals_(obj, opcode, body):
            if obj == registry and opcode == 0:  # wl_registry.global
                name, length = struct.unpack_from("<II", body)
                interface = body[8:8 + length - 1].decode()
                found[interface] = name

        self._roundtrip(globals_)
        if "zwlr_virtual_pointer_manager_v1" not in found:
            raise AssertionError("the compositor offers no virtual pointer")
        seat = self._bind(registry, found["wl_seat"], "wl_seat", 1)
        manager = self._bind(registry, found["zwlr_virtual_pointer_manager_v1"],
                             "zwlr_virtual_pointer_manager_v1", 1)
        self.pointer = self._new_id()
        self._send(manager, 0, struct.pack("<II", seat, self.pointer))  # create_virtual_pointer
        self._roundtrip()

    def close(self):
        self.sock.close()

    def _new_id(self):
        self.last_id += 1
        return self.last_id

    def _send(self, obj, opcode, body=b""):
        self.sock.sendall(struct.pack("<II", obj, (8 + len(body)) << 16 | opcode) + body)

    @staticmethod
    def _string(text):
        data = text.encode() + b"\0"
        return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)

    def _bind(self, registry, name, interface, version):
        new = self._new_id()
        self._send(registry, 0, struct.pack("<I", name) + self._string(interface) +
                   struct.pack("<II", version, new))
        return new

    def _roundtrip(self, on_event=None):
        """Waits until the compositor has handled every request sent so far."""
        callback = self._new_id()
        self._send(1, 0, struct.pack("<I", callback))  # wl_display.sync
        while True:
            while len(self.received) < 8 or len(self.received) < (
                    struct.unpack_from("<I", self.received, 4)[0] >> 16):
                chunk = self.sock.recv(65536)
                if not chunk:
                    raise AssertionError("the compositor closed the connection")
                self.received += chunk
            obj, word = struct.unpack_from("<II", self.received)
            size, opcode = word >> 16, word & 0xFFFF
            body, self.received = self.received[8:size], self.received[size:]
            if obj == 1 and opcode == 0:  # wl_display.error
                raise AssertionError(f"protocol error {body!r}")
            if obj == callback:
                return
            if on_event:
                on_event(obj, opcode, body)

    def _frame(self):
        self._send(self.pointer, 4)  # frame
        self._roundtrip()

    def move_to(self, x, y):
        """To (x, y) in the output's logical pixels."""
        self._send(self.pointer, 1, struct.pack("<IIIII", 0, x, y, self.width, self.height))
        self._frame()

    def move_by(self, dx, dy):
        self._send(self.pointer, 0, struct.pack("<Iii", 0, dx * 256, dy * 256))
        self._frame()

    def button(self, number, pressed):
        self._send(self.pointer, 2, struct.pack("<III", 0, self.BUTTONS[number], int(pressed)))
        self._frame()

    def wheel(self, steps):
        """Wheel steps away from the user (positive) or towards (negative)."""
        self._send(self.pointer, 5, struct.pack("<I", 0))  # axis_source: wheel
        self._send(self.pointer, 7, struct.pack("<IIii", 0, 0, -steps * 15 * 256, -steps))
        self._frame()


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
                    "default_border none\nxwayland disable\n"
                    # The cursor is drawn into the output: hidden once still, it leaves the
                    # screenshots alone.
                    "seat * hide_cursor 100\n")
        os.chmod(config, 0o644)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env.update(XDG_RUNTIME_DIR=self.runtime, WLR_BACKENDS="headless",
                   WLR_RENDERER="pixman", WLR_LIBINPUT_NO_DEVICES="1", HOME=self.runtime)
        self.process = subprocess.Popen(
            [*command, "sway", "--config", config], env=env, start_new_session=True,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.socket = self._wait_socket(self.runtime, "wayland-*")
        self.ipc = self._wait_socket(self.runtime, "sway-ipc.*.sock")
        # Made before any client starts: the seat has a pointer from a client's first look.
        self.pointer = VirtualPointer(self.socket, width, height)

    def stop(self):
        self.pointer.close()
        super().stop()
        shutil.rmtree(self.runtime, True)

    def screenshot(self, path, output=None):
        """The whole output (or the named one) at its device pixels."""
        subprocess.run(["grim", *(["-o", output] if output else []), path], env=self.env(),
                       check=True, capture_output=True, timeout=TIMEOUT)
        return path

    def command(self, *args):
        """A sway command, as swaymsg sends it."""
        subprocess.run(["swaymsg", *args], check=True, capture_output=True,
                       env=self.env(SWAYSOCK=self.ipc))

    def keys(self, *args):
        """One wtype call. Its first key event can be lost while the compositor takes the call's
        keymap: each call starts with a Shift that counts for nothing, and a pause."""
        subprocess.run(["wtype", "-k", "Shift_L", "-s", "100", *map(str, args)], env=self.env(),
                       check=True, capture_output=True, timeout=TIMEOUT)

    def _windows(self):
        out = subprocess.run(["swaymsg", "-t", "get_tree", "--raw"], check=True, text=True,
                             capture_output=True, env=self.env(SWAYSOCK=self.ipc)).stdout
        nodes = [json.loads(out)]
        while nodes:
            node = nodes.pop()
            if node.get("pid"):
                yield node
            nodes += node.get("nodes", []) + node.get("floating_nodes", [])

    def title(self, pid):
        """The title of the process's window as the compositor has it, or None."""
        return next((w.get("name") for w in self._windows() if w["pid"] == pid), None)

    def focused(self):
        """The title of the window that has the keyboard, or None."""
        return next((w.get("name") for w in self._windows() if w.get("focused")), None)


class Weston(Compositor):
    """Headless weston with its desktop shell, which places a window where it likes."""

    def __init__(self, width=1024, height=768):
        super().__init__()
        self.runtime = self.clients
        os.chmod(self.runtime, 0o700)
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["XDG_RUNTIME_DIR"] = self.runtime
        # The desktop shell fades the screen in, windows in and out, and dims a window without
        # the keyboard: none of that in a screenshot.
        config = os.path.join(self.runtime, "weston.ini")
        with open(config, "w") as f:
            f.write("[shell]\nstartup-animation=none\nanimation=none\nclose-animation=none\n"
                    "focus-animation=none\n")
        # --debug lets weston-screenshooter in; --idle-time=0 keeps the screen from blanking.
        self.process = subprocess.Popen(
            ["weston", "--backend=headless-backend.so", "--use-pixman", "--debug",
             "--idle-time=0", f"--width={width}", f"--height={height}",
             "--socket=wayland-vrlpano", f"--config={config}"],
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
