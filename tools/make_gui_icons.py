#!/usr/bin/env python3
"""Draws the user interface's own pictures and writes them, with their
resource list, under gui/resources/:

- the action pictures icons/{normal,disabled,highlighted}/<name> at 32 pixels
  and <name>16 at 16 pixels (PNG data; the resource names have no extension);
- the overlay marks crosslink.png and refused.png (16 x 16; the refused mark
  stands on a RGB(0, 128, 128) background that the program makes transparent);
- one flag picture per language folder, Language/<folder>/icons/.../language_flag:
  a tile in two colours with the folder's language code.

Every picture is made of a few simple shapes drawn here; run it again after a
change and commit what it writes.

    python3 tools/make_gui_icons.py [output folder]
"""
import math
import os
import struct
import sys
import zlib

GRID = 32       # the shapes' coordinate space
SAMPLES = 4     # samples per pixel and axis

# Colours.
INK = (40, 40, 48, 255)
WHITE = (255, 255, 255, 255)
PAPER = (250, 250, 245, 255)
GREY = (150, 155, 165, 255)
DARK = (90, 95, 105, 255)
BLUE = (40, 100, 200, 255)
LIGHTBLUE = (120, 170, 235, 255)
GREEN = (40, 160, 70, 255)
RED = (210, 40, 40, 255)
YELLOW = (240, 195, 60, 255)
ORANGE = (235, 130, 40, 255)
PURPLE = (130, 70, 180, 255)
TEAL = (0, 128, 128, 255)


# Shapes: each answers whether a point (in grid units) is inside.
def rect(x, y, w, h, c):
    return ("rect", (x, y, w, h), c)


def circle(cx, cy, r, c):
    return ("circle", (cx, cy, r), c)


def ring(cx, cy, r, width, c):
    return ("ring", (cx, cy, r, width), c)


def poly(points, c):
    return ("poly", points, c)


def line(x1, y1, x2, y2, width, c):
    return ("line", (x1, y1, x2, y2, width), c)


def inside(shape, px, py):
    kind, g, _ = shape
    if kind == "rect":
        x, y, w, h = g
        return x <= px < x + w and y <= py < y + h
    if kind == "circle":
        cx, cy, r = g
        return (px - cx) ** 2 + (py - cy) ** 2 <= r * r
    if kind == "ring":
        cx, cy, r, width = g
        d = math.hypot(px - cx, py - cy)
        return r - width / 2 <= d <= r + width / 2
    if kind == "line":
        x1, y1, x2, y2, width = g
        dx, dy = x2 - x1, y2 - y1
        length2 = dx * dx + dy * dy
        t = 0 if length2 == 0 else max(0.0, min(1.0, ((px - x1) * dx + (py - y1) * dy) / length2))
        return math.hypot(px - (x1 + t * dx), py - (y1 + t * dy)) <= width / 2
    if kind == "poly":
        hit = False
        n = len(g)
        for i in range(n):
            x1, y1 = g[i]
            x2, y2 = g[(i + 1) % n]
            if (y1 > py) != (y2 > py) and px < (x2 - x1) * (py - y1) / (y2 - y1) + x1:
                hit = not hit
        return hit
    raise ValueError(kind)


def render(shapes, size, background=None):
    """RGBA rows of a size x size picture; later shapes cover earlier ones."""
    scale = GRID / size
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    px = (x + (sx + 0.5) / SAMPLES) * scale
                    py = (y + (sy + 0.5) / SAMPLES) * scale
                    colour = background
                    for shape in shapes:
                        if inside(shape, px, py):
                            colour = shape[2]
                    if colour is not None:
                        a = colour[3]
                        acc[0] += colour[0] * a
                        acc[1] += colour[1] * a
                        acc[2] += colour[2] * a
                        acc[3] += a
            n = SAMPLES * SAMPLES
            if acc[3] == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]),
                            round(acc[3] / n)))
        rows.append(row)
    return rows


def png(rows, alpha=True):
    height = len(rows)
    width = len(rows[0])
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for r, g, b, a in row:
            raw.extend((r, g, b, a) if alpha else (r, g, b))

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6 if alpha else 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")


def disabled(rows):
    out = []
    for row in rows:
        out.append([(v, v, v, a // 2) for (r, g, b, a) in row for v in [round(0.3 * r + 0.59 * g + 0.11 * b)]])
    return out


def highlighted(rows):
    return [[(min(255, r + 40), min(255, g + 40), min(255, b + 40), a) for (r, g, b, a) in row] for row in rows]


# Building blocks, in grid units.
def disk(x=4, y=10, w=24, h=12):
    return [rect(x, y, w, h, DARK), rect(x + 1, y + 1, w - 2, h - 2, GREY), circle(x + w - 4, y + h - 4, 1.6, GREEN)]


def page(x=7, y=3, w=18, h=26):
    fold = 6
    return [poly([(x, y), (x + w - fold, y), (x + w, y + fold), (x + w, y + h), (x, y + h)], INK),
            poly([(x + 1, y + 1), (x + w - fold, y + 1), (x + w - 1, y + fold), (x + w - 1, y + h - 1),
                  (x + 1, y + h - 1)], PAPER)]


def text_lines(x=10, y=12, w=12, n=4, c=GREY):
    return [rect(x, y + 4 * i, w, 2, c) for i in range(n)]


def folder(x=3, y=7, w=26, h=19, c=YELLOW):
    return [poly([(x, y), (x + 9, y), (x + 11, y + 3), (x + w, y + 3), (x + w, y + h), (x, y + h)], INK),
            poly([(x + 1, y + 1), (x + 8.5, y + 1), (x + 10.5, y + 4), (x + w - 1, y + 4), (x + w - 1, y + h - 1),
                  (x + 1, y + h - 1)], c)]


def magnifier(cx=13, cy=13, r=8, c=BLUE):
    return [circle(cx, cy, r, (220, 235, 250, 255)), ring(cx, cy, r, 3, c),
            line(cx + r * 0.7, cy + r * 0.7, cx + r * 1.7, cy + r * 1.7, 4, INK)]


def arrow_right(x, y, length, c, width=5):
    return [rect(x, y - width / 2, length - 6, width, c), poly([(x + length - 8, y - 6), (x + length, y),
                                                               (x + length - 8, y + 6)], c)]


def arrow_left(x, y, length, c, width=5):
    return [rect(x + 6, y - width / 2, length - 6, width, c), poly([(x + 8, y - 6), (x, y), (x + 8, y + 6)], c)]


def arrow_up(x, y, length, c, width=5):
    return [rect(x - width / 2, y + 6, width, length - 6, c), poly([(x - 6, y + 8), (x, y), (x + 6, y + 8)], c)]


def arrow_down(x, y, length, c, width=5):
    return [rect(x - width / 2, y, width, length - 6, c),
            poly([(x - 6, y + length - 8), (x, y + length), (x + 6, y + length - 8)], c)]


def check(x=6, y=16, c=GREEN):
    return [line(x, y, x + 6, y + 7, 4, c), line(x + 6, y + 7, x + 20, y - 8, 4, c)]


def cross(cx=16, cy=16, r=9, c=RED, width=4.5):
    return [line(cx - r, cy - r, cx + r, cy + r, width, c), line(cx - r, cy + r, cx + r, cy - r, width, c)]


def badge(c, cx=24, cy=24, r=6):
    return [circle(cx, cy, r + 1, WHITE), circle(cx, cy, r, c)]


def cells(x, y, columns, rows, size, c):
    shapes = []
    for j in range(rows):
        for i in range(columns):
            shapes.append(rect(x + i * (size + 1), y + j * (size + 1), size, size, c))
    return shapes


def refresh_shape():
    return [ring(16, 16, 10, 4, GREEN), rect(16, 3, 14, 13, (0, 0, 0, 0)), poly([(15, 1), (23, 6), (15, 11)], GREEN)]


def gear():
    shapes = []
    for i in range(8):
        a = i * math.pi / 4
        shapes.append(line(16 + 8 * math.cos(a), 16 + 8 * math.sin(a), 16 + 13 * math.cos(a), 16 + 13 * math.sin(a),
                           5, DARK))
    return shapes + [circle(16, 16, 9.5, DARK), circle(16, 16, 4, WHITE)]


def tab(c):
    return [rect(3, 6, 12, 6, c), rect(3, 11, 26, 17, c), rect(5, 13, 22, 13, WHITE)]


def question(c=BLUE):
    return [circle(16, 16, 13, c), ring(16, 12, 4.5, 3, WHITE), rect(11, 12, 5.5, 6, c),
            rect(14.5, 16, 3, 5, WHITE), circle(16, 24.5, 2, WHITE)]


TRANSPARENT = (0, 0, 0, 0)

ACTIONS = {
    "refresh": refresh_shape(),
    "opendrivefiles": disk(2, 16, 20, 11) + folder(12, 3, 18, 13),
    "recover": disk(2, 18, 22, 11) + arrow_up(24, 2, 20, GREEN),
    "scan": disk(2, 6, 22, 11) + magnifier(21, 20, 6),
    "savescaninfo": page(4, 3, 16, 22) + text_lines(7, 11, 10, 3) + arrow_down(24, 12, 18, BLUE),
    "openscaninfo": page(4, 3, 16, 22) + text_lines(7, 11, 10, 3) + folder(14, 17, 16, 12),
    "deletescaninfo": page(4, 3, 16, 22) + text_lines(7, 11, 10, 3) + cross(23, 23, 6),
    "createimage": disk(2, 4, 22, 11) + page(14, 14, 14, 16) + text_lines(17, 21, 8, 2),
    "openimage": page(4, 2, 16, 20) + folder(10, 15, 20, 14),
    "createregion": [rect(3, 10, 26, 12, DARK), rect(4, 11, 24, 10, WHITE), rect(10, 11, 10, 10, LIGHTBLUE)],
    "forward": arrow_right(4, 16, 24, BLUE, 7),
    "setasdefaulttarget": folder() + check(10, 19),
    "gototarget": folder() + arrow_right(8, 18, 18, BLUE),
    "preview": [rect(3, 6, 26, 20, INK), rect(5, 8, 22, 16, LIGHTBLUE), poly([(5, 24), (13, 14), (20, 24)], GREEN),
                circle(22, 12, 3, YELLOW)],
    "viewedit": page() + [rect(10, 10, 3, 2, BLUE), rect(15, 10, 3, 2, BLUE), rect(10, 15, 3, 2, BLUE),
                          rect(15, 15, 3, 2, BLUE), rect(10, 20, 3, 2, BLUE), rect(15, 20, 3, 2, BLUE)],
    "closepreview": [rect(3, 6, 26, 20, INK), rect(5, 8, 22, 16, LIGHTBLUE)] + cross(16, 16, 6),
    "mark": [rect(6, 6, 20, 20, INK), rect(8, 8, 16, 16, WHITE)] + check(9, 16),
    "markall": [rect(2, 2, 18, 18, GREY), rect(10, 10, 20, 20, INK), rect(12, 12, 16, 16, WHITE)] + check(13, 20, GREEN),
    "unmark": [rect(6, 6, 20, 20, INK), rect(8, 8, 16, 16, WHITE)],
    "unmarkall": [rect(2, 2, 18, 18, GREY), rect(10, 10, 20, 20, INK), rect(12, 12, 16, 16, WHITE)],
    "find": magnifier(),
    "findnext": magnifier(11, 11, 7) + arrow_right(14, 26, 16, GREEN, 4),
    "findprev": magnifier(11, 11, 7) + arrow_left(2, 26, 16, GREEN, 4),
    "findall": page(2, 2, 16, 22) + text_lines(5, 10, 10, 3) + magnifier(20, 20, 6),
    "mask": [rect(3, 8, 26, 16, DARK), rect(5, 10, 22, 12, WHITE), circle(11, 16, 2.5, INK), circle(16, 16, 2.5, INK),
             circle(21, 16, 2.5, INK)],
    "savesysteminfo": [rect(3, 4, 26, 18, INK), rect(5, 6, 22, 14, LIGHTBLUE), rect(12, 22, 8, 4, DARK),
                       rect(8, 26, 16, 3, DARK)] + arrow_down(16, 7, 12, WHITE, 3),
    "delete": cross(16, 16, 10, RED, 6),
    "edit": [poly([(6, 26), (8, 19), (22, 5), (27, 10), (13, 24)], ORANGE), poly([(6, 26), (8, 19), (13, 24)], PAPER),
             poly([(20, 7), (22, 5), (27, 10), (25, 12)], RED)],
    "settings": gear(),
    "memoryusage": [rect(4, 9, 24, 14, GREEN), rect(6, 11, 20, 10, (30, 110, 50, 255))] +
                   [rect(7 + 4 * i, 23, 2, 5, DARK) for i in range(5)] + [rect(7 + 4 * i, 4, 2, 5, DARK) for i in range(5)],
    "propertytab": tab(BLUE) + text_lines(8, 15, 16, 3),
    "scaninformationtab": tab(GREEN) + magnifier(15, 19, 4, GREEN),
    "parentstab": tab(PURPLE) + [rect(14, 14, 4, 4, PURPLE), rect(9, 21, 4, 4, PURPLE), rect(19, 21, 4, 4, PURPLE),
                                 line(16, 17, 11, 21, 1.5, PURPLE), line(16, 17, 21, 21, 1.5, PURPLE)],
    "viewsasbytes": [rect(3, 7, 26, 18, INK), rect(4, 8, 24, 16, WHITE)] + cells(6, 10, 4, 3, 4, BLUE),
    "viewsassectors": [rect(3, 7, 26, 18, INK), rect(4, 8, 24, 16, WHITE)] + cells(6, 10, 2, 2, 9, GREEN),
    "viewsassectorsandbytes": [rect(3, 7, 26, 18, INK), rect(4, 8, 24, 16, WHITE)] + cells(6, 10, 1, 2, 9, GREEN) +
                              cells(17, 10, 2, 3, 4, BLUE),
    "up": folder() + arrow_up(16, 10, 14, GREEN, 4),
    "about": [circle(16, 16, 13, BLUE), circle(16, 9, 2.5, WHITE), rect(14, 13, 4, 11, WHITE)],
    "helpcontext": question(BLUE),
    "helpindex": [rect(6, 3, 20, 26, BLUE), rect(9, 6, 14, 20, WHITE)] + text_lines(11, 9, 10, 4, BLUE),
    "helpsearch": question(BLUE)[:1] + magnifier(14, 14, 6, WHITE)[1:],
    "stop": [poly([(11, 2), (21, 2), (30, 11), (30, 21), (21, 30), (11, 30), (2, 21), (2, 11)], RED),
             rect(8, 14, 16, 4, WHITE)],
    # Drive objects shown by their own pictures in the device tree.
    "createvirtualvolumeset": disk(3, 4, 20, 10) + disk(9, 18, 20, 10),
    "createvirtualmirror": disk(2, 4, 18, 10) + disk(12, 18, 18, 10) + [line(11, 15, 21, 17, 2, BLUE)],
    "emptyspace": [rect(3, 10, 26, 12, GREY), rect(5, 12, 22, 8, WHITE)],
    "createvirtualblockraid": disk(2, 3, 18, 8) + disk(7, 12, 18, 8) + disk(12, 21, 18, 8),
}

# The overlay marks at 16 x 16.
CROSSLINK = [ring(6, 10, 4, 2.5, ORANGE), ring(10, 6, 4, 2.5, BLUE)]
REFUSED_BACKGROUND = TEAL
REFUSED = [circle(8, 8, 7, RED), circle(8, 8, 4.5, WHITE), line(4.5, 11.5, 11.5, 4.5, 2.5, RED)]

# Language folders and their tile colours (top, bottom).
LANGUAGES = {
    "de": ((30, 30, 30, 255), (220, 170, 0, 255)),
    "en": ((30, 60, 140, 255), (200, 30, 50, 255)),
    "es": ((190, 20, 30, 255), (240, 190, 0, 255)),
    "fr": ((30, 60, 150, 255), (220, 40, 50, 255)),
    "ja": ((245, 245, 245, 255), (200, 20, 40, 255)),
    "ko": ((245, 245, 245, 255), (30, 60, 150, 255)),
    "ru": ((40, 70, 170, 255), (210, 30, 40, 255)),
    "zh_CN": ((220, 30, 30, 255), (240, 200, 0, 255)),
}

# 3 x 5 letter shapes for the language codes.
LETTERS = {
    "d": ["110", "101", "101", "101", "110"], "e": ["111", "100", "110", "100", "111"],
    "n": ["101", "111", "111", "111", "101"], "s": ["111", "100", "111", "001", "111"],
    "f": ["111", "100", "110", "100", "100"], "r": ["110", "101", "110", "101", "101"],
    "j": ["001", "001", "001", "101", "111"], "a": ["010", "101", "111", "101", "101"],
    "k": ["101", "110", "100", "110", "101"], "o": ["111", "101", "101", "101", "111"],
    "u": ["101", "101", "101", "101", "111"], "z": ["111", "001", "010", "100", "111"],
    "h": ["101", "101", "111", "101", "101"],
}


def flag(folder):
    top, bottom = LANGUAGES[folder]
    shapes = [rect(1, 5, 30, 22, INK), rect(2, 6, 28, 10, top), rect(2, 16, 28, 10, bottom), rect(7, 9, 18, 14, WHITE)]
    code = folder.split("_")[0]
    x0 = 16 - (len(code) * 8 - 2) / 2
    for n, letter in enumerate(code):
        for j, bits in enumerate(LETTERS[letter]):
            for i, bit in enumerate(bits):
                if bit == "1":
                    shapes.append(rect(x0 + n * 8 + i * 2, 11 + j * 2, 2, 2, INK))
    return shapes


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def write_set(out, folder, name, shapes, entries):
    for size, suffix in ((32, ""), (16, "16")):
        rows = render(shapes, size)
        for mode, picture in (("normal", rows), ("disabled", disabled(rows)), ("highlighted", highlighted(rows))):
            relative = f"{folder}icons/{mode}/{name}{suffix}"
            write(os.path.join(out, relative), png(picture))
            entries.append(relative)


def write_qrc(out, name, script, entries):
    """The resource list `name` in `out`, naming each entry and the script that wrote it."""
    with open(os.path.join(out, name), "w") as f:
        f.write(f"<!-- Written by {script}. -->\n<RCC>\n    <qresource prefix=\"/\">\n")
        for entry in entries:
            f.write(f"        <file>{entry}</file>\n")
        f.write("    </qresource>\n</RCC>\n")


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "gui", "resources")
    entries = []
    for name, shapes in sorted(ACTIONS.items()):
        write_set(out, "", name, shapes, entries)
    for folder in sorted(LANGUAGES):
        write_set(out, f"Language/{folder}/", "language_flag", flag(folder), entries)
    write(os.path.join(out, "crosslink.png"), png(render(CROSSLINK, 16)))
    entries.append("crosslink.png")
    refused = render(REFUSED, 16, REFUSED_BACKGROUND)
    write(os.path.join(out, "refused.png"), png(refused, alpha=False))
    entries.append("refused.png")
    write_qrc(out, "gui_pictures.qrc", "tools/make_gui_icons.py", entries)


if __name__ == "__main__":
    main()
