#!/usr/bin/env python3
"""Writes engine/filetypes/builtin_file_types_table.cpp, the built-in
file-type table and the list of the parsers its rows may name, and
engine/filetypes/builtin_file_types_count.h, their counts, from the row
list in tools/builtin_file_types.rows and the PARSERS list below (whose
length parsers are read from engine/filetypes/formats/, one header per
format).

The parse is mechanical: every row line is split into its six columns and
its signature column is read with a small grammar (signatures, "+" on the
top level, nested "any of" / "all of" sets). The whole list is read in one
pass: every bad row, every unknown check or parser and every total that
differs from the stated ones in tools/builtin_file_types.totals (rows,
signatures, bytes, reach, checks, parsers, parents, extensions, rows per
group and per pattern text) is reported at once, and nothing is written
while any is left. Each row is the whole type: its signatures, check and
parser are the ones its line names. The table's digest is printed into the
output's header, where the unit test reads it.

Run:
  python3 tools/make_builtin_file_types.py --write
      writes both files in place;
  python3 tools/make_builtin_file_types.py --write --accept-totals
      the same after a row was added or changed on purpose: the totals file
      is rewritten with what the rows give (the differences are listed);
  python3 tools/make_builtin_file_types.py [ROWS]
      prints the table on standard output (ROWS names another row list, for
      the tests of the totals check).
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROWS = os.path.join(HERE, "builtin_file_types.rows")
TOTALS = os.path.join(HERE, "builtin_file_types.totals")
TABLE = os.path.join(HERE, "..", "engine", "filetypes", "builtin_file_types_table.cpp")
COUNT = os.path.join(HERE, "..", "engine", "filetypes", "builtin_file_types_count.h")

MINUS = "\u2212"
TIMES = "\u00d7"
DASH = "\u2014"

# The pattern texts: their rows pass a name for %1; every other text id is
# the row's own text and no name is passed.
PATTERN_TEXTS = {
    0xC021: "%1 Archive", 0xC022: "%1 Image", 0xC023: "%1 Document", 0xC024: "%1 Sound",
    0xC025: "%1 Music", 0xC026: "%1 Audio", 0xC027: "%1 Video", 0xC028: "%1 Animation",
    0xC029: "%1 Spreadsheet", 0xC02A: "%1 Database", 0xC02B: "%1 Font", 0xC02C: "%1 Drawing",
    0xC02D: "%1 Voice File", 0xC02E: "%1 FAT Table", 0xC02F: "%1 Boot Sector", 0xC030: "%1 RAW image",
}

# Checks of this library, by name; the file-system checks live in the NTFS
# and FAT libraries and reach their rows through the slot table.
LOCAL_CHECKS = ["CheckDosExecutable", "CheckDbaseTable", "CheckPdfDocument", "CheckAnsiText",
                "CheckUnicodeText", "CheckMpegAudio", "CheckTrueVisionImage", "CheckPhotoCd", "CheckElfFile",
                "CheckVp6Stream", "CheckPcxImage", "CheckMatroska", "CheckMpegStream",
                "CheckGzipHeader", "CheckSmackerHeader", "CheckNsvHeader", "CheckNeochromeAnimation",
                "CheckDvmMovie", "CheckDssHeader", "CheckMonkeysAudioHeader", "CheckMusepackHeader",
                "CheckTtaHeader", "CheckWordPerfectPrefix", "CheckSunRaster", "CheckSunAudio",
                "CheckFlacStreamInfo", "CheckRealMedia", "CheckIccProfile", "CheckWinHelpHeader",
                "CheckOutlookExpressStore", "CheckOutlookFolderHeader", "CheckDwgVersion", "CheckDoomMusic",
                "CheckStuffItArchive", "CheckRegistryPolicy", "CheckGribMessage",
                "CheckMinoltaRaw", "CheckCreativeMusic", "CheckAvrSound", "CheckMsPaint",
                "CheckAnimatorPicture", "CheckEaAudio", "CheckInstallShieldCabinet", "CheckUltraCompressor",
                "CheckHaloPalette", "CheckSgiImage"]
SLOT_CHECKS = ["CheckNtfsBootSector", "CheckMftRecord", "CheckIndexRecord", "CheckFatBootSector",
               "CheckFatTable", "CheckFatDirEntry", "CheckExtSuperBlock", "CheckUfsSuperBlock",
               "CheckHfsVolumeHeader", "CheckHfsBTreeNode", "CheckMasterBootRecord", "CheckBsdSliceTable"]
# The parsers a row may name, by the header that declares them: the one
# list of them. The generator writes it into the table as kBuiltinParsers
# (name, creator, header), which the table's digest test reads to name a
# row's parser and the length-parser fuzz target to pick its creators; the
# table's includes are these headers. The formats that state or mark their
# own length are one header each in engine/filetypes/formats/, whose
# creators (the lines "CRFTParser* CreateParser...(" there) are read from
# the folder: a new format's file pair is all the list needs.
FORMATS = os.path.join(HERE, "..", "engine", "filetypes", "formats")
FORMAT_HEADER = "engine/filetypes/formats/"


def format_parsers(folder=FORMATS):
    """(header, [creator, ...]) of every header of the formats folder, by
    file name; a header without a creator is a helper and is left out."""
    out = []
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".h"):
            continue
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            creators = re.findall(r"^CRFTParser\* (Create\w+)\(", f.read(), re.M)
        if creators:
            out.append((FORMAT_HEADER + name, creators))
    return out


def format_headers(folder=FORMATS):
    """Every header of the formats folder: the table names their checks too."""
    return [FORMAT_HEADER + name for name in sorted(os.listdir(folder)) if name.endswith(".h")]


PARSERS = [
    ("engine/filetypes/text_parsers.h", ["CreateParserText", "CreateParserUnicode"]),
    ("engine/filetypes/ole_parser.h", ["CreateParserOLE"]),
    ("engine/filetypes/block_parsers.h", ["CreateBlockParserZip", "CreateBlockParserRar", "CreateBlockParserMpeg"]),
    ("engine/filetypes/jpeg_parser.h", ["CreateBlockParserJpeg"]),
    ("engine/filetypes/tiff_parser.h", ["CreateTiffParser"]),
] + format_parsers()
PARSER_NAMES = [name for _, names in PARSERS for name in names]


class ParseError(Exception):
    pass


def type_id(text):
    if text.startswith("0x"):
        return int(text, 16)
    m = re.fullmatch(r"'([ -~]{1,4})'", text)
    if not m:
        raise ParseError("bad id " + text)
    value = 0
    for ch in m.group(1):
        value = value << 8 | ord(ch)
    return value


def tokens(text):
    """Signature column -> tokens: ( ) ; + any all [n] "str" XX XX×k."""
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == " ":
            i += 1
        elif c in "();+":
            out.append(c)
            i += 1
        elif text.startswith("any of", i):
            out.append("any")
            i += 6
        elif text.startswith("all of", i):
            out.append("all")
            i += 6
        elif c == "[":
            j = text.index("]", i)
            number = text[i + 1:j].replace(MINUS, "-")
            if not re.fullmatch(r"-?\d+", number):
                raise ParseError("bad offset " + text[i:j + 1])
            out.append(("off", int(number)))
            i = j + 1
        elif c == '"':
            j = text.index('"', i + 1)
            out.append(("bytes", text[i + 1:j].encode("ascii")))
            i = j + 1
        else:
            m = re.match(r"([0-9A-F]{2})(?:" + TIMES + r"(\d+))?(?=[ );+]|$)", text[i:])
            if not m:
                raise ParseError("bad token at " + text[i:i + 20])
            out.append(("bytes", bytes([int(m.group(1), 16)]) * (int(m.group(2)) if m.group(2) else 1)))
            i += m.end()
    return out


class SigParser:
    """item := any|all '(' item (';'|'+' item)* ')' | [n] bytes..."""

    def __init__(self, toks):
        self.toks = toks
        self.pos = 0

    def peek(self):
        return self.toks[self.pos] if self.pos < len(self.toks) else None

    def take(self, what=None):
        t = self.peek()
        if t is None or (what is not None and t != what):
            raise ParseError("expected %r, got %r" % (what, t))
        self.pos += 1
        return t

    def item(self):
        t = self.peek()
        if t in ("any", "all"):
            self.take()
            self.take("(")
            members = [self.item()]
            while self.peek() in (";", "+"):
                self.take()
                members.append(self.item())
            self.take(")")
            return ("set", t == "any", members)
        t = self.take()
        if not (isinstance(t, tuple) and t[0] == "off"):
            raise ParseError("expected an offset, got %r" % (t,))
        data = b""
        while isinstance(self.peek(), tuple) and self.peek()[0] == "bytes":
            data += self.take()[1]
        if not data:
            raise ParseError("signature without bytes")
        return ("sig", t[1], data)

    def top(self):
        items = [self.item()]
        while self.peek() == "+":
            self.take()
            items.append(self.item())
        if self.peek() is not None:
            raise ParseError("trailing %r" % (self.peek(),))
        return items


def split_columns(line):
    """Splits a row line at the '|' outside quoted strings."""
    cells, cell, quoted = [], "", False
    for ch in line.strip()[1:]:
        if ch == '"':
            quoted = not quoted
        if ch == "|" and not quoted:
            cells.append(cell.strip())
            cell = ""
        else:
            cell += ch
    if cell.strip():
        raise ParseError("row does not end with '|'")
    return cells


def parse_last(text, row):
    for part in [p.strip() for p in text.split(",") if p.strip()]:
        m = re.fullmatch(r"flags (0x[0-9A-F]+)", part)
        if m:
            row["flags"] = int(m.group(1), 16)
            continue
        m = re.fullmatch(r"(check|parser) `(\w+)`", part)
        if m:
            row[m.group(1)] = m.group(2)
            continue
        m = re.fullmatch(r"parent ('[ -~]{1,4}')", part)
        if m:
            row["parent"] = type_id(m.group(1))
            continue
        raise ParseError("bad last column part " + part)


def parse_rows(lines, errors, unparsed):
    """The rows of the list; a line that does not parse adds its error to
    `errors` and its line number to `unparsed`, is left out, and the reading
    goes on."""
    rows, group, common, expected = [], None, 0, 0
    for place, line in enumerate(lines, 1):
        if line.startswith("#") or not line.strip():
            continue
        m = re.fullmatch(r"\*\*Rows (\d+)\u2013(\d+): group (\d+) \(([^)]*)\)(; flag word (0x[0-9A-F]+) on every row)?\*\*",
                         line.strip())
        if m:
            group = int(m.group(3))
            common = int(m.group(6), 16) if m.group(6) else 0
            continue
        expected += 1
        try:
            row = parse_row(line, group, common)
        except (ParseError, ValueError) as e:
            errors.append("line %d: %s" % (place, e))
            unparsed.append(place)
            continue
        if row["number"] != expected:
            errors.append("line %d: row %d out of order (row %d expected)" % (place, row["number"], expected))
        rows.append(row)
    return rows


def parse_row(line, group, common):
    cells = split_columns(line)
    if len(cells) != 6:
        raise ParseError("row with %d columns: %s" % (len(cells), line))
    number, ident, text, ext, sigs, last = cells
    m = re.fullmatch(r"(0x[0-9A-F]{4}) \"(.*)\"", text)
    if not m:
        raise ParseError("bad text column " + text)
    row = {"number": int(number), "id": type_id(ident), "group": group, "flags": common,
           "text_id": int(m.group(1), 16), "text": m.group(2), "ext": None, "weight": 0,
           "items": [], "check": None, "parser": None, "parent": 0}
    if ext != DASH:
        m = re.fullmatch(r"([a-z0-9]+)( \(2\))?", ext)
        if not m:
            raise ParseError("bad extension " + ext)
        row["ext"], row["weight"] = m.group(1), 2 if m.group(2) else 1
    if sigs != DASH:
        row["items"] = SigParser(tokens(sigs)).top()
    parse_last(last, row)
    return row


def leaves(items):
    for item in items:
        if item[0] == "sig":
            yield item
        else:
            yield from leaves(item[2])


def totals(rows):
    sigs = [s for r in rows for s in leaves(r["items"])]
    head = [s for s in sigs if s[1] >= 0]
    t = {
        "rows": len(rows), "signatures": len(sigs), "head": len(head), "tail": len(sigs) - len(head),
        "bytes": sum(len(s[2]) for s in sigs), "deepest": max(s[1] + len(s[2]) for s in head),
        "longest": max(len(s[2]) for s in sigs), "unsigned": sum(1 for r in rows if not r["items"]),
        "checks": sum(1 for r in rows if r["check"]), "parsers": sum(1 for r in rows if r["parser"]),
        "parents": sum(1 for r in rows if r["parent"]), "no_extension": sum(1 for r in rows if not r["ext"]),
        "groups": {}, "patterns": {}, "own_texts": sum(1 for r in rows if r["text_id"] not in PATTERN_TEXTS),
    }
    for r in rows:
        t["groups"][r["group"]] = t["groups"].get(r["group"], 0) + 1
        if r["text_id"] in PATTERN_TEXTS:
            t["patterns"][r["text_id"]] = t["patterns"].get(r["text_id"], 0) + 1
    return t


def check_rows(rows, errors):
    for r in rows:
        for s in leaves(r["items"]):
            if s[1] < 0 and s[1] + len(s[2]) > 0:
                errors.append("row %d: tail signature beyond the end" % r["number"])
        if r["check"] and r["check"] not in LOCAL_CHECKS + SLOT_CHECKS:
            errors.append("row %d: unknown check %s" % (r["number"], r["check"]))
        if r["parser"] and r["parser"] not in PARSER_NAMES:
            errors.append("row %d: unknown parser %s" % (r["number"], r["parser"]))
        if r["id"] & 0x80000000:
            errors.append("row %d: a user id" % r["number"])
    seen = {}
    for r in rows:
        if r["id"] in seen:
            errors.append("row %d: id %s appears in row %d already" % (r["number"], id_comment(r["id"]), seen[r["id"]]))
        seen.setdefault(r["id"], r["number"])
    for r in rows:
        if r["parent"] and r["parent"] not in seen:
            errors.append("row %d: parent not in the table" % r["number"])


def read_totals(path):
    """The stated totals: "key value" lines, "group N value" and
    "pattern 0xNNNN value" for the rows per group and per pattern text."""
    stated = {"groups": {}, "patterns": {}}
    with open(path, encoding="utf-8") as f:
        for line in f:
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            if words[0] == "group":
                stated["groups"][int(words[1])] = int(words[2])
            elif words[0] == "pattern":
                stated["patterns"][int(words[1], 16)] = int(words[2])
            else:
                stated[words[0]] = int(words[1])
    return stated


def write_totals(path, got):
    with open(path, "w", encoding="utf-8") as f:
        f.write("# The totals of the rows of builtin_file_types.rows.\n"
                "# tools/make_builtin_file_types.py refuses a row list that gives\n"
                "# others; after a row was added or changed on purpose, its option\n"
                "# --accept-totals rewrites this file.\n")
        for key, value in got.items():
            if key == "groups":
                for group, count in sorted(value.items()):
                    f.write("group %d %d\n" % (group, count))
            elif key == "patterns":
                for text_id, count in sorted(value.items()):
                    f.write("pattern 0x%04X %d\n" % (text_id, count))
            else:
                f.write("%s %d\n" % (key, value))


def total_differences(got, stated):
    out = []
    for key in sorted(set(got) | set(stated), key=lambda k: list(got).index(k) if k in got else len(got)):
        have, want = got.get(key), stated.get(key)
        if isinstance(have, dict) or isinstance(want, dict):
            have, want = have or {}, want or {}
            for sub in sorted(set(have) | set(want)):
                if have.get(sub, 0) != want.get(sub, 0):
                    name = "group %d" % sub if key == "groups" else "pattern 0x%04X" % sub
                    out.append("%s: %s is %d, not %d" % (key, name, have.get(sub, 0), want.get(sub, 0)))
        elif have != want:
            out.append("%s is %r, not %r" % (key, have, want))
    return out


def steps(items):
    """Registration steps of one row: (kind, offset, data, setRef). kind 0 is
    a signature, 1 an any-of set, 2 an all-of set; setRef 0 is the head
    list's top level, 1 the tail's, n + 2 the row's n-th set."""
    out = []

    def is_tail(item):
        return all(s[1] < 0 for s in leaves([item]))

    def walk(item, ref):
        if item[0] == "sig":
            out.append((0, item[1], item[2], ref))
            return
        n = sum(1 for s in out if s[0] != 0)
        out.append((1 if item[1] else 2, 0, b"", ref))
        for member in item[2]:
            walk(member, n + 2)

    for item in items:
        walk(item, 1 if is_tail(item) else 0)
    return out


def fnv1a(data, h=0xCBF29CE484222325):
    for b in data:
        h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


def digest(rows):
    """FNV-1a 64 over a canonical text of the table; the unit test builds the
    same text from the compiled arrays."""
    h = 0xCBF29CE484222325
    for r in rows:
        name = r["text"] if r["text_id"] in PATTERN_TEXTS else ""
        line = "%08X %d %X %04X %s|%s %d|%s|%s|%08X" % (
            r["id"], r["group"], r["flags"], r["text_id"], name, r["ext"] or "", r["weight"],
            r["check"] or "", r["parser"] or "", r["parent"])
        for kind, offset, data, ref in steps(r["items"]):
            line += ";%d %d %d %s" % (kind, offset, ref, data.hex().upper())
        h = fnv1a((line + "\n").encode("utf-8"), h)
    return h


def c_string(text):
    out = ""
    for ch in text:
        out += "\\\"" if ch == '"' else "\\\\" if ch == "\\" else ch
    return 'u"%s"' % out


def id_comment(value):
    chars = [(value >> s) & 0xFF for s in (24, 16, 8, 0)]
    chars = [c for c in chars if c] if all(32 <= c < 127 for c in chars if c) else None
    return "'%s'" % "".join(map(chr, chars)) if chars else "0x%08X" % value


def write(rows, out):
    all_steps, all_bytes, firsts = [], bytearray(), []
    for r in rows:
        firsts.append(len(all_steps))
        for kind, offset, data, ref in steps(r["items"]):
            all_steps.append((kind, offset, len(data), ref, len(all_bytes) if data else 0, r["number"]))
            all_bytes += data
    p = lambda s="": out.write(s + "\n")
    p("// The built-in file-type table. Generated by tools/make_builtin_file_types.py")
    p("// from tools/builtin_file_types.rows; do not edit by hand.")
    p("// Digest of the table: 0x%016X" % digest(rows))
    p("// clang-format off")
    p('#include "engine/filetypes/builtin_file_types.h"')
    p()
    for header in sorted(set(h for h, _ in PARSERS) | {"engine/filetypes/type_checks.h"} | set(format_headers())):
        p('#include "%s"' % header)
    p()
    p("const uint8_t kBuiltinSignatureBytes[%d] = {" % len(all_bytes))
    for i in range(0, len(all_bytes), 20):
        p("    " + " ".join("0x%02X," % b for b in all_bytes[i:i + 20]))
    p("};")
    p()
    p("// {offset, length, kind, set, first byte}, the steps of each row together.")
    p("const BuiltinSignatureStep kBuiltinSignatureSteps[%d] = {" % len(all_steps))
    by_row = {}
    for kind, offset, length, ref, where, number in all_steps:
        by_row.setdefault(number, []).append("{%d, %d, %d, %d, %d}," % (offset, length, kind, ref, where))
    for number, cells in by_row.items():
        lines, line = [], ""
        for cell in cells:
            if line and len(line) + len(cell) > 100:
                lines.append(line)
                line = ""
            line += (" " if line else "") + cell
        lines.append(line)
        lines[0] += "  // row %d %s" % (number, id_comment(rows[number - 1]["id"]))
        for line in lines:
            p("    " + line)
    p("};")
    p()
    p("const BuiltinFileTypeRow kBuiltinFileTypeRows[%d] = {" % len(rows))
    for r, first in zip(rows, firsts):
        n = len(steps(r["items"]))
        pattern = r["text_id"] in PATTERN_TEXTS
        check = r["check"]
        slot = SLOT_CHECKS.index(check) + 1 if check in SLOT_CHECKS else 0
        p("    {0x%08X, %d, 0x%X, 0x%04X, %s, %s, %d, %d, %d, %s, %d, %s, 0x%08X},  // %d %s%s" % (
            r["id"], r["group"], r["flags"], r["text_id"], c_string(r["text"]) if pattern else "nullptr",
            c_string(r["ext"]) if r["ext"] else "nullptr", r["weight"], first, n,
            "&" + check if check in LOCAL_CHECKS else "nullptr", slot,
            "&" + r["parser"] if r["parser"] else "nullptr", r["parent"], r["number"], id_comment(r["id"]),
            "" if pattern else ' "%s"' % r["text"]))
    p("};")
    p()
    p("const BuiltinParser kBuiltinParsers[%d] = {" % len(PARSER_NAMES))
    for header, names in PARSERS:
        for name in names:
            p('    {"%s", &%s, "%s"},' % (name, name, header))
    p("};")


def write_count(rows, out):
    p = lambda s="": out.write(s + "\n")
    p("// The number of rows of the built-in file-type table and of the parsers")
    p("// its rows may name. Generated by tools/make_builtin_file_types.py with")
    p("// the table; do not edit by hand.")
    p("#pragma once")
    p()
    p("#include <cstdint>")
    p()
    p("constexpr uint32_t kBuiltinFileTypeCount = %d;" % len(rows))
    p("constexpr uint32_t kBuiltinParserCount = %d;" % len(PARSER_NAMES))


def main():
    args = sys.argv[1:]
    write_files = "--write" in args
    accept = "--accept-totals" in args
    names = [a for a in args if not a.startswith("--")]
    unknown = [a for a in args if a.startswith("--") and a not in ("--write", "--accept-totals")]
    if unknown or len(names) > 1 or (accept and not write_files):
        sys.exit("usage: make_builtin_file_types.py [--write [--accept-totals]] [ROWS]")
    with open(names[0] if names else ROWS, encoding="utf-8") as f:
        lines = f.read().splitlines()
    errors, unparsed = [], []
    rows = parse_rows(lines, errors, unparsed)
    check_rows(rows, errors)
    # The totals of a list with rows left out would only echo those rows.
    got, differences = None, []
    if rows and not unparsed:
        got = totals(rows)
        differences = total_differences(got, read_totals(TOTALS))
    elif not rows:
        errors.append("no rows")
    if errors or (differences and not accept):
        for line in errors + differences:
            sys.stderr.write("make_builtin_file_types: %s\n" % line)
        if differences and not errors:
            sys.stderr.write("make_builtin_file_types: %d total(s) differ from %s; after a change on purpose, "
                             "run again with --write --accept-totals\n" % (len(differences), os.path.relpath(TOTALS)))
        sys.exit(1)
    for line in differences:
        sys.stderr.write("make_builtin_file_types: accepted: %s\n" % line)
    if not write_files:
        write(rows, sys.stdout)
        return
    if differences:
        write_totals(TOTALS, got)
    for path, writer in ((TABLE, write), (COUNT, write_count)):
        with open(path, "w", encoding="utf-8") as out:
            writer(rows, out)


if __name__ == "__main__":
    main()
