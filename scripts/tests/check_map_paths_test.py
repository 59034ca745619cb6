#!/usr/bin/env python3
"""Tests of scripts/check-map-paths itself, on a small tree of its own made
for each case: a map that names every folder passes; a folder the map
leaves out, a folder it names that was renamed, a path that went away and
a file named without its whole path fail it; test folders, build outputs and data below a named folder need no
line of their own.

    python3 scripts/tests/check_map_paths_test.py
"""
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SCRIPT = os.path.join(ROOT, "scripts", "check-map-paths")

# The tree: files by path (folders come with them).
TREE = {
    "README.md": "",
    "engine/io/os_file.cpp": "",
    "engine/io/os_file.h": "",
    "engine/io/tests/os_file_test.cpp": "",
    "engine/io/tests/fixtures/one.bin": "",
    "viewer/converters/main.cpp": "",
    "viewer/converters/protocol/messages.h": "",
    "viewer/converters/resources/page.xslt": "",
    "gui/resources/icons/normal/scan": "",
    "fuzz/seeds/utf8/seed-1": "",
    "fuzz/seeds/text/seed-1": "",
    "docs/picture.png": "",
    "build/asan/engine/io/libengine_io.a": "",
    "build-old/anything.cpp": "",
}

MAP = """# Map
- `engine/io` the files (`engine/io/os_file.h`); its tests in tests/.
- `viewer/converters` the converters; `viewer/converters/protocol/` the
  messages; `protocol/` again by its own name.
- `gui/resources` the pictures, `fuzz/seeds/<target>/` the seeds, `docs/` this.
- `scripts/check-map-paths` the check.
"""


class TreeCase(unittest.TestCase):
    """A tree of its own for each case, with the map MAP."""

    def setUp(self):
        self.tree = tempfile.mkdtemp()
        for path, text in TREE.items():
            full = os.path.join(self.tree, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        os.makedirs(os.path.join(self.tree, "scripts"))
        shutil.copy(SCRIPT, os.path.join(self.tree, "scripts"))
        self.map = os.path.join(self.tree, "docs", "ARCHITECTURE.md")
        self.write_map(MAP)

    def tearDown(self):
        shutil.rmtree(self.tree)

    def write_map(self, text):
        with open(self.map, "w") as f:
            f.write(text)

    def run_check(self):
        result = subprocess.run(
            [sys.executable, os.path.join(self.tree, "scripts", "check-map-paths"), self.map],
            capture_output=True,
            text=True,
        )
        return result.returncode, result.stdout

    def add(self, path, text="", executable=False):
        full = os.path.join(self.tree, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)
        if executable:
            os.chmod(full, os.stat(full).st_mode | stat.S_IXUSR)

class MapCheck(TreeCase):
    def test_a_map_that_names_every_folder_passes(self):
        self.assertEqual(self.run_check(), (0, ""))

    def test_a_folder_left_out_fails(self):
        # Code in a folder no line names, below a named one or at the top.
        cases = [
            ("viewer/converters/pack/pack_resource.cpp", "viewer/converters/pack/"),
            ("tools/make_table.py", "tools/"),
            ("engine/io/builder/CMakeLists.txt", "engine/io/builder/"),
            ("gui/resources/tool/draw", "gui/resources/tool/"),
        ]
        for path, folder in cases:
            with self.subTest(path=path):
                self.add(path, executable=path.endswith("draw"))
                code, out = self.run_check()
                self.assertEqual(code, 1)
                self.assertIn("not on the map: " + folder, out)
                shutil.rmtree(os.path.join(self.tree, os.path.dirname(path)))
        self.assertEqual(self.run_check(), (0, ""))

    def test_a_renamed_folder_fails(self):
        os.rename(
            os.path.join(self.tree, "viewer/converters/protocol"), os.path.join(self.tree, "viewer/converters/proto")
        )
        code, out = self.run_check()
        self.assertEqual(code, 1)
        self.assertIn("not in the tree: docs/ARCHITECTURE.md:3: viewer/converters/protocol/", out)
        self.assertIn("not in the tree: docs/ARCHITECTURE.md:4: protocol/", out)
        self.assertIn("not on the map: viewer/converters/proto/", out)

    def test_a_folder_named_only_by_its_own_name_is_left_out(self):
        # `protocol/` alone does not say which folder it is.
        self.write_map(MAP.replace("`viewer/converters/protocol/` the\n  messages", "the messages"))
        code, out = self.run_check()
        self.assertEqual(code, 1)
        self.assertIn("not on the map: viewer/converters/protocol/", out)

    def test_a_readme_path_that_went_away_fails(self):
        # The README's paths must exist; it need not name every folder.
        self.add("README.md", "![The page](docs/page.png)\nRun `scripts/check-map-paths`.\n")
        self.add("docs/page.png")
        self.assertEqual(self.run_check(), (0, ""))
        os.remove(os.path.join(self.tree, "docs/page.png"))
        self.assertEqual(self.run_check(), (1, "not in the tree: README.md:1: docs/page.png\n"))

    def test_a_path_that_went_away_fails(self):
        os.remove(os.path.join(self.tree, "engine/io/os_file.h"))
        code, out = self.run_check()
        self.assertEqual(code, 1)
        self.assertIn("not in the tree: docs/ARCHITECTURE.md:2: engine/io/os_file.h", out)

    def test_a_file_is_named_by_its_whole_path(self):
        # A bare name fails even where the file exists; a named file moved
        # to another folder fails; a file at the top is its whole path.
        self.write_map(MAP + "- `os_file.h` again, and `README.md`.\n")
        code, out = self.run_check()
        self.assertEqual(code, 1)
        self.assertEqual(out, "not a whole path: docs/ARCHITECTURE.md:7: os_file.h\n")
        self.write_map(MAP)
        os.rename(os.path.join(self.tree, "engine/io/os_file.h"), os.path.join(self.tree, "viewer/converters/os_file.h"))
        code, out = self.run_check()
        self.assertEqual(code, 1)
        self.assertIn("not in the tree: docs/ARCHITECTURE.md:2: engine/io/os_file.h", out)

    def test_tests_builds_and_data_below_a_named_folder_need_no_line(self):
        self.add("engine/io/tests/more/helper.cpp")
        self.add("build/release/gui/app/quillmend", executable=True)
        self.add("engine/io/__pycache__/x.pyc")
        self.add("gui/resources/icons/highlighted/scan")
        self.assertEqual(self.run_check(), (0, ""))
        # Data at the top is a folder of its own: it needs its line.
        self.add("samples/one.img")
        code, out = self.run_check()
        self.assertEqual(code, 1)
        self.assertIn("not on the map: samples/", out)


# The same tree's map with a section of folder paragraphs, each owning the
# folders its head names.
FOLDERS_MAP = """# Map
## Folders
- `engine/io` — the files (`engine/io/os_file.h`); its tests in tests/.
- `viewer/converters` — the converters (over `engine/io/os_file.h`);
  `viewer/converters/protocol/` the messages, `protocol/` again.
- `gui/resources`, `fuzz/`, `docs/`,
  `scripts/` — the pictures, `fuzz/seeds/<target>/` the seeds, `docs/` this,
  `scripts/check-map-paths` the check.
## Tests
The converters' files are named anywhere here: `viewer/converters/main.cpp`.
"""


class Ownership(TreeCase):
    def setUp(self):
        super().setUp()
        self.write_map(FOLDERS_MAP)

    def test_a_map_whose_paragraphs_name_their_own_files_passes(self):
        # A paragraph may point to another's file; the other sections name
        # any file.
        self.assertEqual(self.run_check(), (0, ""))

    def test_a_file_moved_to_another_paragraphs_folder_fails_with_its_line_moved_along(self):
        os.rename(os.path.join(self.tree, "engine/io/os_file.h"), os.path.join(self.tree, "viewer/converters/os_file.h"))
        self.write_map(FOLDERS_MAP.replace("engine/io/os_file.h", "viewer/converters/os_file.h", 1))
        code, out = self.run_check()
        self.assertEqual(code, 1)
        self.assertIn(
            "not named in its folder's paragraph (docs/ARCHITECTURE.md:4): "
            "docs/ARCHITECTURE.md:3: viewer/converters/os_file.h",
            out,
        )
        # Named in the paragraph of its new folder, it passes.
        self.write_map(FOLDERS_MAP.replace("engine/io/os_file.h", "viewer/converters/os_file.h"))
        self.assertEqual(self.run_check(), (0, ""))

    def test_a_source_folder_no_paragraph_owns_fails(self):
        self.add("tools/make_table.py")
        self.write_map(FOLDERS_MAP + "`tools/make_table.py` makes the table.\n")
        code, out = self.run_check()
        self.assertEqual(code, 1)
        self.assertIn("no paragraph owns: tools/", out)
        self.write_map(FOLDERS_MAP.replace("## Tests", "- `tools/` — `tools/make_table.py` makes the table.\n## Tests"))
        self.assertEqual(self.run_check(), (0, ""))


if __name__ == "__main__":
    unittest.main()
