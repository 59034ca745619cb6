#!/usr/bin/env python3
"""Tests of scripts/check-gui-layers itself, on a small tree of its own made
for each case: includes down the floors pass; one that runs up, one
between peers of a floor, a folder on no floor and a listed include that
no longer runs up fail, in every form of include; the program's start and
the tests may include any folder of gui/. Across the top folders: an
engine or platform source including from gui/ or viewer/, a library
including a test's file, and CMake DEPS that name a library no source
includes or miss one a source includes, fail; so do a source moved away
from its header and an include of a header that is not there.

    python3 scripts/tests/check_gui_layers_test.py
"""
import importlib.machinery
import importlib.util
import os
import shutil
import tempfile
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
loader = importlib.machinery.SourceFileLoader("check_gui_layers", os.path.join(ROOT, "scripts", "check-gui-layers"))
spec = importlib.util.spec_from_loader("check_gui_layers", loader)
check = importlib.util.module_from_spec(spec)
loader.exec_module(check)

FLOORS = [["app"], ["tasks"], ["wizard", "recovery"]]
PROGRAM = {"gui/app/main.cpp"}
TREE = {
    "gui/app/names.h": "",
    "gui/app/names.cpp": '#include "gui/app/names.h"\n',
    "gui/tasks/task.h": '#include "gui/app/names.h"\n',
    "gui/wizard/page.cpp": '#include "gui/tasks/task.h"\n#include "gui/app/names.h"\n#include "gui/testing/grab.h"\n',
    "gui/recovery/walk.cpp": '#include "gui/tasks/task.h"\n',
    "gui/app/main.cpp": '#include "gui/wizard/page.h"\n',
    "gui/app/tests/names_test.cpp": '#include "gui/wizard/page.h"\n',
    "gui/testing/grab.h": '#include "gui/wizard/page.h"\n',
}


class GuiLayersCheck(unittest.TestCase):
    def setUp(self):
        self.tree = tempfile.mkdtemp()
        for path, text in TREE.items():
            self.add(path, text)

    def tearDown(self):
        shutil.rmtree(self.tree)

    def add(self, path, text=""):
        full = os.path.join(self.tree, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)

    def run_check(self, still_up=()):
        return check.violations(self.tree, FLOORS, PROGRAM, set(still_up))

    def test_includes_down_the_floors_pass(self):
        self.assertEqual(self.run_check(), ([], [], []))

    def test_an_include_up_or_between_peers_fails(self):
        cases = [
            ("gui/app/names.cpp", "gui/tasks/task.h", '"gui/tasks/task.h"'),
            ("gui/tasks/task.h", "gui/wizard/page.h", '"gui/wizard/page.h"'),
            ("gui/wizard/page.cpp", "gui/recovery/walk.h", '"gui/recovery/walk.h"'),
            ("gui/app/names.cpp", "gui/tasks/task.h", "<gui/tasks/task.h>"),
            ("gui/app/names.cpp", "gui/tasks/task.h", '"../tasks/task.h"'),
            ("gui/tasks/task.h", "gui/wizard/page.h", "< gui/wizard/page.h>".replace(" ", "")),
        ]
        for path, header, spelled in cases:
            with self.subTest(path=path, spelled=spelled):
                self.add(path, TREE[path] + "#include %s\n" % spelled)
                pair = "%s -> %s" % (path, header)
                self.assertEqual(self.run_check(), ([pair], [], []))
                # Listed, it passes until it is moved.
                self.assertEqual(self.run_check([pair]), ([], [], []))
                self.add(path, TREE[path])

    def test_a_listed_include_that_holds_no_more_fails(self):
        pair = "gui/app/names.cpp -> gui/tasks/task.h"
        self.assertEqual(self.run_check([pair]), ([], [pair], []))

    def test_a_folder_on_no_floor_fails(self):
        self.add("gui/common/shared.h")
        self.assertEqual(self.run_check(), ([], [], ["common"]))
        # Its headers are on no floor either: including them runs up.
        self.add("gui/tasks/task.cpp", '#include "gui/common/shared.h"\n')
        self.assertEqual(self.run_check()[0], ["gui/tasks/task.cpp -> gui/common/shared.h"])


TOP_FLOORS = [["platform/win32"], ["engine/io"], ["engine/scan", "engine/fat"], ["gui", "viewer/app"]]
TOP_TREE = {
    "platform/win32/file.h": "",
    "engine/io/stream.h": '#include "platform/win32/file.h"\n',
    "engine/io/stream.cpp": '#include "stream.h"\n#include <vector>\n',
    "engine/scan/scan.cpp": '#include "engine/io/stream.h"\n',
    "engine/fat/fat.cpp": '#include <engine/io/stream.h>\n',
    "engine/fat/tests/fat_test.cpp": '#include "engine/scan/scan.h"\n#include "testsupport/scratch.h"\n',
    "engine/scan/tests/helper.h": "",
    "gui/app/window.cpp": '#include "engine/scan/scan.h"\n#include "engine/fat/fat.h"\n',
    "gui/testing/main.cpp": '#include "gui/app/window.h"\n',
    "viewer/app/tests/view_test.cpp": '#include "gui/testing/main.h"\n',
    "testsupport/scratch.h": "",
    "fuzz/fat_fuzz.cpp": '#include "engine/fat/fat.h"\n#include "engine/scan/tests/helper.h"\n',
    "engine/io/CMakeLists.txt": "qm_library(engine_io)\n",
    "engine/scan/CMakeLists.txt": "qm_library(engine_scan DEPS engine_io)\n",
    "engine/fat/CMakeLists.txt": "set(deps engine_io)\nqm_library(engine_fat DEPS ${deps} TEST_DEPS engine_scan)\n",
}


class TopLayersCheck(unittest.TestCase):
    def setUp(self):
        self.tree = tempfile.mkdtemp()
        for path, text in TOP_TREE.items():
            self.add(path, text)

    def tearDown(self):
        shutil.rmtree(self.tree)

    def add(self, path, text=""):
        full = os.path.join(self.tree, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)

    def run_check(self):
        return check.top_violations(self.tree, TOP_FLOORS)

    def test_includes_down_the_floors_pass(self):
        self.assertEqual(self.run_check(), ([], []))
        self.assertEqual(check.deps_violations(self.tree, {}), [])

    def test_an_include_up_between_peers_or_of_a_tests_file_fails(self):
        cases = [
            ("engine/io/stream.cpp", '"gui/app/window.h"', "engine/io/stream.cpp -> gui/app/window.h"),
            ("engine/io/stream.cpp", "<viewer/app/view.h>", "engine/io/stream.cpp -> viewer/app/view.h"),
            ("platform/win32/file.cpp", '"../../engine/io/stream.h"', "platform/win32/file.cpp -> engine/io/stream.h"),
            ("engine/scan/scan.cpp", '"engine/fat/fat.h"', "engine/scan/scan.cpp -> engine/fat/fat.h"),
            ("gui/app/window.cpp", '"viewer/app/view.h"', "gui/app/window.cpp -> viewer/app/view.h"),
            ("engine/io/tests/io_test.cpp", '"gui/app/window.h"', "engine/io/tests/io_test.cpp -> gui/app/window.h"),
            ("engine/scan/scan.cpp", '"engine/scan/tests/helper.h"',
             "engine/scan/scan.cpp -> engine/scan/tests/helper.h (a test's file)"),
            ("engine/scan/scan.cpp", '"testsupport/scratch.h"',
             "engine/scan/scan.cpp -> testsupport/scratch.h (a test helper)"),
        ]
        for path, spelled, problem in cases:
            with self.subTest(path=path, spelled=spelled):
                old = TOP_TREE.get(path, "")
                self.add(path, old + "#include %s\n" % spelled)
                self.assertEqual(self.run_check(), ([problem], []))
                self.add(path, old)

    def test_a_code_folder_on_no_floor_fails(self):
        self.add("engine/common/shared.cpp")
        self.assertEqual(self.run_check(), ([], ["engine/common"]))

    def test_deps_that_do_not_match_the_includes_fail(self):
        self.add("engine/scan/CMakeLists.txt", "qm_library(engine_scan DEPS engine_io engine_fat)\n")
        self.assertEqual(check.deps_violations(self.tree, {}),
                         ["engine_scan: DEPS name engine_fat, which none of its sources includes"])
        self.add("engine/scan/CMakeLists.txt", "qm_library(engine_scan)\n")
        self.assertEqual(check.deps_violations(self.tree, {}),
                         ["engine_scan: its sources include engine_io, which its DEPS do not reach"])
        # A library's headers only, listed, pass until the include goes.
        self.assertEqual(check.deps_violations(self.tree, {"engine_scan -> engine_io": "why"}), [])
        self.add("engine/scan/scan.cpp", "")
        self.assertEqual(check.deps_violations(self.tree, {"engine_scan -> engine_io": "why"}),
                         ["no longer a library's headers only (drop it from HEADERS_ONLY): engine_scan -> engine_io"])

    def test_a_source_apart_from_its_header_or_an_include_of_no_file_fails(self):
        tree = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, tree)

        def add(path, text=""):
            os.makedirs(os.path.join(tree, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(tree, path), "w") as f:
                f.write(text)

        add("engine/io/stream.h")
        add("engine/io/stream.cpp", '#include "engine/io/stream.h"\n#include <vector>\n#include "stream_test.moc"\n')
        add("engine/io/tests/stream_test.cpp", '#include "engine/io/stream.h"\n')
        self.assertEqual(check.placement_violations(tree), [])
        # The source moved alone: its header stays behind.
        add("engine/scan/stream.cpp", '#include "engine/io/stream.h"\n')
        self.assertEqual(check.placement_violations(tree),
                         ["engine/scan/stream.cpp lies apart from its header engine/io/stream.h"])
        os.remove(os.path.join(tree, "engine/scan/stream.cpp"))
        # The pair moved, a user still naming the old place.
        add("engine/fat/fat.cpp", '#include "engine/io/gone.h"\n')
        self.assertEqual(check.placement_violations(tree),
                         ["engine/fat/fat.cpp includes engine/io/gone.h, which is not there"])


if __name__ == "__main__":
    unittest.main()
