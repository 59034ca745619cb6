#!/usr/bin/python3
"""Builds a raw disk of corpus samples for carving tests and benchmarks.

Usage: make_carving_disk.py <corpus folder> <disk file> <layout file> [MiB (default 512)]

Samples are laid at 512-aligned offsets, each zero-filled to its sector's
end, with runs of random bytes and of zeros between them; the samples are
repeated in a fixed pseudo-random order until the disk is full. The layout
file gets one line per placed sample: "<offset> <size> <name>".
"""
import os
import random
import sys

corpus, disk, layout = sys.argv[1], sys.argv[2], sys.argv[3]
size = (int(sys.argv[4]) if len(sys.argv) > 4 else 512) << 20
names = sorted(n for n in os.listdir(corpus) if n != "missing.txt" and os.path.isfile(os.path.join(corpus, n)))
samples = {n: open(os.path.join(corpus, n), "rb").read() for n in names}
rng = random.Random(20240611)
at = 0
lines = []
with open(disk, "wb") as out:
    while True:
        name = rng.choice(names)
        data = samples[name]
        gap = rng.choice([0, 1, 2, 8, 64]) * 512
        padded = len(data) + (-len(data)) % 512
        if at + gap + padded > size:
            break
        filler = rng.randbytes(gap) if rng.random() < 0.5 else bytes(gap)
        out.write(filler)
        at += gap
        lines.append("%d %d %s\n" % (at, len(data), name))
        out.write(data + bytes(padded - len(data)))
        at += padded
    out.write(rng.randbytes(size - at))
open(layout, "w").write("".join(lines))
