"""A self-contained viewer made by `vrlpano-tool bundle`, run in a real X server: started without
a file it shows the panorama it carries, not the one the viewer was built with, and Escape ends
it with exit status 0. The tool takes the viewer beside itself in the build tree, as it does in
an installation."""

import os
import subprocess
import unittest
from unittest import mock

import harness
from harness import BIN, ViewerTest

TOOL = os.path.join(BIN, "vrlpano-tool")


class Bundle(ViewerTest):
    def test_bundled_viewer_shows_its_own_panorama(self):
        faces = []
        for i, colour in enumerate(["#c02060", "#20c060", "#2060c0", "#c0c020", "#20c0c0", "#806040"]):
            face = os.path.join(self.dir, f"face{i}.jpg")
            subprocess.run(["convert", "-size", "64x64", f"xc:{colour}", face], check=True)
            faces.append(face)
        pano = os.path.join(self.dir, "own.vrlpano")
        subprocess.run([TOOL, "pack", *faces, "-o", pano], check=True)
        bundled = os.path.join(self.dir, "my-viewer")
        # No viewer on PATH: only the one beside the tool can be taken.
        subprocess.run([TOOL, "bundle", pano, "-o", bundled], check=True,
                       env={**os.environ, "PATH": "/usr/bin:/bin"})

        with mock.patch.object(harness, "VIEWER", bundled):
            viewer = self.start()
        viewer.find_window()
        viewer.wait_line(r"^draw ")
        expected = self.render(pano, os.path.join(self.dir, "expected.png"))
        self.assert_shows(viewer, expected)

        self.server.xdotool("windowfocus", "--sync", viewer.window)
        self.server.xdotool("key", "Escape")
        self.assertEqual(viewer.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
