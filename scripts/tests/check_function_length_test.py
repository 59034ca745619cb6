#!/usr/bin/env python3
"""Tests of scripts/check-function-length itself, on small sources of its
own: a function at its limit passes and one line more fails, in the road's
files at the road's limit; braces in literals and comments, lambdas and
local classes do not end or split a function; blocks of statements and
classes are no functions.

    python3 scripts/tests/check_function_length_test.py
"""
import importlib.machinery
import importlib.util
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SCRIPT = os.path.join(ROOT, "scripts", "check-function-length")


def function(name, lines, body_line="    ++n;"):
    """A function of `lines` lines in all: its head, its braces and a body."""
    return "int %s(int n)\n{\n%s\n}\n" % (name, "\n".join([body_line] * (lines - 3)))


class CheckFunctionLength(unittest.TestCase):
    def run_check(self, relative, text):
        with tempfile.TemporaryDirectory() as tree:
            path = os.path.join(tree, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
            done = subprocess.run([sys.executable, SCRIPT, path], capture_output=True, text=True)
            return done.returncode, done.stdout.replace(tree + "/", "")

    def test_limits(self):
        cases = [
            ("engine/io/a.cpp", function("f", 250), 0),
            ("engine/io/a.cpp", function("f", 251), 1),
            ("tools/recover/recovery_road.cpp", function("f", 150), 0),
            ("tools/recover/recovery_road.cpp", function("f", 151), 1),
            ("tools/recover/quillrecover.cpp", function("main", 151), 1),
            ("tools/recover/tests/quillrecover_test.cpp", function("f", 151), 0),
            ("viewer/converters/a.cpp", function("f", 251), 1),
            ("gui/app/a.cpp", function("f", 250), 0),
        ]
        for relative, text, code in cases:
            with self.subTest(relative=relative, lines=text.count("\n")):
                got, out = self.run_check(relative, text)
                self.assertEqual(got, code, out)
                if code:
                    self.assertIn("%s:1: %d lines" % (relative, text.count("\n")), out)

    def test_what_makes_one_function(self):
        # Each source holds one function of 260 lines that a counter fooled
        # by the text would end early, split, or not see.
        inner = [
            ("a brace in a string", '    const char* s = "}}";'),
            ("a brace in a character", "    char c = '}';"),
            ("a brace in a comment", "    ++n;  // }"),
            ("a brace in a raw string", '    auto r = R"x(})x";'),
            ("a lambda", "    auto g = [&](int k) { return k + n; };"),
            ("a block", "    if (n > 0) { ++n; }"),
            ("a local class", "    struct S { int f() const { return 1; } };"),
            ("a digit separator", "    n += 1'000;"),
        ]
        for what, line in inner:
            with self.subTest(what=what):
                text = "#include <x>\n" + function("g", 260, line)
                got, out = self.run_check("engine/io/b.cpp", text)
                self.assertEqual(got, 1, out)
                self.assertEqual(out.count("lines (over"), 1, out)
                self.assertIn("engine/io/b.cpp:2: 260 lines", out)

    def test_classes_and_namespaces_are_no_functions(self):
        # A class of many short methods in a namespace: nothing is long.
        methods = "".join("    int m%d() const noexcept\n    {\n        return %d;\n    }\n" % (i, i) for i in range(80))
        text = "namespace a {\nclass C {\npublic:\n%s};\n}  // namespace a\n" % methods
        got, out = self.run_check("platform/ipc/c.h", text)
        self.assertEqual(got, 0, out)


    def test_every_folder_of_our_code_is_checked(self):
        # Every C/C++ source git tracks is one the check reads, whatever
        # folder it lies in.
        done = subprocess.run(["git", "-C", ROOT, "ls-files", "*.c", "*.cc", "*.cpp", "*.h", "*.hpp"],
                              capture_output=True, text=True)
        if done.returncode != 0 or not done.stdout:
            self.skipTest("git cannot list the sources here")
        spec = importlib.util.spec_from_loader("check_function_length",
                                               importlib.machinery.SourceFileLoader("check_function_length", SCRIPT))
        check = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(check)
        checked = set(check.tracked_sources(ROOT))
        missed = sorted(set(done.stdout.split()) - checked)
        self.assertEqual(missed, [], "%d sources not checked" % len(missed))


if __name__ == "__main__":
    unittest.main()
