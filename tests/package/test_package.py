"""The Debian package that scripts/package.sh makes from this build, checked without installing
it: lintian, the control fields, the files it carries, the programs run from the package
unpacked into a scratch root, and the desktop entry, file type and thumbnailer checked against
each other and by the desktop's own tools.
"""

import gzip
import os
import re
import shutil
import subprocess
import tempfile
import unittest

SOURCE = os.environ["VRLPANO_SOURCE"]
BUILD = os.environ["VRLPANO_BUILD"]
VERSION = os.environ["VRLPANO_VERSION"]
SAMPLE = os.environ["VRLPANO_SAMPLE"]
PROGRAMS = ("vrlpano", "vrlpano-tool", "vrlpano-render")
MIME_TYPE = "application/x-vrlpano"


def run(*args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=600, **kwargs)


def picture_size_and_colours(png):
    """Width, height and number of distinct colours of a PNG, as ImageMagick decodes it."""
    out = run("identify", "-format", "%m %w %h %k", png)
    if out.returncode != 0:
        raise AssertionError(f"{png} is not a picture: {out.stderr}")
    kind, width, height, colours = out.stdout.split()
    assert kind == "PNG", f"{png} is {kind}"
    return int(width), int(height), int(colours)


def desktop_fields(path):
    """The key=value lines of a desktop-style file (one group)."""
    with open(path, encoding="utf-8") as f:
        return dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="vrlpano-package-")
        env = dict(os.environ, VRLPANO_BUILD_DIR=BUILD)
        made = run(os.path.join(SOURCE, "scripts", "package.sh"), os.path.join(cls.tmp, "out"),
                   env=env)
        if made.returncode != 0:
            shutil.rmtree(cls.tmp)
            raise AssertionError(f"scripts/package.sh failed:\n{made.stdout}{made.stderr}")
        cls.deb = made.stdout.strip().splitlines()[-1]
        cls.root = os.path.join(cls.tmp, "root")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def scratch(self):
        return tempfile.mkdtemp(dir=self.tmp)

    def unpacked(self, *parts):
        return os.path.join(self.root, "usr", *parts)

    def run_unpacked(self, program, *args, cwd):
        """A program of the package with nothing of the build around it: only the system's
        directories on the path, no library path."""
        env = {k: v for k, v in os.environ.items() if not k.startswith("LD_")}
        env["PATH"] = self.unpacked("bin") + ":/usr/bin:/bin"
        return run(self.unpacked("bin", program), *args, cwd=cwd, env=env)

    def test_lintian_reports_no_errors(self):
        out = run("lintian", "--tag-display-limit", "0", "--fail-on", "error", self.deb)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        self.assertNotRegex(out.stdout, r"(?m)^E: ")

    def test_file_name_version_and_dependencies(self):
        arch = run("dpkg", "--print-architecture").stdout.strip()
        self.assertEqual(os.path.basename(self.deb), f"vrlpano_{VERSION}_{arch}.deb")
        fields = {name: run("dpkg-deb", "-f", self.deb, name).stdout.strip()
                  for name in ("Package", "Version", "Depends", "Recommends")}
        self.assertEqual(fields["Package"], "vrlpano")
        self.assertEqual(fields["Version"], VERSION)
        depends = {d.split()[0] for d in fields["Depends"].split(", ")}
        # Worked out from the programs' libraries, and Qt's translations they load themselves.
        for package in ("libc6", "libqt6widgets6", "libepoxy0", "libturbojpeg0",
                        "qt6-translations-l10n"):
            self.assertIn(package, depends, fields["Depends"])
        # A Wayland session runs the viewer natively only with Qt's Wayland plugin.
        recommends = {d.split()[0] for d in fields["Recommends"].split(", ")}
        self.assertIn("qt6-wayland", recommends, fields["Recommends"])

    def test_carries_programs_desktop_files_and_manual_pages(self):
        files = [("bin", p) for p in PROGRAMS] + [
            ("share/applications", "vrlpano.desktop"),
            ("share/mime/packages", "vrlpano.xml"),
            ("share/icons/hicolor/scalable/apps", "vrlpano.svg"),
            ("share/icons/hicolor/scalable/mimetypes", "application-x-vrlpano.svg"),
            ("share/thumbnailers", "vrlpano.thumbnailer"),
            ("share/doc/vrlpano", "copyright"),
            ("share/doc/vrlpano", "changelog.gz"),
        ] + [("share/man/man1", p + ".1.gz") for p in PROGRAMS]
        for folder, name in files:
            with self.subTest(file=f"{folder}/{name}"):
                self.assertTrue(os.path.isfile(self.unpacked(folder, name)))
        for program in PROGRAMS:
            self.assertEqual(os.stat(self.unpacked("bin", program)).st_mode & 0o777, 0o755)

    def test_copyright_states_the_licence_machine_readably(self):
        with open(self.unpacked("share/doc/vrlpano", "copyright"), encoding="utf-8") as f:
            text = f.read()
        self.assertTrue(text.startswith("Format: https://www.debian.org/doc/packaging-manuals/"
                                        "copyright-format/1.0/\n"))
        self.assertIn("\nLicense: GPL-3+\n", text)
        self.assertIn("/usr/share/common-licenses/GPL-3", text)

    def test_manual_pages_render_without_warnings_and_name_their_program(self):
        for program in PROGRAMS:
            with self.subTest(program=program):
                page = self.unpacked("share/man/man1", program + ".1.gz")
                out = run("man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8", "-Z", page,
                          env=dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8"))
                self.assertEqual((out.returncode, out.stderr), (0, ""))
                with gzip.open(page, "rt", encoding="utf-8") as f:
                    head = f.readline()
                self.assertRegex(head,
                                 rf'^\.TH {program.upper()} 1 \S+ "vrlpano {re.escape(VERSION)}"')

    def test_unpacked_programs_run(self):
        cwd = self.scratch()
        for program in ("vrlpano", "vrlpano-tool", "vrlpano-render"):
            with self.subTest(program=program):
                out = self.run_unpacked(program, "--version", cwd=cwd)
                self.assertEqual((out.returncode, out.stdout), (0, f"{program} {VERSION}\n"),
                                 out.stderr)
        # The carried panorama, drawn by OpenGL without a display.
        out = self.run_unpacked("vrlpano-render", "view.png", "--size", "320x240", "--tilt", "20",
                                cwd=cwd)
        self.assertEqual(out.returncode, 0, out.stderr)
        width, height, colours = picture_size_and_colours(os.path.join(cwd, "view.png"))
        self.assertEqual((width, height), (320, 240))
        self.assertGreater(colours, 100, "a panorama, not a blank frame")

    def test_thumbnailer_entry_runs_the_packaged_tool(self):
        entry = desktop_fields(self.unpacked("share/thumbnailers", "vrlpano.thumbnailer"))
        self.assertEqual(entry["MimeType"], MIME_TYPE + ";")
        self.assertTrue(os.access(self.unpacked("bin", entry["TryExec"]), os.X_OK))
        cwd = self.scratch()
        out_png = os.path.join(cwd, "thumb.png")
        args = [{"%i": SAMPLE, "%o": out_png, "%s": "128"}.get(a, a)
                for a in entry["Exec"].split()]
        out = self.run_unpacked(args[0], *args[1:], cwd=cwd)
        self.assertEqual(out.returncode, 0, out.stderr)
        width, height, colours = picture_size_and_colours(out_png)
        self.assertEqual((width, height), (128, 64))
        self.assertGreater(colours, 100)

    def test_desktop_entry_validates_and_opens_the_file_type(self):
        path = self.unpacked("share/applications", "vrlpano.desktop")
        out = run("desktop-file-validate", path)
        self.assertEqual((out.returncode, out.stdout + out.stderr), (0, ""))
        entry = desktop_fields(path)
        # Containers first; the photo formats so that "Open with" offers the viewer for them.
        self.assertEqual(entry["MimeType"],
                         MIME_TYPE + ";image/jpeg;image/png;image/tiff;image/webp;")
        self.assertEqual(entry["Exec"].split()[0], "vrlpano")
        self.assertTrue(os.path.isfile(
            self.unpacked("share/icons/hicolor/scalable/apps", entry["Icon"] + ".svg")))

    def test_file_type_builds_into_a_mime_database(self):
        data = self.scratch()
        packages = os.path.join(data, "mime", "packages")
        os.makedirs(packages)
        shutil.copy(self.unpacked("share/mime/packages", "vrlpano.xml"), packages)
        out = run("update-mime-database", os.path.join(data, "mime"),
                  env=dict(os.environ, XDG_DATA_DIRS=data))
        self.assertEqual((out.returncode, out.stdout + out.stderr), (0, ""))
        with open(os.path.join(data, "mime", "globs2"), encoding="utf-8") as f:
            globs = [line.strip().split(":")[1:] for line in f if not line.startswith("#")]
        self.assertIn([MIME_TYPE, "*.vrlpano"], globs)
        with open(os.path.join(data, "mime", MIME_TYPE + ".xml"), encoding="utf-8") as f:
            self.assertIn('<comment xml:lang="ru">', f.read())


if __name__ == "__main__":
    unittest.main()
