#!/usr/bin/python3
"""Copies a folder tree into the root of a fresh exFAT image that mkfs.exfat
made, where exfat-fuse cannot mount it (no FUSE in the container): each file
and folder gets one contiguous run of free clusters marked in the allocation
bitmap and a directory entry set (file, stream extension with the no-FAT-
chain flag, names) in its parent folder, as exFAT lays them out; fsck.exfat
and The Sleuth Kit check the result in the tests that use it. Names are
ASCII; the root must have room in its first cluster. Files named after
FOLDER (paths inside it) are then deleted as exFAT deletes them: their
entry sets' in-use bits cleared and their clusters freed in the bitmap,
their bytes left where they lie.

    exfat_put.py IMAGE FOLDER [DELETED ...]
"""
import os
import struct
import sys

image, source = sys.argv[1], sys.argv[2]
deleted = set(os.path.normpath(d) for d in sys.argv[3:])
f = open(image, "r+b")
boot = f.read(512)
fat_offset, fat_length, heap, clusters, root = struct.unpack_from("<IIIII", boot, 0x50)
sector = 1 << boot[0x6C]
cluster = sector << boot[0x6D]
heap_bytes = heap * sector


def at(k):
    return heap_bytes + (k - 2) * cluster


def read(pos, n):
    f.seek(pos)
    return f.read(n)


def write(pos, data):
    f.seek(pos)
    f.write(data)


# The allocation bitmap from the root's bitmap entry.
entries = read(at(root), cluster)
bitmap_at = None
for i in range(0, cluster, 32):
    if entries[i] == 0x81:
        first, length = struct.unpack_from("<IQ", entries, i + 20)
        bitmap_at, bitmap_len = at(first), length
assert bitmap_at is not None, "no allocation bitmap entry in the root"
bitmap = bytearray(read(bitmap_at, bitmap_len))


def allocate(count):
    run = 0
    for k in range(clusters):
        run = run + 1 if not bitmap[k // 8] >> (k % 8) & 1 else 0
        if run == count:
            start = k - count + 1
            for j in range(start, k + 1):
                bitmap[j // 8] |= 1 << (j % 8)
            return start + 2
    raise SystemExit("exfat_put.py: no free run of %d clusters" % count)


def name_hash(name):
    h = 0
    for ch in name.upper().encode("utf-16-le"):
        h = (((h << 15) | (h >> 1)) & 0xFFFF) + ch
        h &= 0xFFFF
    return h


STAMP = ((2023 - 1980) << 25) | (11 << 21) | (14 << 16) | (22 << 11) | (13 << 5) | 10


def entry_set(name, attributes, first, length):
    units = name.encode("utf-16-le")
    names = (len(name) + 14) // 15
    file_entry = bytearray(32)
    file_entry[0] = 0x85
    file_entry[1] = 1 + names
    struct.pack_into("<H", file_entry, 4, attributes)
    struct.pack_into("<III", file_entry, 8, STAMP, STAMP, STAMP)
    stream = bytearray(32)
    stream[0] = 0xC0
    stream[1] = 0x03  # allocation possible, no FAT chain
    stream[3] = len(name)
    struct.pack_into("<H", stream, 4, name_hash(name))
    struct.pack_into("<Q", stream, 8, length)
    struct.pack_into("<IQ", stream, 20, first, length)
    parts = [file_entry, stream]
    for n in range(names):
        e = bytearray(32)
        e[0] = 0xC1
        piece = units[n * 30:(n + 1) * 30]
        e[2:2 + len(piece)] = piece
        parts.append(e)
    data = b"".join(parts)
    checksum = 0
    for i, b in enumerate(data):
        if i in (2, 3):
            continue
        checksum = ((((checksum << 15) | (checksum >> 1)) & 0xFFFF) + b) & 0xFFFF
    data = bytearray(data)
    struct.pack_into("<H", data, 2, checksum)
    return bytes(data)


def add(folder_pos, folder_size, data):
    slots = read(folder_pos, folder_size)
    for i in range(0, folder_size - len(data) + 1, 32):
        if all(slots[i + j] == 0 for j in range(0, len(data), 32)):
            write(folder_pos + i, data)
            return
    raise SystemExit("exfat_put.py: a folder has no room")


freed = []  # (first cluster, count) of the deleted files, freed last


def put(path, folder_pos, folder_size):
    for name in sorted(os.listdir(path)):
        full = os.path.join(path, name)
        gone = os.path.normpath(os.path.relpath(full, source)) in deleted
        if os.path.isdir(full):
            first = allocate(1)
            write(at(first), bytes(cluster))
            add(folder_pos, folder_size, entry_set(name, 0x10, first, cluster))
            put(full, at(first), cluster)
        else:
            content = open(full, "rb").read()
            count = max(1, (len(content) + cluster - 1) // cluster)
            first = allocate(count) if content else 0
            if content:
                write(at(first), content)
            data = entry_set(name, 0x20, first, len(content))
            if gone:
                # In-use bit 7 of each entry's type cleared.
                data = bytes(b & 0x7F if i % 32 == 0 else b for i, b in enumerate(data))
                if content:
                    freed.append((first, count))
            add(folder_pos, folder_size, data)


put(source, at(root), cluster)
for first, count in freed:
    for k in range(first - 2, first - 2 + count):
        bitmap[k // 8] &= ~(1 << (k % 8)) & 0xFF
write(bitmap_at, bitmap)
f.close()
