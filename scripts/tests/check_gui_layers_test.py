#!/usr/bin/env python3
"""Tests of scripts/check-gui-layers itself, on a small tree of its own made
for each case: includes down the floors pass; one that runs up, one
between peers of a floor, a folder on no floor and a listed include that
no longer runs up fail; the program's start and the tests may include any
folder.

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
            ("gui/app/names.cpp", "gui/tasks/task.h"),
            ("gui/tasks/task.h", "gui/wizard/page.h"),
            ("gui/wizard/page.cpp", "gui/recovery/walk.h"),
        ]
        for path, header in cases:
            with self.subTest(path=path):
                self.add(path, TREE[path] + '#include "%s"\n' % header)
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


if __name__ == "__main__":
    unittest.main()
