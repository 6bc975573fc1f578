"""The package as a packager makes it: a Release build without tests that the compiler has nothing
to say about, `cmake --install` of it into a staging folder, the layout it leaves, the manifest an
uninstall works from, the icons, and what a build without tests holds."""
import configparser
import json
import os
import shutil
import struct
import subprocess
import tempfile
import unittest

SOURCE = os.environ["OMB_SOURCE_DIR"]
BUILD = os.environ["OMB_BINARY_DIR"]
# Far beyond what a step takes on a busy machine: only a fault reaches it.
LIMIT = float(os.environ.get("OMB_TEST_LIMIT", "300"))
# A whole build from nothing, on a busy machine.
BUILD_LIMIT = 6 * LIMIT

PREFIX = "/opt/ombelune"
IDENTIFIER = "com.ombelune.locale"
PROGRAM = "lib/ombelune-desktop/ombelune-desktop"
ICON_SIZES = (32, 48, 128, 256)
LAYOUT = {
    PROGRAM,
    "lib/ombelune-desktop/web-process/libombelune-navigation.so",
    "bin/ombelune-desktop",
    "share/applications/%s.desktop" % IDENTIFIER,
    # The embedded Noto Kufi Arabic fonts' licence, which must go with every copy of them.
    "share/doc/ombelune-desktop/OFL-NotoKufiArabic.txt",
} | {"share/icons/hicolor/%dx%d/apps/%s.png" % (s, s, IDENTIFIER) for s in ICON_SIZES}
# The program's own folders, which the README's uninstall removes once empty, and the folders it
# shares with other programs, which stay.
OWN_FOLDERS = ("lib/ombelune-desktop", "share/doc/ombelune-desktop")
SHARED_FOLDERS = {".", "bin", "lib", "share", "share/applications", "share/doc", "share/icons",
                  "share/icons/hicolor"} | {
    "share/icons/hicolor/%dx%d%s" % (s, s, apps) for s in ICON_SIZES for apps in ("", "/apps")}


def run(argv, **kw):
    kw.setdefault("timeout", LIMIT)
    return subprocess.run(argv, capture_output=True, text=True, **kw)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def release_build():
    """Configures and builds the installed flavour as the README's Install section does, in a
    folder kept between runs. Warnings are errors there, so a file that draws one is never left
    built: every run that finds it built again shows the warning again."""
    folder = os.path.join(BUILD, "release-package")
    configured = run(["cmake", "-S", SOURCE, "-B", folder, "-DCMAKE_BUILD_TYPE=Release",
                      "-DOMBELUNE_TESTS=OFF", "-DCMAKE_C_FLAGS=-Werror",
                      "-DCMAKE_CXX_FLAGS=-Werror", "-DCMAKE_EXE_LINKER_FLAGS=-Wl,--fatal-warnings",
                      "-DCMAKE_MODULE_LINKER_FLAGS=-Wl,--fatal-warnings"])
    if configured.returncode != 0:
        return folder, configured
    # Beside the other tests: a few jobs, not the whole machine.
    jobs = str(min(3, os.cpu_count() or 1))
    return folder, run(["cmake", "--build", folder, "-j" + jobs], timeout=BUILD_LIMIT)


def installed_entries(root):
    """Every file and link under `root` (folders left out), as paths relative to it."""
    found = set()
    for folder, _, files in os.walk(root):
        for name in files:
            found.add(os.path.relpath(os.path.join(folder, name), root))
    return found


class Install(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.destdir = tempfile.mkdtemp(prefix="omb-install-")
        cls.root = cls.destdir + PREFIX
        cls.manifest = []
        build, cls.built = release_build()
        cls.result = cls.built
        if cls.built.returncode != 0:
            return
        env = dict(os.environ, DESTDIR=cls.destdir)
        cls.result = run(["cmake", "--install", build, "--prefix", PREFIX], env=env)
        with open(os.path.join(build, "install_manifest.txt")) as f:
            cls.manifest = [line for line in f.read().splitlines() if line]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.destdir, ignore_errors=True)

    def setUp(self):
        said = self.result.stdout + self.result.stderr
        self.assertEqual(self.result.returncode, 0, said[-8000:])

    def test_release_build_draws_no_warning(self):
        said = self.built.stdout + self.built.stderr
        self.assertNotIn("warning:", said)

    def test_layout_is_exactly_the_program_module_link_entry_icons_and_licence(self):
        self.assertEqual(installed_entries(self.root), LAYOUT)
        self.assertEqual(installed_entries(self.destdir),
                         {PREFIX.lstrip("/") + "/" + p for p in LAYOUT})
        self.assertTrue(os.access(os.path.join(self.root, PROGRAM), os.X_OK))

    def test_program_names_libcurl_among_its_libraries(self):
        # What the packaging's shared-library scan turns into a package dependency.
        dynamic = run(["readelf", "--dynamic", os.path.join(self.root, PROGRAM)])
        self.assertEqual(dynamic.returncode, 0, dynamic.stderr)
        self.assertIn("Shared library: [libcurl.so.4]", dynamic.stdout)

    def test_bin_link_is_relative_and_reaches_the_program(self):
        link = os.path.join(self.root, "bin/ombelune-desktop")
        self.assertTrue(os.path.islink(link))
        self.assertFalse(os.path.isabs(os.readlink(link)), os.readlink(link))
        self.assertEqual(os.path.realpath(link),
                         os.path.realpath(os.path.join(self.root, PROGRAM)))

    def test_manifest_lists_every_installed_file_and_link(self):
        self.assertEqual(len(self.manifest), len(set(self.manifest)), self.manifest)
        self.assertEqual(set(self.manifest), {PREFIX + "/" + p for p in LAYOUT})

    def test_uninstall_as_the_readme_says_leaves_only_shared_folders(self):
        copy = tempfile.mkdtemp(prefix="omb-uninstall-")
        try:
            staged = os.path.join(copy, "stage")
            shutil.copytree(self.destdir, staged, symlinks=True)
            for path in self.manifest:
                os.remove(staged + path)
            self.assertEqual(installed_entries(staged), set())
            own = [staged + PREFIX + "/" + folder for folder in OWN_FOLDERS]
            removed = run(["find"] + own + ["-depth", "-type", "d", "-empty", "-delete"])
            self.assertEqual(removed.returncode, 0, removed.stderr)
            left = {os.path.relpath(folder, staged + PREFIX)
                    for folder, _, _ in os.walk(staged + PREFIX)}
            self.assertEqual(left, SHARED_FOLDERS)
        finally:
            shutil.rmtree(copy, ignore_errors=True)

    def test_each_icon_has_the_size_its_folder_names(self):
        for size in ICON_SIZES:
            with self.subTest(size=size):
                path = os.path.join(self.root, "share/icons/hicolor/%dx%d/apps/%s.png"
                                    % (size, size, IDENTIFIER))
                self.assertEqual(png_size(path), (size, size))

    def test_desktop_entry_names_the_link_the_icon_and_the_window_class(self):
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(os.path.join(self.root, "share/applications/%s.desktop" % IDENTIFIER),
                   encoding="utf-8")
        group = entry["Desktop Entry"]
        self.assertTrue(os.path.exists(os.path.join(self.root, "bin", group["Exec"])))
        self.assertEqual(group["Icon"], IDENTIFIER)
        self.assertEqual(group["StartupWMClass"], IDENTIFIER)


class IcoImage(unittest.TestCase):
    """The build step that takes an icon size out of icon.ico fails rather than install a wrong
    image."""

    def test_bad_requests_fail_and_write_nothing(self):
        tool = os.path.join(BUILD, "tools", "ico_image")
        ico = os.path.join(SOURCE, "icons", "icon.ico")
        cases = {
            "size not in the file": [ico, "40"],
            "not an icon file": [os.path.join(SOURCE, "icons", "32x32.png"), "32"],
            "size not a number": [ico, "48px"],
        }
        with tempfile.TemporaryDirectory() as folder:
            for name, args in cases.items():
                with self.subTest(name):
                    out = os.path.join(folder, "out.png")
                    result = run([tool] + args + [out])
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn("ico_image: ", result.stderr)
                    self.assertFalse(os.path.exists(out))
            result = run([tool, ico, "48", os.path.join(folder, "48.png")])
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(png_size(os.path.join(folder, "48.png")), (48, 48))


class BuildWithoutTests(unittest.TestCase):
    def test_has_the_program_but_not_the_test_flavour(self):
        with tempfile.TemporaryDirectory(prefix="omb-notests-") as build:
            # The targets as CMake's file API reports them, whatever the generator.
            query = os.path.join(build, ".cmake", "api", "v1", "query")
            os.makedirs(query)
            open(os.path.join(query, "codemodel-v2"), "w").close()
            configured = run(["cmake", "-S", SOURCE, "-B", build, "-DOMBELUNE_TESTS=OFF"])
            self.assertEqual(configured.returncode, 0, configured.stderr)
            reply = os.path.join(build, ".cmake", "api", "v1", "reply")
            [index] = [n for n in os.listdir(reply) if n.startswith("codemodel-v2-")]
            with open(os.path.join(reply, index)) as f:
                model = json.load(f)
            targets = {t["name"] for t in model["configurations"][0]["targets"]}
            self.assertIn("ombelune-desktop", targets)
            self.assertNotIn("ombelune-desktop-test", targets)


if __name__ == "__main__":
    unittest.main()
