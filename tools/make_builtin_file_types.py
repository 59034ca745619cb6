#!/usr/bin/env python3
"""Writes engine/filetypes/builtin_file_types_table.cpp, the built-in
file-type table, from the row list in tools/builtin_file_types.rows.

The parse is mechanical: every row line is split into its six columns and
its signature column is read with a small grammar (signatures, "+" on the
top level, nested "any of" / "all of" sets). The generator refuses to write
anything unless the faithful parse gives the totals the design states
(rows, signatures, bytes, reach, checks, parsers, parents, extensions, rows
per group and per pattern text). The mends come after that parse, as the
short list of overrides in MENDS, and the table's digest is printed into the
output so the unit test can pin it.

Run: python3 tools/make_builtin_file_types.py > engine/filetypes/builtin_file_types_table.cpp
(an argument names another row list, for tests of the totals check).
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROWS = os.path.join(HERE, "builtin_file_types.rows")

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
                "CheckUnicodeText", "CheckMpegAudio", "CheckTrueVisionImage", "CheckPhotoCd"]
SLOT_CHECKS = ["CheckNtfsBootSector", "CheckMftRecord", "CheckIndexRecord", "CheckFatBootSector",
               "CheckFatTable", "CheckFatDirEntry", "CheckExtSuperBlock", "CheckUfsSuperBlock",
               "CheckHfsVolumeHeader", "CheckHfsBTreeNode", "CheckMasterBootRecord", "CheckBsdSliceTable"]
PARSERS = ["CreateParserText", "CreateParserUnicode", "CreateParserOLE", "CreateBlockParserZip",
           "CreateBlockParserRar", "CreateBlockParserJpeg", "CreateBlockParserMpeg", "CreateTiffParser"]
# Parsers of the formats that state or mark their own length
# (engine/filetypes/length_parsers.h), given to their rows by the mends.
LENGTH_PARSERS = ["CreateParserRiff", "CreateParserIff", "CreateParserBmp", "CreateParserPng", "CreateParserGif",
                  "CreateParserGzip", "CreateParserPdf", "CreateParserCab", "CreateParser7z", "CreateParserSwf"]

# What the faithful parse must give.
EXPECTED = {
    "rows": 418, "signatures": 865, "head": 854, "tail": 11, "bytes": 6944, "deepest": 1664,
    "longest": 615, "unsigned": 50, "checks": 19, "parsers": 23, "parents": 32, "no_extension": 41,
    "groups": {1: 19, 2: 23, 3: 68, 4: 113, 5: 11, 6: 4, 7: 43, 8: 43, 9: 7, 10: 40, 11: 13, 12: 8,
               13: 10, 14: 16},
    "patterns": {0xC021: 68, 0xC022: 71, 0xC023: 33, 0xC024: 10, 0xC025: 5, 0xC026: 18, 0xC027: 31,
                 0xC028: 5, 0xC029: 5, 0xC02A: 13, 0xC02B: 7, 0xC02C: 3, 0xC02D: 2, 0xC02E: 3,
                 0xC02F: 4, 0xC030: 18},
    "own_texts": 122,
}

# Mends applied after the faithful parse: (row, action, item).
MENDS = [
    # 'MP4' and '3G2' had the same signatures and weight, so array order
    # typed every ftyp file as 'MP4'; the brand at 8 makes 3GPP2 files '3G2'.
    (376, "add", ("sig", 8, b"3g2")),
    # Rows without a parser ran to the next accepted start (or the disk's
    # end) although their format states or marks where the file ends.
    (24, "parser", "CreateParser7z"),
    (41, "parser", "CreateParserGzip"),
    (58, "parser", "CreateParserCab"),
    (118, "parser", "CreateParserPdf"),
    (202, "parser", "CreateParserGif"),
    (237, "parser", "CreateParserPng"),
    (251, "parser", "CreateParserBmp"),
    (372, "parser", "CreateParserSwf"),
] + [(number, "parser", "CreateParserRiff")
     for number in (206, 207, 250, 310, 317, 324, 326, 334, 340, 374, 375, 378, 379, 386, 394)] + [
    (number, "parser", "CreateParserIff") for number in (226, 285, 314, 357)] + [
    # The TrueVision signature is the zeros of a header with no colour map;
    # sectors of file-system structures matched it and ran to the next start.
    (247, "check", "CheckTrueVisionImage"),
    # The PhotoCD signature is 32 bytes of ones: bitmap and table sectors.
    (299, "check", "CheckPhotoCd"),
]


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


def parse_rows(lines):
    rows, group, common = [], None, 0
    for line in lines:
        if line.startswith("#") or not line.strip():
            continue
        m = re.fullmatch(r"\*\*Rows (\d+)\u2013(\d+): group (\d+) \(([^)]*)\)(; flag word (0x[0-9A-F]+) on every row)?\*\*",
                         line.strip())
        if m:
            group = int(m.group(3))
            common = int(m.group(6), 16) if m.group(6) else 0
            continue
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
        if row["number"] != len(rows) + 1:
            raise ParseError("row %d out of order" % row["number"])
        rows.append(row)
    return rows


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


def check_rows(rows):
    for r in rows:
        for s in leaves(r["items"]):
            if s[1] < 0 and s[1] + len(s[2]) > 0:
                raise ParseError("row %d: tail signature beyond the end" % r["number"])
        for name in (r["check"],):
            if name and name not in LOCAL_CHECKS + SLOT_CHECKS:
                raise ParseError("row %d: unknown check %s" % (r["number"], name))
        if r["parser"] and r["parser"] not in PARSERS:
            raise ParseError("row %d: unknown parser %s" % (r["number"], r["parser"]))
        if r["id"] & 0x80000000:
            raise ParseError("row %d: a user id" % r["number"])
    ids = [r["id"] for r in rows]
    if len(set(ids)) != len(ids):
        raise ParseError("an id appears twice")
    known = set(ids)
    for r in rows:
        if r["parent"] and r["parent"] not in known:
            raise ParseError("row %d: parent not in the table" % r["number"])


def apply_mends(rows):
    for number, action, item in MENDS:
        row = rows[number - 1]
        if action == "add":
            row["items"].append(item)
        elif action == "check":
            if row["check"] or item not in LOCAL_CHECKS:
                raise ParseError("row %d: check mend %s" % (number, item))
            row["check"] = item
        elif action == "parser":
            if row["parser"] or item not in LENGTH_PARSERS:
                raise ParseError("row %d: parser mend %s" % (number, item))
            row["parser"] = item
        else:
            raise ParseError("unknown mend " + action)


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
    p('#include "engine/filetypes/builtin_file_types.h"')
    p()
    p('#include "engine/filetypes/block_parsers.h"')
    p('#include "engine/filetypes/jpeg_parser.h"')
    p('#include "engine/filetypes/length_parsers.h"')
    p('#include "engine/filetypes/ole_parser.h"')
    p('#include "engine/filetypes/text_parsers.h"')
    p('#include "engine/filetypes/tiff_parser.h"')
    p('#include "engine/filetypes/type_checks.h"')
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


def main():
    with open(sys.argv[1] if len(sys.argv) > 1 else ROWS, encoding="utf-8") as f:
        rows = parse_rows(f.read().splitlines())
    check_rows(rows)
    got = totals(rows)
    for key, want in EXPECTED.items():
        if got[key] != want:
            sys.exit("make_builtin_file_types: %s is %r, not %r" % (key, got[key], want))
    apply_mends(rows)
    write(rows, sys.stdout)


if __name__ == "__main__":
    main()
