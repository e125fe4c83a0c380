"""The running viewer in a real window, driven with real X input events."""

import os
import re
import shutil
import struct
import subprocess
import unittest
import zlib

from harness import BIN, SAMPLE, VIEWER, ViewerTest, rmse, scratch_dir, wait_until


def read(path):
    with open(path, "rb") as f:
        return f.read()


def declared_png(width, height):
    """A PNG of a few kilobytes whose header declares width x height colour pixels (its pixels
    are one deflated row)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I",
                                                                     zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    pixels = zlib.compress(b"\0" * (1 + 3 * width), 9)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", pixels) +
            chunk(b"IEND", b""))


def peak_mib(pid):
    """The peak of a running process's resident memory, in MiB."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    raise AssertionError("no VmHWM")


def pose(line):
    """Heading, tilt and zoom of a draw line, as text."""
    m = re.search(r"heading=(\S+) tilt=(\S+) zoom=(\S+) ", line)
    return m.group(1), m.group(2), m.group(3)


class SampleViewer(ViewerTest):
    """A viewer started on a copy of the sample container, and helpers to drive it."""

    def open_sample(self, name="hall"):
        path = os.path.join(self.dir, name + ".vrlpano")
        shutil.copyfile(SAMPLE, path)
        viewer = self.start(path)
        viewer.find_window()
        viewer.wait_line(r"^draw ")
        return viewer, path

    def centre(self, viewer):
        # A drag is measured from where the cursor was at the tick before the press: wait for
        # a tick to see the cursor in its new place first.
        x, y, w, h = viewer.geometry()
        self.server.xdotool("mousemove", x + w // 2, y + h // 2)
        viewer.wait_line(r"^cursor ")

    def assert_shows_view(self, viewer, container, *options):
        expected = self.render(container, os.path.join(self.dir, "expected.png"), *options)
        self.assert_shows(viewer, expected)

    def hold(self, viewer, key, frames):
        """Holds `key` until the viewer has drawn `frames` frames for it; returns the poses of
        every frame drawn while it was held, up to its release."""
        self.server.xdotool("keydown", key)
        viewer.wait_line(rf"^key down {key}$")
        start = len(viewer.seen)
        for _ in range(frames):
            viewer.wait_line(r"^draw ")
        self.server.xdotool("keyup", key)
        viewer.wait_line(rf"^key up {key}$")
        return [pose(line) for line in viewer.seen[start:] if line.startswith("draw ")]

    def answer_box(self, viewer):
        """Answers the message box the viewer shows before it ends; returns its exit code."""
        win = wait_until(lambda: self.server.toplevel_named(viewer.process.pid, "vrlpano"),
                         what="the message box")[0]
        self.server.xdotool("windowfocus", "--sync", win)
        self.server.xdotool("key", "Return")
        return viewer.wait_exit()

    def _menu(self, viewer, downs, view=False):
        """Chooses an item of "Файл" (`downs` below the top), or of "Вид" (`downs` below its
        first item, which moving over from "Файл" highlights)."""
        x, y, _, _ = viewer.geometry()
        # Keys sent before the popup holds the keyboard go to the drawing area: wait for this
        # click's menu, not for a line an earlier one left.
        viewer.skip_written()
        self.server.xdotool("mousemove", x + 20, y + 10, "click", 1)
        viewer.wait_line(r"^menu open")
        if view:
            viewer.skip_written()
            self.server.xdotool("key", "Right")
            viewer.wait_line(r"^menu open")
        self.server.xdotool("key", *["Down"] * downs, "Return")

    def _dialog(self, viewer, path):
        pid = viewer.process.pid
        win = wait_until(
            lambda: self.server.toplevel_named(pid, "Открыть", "Сохранить как", "Сохранить вид"),
            what="the file dialog")[0]
        self.server.xdotool("windowfocus", "--sync", win)
        self.server.xdotool("type", "--delay", 5, path)
        self.server.xdotool("key", "Return")
        wait_until(lambda: win not in self.server.windows(pid, toplevel=True),
                   what="the file dialog to close")


class Window(SampleViewer):
    def test_caption_is_the_base_name_after_the_first_frame(self):
        viewer, _ = self.open_sample("hall")
        wait_until(lambda: viewer.title() == "hall", what="caption hall")

    def test_caption_without_argument_is_the_executable_name(self):
        viewer = self.start()
        viewer.find_window()
        viewer.wait_line(r"^draw ")
        wait_until(lambda: viewer.title() == "vrlpano", what="caption vrlpano")

    def test_drag_turns_half_a_degree_per_pixel_with_any_button(self):
        rows = [  # button, movement, expected heading and tilt
            (1, (40, 0), "340", "0"),
            (3, (0, -30), "340", "-15"),
            (2, (-20, 10), "350", "-10"),
        ]
        viewer, path = self.open_sample()
        self.centre(viewer)
        for button, (dx, dy), heading, tilt in rows:
            with self.subTest(button=button):
                self.server.xdotool("mousedown", button)
                viewer.wait_line(r"^down 1")
                self.server.xdotool("mousemove_relative", "--", dx, dy)
                viewer.wait_line(rf"^draw \d+ heading={heading} tilt={tilt} ")
                self.server.xdotool("mouseup", button)
                viewer.wait_line(r"^up")
        self.assert_shows_view(viewer, path, "--heading", "350", "--tilt", "-10")

    def test_moving_without_a_button_turns_nothing(self):
        viewer, _ = self.open_sample()
        self.centre(viewer)
        self.server.xdotool("mousemove_relative", "--", 50, 20)
        self.server.xdotool("click", 4)  # a wheel step makes the next frame show the heading
        viewer.wait_line(r"^draw \d+ heading=0 tilt=0 zoom=1 ")

    def test_wheel_steps_stop_at_the_bounds(self):
        viewer, path = self.open_sample()
        self.centre(viewer)
        for _ in range(7):  # away from the user: zoom in, at most 6 steps
            self.server.xdotool("click", 4)
        viewer.wait_line(r"zoom=6 ")
        self.server.xdotool("click", "--repeat", 17, 5)  # towards the user: down to -10
        viewer.wait_line(r"zoom=-10 ")
        self.server.xdotool("click", 5)
        viewer.wait_line(r"zoom=-10 ")  # one more step at the bound still draws
        self.assert_shows_view(viewer, path, "--zoom", "-10")

    def test_double_click_toggles_full_screen_and_back(self):
        viewer, _ = self.open_sample()
        before = viewer.geometry()
        self.centre(viewer)
        self.server.xdotool("click", "--repeat", 2, "--delay", 80, 1)
        viewer.wait_line(r"^fullscreen 1")
        viewer.wait_line(r"^draw \d+ .* client=1280x800")
        self.assertEqual(viewer.geometry(), (0, 0, 1280, 800))
        self.server.xdotool("click", "--repeat", 2, "--delay", 80, 1)
        viewer.wait_line(r"^fullscreen 0")
        viewer.wait_line(r"^draw \d+ .* client=640x480")
        self.assertEqual(viewer.geometry(), before)

    def test_the_press_completing_a_double_click_starts_no_turn(self):
        viewer, _ = self.open_sample()
        self.centre(viewer)
        # One xdotool run: the second press must follow within the double-click interval.
        self.server.xdotool("click", 1, "mousedown", 1)  # the second press is held
        viewer.wait_line(r"^fullscreen 1")
        viewer.wait_line(r"^down 0")
        self.server.xdotool("mousemove_relative", "--", 60, 0)
        self.server.xdotool("click", 4)
        viewer.wait_line(r"^draw \d+ heading=0 tilt=0 zoom=1 ")
        self.server.xdotool("mouseup", 1)

    def test_escape_ends_with_exit_code_0(self):
        viewer, _ = self.open_sample()
        self.server.xdotool("windowfocus", "--sync", viewer.window)
        self.server.xdotool("key", "Escape")
        self.assertEqual(viewer.wait_exit(), 0)

    def test_open_and_save_through_the_menu(self):
        viewer, _ = self.open_sample("hall")
        other = os.path.join(self.dir, "tower.vrlpano")
        shutil.copyfile(SAMPLE, other)
        self._menu(viewer, downs=1)  # "Открыть..."
        self._dialog(viewer, other)
        wait_until(lambda: viewer.title() == "tower", what="caption tower")

        target = os.path.join(self.dir, "copy")  # the dialog adds .vrlpano
        self._menu(viewer, downs=2)  # "Сохранить как..."
        self._dialog(viewer, target)
        wait_until(lambda: os.path.exists(target + ".vrlpano"), what="the saved file")
        self.assertEqual(read(target + ".vrlpano"), read(other))
        self.assertEqual(viewer.title(), "tower")

    def test_setup_probe_shows_no_window_and_exits_0(self):
        viewer = self.start("SYSTEMINFO")
        self.assertEqual(viewer.wait_exit(), 0)
        self.assertNotIn("created", viewer.seen + list(viewer.lines.queue))

    def test_missing_file_reports_data_mess_and_exits_3(self):
        missing = os.path.join(self.dir, "nowhere.vrlpano")
        viewer = self.start(missing)
        self.assertEqual(self.answer_box(viewer), 3)
        self.assertEqual(read(os.path.join(self.dir, "PanoramaErrorLog.txt")),
                         f"ReadDataDromFile-> {missing} not FileExists\r\n".encode())


    def test_a_fifo_named_reports_data_mess_and_exits_3(self):
        # Never opened: no writer is waited for, and the report is that of a missing file.
        fifo = os.path.join(self.dir, "pipe.vrlpano")
        os.mkfifo(fifo)
        viewer = self.start(fifo)
        self.assertEqual(self.answer_box(viewer), 3)
        self.assertEqual(read(os.path.join(self.dir, "PanoramaErrorLog.txt")),
                         f"ReadDataDromFile-> {fifo} not FileExists\r\n".encode())


class HighDensity(SampleViewer):
    """Qt scaled by 2 on X: the picture is drawn at device pixels, and a drag is measured in
    logical pixels, as on a screen of scale 1."""

    screen = (2560, 1600)  # room for the window at twice its size

    def test_sharp_picture_and_half_a_degree_per_logical_pixel(self):
        path = os.path.join(self.dir, "hall.vrlpano")
        shutil.copyfile(SAMPLE, path)
        viewer = self.start(path, env={"QT_SCALE_FACTOR": "2"})
        viewer.find_window()
        m = re.search(r" client=(\d+)x(\d+)$", viewer.wait_line(r"^draw ").string)
        width, height = int(m.group(1)), int(m.group(2))
        sharp = self.render(path, os.path.join(self.dir, "sharp.png"),
                            "--size", f"{width * 2}x{height * 2}")
        self.assert_shows(viewer, sharp)
        # A picture of half the size, enlarged, is further from what the window shows.
        half = self.render(path, os.path.join(self.dir, "half.png"),
                           "--size", f"{width}x{height}")
        enlarged = os.path.join(self.dir, "enlarged.png")
        subprocess.run(["convert", half, "-resize", "200%", enlarged], check=True)
        shot = self.server.screenshot(viewer.draw_area(), os.path.join(self.dir, "shot.png"))
        self.assertLess(rmse(shot, sharp), rmse(shot, enlarged) / 2)
        # 40 device pixels are 20 logical ones: 10 degrees.
        self.centre(viewer)
        self.server.xdotool("mousedown", 1)
        viewer.wait_line(r"^down 1")
        self.server.xdotool("mousemove_relative", "--", 40, 0)
        viewer.wait_line(r"^draw \d+ heading=350 tilt=0 ")
        self.server.xdotool("mouseup", 1)
        viewer.wait_line(r"^up")


class Keyboard(SampleViewer):
    """The keys reach the drawing area with no click or focus request first."""

    def test_held_arrows_turn_one_degree_per_tick_as_a_drag_does(self):
        rows = [  # key, index of the angle it turns (0 heading, 1 tilt), change per frame
            ("Right", 0, -1),
            ("Up", 1, -1),
            ("Left", 0, +1),
            ("Down", 1, +1),
        ]
        viewer, path = self.open_sample()
        # The window has the keyboard after start, not just while the pointer is over it.
        self.server.xdotool("mousemove", 1270, 790)
        last = ("0", "0", "0")
        for key, axis, step in rows:
            with self.subTest(key=key):
                poses = [last] + self.hold(viewer, key, 5)
                for before, after in zip(poses, poses[1:]):
                    self.assertEqual((float(after[axis]) - float(before[axis])) % 360, step % 360)
                    self.assertEqual(after[1 - axis], before[1 - axis])
                last = poses[-1]
        self.assert_shows_view(viewer, path, "--heading", last[0], "--tilt", last[1])

    def test_plus_minus_home_and_f11(self):
        viewer, path = self.open_sample()
        before = viewer.geometry()
        heading = self.hold(viewer, "Right", 3)[-1][0]
        # Plus on the main keyboard (shifted and not) and on the keypad, keypad minus: three
        # steps in, one out. The first frame after the last key shows where they led.
        self.server.xdotool("key", "plus", "KP_Add", "equal", "KP_Subtract")
        viewer.wait_line(r"^key down -$")
        self.assertEqual(pose(viewer.wait_line(r"^draw ").string), (heading, "0", "2"))
        self.assert_shows_view(viewer, path, "--heading", heading, "--zoom", "2")

        self.server.xdotool("key", "Home")
        viewer.wait_line(r"^draw \d+ heading=0 tilt=0 zoom=0 ")
        self.assert_shows_view(viewer, path)

        self.server.xdotool("key", "F11")
        viewer.wait_line(r"^fullscreen 1")
        viewer.wait_line(r"^draw \d+ .* client=1280x800")
        self.assertEqual(viewer.geometry(), (0, 0, 1280, 800))
        self.server.xdotool("key", "F11")
        viewer.wait_line(r"^fullscreen 0")
        viewer.wait_line(r"^draw \d+ .* client=640x480")
        self.assertEqual(viewer.geometry(), before)


class SaveView(SampleViewer):
    def test_saved_view_is_the_headless_render_of_the_same_view(self):
        viewer, path = self.open_sample()
        heading, tilt, _ = self.hold(viewer, "Left", 3)[-1]
        heading, tilt, _ = self.hold(viewer, "Up", 2)[-1]
        self.server.xdotool("key", "plus")
        viewer.wait_line(r"^draw .* zoom=1 ")
        # A name typed without an extension is a JPEG's, as the one the dialog proposes, at the
        # tools' default quality.
        target = os.path.join(self.dir, "view")
        self._menu(viewer, downs=3)  # "Сохранить вид..."
        self._dialog(viewer, target)
        viewer.wait_line(r"^saved view .*\.jpg$")
        expected = self.render(path, os.path.join(self.dir, "expected.jpg"), "--heading", heading,
                               "--tilt", tilt, "--zoom", "1", "--size", "640x480")
        self.assertEqual(read(target + ".jpg"), read(expected))
        # A name ending in .png is saved as PNG.
        self._menu(viewer, downs=3)
        self._dialog(viewer, target + ".png")
        viewer.wait_line(r"^saved view .*\.png$")
        expected = self.render(path, os.path.join(self.dir, "expected.png"), "--heading", heading,
                               "--tilt", tilt, "--zoom", "1", "--size", "640x480")
        self.assertEqual(read(target + ".png"), read(expected))


class Shortcuts(SampleViewer):
    """The menus' keys typed while the drawing surface, the native child window, holds the
    keyboard; judged by the windows that come up, the window's size and the process's end."""

    def focus_drawing_area(self, viewer):
        area = viewer.draw_area()
        self.server.xdotool("windowfocus", "--sync", area)
        self.assertEqual(self.server.xdotool("getwindowfocus"), area)

    def bring_up(self, viewer, key, title):
        """Types `key` on the drawing area, waits for the window `title` and gives it the
        keyboard."""
        self.focus_drawing_area(viewer)
        self.server.xdotool("key", key)
        win = wait_until(lambda: self.server.toplevel_named(viewer.process.pid, title),
                         what=title)[0]
        self.server.xdotool("windowfocus", "--sync", win)

    def bring_up_and_close(self, viewer, key, title):
        """bring_up, then Escape, which closes the window and leaves the viewer running."""
        self.bring_up(viewer, key, title)
        self.server.xdotool("key", "Escape")
        wait_until(lambda: not self.server.toplevel_named(viewer.process.pid, title),
                   what=f"{title} to close")
        self.assertIsNone(viewer.process.poll())

    def test_the_menus_keys_bring_up_their_windows_also_in_full_screen_and_ctrl_q_quits(self):
        viewer, _ = self.open_sample()
        rows = [  # the key, the title of the window it brings up
            ("ctrl+o", "Открыть"),
            ("ctrl+s", "Сохранить как"),
            ("ctrl+shift+s", "Сохранить вид"),
            ("F1", "Управление"),
        ]
        for key, title in rows:
            with self.subTest(key=key):
                self.bring_up_and_close(viewer, key, title)
        # Full screen hides the menu bar, not its keys. One F11 is one toggle: the window is
        # still full screen once the controls window has come and gone.
        before = viewer.geometry()
        self.focus_drawing_area(viewer)
        self.server.xdotool("key", "F11")
        full = (0, 0, *self.screen)
        wait_until(lambda: viewer.geometry() == full, what="full screen")
        self.bring_up_and_close(viewer, "F1", "Управление")
        self.assertEqual(viewer.geometry(), full)
        self.focus_drawing_area(viewer)
        self.server.xdotool("key", "F11")
        wait_until(lambda: viewer.geometry() == before, what="the window as it was")
        self.focus_drawing_area(viewer)
        self.server.xdotool("key", "ctrl+q")
        self.assertEqual(viewer.wait_exit(), 0)

    def test_ctrl_q_typed_in_the_controls_window_quits(self):
        viewer, _ = self.open_sample()
        self.bring_up(viewer, "F1", "Управление")
        self.server.xdotool("key", "ctrl+q")
        self.assertEqual(viewer.wait_exit(), 0)

    def test_the_view_saved_under_the_name_proposed_lies_beside_the_shown_file(self):
        tour = os.path.join(self.dir, "tour")
        os.mkdir(tour)
        path = os.path.join(tour, "jordan-pond.vrlpano")
        shutil.copyfile(SAMPLE, path)
        viewer = self.start(path)
        viewer.find_window()
        viewer.wait_line(r"^draw ")
        self.focus_drawing_area(viewer)
        self.server.xdotool("key", "p")
        viewer.wait_line(r"^projection stereographic ")
        self.bring_up(viewer, "ctrl+shift+s", "Сохранить вид")
        self.server.xdotool("key", "Return")
        saved = os.path.join(tour, "jordan-pond-stereographic.jpg")
        wait_until(lambda: os.path.exists(saved), what="the saved view")
        expected = self.render(path, os.path.join(self.dir, "expected.jpg"), "--projection",
                               "stereographic", "--fov", "150", "--size", "640x480")
        self.assertEqual(read(saved), read(expected))


class Lenses(SampleViewer):
    """The projections: P, L and the "Вид" menu switch them; each switch animates and ends on
    the view vrlpano-render draws for the same numbers."""

    def switch(self, viewer, *keys, menu=None):
        """Presses `keys` (or chooses the "Вид" item `menu`); returns the draw line the switch
        ends on, after checking that frames of the switch itself came before it."""
        viewer.skip_written()
        start = len(viewer.seen)
        if menu is None:
            self.server.xdotool("key", *keys)
        else:
            self._menu(viewer, downs=menu, view=True)
        viewer.wait_line(r"^projection ")
        end = viewer.wait_line(r"^draw ").string
        switching = [line for line in viewer.seen[start:] if "projection=switching" in line]
        self.assertGreaterEqual(len(switching), 10)
        return end

    def test_keys_and_the_menu_switch_and_every_switch_ends_on_its_view(self):
        viewer, path = self.open_sample()
        end = self.switch(viewer, "p")
        self.assertIn("heading=0 tilt=0 zoom=0 projection=stereographic fov=150 ", end)
        self.assert_shows_view(viewer, path, "--projection", "stereographic", "--fov", "150")

        end = self.switch(viewer, "l")
        self.assertIn("tilt=90 zoom=0 projection=stereographic fov=280 ", end)
        self.assert_shows_view(viewer, path, "--tilt", "90", "--projection", "stereographic",
                               "--fov", "280")
        end = self.switch(viewer, "l")  # back where the little planet was chosen
        self.assertIn("tilt=0 zoom=0 projection=stereographic fov=150 ", end)

        end = self.switch(viewer, menu=2)  # "Рыбий глаз"
        self.assertIn("tilt=0 zoom=0 projection=fisheye fov=180 ", end)
        self.assert_shows_view(viewer, path, "--projection", "fisheye", "--fov", "180")
        # The wheel zooms the fisheye by its own steps.
        self.server.xdotool("key", "minus")
        viewer.wait_line(r"^draw \d+ .* projection=fisheye fov=203\.4 ")
        end = self.switch(viewer, "p")
        self.assertIn("projection=pannini fov=120 ", end)
        self.assert_shows_view(viewer, path, "--projection", "pannini", "--fov", "120")

        self.server.xdotool("key", "Home")
        viewer.wait_line(r"^draw \d+ heading=0 tilt=0 zoom=0 projection=rectilinear fov=60 ")
        self.assert_shows_view(viewer, path)

    def test_saved_view_in_the_stereographic_projection_is_vrlpano_renders(self):
        viewer, path = self.open_sample()
        self.switch(viewer, "p")
        heading, tilt, _ = self.hold(viewer, "Left", 3)[-1]
        target = os.path.join(self.dir, "view.png")
        self._menu(viewer, downs=3)  # "Сохранить вид..."
        self._dialog(viewer, target)
        viewer.wait_line(r"^saved view ")
        expected = self.render(path, os.path.join(self.dir, "expected.png"), "--heading", heading,
                               "--tilt", tilt, "--projection", "stereographic", "--fov", "150",
                               "--size", "640x480")
        self.assertEqual(read(target), read(expected))


class Photo(SampleViewer):
    """360-degree photos, made here with ImageMagick, through the menu and on the command line."""

    def picture(self, name, size):
        path = os.path.join(self.dir, name)
        subprocess.run(["convert", "-size", size, "gradient:red-blue", "-swirl", "200",
                        "-quality", "92", path], check=True)
        return path

    def test_photo_opened_through_the_menu_shows_as_vrlpano_render_shows_it(self):
        viewer, _ = self.open_sample("hall")
        photo = self.picture("sphere.jpg", "512x256")
        self._menu(viewer, downs=1)  # "Открыть..."
        self._dialog(viewer, photo)
        wait_until(lambda: viewer.title() == "sphere", what="caption sphere")
        self.assert_shows_view(viewer, photo)

    def test_a_large_photo_opens_on_its_preview_then_shows_itself(self):
        photo = self.picture("large.jpg", "4096x2048")
        viewer = self.start(photo)
        viewer.find_window()
        viewer.wait_line(r"^draw ")
        viewer.wait_line(r"^sharp$")
        self.assert_shows_view(viewer, photo)

    def row_extremes(self, viewer, row):
        """The darkest and the lightest channel of a row of the drawing area, 0 to 1."""
        shot = os.path.join(self.dir, "shot.png")
        self.server.screenshot(viewer.draw_area(), shot)
        out = subprocess.run(["convert", shot, "-crop", f"640x1+0+{row}", "+repage", "-format",
                              "%[fx:minima] %[fx:maxima]", "info:"], check=True,
                             capture_output=True, text=True).stdout
        return tuple(float(v) for v in out.split())

    def test_levelling_turns_the_horizon_and_the_saved_view_is_vrlpano_renders(self):
        photo = self.picture("sphere.jpg", "512x256")
        viewer = self.start(photo)
        viewer.find_window()
        viewer.wait_line(r"^draw ")
        self._menu(viewer, downs=6, view=True)  # "Выровнять горизонт"
        viewer.wait_line(r"^level on$")
        # The level line: a white row above the middle, a black one at it.
        wait_until(lambda: self.row_extremes(viewer, 239)[0] == 1 and
                   self.row_extremes(viewer, 240)[1] == 0, what="the level line")
        self.centre(viewer)
        self.server.xdotool("mousedown", 1)
        viewer.wait_line(r"^down 1")
        self.server.xdotool("mousemove_relative", "--", 40, -20)
        viewer.wait_line(r"^draw \d+ heading=0 tilt=0 zoom=0 projection=rectilinear fov=60 "
                         r"pose=10,20 frame=")
        self.server.xdotool("mouseup", 1)
        viewer.wait_line(r"^up")
        target = os.path.join(self.dir, "view.png")
        self._menu(viewer, downs=3)  # "Сохранить вид...": the view without the line
        self._dialog(viewer, target)
        viewer.wait_line(r"^saved view ")
        expected = self.render(photo, os.path.join(self.dir, "expected.png"), "--pose-pitch",
                               "10", "--pose-roll", "20", "--size", "640x480")
        self.assertEqual(read(target), read(expected))

    def test_flat_picture_is_refused_with_its_reason_and_exit_3(self):
        flat = self.picture("flat.jpg", "120x90")
        viewer = self.start(flat)
        self.assertEqual(self.answer_box(viewer), 3)
        self.assertEqual(read(os.path.join(self.dir, "PanoramaErrorLog.txt")),
                         b"TResorces.Create->FillPanoData->photo: "
                         b"120 x 90, not 2:1, and no panorama metadata\r\n")


class Browse(SampleViewer):
    """PageDown and PageUp step through the shown file's folder."""

    def folder(self, **files):
        """Panorama files in a folder of their own (the scratch folder gets the screenshots),
        named after the keywords: "sample" a copy of the sample, "other" the sample with its
        faces in another order (another picture), anything else those bytes."""
        self.tour = os.path.join(self.dir, "tour")
        os.makedirs(self.tour, exist_ok=True)
        other = os.path.join(self.dir, "other")
        if not os.path.exists(other):
            faces = os.path.join(self.dir, "faces")
            subprocess.run([os.path.join(BIN, "vrlpano-tool"), "extract", SAMPLE, faces],
                           check=True, capture_output=True)
            pictures = sorted(os.path.join(faces, f) for f in os.listdir(faces))
            subprocess.run([os.path.join(BIN, "vrlpano-tool"), "pack", *pictures[3:],
                            *pictures[:3], "-o", other + ".vrlpano"], check=True,
                           capture_output=True)
            os.rename(other + ".vrlpano", other)
        for name, kind in files.items():
            path = os.path.join(self.tour, name + ".vrlpano")
            if kind == "sample":
                shutil.copyfile(SAMPLE, path)
            elif kind == "other":
                shutil.copyfile(other, path)
            else:
                with open(path, "wb") as f:
                    f.write(kind)
        return other

    def start_in(self, name):
        viewer = self.start(os.path.join(self.tour, name + ".vrlpano"))
        viewer.find_window()
        viewer.wait_line(r"^draw ")
        return viewer

    def step(self, viewer, key, name, caption=None, extension="vrlpano"):
        self.server.xdotool("key", key)
        viewer.wait_line(rf"^step .*/{name}\.{extension}$")
        caption = caption or name
        wait_until(lambda: viewer.title() == caption, what=f"caption {caption}")

    def test_steps_go_in_natural_order_wrap_and_read_ahead_where_they_go(self):
        self.folder(pano1="sample", pano2="other", pano10="sample")
        os.mkdir(os.path.join(self.tour, "pano3.vrlpano"))  # a folder is no panorama
        with open(os.path.join(self.tour, "notes.txt"), "w") as f:
            f.write("not a panorama")
        viewer = self.start_in("pano1")
        viewer.wait_line(r"^ahead .*/pano2\.vrlpano$")
        self.step(viewer, "Next", "pano2")
        self.assert_shows_view(viewer, os.path.join(self.tour, "pano2.vrlpano"))
        viewer.wait_line(r"^ahead .*/pano10\.vrlpano$")
        self.step(viewer, "Next", "pano10")
        self.step(viewer, "Next", "pano1")  # past the end: the first
        self.step(viewer, "Prior", "pano10")  # before the first: the last
        viewer.wait_line(r"^ahead .*/pano2\.vrlpano$")  # the way it goes
        self.step(viewer, "Prior", "pano2")

        target = os.path.join(self.dir, "copy.vrlpano")  # "Сохранить как..." saves the shown file
        self._menu(viewer, downs=2)
        self._dialog(viewer, target)
        wait_until(lambda: os.path.exists(target), what="the saved file")
        self.assertEqual(read(target), read(os.path.join(self.tour, "pano2.vrlpano")))

    def test_a_file_that_cannot_be_shown_is_skipped_and_named(self):
        self.folder(a="sample", b=b"not a container", c="other")
        viewer = self.start_in("a")
        self.step(viewer, "Next", "c", "c (пропущено: b.vrlpano)")
        self.assertTrue(any(re.match(r"^vrlpano: skipped .*/b\.vrlpano: ", line)
                            for line in viewer.seen))
        self.assert_shows_view(viewer, os.path.join(self.tour, "c.vrlpano"))

    def test_a_photo_declaring_two_gigapixels_beside_it_is_skipped_in_little_memory(self):
        # Read ahead as soon as the panorama is up, and refused from its 6 KB header.
        self.folder(a="sample", c="other")
        with open(os.path.join(self.tour, "b.png"), "wb") as f:
            f.write(declared_png(65536, 32768))
        viewer = self.start_in("a")
        viewer.wait_line(r"^ahead .*/b\.png$")
        self.step(viewer, "Next", "c", "c (пропущено: b.png)")
        self.assertTrue(any(re.match(r"^vrlpano: skipped .*/b\.png: .*65536 x 32768 png photo "
                                     r"has more pixels than a photo that is not a JPEG may have",
                                     line) for line in viewer.seen), viewer.seen)
        # The viewer showing its panorama peaks at about 330 MiB; the photo whole would be 8 GiB.
        self.assertLess(peak_mib(viewer.process.pid), 1024)

    def test_a_folder_with_nothing_else_to_show_keeps_the_panorama(self):
        self.folder(a="sample", b=b"", c=b"\0" * 64)
        viewer = self.start_in("a")
        self.server.xdotool("key", "Prior")
        wait_until(lambda: viewer.title() == "a (пропущено: c.vrlpano b.vrlpano)",
                   what="the caption naming both")
        self.server.xdotool("key", "plus")  # the window goes on, with the same panorama
        viewer.wait_line(r"^draw .* zoom=1 ")
        self.assert_shows_view(viewer, os.path.join(self.tour, "a.vrlpano"), "--zoom", "1")

    def test_a_damaged_photo_shows_what_decodes_and_says_so(self):
        # Cut in half: the viewer shows it as vrlpano-render draws it, its caption notes the
        # damage while it is shown, and each showing writes one line naming the file and what is
        # damaged.
        self.folder(b="sample")
        photo = os.path.join(self.tour, "a.jpg")
        subprocess.run(["convert", "-size", "512x256", "gradient:red-blue", "-swirl", "200",
                        "-quality", "92", photo], check=True)
        whole = read(photo)
        with open(photo, "wb") as f:
            f.write(whole[:len(whole) // 2])
        warning = r"^vrlpano: warning: .*/a\.jpg: damaged \(Premature end of JPEG file\)$"
        viewer = self.start(photo)
        viewer.wait_line(warning)
        viewer.find_window()
        wait_until(lambda: viewer.title() == "a (файл повреждён)", what="the damage noted")
        self.assert_shows_view(viewer, photo)
        self.step(viewer, "Next", "b")  # intact: no note
        self.step(viewer, "Prior", "a", "a (файл повреждён)", extension="jpg")
        viewer.wait_line(warning)
        self.assertEqual(sum(1 for line in viewer.seen if re.match(warning, line)), 2,
                         viewer.seen)

    def test_a_photo_in_the_folder_is_a_step_too(self):
        self.folder(a="sample")
        photo = os.path.join(self.tour, "b.jpg")
        subprocess.run(["convert", "-size", "512x256", "gradient:red-blue", "-swirl", "200",
                        "-quality", "92", photo], check=True)
        viewer = self.start_in("a")
        self.step(viewer, "Next", "b", extension="jpg")
        self.assert_shows_view(viewer, photo)

    def test_a_step_away_from_a_photo_still_on_its_preview(self):
        self.folder(b="sample")
        photo = os.path.join(self.tour, "a.jpg")
        # Large enough that its own faces take far longer than the step.
        subprocess.run(["convert", "-size", "8192x4096", "pattern:checkerboard", "-quality", "90",
                        photo], check=True)
        viewer = self.start(photo)
        viewer.find_window()
        viewer.wait_line(r"^draw ")
        self.step(viewer, "Next", "b")
        self.assert_shows_view(viewer, os.path.join(self.tour, "b.vrlpano"))

    def test_the_carried_panorama_has_no_folder(self):
        self.folder(a="sample")
        viewer = self.start()
        viewer.find_window()
        viewer.wait_line(r"^draw ")
        self.server.xdotool("key", "Next", "plus")
        viewer.wait_line(r"^draw .* zoom=1 ")
        self.assertFalse(any(line.startswith(("step ", "ahead ")) for line in viewer.seen))
        self.assertEqual(viewer.title(), "vrlpano")


class NoDisplay(unittest.TestCase):
    def test_help_names_photos_and_the_keys(self):
        run = subprocess.run([VIEWER, "--help"], env={"PATH": os.environ.get("PATH", "")},
                             capture_output=True, text=True)
        self.assertEqual(run.returncode, 0)
        self.assertIn("360-degree PHOTO (JPEG,\nPNG, TIFF or WebP", run.stdout)
        keys = ["arrows", "+ and -", "Home", "F11", "P", "L", "Page Down, Page Up",
                "Escape, Ctrl+Q", "Ctrl+O, Ctrl+S", "Ctrl+Shift+S", "F1"]
        listed = re.findall(r"^  (\S.*?)  +\S", run.stdout, re.M)
        self.assertEqual(listed, keys)

    def test_setup_probe_without_any_display_exits_1_with_both_logs(self):
        work = scratch_dir(self)
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        run = subprocess.run([VIEWER, "SYSTEMINFO"], cwd=work, env=env, capture_output=True)
        self.assertEqual(run.returncode, 1)
        # The logs name no cause; standard error carries Qt's, up to its fatal message.
        self.assertIn(b"could not connect to display", run.stderr)
        self.assertIn(b"no Qt platform plugin could be initialized", run.stderr)
        self.assertEqual(read(os.path.join(work, "PanoramaErrorLog.txt")),
                         b"Direct3DCreate9() Failed\r\n")
        self.assertEqual(read(os.path.join(work, "ErrLogForSetup.txt")),
                         "Отсутствует нужная версия directx\r\n".encode())


if __name__ == "__main__":
    unittest.main()
