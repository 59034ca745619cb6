#!/usr/bin/python3
"""Collects a corpus of real files, none made for this project, from what
the Debian packages of the machine installed: programs and libraries (ELF),
fonts (TrueType, OpenType, Type 1 and their metrics), translation catalogues
(.mo), PDF and PostScript documents, pictures (PNG, JPEG, GIF, SVG, icons,
X pixmaps, BMP), compressed and archived files (gzip, ZIP, Java archives),
sound, spreadsheets, web pages, XML, style sheets, scripts and certificates.

Usage: make_real_corpus.py <out folder> [files per format (default 12)]

The files of each format are taken in name order, skipping empty ones,
those over 1.5 MB and those whose content was taken already, up to the
count; each is copied as <format>_<n>.<extension>, so that the extension
names its format (the carving bench counts by it). sources.txt lists where
each came from. A format the machine has no file of is left out.
"""
import hashlib
import os
import shutil
import sys

out = os.path.abspath(sys.argv[1])
per_format = int(sys.argv[2]) if len(sys.argv) > 2 else 12
os.makedirs(out, exist_ok=True)
MAX_SIZE = 1500 * 1000


def is_elf(path, kind):
    try:
        with open(path, "rb") as f:
            head = f.read(18)
    except OSError:
        return False
    # e_type: 2 an executable, 3 a shared object (libraries and PIE programs).
    return len(head) == 18 and head[:4] == b"\x7fELF" and head[16] in kind


# format name, extension written, the folders and file-name ends searched,
# a filter.
SHARE, LIB = "/usr/share", "/usr/lib"
FORMATS = [
    ("program", "elf", ["/usr/bin", "/usr/sbin"], "", lambda p: is_elf(p, (2, 3))),
    ("library", "so", [LIB], ".so", lambda p: is_elf(p, (3,))),
    ("truetype", "ttf", [SHARE + "/fonts"], ".ttf", None),
    ("opentype", "otf", [SHARE + "/fonts"], ".otf", None),
    ("type1", "pfb", [SHARE + "/fonts"], ".pfb", None),
    ("metrics", "afm", [SHARE + "/fonts"], ".afm", None),
    ("catalogue", "mo", [SHARE + "/locale"], ".mo", None),
    ("pdf", "pdf", [SHARE], ".pdf", None),
    ("postscript", "ps", [SHARE], ".ps", None),
    ("eps", "eps", [SHARE], ".eps", None),
    ("png", "png", [SHARE], ".png", None),
    ("jpeg", "jpg", [SHARE, LIB], ".jpg", None),
    ("gif", "gif", [SHARE, LIB], ".gif", None),
    ("svg", "svg", [SHARE], ".svg", None),
    ("icon", "ico", [SHARE, LIB], ".ico", None),
    ("pixmap", "xpm", [SHARE], ".xpm", None),
    ("bitmap", "bmp", [SHARE, LIB], ".bmp", None),
    ("gzip", "gz", [SHARE + "/doc"], ".gz", None),
    ("zip", "zip", [SHARE, LIB], ".zip", None),
    ("java", "jar", [SHARE + "/java", LIB + "/jvm"], ".jar", None),
    ("mp3", "mp3", [SHARE, LIB], ".mp3", None),
    ("spreadsheet", "xls", [SHARE], ".xls", None),
    ("rtf", "rtf", [SHARE, LIB], ".rtf", None),
    ("classfile", "class", [SHARE, LIB], ".class", None),
    ("html", "html", [SHARE + "/doc"], ".html", None),
    ("xml", "xml", [SHARE], ".xml", None),
    ("json", "json", [SHARE], ".json", None),
    ("css", "css", [SHARE], ".css", None),
    ("javascript", "js", [SHARE], ".js", None),
    ("certificate", "crt", [SHARE + "/ca-certificates"], ".crt", None),
    ("shell", "sh", [SHARE, LIB], ".sh", None),
    ("python", "py", [LIB + "/python3/dist-packages"], ".py", None),
]

# Every file below the folders, walked once, in name order.
listing = {}


def files_below(folder):
    if folder not in listing:
        found = []
        for root, dirs, names in os.walk(folder):
            dirs.sort()
            found.extend(os.path.join(root, n) for n in sorted(names))
        listing[folder] = found
    return listing[folder]


seen, sources = set(), []
for name, extension, folders, end, accept in FORMATS:
    taken = 0
    for folder in folders:
        for path in files_below(folder):
            if taken >= per_format:
                break
            base = os.path.basename(path)
            if end == ".so" and ".so" not in base:
                continue
            if end not in ("", ".so") and not base.endswith(end):
                continue
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            size = os.path.getsize(path)
            if size == 0 or size > MAX_SIZE or (accept is not None and not accept(path)):
                continue
            with open(path, "rb") as f:
                digest = hashlib.sha256(f.read()).digest()
            if digest in seen:
                continue
            seen.add(digest)
            taken += 1
            target = "%s_%02d.%s" % (name, taken, extension)
            shutil.copyfile(path, os.path.join(out, target))
            sources.append("%s %s\n" % (target, path))
with open(os.path.join(out, "sources.txt"), "w") as f:
    f.write("".join(sources))
