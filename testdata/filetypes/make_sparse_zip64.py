#!/usr/bin/python3
"""Writes a ZIP64 archive over 4 GiB as a sparse file: one stored member of
4 GiB + 64 KiB of zeros (a hole on disk), then its central directory, the
ZIP64 end record, its locator and the end record, as the ZIP format
describes them (sizes in the ZIP64 extra field of both headers).

Usage: make_sparse_zip64.py <file>
"""
import struct
import sys
import zlib

SIZE = (1 << 32) + 65536
NAME = b"zeros.bin"
TIME, DATE = 0x6000, 0x5A21  # 12:00:00, 2025-01-01

crc = 0
zeros = bytes(1 << 22)
left = SIZE
while left:
    n = min(left, len(zeros))
    crc = zlib.crc32(zeros[:n], crc)
    left -= n

extra = struct.pack("<HHQQ", 1, 16, SIZE, SIZE)
local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, 0, 0, TIME, DATE, crc, 0xFFFFFFFF, 0xFFFFFFFF, len(NAME),
                    len(extra)) + NAME + extra
central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 45, 45, 0, 0, TIME, DATE, crc, 0xFFFFFFFF, 0xFFFFFFFF,
                      len(NAME), len(extra), 0, 0, 0, 0, 0) + NAME + extra
central_at = len(local) + SIZE
end64_at = central_at + len(central)
end64 = struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, 1, 1, len(central), central_at)
locator = struct.pack("<IIQI", 0x07064B50, 0, end64_at, 1)
end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), 0xFFFFFFFF, 0)
with open(sys.argv[1], "wb") as out:
    out.write(local)
    out.seek(central_at)
    out.write(central + end64 + locator + end)
