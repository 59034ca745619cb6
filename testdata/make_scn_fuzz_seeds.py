#!/usr/bin/env python3
"""Seeds of fuzz/scn_import_fuzz made from its committed seeds, each a
flag byte and then the records of a saved scan (see the target's header):

    make_scn_fuzz_seeds.py [SEEDS]     (SEEDS: fuzz/seeds/scn_import_fuzz)

  road-ntfs-mft-number  road-ntfs (the NTFS volume's scan, loaded as
      quillrecover --load-scn loads it) with the record number of its
      first MFT run ('NT'0009: four counts, position, size, a reserved word
      and the record size come before it) flipped to 2^60 + 28, the
      record's CRC made right: times the record size it passes 2^63.
"""
import os
import struct
import sys
import zlib

GROUP_RECORD = 0x5348
MFT_RUNS = 0x4E540009
FIRST_NUMBER = 36


def patched(seed, group, at, value):
    data = bytearray(seed)
    offset = 1
    while offset + 16 <= len(data):
        size, kind, group_id, _ = struct.unpack_from('<IIII', data, offset)
        if size < 16 or offset + size > len(data):
            break
        if kind == GROUP_RECORD and group_id == group:
            struct.pack_into('<Q', data, offset + 16 + at, value)
            crc = zlib.crc32(bytes(data[offset + 16:offset + size])) & 0xFFFFFFFF
            struct.pack_into('<I', data, offset + 12, crc)
            return bytes(data)
        offset += size
    raise SystemExit('no record of group %08X' % group)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    seeds = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, '..', 'fuzz', 'seeds', 'scn_import_fuzz')
    with open(os.path.join(seeds, 'road-ntfs'), 'rb') as f:
        seed = f.read()
    with open(os.path.join(seeds, 'road-ntfs-mft-number'), 'wb') as f:
        f.write(patched(seed, MFT_RUNS, FIRST_NUMBER, (1 << 60) + 28))


main()
