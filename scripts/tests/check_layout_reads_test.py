#!/usr/bin/env python3
"""Tests of scripts/check-layout-reads itself: that it reads every source of
the folders it covers, a new one included, and that a bare read added to
any of those sources fails it, wherever in the file it lands.

    python3 scripts/tests/check_layout_reads_test.py
"""
import importlib.machinery
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SCRIPT = os.path.join(ROOT, "scripts", "check-layout-reads")


def load_check():
    loader = importlib.machinery.SourceFileLoader("check_layout_reads", SCRIPT)
    spec = importlib.util.spec_from_loader(loader.name, loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


check = load_check()

# The folders whose every source is a parser (but the NOT_PARSERS), and the
# single sources.
FOLDERS = [
    "engine/ntfs",
    "engine/fat",
    "engine/drives",
    "engine/scan",
    "engine/images",
    "engine/io",
    "engine/filetypes",
    "engine/filetypes/formats",
    "engine/objects",
    "preview",
    "platform/win32",
    "viewer/converters",
    "viewer/converters/protocol",
]
SINGLE = [
    "engine/io/hfs_node_check.cpp",
    "engine/filetypes/chain_parser.cpp",
    "engine/objects/info_importer.cpp",
    "engine/io/efs_raw_stream.cpp",
    "engine/io/written_side_files.h",
    "preview/preview_protocol.cpp",
    "platform/win32/disk_query_api.cpp",
]

# What a developer might add at the end of a source: a function with one
# read by a bare offset (and, in the NTFS library, one attribute type by
# number). Each line must be flagged there.
ADDED_READ = "\nuint32_t AddedRead(const uint8_t* m_name)\n{\n    return LoadU32(m_name + 0x38);\n}\n"
# The other forms of a field said by number: a pointer cast, a pointer made
# in one statement and read in the next, a bare write, a store by index, a
# copy into a field, and a flag by number. Each is flagged on its line
# after the function's opening brace.
ADDED_FORMS = [
    "\nuint32_t AddedCast(const uint8_t* m_name)\n{\n    return *reinterpret_cast<const unsigned*>(m_name + 0x38);\n}\n",
    "\nuint32_t AddedCarried(const uint8_t* m_name)\n{\n    const uint8_t* q = m_name + 0x38;\n    return LoadU32(q);\n}\n",
    "\nvoid AddedWrite(uint8_t* m_name)\n{\n    PutLe32(m_name + 12, 1);\n}\n",
    "\nvoid AddedStore(uint8_t* m_name)\n{\n    m_name[12] = 1;\n}\n",
    "\nvoid AddedCopy(uint8_t* m_name, const uint8_t* m_from)\n{\n    memcpy(m_name + 0x38, m_from, 8);\n}\n",
    "\nbool AddedFlag(const uint8_t* m_name)\n{\n    return (m_name[kAddedAttributes] & 0x10) != 0;\n}\n",
]
ADDED_TYPE = "\nbool AddedType(const SNtfsAttrDesc& d)\n{\n    return d.type == 0x80;\n}\n"


def sources_in(folder):
    return sorted(
        f"{folder}/{name}" for name in os.listdir(os.path.join(ROOT, folder)) if name.endswith((".cpp", ".h"))
    )


def pending_source(count):
    """A source holding count reads by number."""
    reads = "".join("x = Be24(b + %d);\n" % (k + 1) for k in range(count))
    return "void F(const uint8_t* b)\n{\n" + reads + "}\n"


def write_pending(tree):
    """Each source the check lists as pending, in tree, with as many reads
    by number as it lists."""
    for path, count in check.PENDING.items():
        os.makedirs(os.path.join(tree, os.path.dirname(path)), exist_ok=True)
        with open(os.path.join(tree, path), "w") as f:
            f.write(pending_source(count))


def last_line(text):
    """The number of the last non-empty line of text."""
    return len(text.rstrip("\n").split("\n"))


class Coverage(unittest.TestCase):
    def test_every_source_of_the_covered_folders_is_read(self):
        covered = set(check.parser_sources())
        for folder in FOLDERS:
            for path in sources_in(folder):
                if path not in check.NOT_PARSERS:
                    self.assertIn(path, covered)
        for path in SINGLE:
            self.assertIn(path, covered)
        # Test sources are not parsers.
        self.assertFalse([p for p in covered if "/tests/" in p])

    def test_a_new_source_is_found_and_checked(self):
        # A copy of the script in a tree of its own: ROOT is where it lies.
        with tempfile.TemporaryDirectory() as tree:
            os.makedirs(os.path.join(tree, "scripts"))
            shutil.copy(SCRIPT, os.path.join(tree, "scripts"))
            write_pending(tree)
            for folder in FOLDERS + sorted({os.path.dirname(p) for p in SINGLE}):
                os.makedirs(os.path.join(tree, folder), exist_ok=True)
            clean = "uint32_t Read(const uint8_t* p) { return LoadU32(p + kFrUsedSize); }\n"
            for path in SINGLE:
                with open(os.path.join(tree, path), "w") as f:
                    f.write(clean)
            run = [sys.executable, os.path.join(tree, "scripts", "check-layout-reads")]
            result = subprocess.run(run, capture_output=True, text=True)
            self.assertEqual(result.returncode, 0, result.stdout)

            with open(os.path.join(tree, "engine", "fat", "new_reader.cpp"), "w") as f:
                f.write(clean + ADDED_READ)
            with open(os.path.join(tree, "engine", "ntfs", "new_walk.h"), "w") as f:
                f.write(ADDED_TYPE)
            # A new source in a folder of single parsers until now.
            with open(os.path.join(tree, "engine", "io", "new_parser.cpp"), "w") as f:
                f.write(ADDED_READ)
            result = subprocess.run(run, capture_output=True, text=True)
            self.assertEqual(result.returncode, 1, result.stdout)
            self.assertIn("engine/fat/new_reader.cpp:5: field read by number 0x38", result.stdout)
            self.assertIn("engine/ntfs/new_walk.h:4: attribute type by number 0x80", result.stdout)
            self.assertIn("engine/io/new_parser.cpp:4: field read by number 0x38", result.stdout)

    def test_a_pending_source_holds_its_count_and_is_not_forgotten(self):
        with tempfile.TemporaryDirectory() as tree:
            os.makedirs(os.path.join(tree, "scripts"))
            shutil.copy(SCRIPT, os.path.join(tree, "scripts"))
            run = [sys.executable, os.path.join(tree, "scripts", "check-layout-reads")]
            os.makedirs(os.path.join(tree, "engine", "fat"), exist_ok=True)
            with open(os.path.join(tree, "engine", "fat", "clean.cpp"), "w") as f:
                f.write("uint32_t Read(const uint8_t* p) { return Le32(p + kFatField); }\n")
            write_pending(tree)
            self.assertEqual(subprocess.run(run, capture_output=True, text=True).returncode, 0)
            # One entry stands for all: they are read alike.
            for path, count in list(check.PENDING.items())[:1]:
                full = os.path.join(tree, path)
                source = pending_source(count)
                # One more read than listed: all of them are named.
                with open(full, "w") as f:
                    f.write(source + ADDED_READ)
                result = subprocess.run(run, capture_output=True, text=True)
                self.assertEqual(result.returncode, 1)
                self.assertIn(f"{path}:3: field read by number 1", result.stdout)
                os.remove(full)
                result = subprocess.run(run, capture_output=True, text=True)
                self.assertEqual(result.returncode, 1)
                self.assertIn(f"{path}: on PENDING but gone", result.stdout)


class AddedReads(unittest.TestCase):
    def test_the_covered_sources_are_clean(self):
        for path in check.parser_sources():
            with open(os.path.join(ROOT, path), encoding="utf-8") as f:
                text = f.read()
            with self.subTest(path=path):
                hits = check.check(text, check.reads_attribute_types(path))
                self.assertEqual(len(hits), check.PENDING.get(path, 0), hits)

    def test_a_read_added_to_any_covered_source_is_flagged(self):
        # Whatever a file holds before (an open comment, a raw string, a
        # declaration the check looks at), the added read is found.
        for path in check.parser_sources():
            with open(os.path.join(ROOT, path), encoding="utf-8") as f:
                text = f.read()
            added = text + ADDED_READ
            with self.subTest(path=path):
                lines = [line for line, *_ in check.check(added, check.reads_attribute_types(path))]
                self.assertIn(last_line(added) - 1, lines)

    def test_each_other_form_added_to_any_covered_source_is_flagged(self):
        for path in check.parser_sources():
            with open(os.path.join(ROOT, path), encoding="utf-8") as f:
                added = f.read()
            # Each form's line: the fourth after the text before it ends.
            expected = []
            for form in ADDED_FORMS:
                expected.append(last_line(added) + 4)
                added = added.rstrip("\n") + "\n" + form
            with self.subTest(path=path):
                lines = [line for line, *_ in check.check(added, check.reads_attribute_types(path))]
                for line in expected:
                    self.assertIn(line, lines)

    def test_an_attribute_type_added_to_an_ntfs_source_is_flagged(self):
        ntfs = [p for p in check.parser_sources() if p.startswith("engine/ntfs/")]
        self.assertTrue(ntfs)
        for path in ntfs:
            with open(os.path.join(ROOT, path), encoding="utf-8") as f:
                added = f.read() + ADDED_TYPE
            with self.subTest(path=path):
                lines = [line for line, *_ in check.check(added, True)]
                self.assertIn(last_line(added) - 1, lines)
        # Elsewhere a `type` is not an attribute's.
        self.assertFalse(check.reads_attribute_types("engine/fat/fat_dir_parser.cpp"))

    def test_its_own_cases_pass(self):
        self.assertEqual(check.self_test(), [])


if __name__ == "__main__":
    unittest.main()
