"""The viewer natively on Wayland, judged by the compositor's screenshots against vrlpano-render
of the same view and size (normalised RMSE under SAME_PICTURE, as on X11), and driven by real
key and pointer events of the compositor's virtual devices."""

import os
import re
import shutil
import subprocess
import unittest

from harness import RENDER, SAMPLE, Viewer, assert_picture, rmse, scratch_dir, wait_until
from wayland import Sway, Weston, crop, locate


class WaylandTest(unittest.TestCase):
    compositor = Sway
    options = {}

    def setUp(self):
        self.dir = scratch_dir(self)
        self.server = self.compositor(**self.options)
        self.addCleanup(self.server.stop)

    def start_sample(self, name="hall"):
        path = os.path.join(self.dir, name + ".vrlpano")
        shutil.copyfile(SAMPLE, path)
        viewer = Viewer(self.server, (path,), cwd=self.dir)
        self.addCleanup(viewer.kill)
        return viewer, path

    def render(self, container, width, height, *options, name="expected.png"):
        out = os.path.join(self.dir, name)
        subprocess.run([RENDER, container, out, "--size", f"{width}x{height}", *options],
                       check=True, capture_output=True)
        return out

    def assert_area_shows(self, viewer, area, expected):
        """Waits until the part `area` (x, y, width, height in device pixels) of the output
        shows the picture `expected`; fails with the last difference seen."""
        shot = os.path.join(self.dir, "shot.png")
        part = os.path.join(self.dir, "part.png")
        assert_picture(self, viewer, lambda: crop(self.server.screenshot(shot), *area, part),
                       expected)


def client(line):
    m = re.search(r" client=(\d+)x(\d+)$", line)
    return int(m.group(1)), int(m.group(2))


class SwayTest(WaylandTest):
    def point_at_centre(self, viewer):
        """Puts the pointer in the middle of the output once the window's first frames at its
        size are up. sway gives the pointer to the surface under it only when it moves, and the
        drawing surface may take input only after those frames: the pointer moves there then."""
        if not any(line.startswith("resize ") for line in viewer.seen):
            viewer.wait_line(r"^resize ")
        last = max(i for i, line in enumerate(viewer.seen) if line.startswith("resize "))
        if not any(line.startswith("draw ") for line in viewer.seen[last:]):
            viewer.wait_line(r"^draw ")
        x, y = self.server.width // 2, self.server.height // 2
        # The second move only once a tick has seen the first, and then a tick that sees the
        # second: a drag measured from a tick that saw only the first would be a pixel short.
        viewer.skip_written()
        self.server.pointer.move_to(x - 1, y)
        first = viewer.wait_line(r"^cursor (-?\d+) (-?\d+)$")
        self.server.pointer.move_to(x, y)
        viewer.wait_line(rf"^cursor {int(first.group(1)) + 1} {first.group(2)}$")

    def wait_tiled(self, viewer):
        """The client size of the first frame drawn once sway has tiled the window: as wide as
        the output (the very first frame can come before)."""
        return client(viewer.wait_line(rf"^draw \d+ .*client={self.server.width}x\d+$").string)

    def drawing_area(self, width, height):
        """The drawing area of the window that fills the output: its bottom part, below the
        menu bar, in device pixels."""
        s = self.server.scale
        self.assertEqual(width, self.server.width)
        return 0, (self.server.height - height) * s, width * s, height * s

    def drag(self, viewer, button, dx, dy, heading, tilt):
        self.server.pointer.button(button, True)
        viewer.wait_line(r"^down 1")
        self.server.pointer.move_by(dx, dy)
        viewer.wait_line(rf"^draw \d+ heading={heading} tilt={tilt} ")
        self.server.pointer.button(button, False)
        viewer.wait_line(r"^up")


class OnSway(SwayTest):
    def wait_draw(self, viewer, pattern=""):
        return client(viewer.wait_line(rf"^draw \d+ {pattern}").string)

    def test_start_keys_and_home_show_the_headless_render(self):
        viewer, path = self.start_sample()
        width, height = self.wait_tiled(viewer)
        area = self.drawing_area(width, height)
        steps = [  # keys, the frame they lead to, the render's options
            ((), r"heading=0 tilt=0 zoom=0 ", ()),
            (("-k", "plus", "-k", "plus"), r"heading=0 tilt=0 zoom=2 ", ("--zoom", "2")),
            # The projections through their keys: each switch ends on its view.
            (("-k", "p"), r"heading=0 tilt=0 zoom=2 projection=stereographic fov=150 ",
             ("--projection", "stereographic", "--fov", "150")),
            (("-k", "l"), r"heading=0 tilt=90 zoom=2 projection=stereographic fov=280 ",
             ("--tilt", "90", "--projection", "stereographic", "--fov", "280")),
            (("-k", "Home"), r"heading=0 tilt=0 zoom=0 ", ()),
        ]
        for keys, frame, options in steps:
            with self.subTest(keys=keys):
                if keys:
                    self.server.keys(*keys)
                    self.wait_draw(viewer, frame)
                self.assert_area_shows(viewer, area, self.render(path, width, height, *options))

    def test_held_arrow_turns_the_view(self):
        viewer, path = self.start_sample()
        width, height = self.wait_tiled(viewer)
        # A key is held only while its wtype call lives.
        self.server.keys("-P", "Right", "-s", "700", "-p", "Right")
        viewer.wait_line(r"^key up Right$")
        last = [line for line in viewer.seen if line.startswith("draw ")][-1]
        heading = float(re.search(r"heading=(\S+)", last).group(1))
        self.assertGreater(heading, 180)  # turned right, by more than nothing
        self.assertLess(heading, 359)
        self.assert_area_shows(viewer, self.drawing_area(width, height),
                               self.render(path, width, height, "--heading", str(heading)))

    def test_caption_is_the_base_name_and_escape_quits(self):
        viewer, _ = self.start_sample("hall")
        self.wait_tiled(viewer)
        wait_until(lambda: self.server.title(viewer.process.pid) == "hall", what="caption hall")
        self.server.keys("-k", "Escape")
        self.assertEqual(viewer.wait_exit(), 0)

    def test_f1_shows_the_controls_and_ctrl_q_quits_also_from_there(self):
        viewer, _ = self.start_sample("hall")
        self.wait_tiled(viewer)
        wait_until(lambda: self.server.focused() == "hall", what="the viewer with the keyboard")
        for _ in range(2):
            self.server.keys("-k", "F1")
            wait_until(lambda: self.server.focused() == "Управление", what="the controls window")
            self.server.keys("-k", "Escape")  # closes the controls window, not the viewer
            wait_until(lambda: self.server.focused() == "hall", what="the viewer's keyboard")
            self.assertIsNone(viewer.process.poll())
        self.server.keys("-M", "ctrl", "-k", "q", "-m", "ctrl")
        self.assertEqual(viewer.wait_exit(), 0)
        # Typed in the controls window, which closes first.
        viewer, _ = self.start_sample("hall")
        wait_until(lambda: self.server.focused() == "hall", what="the viewer with the keyboard")
        self.server.keys("-k", "F1")
        wait_until(lambda: self.server.focused() == "Управление", what="the controls window")
        self.server.keys("-M", "ctrl", "-k", "q", "-m", "ctrl")
        self.assertEqual(viewer.wait_exit(), 0)

    def test_full_screen_and_back(self):
        viewer, path = self.start_sample()
        width, height = self.wait_tiled(viewer)
        self.server.keys("-k", "F11")
        viewer.wait_line(r"^fullscreen 1")
        full = (self.server.width, self.server.height)
        self.assertEqual(self.wait_draw(viewer, rf".*client={full[0]}x{full[1]}$"), full)
        self.assert_area_shows(viewer, (0, 0, *full), self.render(path, *full, name="full.png"))
        self.server.keys("-k", "F11")
        viewer.wait_line(r"^fullscreen 0")
        self.wait_draw(viewer, rf".*client={width}x{height}$")
        self.assert_area_shows(viewer, self.drawing_area(width, height),
                               self.render(path, width, height))


    def test_drag_wheel_and_double_click(self):
        viewer, path = self.start_sample()
        width, height = self.wait_tiled(viewer)
        self.point_at_centre(viewer)
        self.drag(viewer, 1, 40, 0, "340", "0")  # half a degree per pixel, as on X
        self.drag(viewer, 3, 0, -30, "340", "-15")
        self.server.pointer.wheel(1)
        viewer.wait_line(r"^draw \d+ heading=340 tilt=-15 zoom=1 ")
        for zoom in (0, -1):  # a notch an event, as a wheel turned slowly gives
            self.server.pointer.wheel(-1)
            viewer.wait_line(rf"^draw \d+ heading=340 tilt=-15 zoom={zoom} ")
        self.assert_area_shows(viewer, self.drawing_area(width, height),
                               self.render(path, width, height, "--heading", "340", "--tilt",
                                           "-15", "--zoom", "-1"))
        for _ in range(2):
            self.server.pointer.button(1, True)
            self.server.pointer.button(1, False)
        viewer.wait_line(r"^fullscreen 1")


    def test_view_saved_through_the_menu_and_its_dialog(self):
        viewer, path = self.start_sample()
        width, height = self.wait_tiled(viewer)
        self.point_at_centre(viewer)
        self.drag(viewer, 1, -20, 10, "10", "5")
        self.server.keys("-k", "plus")
        viewer.wait_line(r"^draw \d+ heading=10 tilt=5 zoom=1 ")
        # Where the menu opens, below "Файл": the panorama until the menu shows.
        under_menu = (10, 24, 140, 80)
        before = crop(self.server.screenshot(os.path.join(self.dir, "shot.png")), *under_menu,
                      os.path.join(self.dir, "before.png"))
        self.server.pointer.move_to(19, 9)
        self.server.pointer.move_to(20, 9)  # "Файл"
        self.server.pointer.button(1, True)
        self.server.pointer.button(1, False)
        menu = os.path.join(self.dir, "menu.png")
        wait_until(lambda: rmse(crop(self.server.screenshot(os.path.join(self.dir, "shot.png")),
                                     *under_menu, menu), before) > 0.1, what="the menu")
        self.server.keys("-k", "Down", "-k", "Down", "-k", "Down", "-k", "Return")
        wait_until(lambda: self.server.focused() == "Сохранить вид", what="the file dialog")
        target = os.path.join(self.dir, "view.png")
        self.server.keys(target, "-k", "Return")
        viewer.wait_line(r"^saved view ")
        expected = self.render(path, width, height, "--heading", "10", "--tilt", "5", "--zoom",
                               "1")
        with open(target, "rb") as saved, open(expected, "rb") as rendered:
            self.assertEqual(saved.read(), rendered.read())

    def test_page_down_steps_to_the_next_file_of_the_folder(self):
        viewer, _ = self.start_sample("a")
        shutil.copyfile(SAMPLE, os.path.join(self.dir, "b.vrlpano"))
        self.wait_tiled(viewer)
        self.server.keys("-k", "Next")
        viewer.wait_line(r"^step .*/b\.vrlpano$")
        wait_until(lambda: self.server.title(viewer.process.pid) == "b", what="caption b")


    def test_moved_to_an_output_of_scale_2_it_draws_at_its_device_pixels(self):
        # The window keeps its size in logical pixels: only its pixel ratio changes.
        viewer, path = self.start_sample()
        width, height = self.wait_tiled(viewer)
        self.server.command("create_output")
        self.server.command("output", "HEADLESS-2", "resolution",
                            f"{self.server.width * 2}x{self.server.height * 2}", "scale", "2")
        self.server.command("move", "container", "to", "output", "HEADLESS-2")
        area = (0, (self.server.height - height) * 2, width * 2, height * 2)
        expected = self.render(path, width * 2, height * 2, name="sharp.png")
        shot, part = os.path.join(self.dir, "shot.png"), os.path.join(self.dir, "part.png")
        assert_picture(self, viewer,
                       lambda: crop(self.server.screenshot(shot, "HEADLESS-2"), *area, part),
                       expected)


class OnSwayAtScale2(SwayTest):
    options = {"scale": 2}

    def test_a_drag_turns_as_far_per_logical_pixel_as_at_scale_1(self):
        viewer, _ = self.start_sample()
        self.point_at_centre(viewer)
        self.drag(viewer, 1, 40, 0, "340", "0")

    def test_drawn_at_device_pixels(self):
        viewer, path = self.start_sample()
        width, height = self.wait_tiled(viewer)
        area = self.drawing_area(width, height)
        sharp = self.render(path, width * 2, height * 2, name="sharp.png")
        self.assert_area_shows(viewer, area, sharp)
        # A picture of half the size, enlarged, is further from what the window shows.
        half = self.render(path, width, height, name="half.png")
        enlarged = os.path.join(self.dir, "enlarged.png")
        subprocess.run(["convert", half, "-resize", "200%", enlarged], check=True)
        part = os.path.join(self.dir, "part.png")  # the drawing area as it matched
        self.assertLess(rmse(part, sharp), rmse(part, enlarged) / 2)


class OnWeston(WaylandTest):
    compositor = Weston

    def shown(self, name):
        """Starts the viewer on a copy of the sample named `name`, waits until weston shows its
        picture, and returns the viewer and the drawing area's place and size."""
        viewer, path = self.start_sample(name)
        width, height = client(viewer.wait_line(r"^draw \d+ .*client=").string)
        expected = self.render(path, width, height)
        shot = os.path.join(self.dir, "shot.png")
        place = wait_until(lambda: locate(self.server.screenshot(shot), expected),
                           what="the panorama on weston's screen")
        self.assert_area_shows(viewer, (*place, width, height), expected)
        return viewer, (*place, width, height)

    def test_start_view_shows_the_headless_render(self):
        self.shown("hall")

    def test_the_title_bar_qt_draws_shows_the_caption(self):
        # The window's own title bar, above the menu bar, reads "MainForm" until the caption
        # reaches it: a window whose caption is "MainForm" gives the bar to tell it from.
        def bar(area, name):
            x, y, width, _ = area
            return crop(self.server.screenshot(os.path.join(self.dir, "shot.png")), x, y - 48,
                        width, 24, os.path.join(self.dir, f"bar-{name}.png"))

        viewer, area = self.shown("MainForm")
        unnamed = bar(area, "MainForm")
        viewer.kill()
        viewer, area = self.shown("hall")
        wait_until(lambda: rmse(bar(area, "hall"), unnamed) > 0.01, what="the caption hall")


if __name__ == "__main__":
    unittest.main()
