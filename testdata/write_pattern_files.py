#!/usr/bin/python3
"""Writes the source files of the FAT fixtures and the tree images: each
file a chain of SHA-256 digests seeded by its name below the folder, so
that a name holds the same bytes whatever folder it is written into (the
images made from them are then the same in every build folder and clone).

    write_pattern_files.py <folder> <name> <size> [<name> <size> ...]

Files already in the folder are kept.
"""
import hashlib
import os
import sys

folder = sys.argv[1]
for name, size in zip(sys.argv[2::2], sys.argv[3::2]):
    path = folder + "/" + name
    if os.path.isfile(path):
        continue
    data = bytearray()
    seed = hashlib.sha256(name.encode()).digest()
    while len(data) < int(size):
        seed = hashlib.sha256(seed).digest()
        data += seed
    with open(path, "wb") as out:
        out.write(data[:int(size)])
