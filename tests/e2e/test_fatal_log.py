"""Where the real viewer's fatal logs go: into the working directory when a regular file of that
name can be written there, otherwise into the user's state folder, never through a link or into
anything that is not a regular file; and the log lines on standard error in every case."""

import os
import re
import stat
import subprocess
import unittest

from harness import TIMEOUT, VIEWER, Viewer, scratch_dir
from test_window import SampleViewer, read

LOG = "PanoramaErrorLog.txt"
SETUP_LOG = "ErrLogForSetup.txt"
NO_GL = "Direct3DCreate9() Failed"
NO_GL_TEXT = "Отсутствует нужная версия directx"
OLD = b"someone else's file\n"


def snapshot(folder):
    """What a folder holds, links not followed: each name's kind, a link's target, a regular
    file's bytes."""
    seen = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        mode = os.lstat(path).st_mode
        if stat.S_ISLNK(mode):
            seen[name] = ("link", os.readlink(path))
        elif stat.S_ISREG(mode):
            seen[name] = ("file", read(path))
        else:
            seen[name] = (stat.S_IFMT(mode), None)
    return seen


def make_read_only(test, folder):
    """Makes `folder` read-only for the viewer: as root a read-only bind mount of it (root writes
    through any mode bits), otherwise its mode."""
    if os.geteuid() != 0:
        os.chmod(folder, 0o555)
        test.addCleanup(os.chmod, folder, 0o700)
        return
    mount = subprocess.run(["mount", "--bind", folder, folder], capture_output=True, text=True)
    if mount.returncode != 0:
        test.skipTest(f"as root a read-only folder needs a mount, and mount fails: {mount.stderr}")
    test.addCleanup(subprocess.run, ["umount", folder], check=True)
    subprocess.run(["mount", "-o", "remount,bind,ro", folder], check=True, capture_output=True)


def setup_probe(work, **env):
    """`vrlpano SYSTEMINFO` without any display, in `work`: no OpenGL, so exit 1 and both logs.
    The environment is the suite's less the displays and the state folder, with `env` on top (a
    None value unsets the variable)."""
    run_env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_STATE_HOME")}
    run_env.update(env)
    run_env = {k: v for k, v in run_env.items() if v is not None}
    return subprocess.run([VIEWER, "SYSTEMINFO"], cwd=work, env=run_env, capture_output=True,
                          timeout=TIMEOUT)  # a log open that waits on a FIFO would hang here


def report(state):
    """The end of standard error for the setup probe: each log line, and where a file of it went
    when that is the state folder."""
    lines = []
    for name, text in ((LOG, NO_GL), (SETUP_LOG, NO_GL_TEXT)):
        lines.append(text)
        if state:
            lines.append(f"log written to {state}/{name}")
    return ("\n".join(lines) + "\n").encode()


class SetupProbe(unittest.TestCase):
    """Both logs of the installer's probe, which shows no box."""

    def test_a_working_directory_that_cannot_take_the_logs_leaves_them_in_the_state_folder(self):
        def linked(link):
            def make(work, elsewhere, name):
                with open(os.path.join(elsewhere, name), "wb") as f:
                    f.write(OLD)
                link(os.path.join(elsewhere, name), os.path.join(work, name))
            return make

        rows = [
            # (name, what each log's name in the working directory is made; None: nothing, the
            # directory is read-only)
            ("symbolic link to a file elsewhere", linked(os.symlink)),
            ("dangling symbolic link", lambda work, elsewhere, name: os.symlink(
                os.path.join(elsewhere, name), os.path.join(work, name))),
            ("hard link to a file elsewhere", linked(os.link)),
            ("FIFO", lambda work, _, name: os.mkfifo(os.path.join(work, name))),
            ("directory", lambda work, _, name: os.mkdir(os.path.join(work, name))),
            ("read-only working directory", None),
        ]
        for name, make in rows:
            with self.subTest(name):
                top = scratch_dir(self)
                work, elsewhere = os.path.join(top, "work"), os.path.join(top, "elsewhere")
                os.mkdir(work)
                os.mkdir(elsewhere)
                if make is None:
                    make_read_only(self, work)
                for log in (LOG, SETUP_LOG) if make else ():
                    make(work, elsewhere, log)
                before = snapshot(work), snapshot(elsewhere)
                state = os.path.join(top, "state")  # missing: made by the viewer
                run = setup_probe(work, XDG_STATE_HOME=state)
                self.assertEqual(run.returncode, 1)
                self.assertEqual((snapshot(work), snapshot(elsewhere)), before)
                folder = os.path.join(state, "vrlpano")
                self.assertEqual(snapshot(folder), {
                    LOG: ("file", (NO_GL + "\r\n").encode()),
                    SETUP_LOG: ("file", (NO_GL_TEXT + "\r\n").encode())})
                self.assertEqual(stat.S_IMODE(os.stat(folder).st_mode), 0o700)
                self.assertTrue(run.stderr.endswith(report(folder)), run.stderr)

    def test_a_writable_working_directory_takes_the_logs_and_no_state_folder_is_made(self):
        top = scratch_dir(self)
        state = os.path.join(top, "state")
        run = setup_probe(top, XDG_STATE_HOME=state)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(snapshot(top), {LOG: ("file", (NO_GL + "\r\n").encode()),
                                         SETUP_LOG: ("file", (NO_GL_TEXT + "\r\n").encode())})
        self.assertTrue(run.stderr.endswith(report(None)), run.stderr)

    def test_the_state_folder_is_xdg_state_home_else_home_and_without_either_only_stderr(self):
        rows = [
            # (name, environment, the state folder below the scratch folder)
            ("XDG_STATE_HOME", {"XDG_STATE_HOME": "{top}/state", "HOME": "{top}/home"},
             "state/vrlpano"),
            ("HOME", {"HOME": "{top}/home"}, "home/.local/state/vrlpano"),
            ("relative XDG_STATE_HOME is ignored",
             {"XDG_STATE_HOME": "state", "HOME": "{top}/home"}, "home/.local/state/vrlpano"),
            ("neither", {"HOME": None}, None),
        ]
        for name, env, where in rows:
            with self.subTest(name):
                top = scratch_dir(self)
                work, home = os.path.join(top, "work"), os.path.join(top, "home")
                os.mkdir(work)
                os.mkdir(home)
                for log in (LOG, SETUP_LOG):
                    os.mkdir(os.path.join(work, log))
                run = setup_probe(work, **{k: v and v.format(top=top) for k, v in env.items()})
                self.assertEqual(run.returncode, 1)
                folder = os.path.join(top, where) if where else None
                self.assertTrue(run.stderr.endswith(report(folder)), run.stderr)
                if folder is None:
                    self.assertEqual(snapshot(home), {})
                    self.assertNotIn(b"log written to", run.stderr)
                    continue
                self.assertEqual(read(os.path.join(folder, LOG)), (NO_GL + "\r\n").encode())
                # Each folder the viewer made on the way is the user's alone.
                part = folder
                while part not in (top, home):
                    self.assertEqual(stat.S_IMODE(os.stat(part).st_mode), 0o700, part)
                    part = os.path.dirname(part)


class ViewerReport(SampleViewer):
    """The viewer's own report of a missing panorama: the box, exit 3, and its log line."""

    def test_the_reason_reaches_stderr_and_a_file_also_when_the_working_directory_is_read_only(
            self):
        missing = os.path.join(self.dir, "nowhere.vrlpano")
        line = f"ReadDataDromFile-> {missing} not FileExists"
        for read_only in (False, True):
            with self.subTest(read_only=read_only):
                top = scratch_dir(self)
                work, state = os.path.join(top, "work"), os.path.join(top, "state")
                os.mkdir(work)
                if read_only:
                    make_read_only(self, work)
                viewer = Viewer(self.server, [missing], cwd=work, env={"XDG_STATE_HOME": state})
                self.addCleanup(viewer.kill)
                self.assertEqual(self.answer_box(viewer), 3)
                viewer.wait_line("^" + re.escape(line) + "$")
                folder = os.path.join(state, "vrlpano") if read_only else work
                if read_only:
                    viewer.wait_line(f"^log written to {re.escape(folder)}/{LOG}$")
                    self.assertEqual(snapshot(work), {})
                else:
                    self.assertFalse(os.path.exists(state))
                self.assertEqual(snapshot(folder), {LOG: ("file", (line + "\r\n").encode())})
                # The line once: nothing else prints it.
                self.assertEqual(viewer.all_lines().count(line), 1)


if __name__ == "__main__":
    unittest.main()
