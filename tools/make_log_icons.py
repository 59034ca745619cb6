#!/usr/bin/env python3
"""Draws the log panes' pictures with the shapes of make_gui_icons.py and
writes them, with their resource list log_pictures.qrc, under gui/resources/:

- the action pictures icons/{normal,disabled,highlighted}/<name> (32 and 16
  pixels) of "logfilter", "clearlog" and "savelog";
- the severity pictures logview/log_info.png, log_critical.png,
  log_attention.png and log_dedbuginfo.png (16 x 16).

    python3 tools/make_log_icons.py [output folder]
"""
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
from make_gui_icons import (BLUE, DARK, GREEN, GREY, INK, ORANGE, PAPER, PURPLE, RED, WHITE, YELLOW,  # noqa: E402
                            circle, cross, disk, line, page, png, poly, rect, render, text_lines, write,
                            write_qrc, write_set)

ACTIONS = {
    # A page of lines seen through a funnel.
    "logfilter": [*page(), *text_lines(),
                  poly([(14, 14), (30, 14), (24, 22), (24, 29), (20, 31), (20, 22)], BLUE)],
    # A page of lines with a red cross over it.
    "clearlog": [*page(), *text_lines(), *cross(22, 22, 6, RED, 3.5)],
    # A page of lines above a disk.
    "savelog": [*page(7, 2, 18, 18), *text_lines(10, 7, 12, 3), *disk(4, 20, 24, 10)],
}

# Drawn on the 32-unit grid, rendered at 16 pixels.
SEVERITIES = {
    "log_info": [circle(16, 16, 14, BLUE), rect(14, 13, 4, 12, WHITE), circle(16, 8.5, 2.5, WHITE)],
    "log_critical": [circle(16, 16, 14, RED), line(10, 10, 22, 22, 4.5, WHITE), line(22, 10, 10, 22, 4.5, WHITE)],
    "log_attention": [poly([(16, 2), (30, 29), (2, 29)], YELLOW), rect(14.2, 10, 3.6, 11, INK),
                      circle(16, 24.8, 2.2, INK)],
    "log_dedbuginfo": [line(4, 12, 28, 24, 2.5, DARK), line(4, 24, 28, 12, 2.5, DARK), line(16, 4, 16, 30, 2.5, DARK),
                       circle(16, 18, 10, PURPLE), circle(16, 7, 5, PURPLE), circle(16, 18, 4, PAPER)],
}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "gui", "resources")
    entries = []
    for name, shapes in sorted(ACTIONS.items()):
        write_set(out, "", name, shapes, entries)
    for name, shapes in sorted(SEVERITIES.items()):
        entry = f"logview/{name}.png"
        write(os.path.join(out, entry), png(render(shapes, 16)))
        entries.append(entry)
    write_qrc(out, "log_pictures.qrc", "tools/make_log_icons.py", entries)


if __name__ == "__main__":
    main()
