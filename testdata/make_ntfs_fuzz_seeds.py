#!/usr/bin/env python3
"""Cuts the seeds of the NTFS fuzz targets out of the NTFS fixture images
(testdata/ntfs/*.img.gz, made by make_ntfs_images.sh) into
fuzz/seeds/<target>/: MFT records, run-list attributes, index blocks,
$LogFile pages, a change-journal-like record run and a scan block.

    testdata/make_ntfs_fuzz_seeds.py [repository root]
"""
import gzip
import os
import struct
import sys

root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
seeds = os.path.join(root, "fuzz", "seeds")


def put(target, name, data):
    folder = os.path.join(seeds, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def unfix(record):
    """The record with its update sequence applied (the true bytes)."""
    r = bytearray(record)
    off, count = struct.unpack_from("<HH", r, 4)
    for i in range(1, count):
        if 512 * i <= len(r):
            r[512 * i - 2:512 * i] = r[off + 2 * i:off + 2 * i + 2]
    return bytes(r)


def attributes(record):
    r = unfix(record)
    a = struct.unpack_from("<H", r, 0x14)[0]
    while a + 16 <= len(r):
        t, l = struct.unpack_from("<II", r, a)
        if t == 0xFFFFFFFF or l < 16 or a + l > len(r):
            return
        yield t, r[a:a + l]
        a += l


for name in ("ntfs-512", "ntfs-4096", "ntfs-65536"):
    with gzip.open(os.path.join(root, "testdata", "ntfs", name + ".img.gz")) as f:
        image = f.read()
    sector = struct.unpack_from("<H", image, 0x0B)[0]
    cluster = image[0x0D] * sector
    mft = struct.unpack_from("<q", image, 0x30)[0] * cluster
    v = struct.unpack_from("<b", image, 0x40)[0]
    size = v * cluster if v > 0 else 1 << -v
    records = [image[mft + i * size:mft + (i + 1) * size] for i in range(96)]
    for i in (0, 2, 5, 8, 24, 64, 66, 70, 72, 80):
        if records[i][:4] == b"FILE":
            put("ntfs_mft_record_fuzz", f"{name}-{i}", records[i])
    put("ntfs_scan_items_fuzz", f"{name}-mft", b"\x00" + b"".join(records[:24]))
    put("ntfs_scan_items_fuzz", f"{name}-boot", b"\x01" + image[:512])
    for i, r in enumerate(records):
        for t, attr in attributes(r):
            if attr[8] == 1 and len(attr) >= 72:
                put("ntfs_run_list_fuzz", f"{name}-{i}-{t:x}", attr)
            if t == 0xA0 and attr[8] == 1:
                # The folder's first index block.
                pairs = attr[struct.unpack_from("<H", attr, 0x20)[0]:]
                lcn = int.from_bytes(pairs[1 + (pairs[0] & 15):1 + (pairs[0] & 15) + (pairs[0] >> 4)], "little", signed=True)
                put("ntfs_index_block_fuzz", f"{name}-{i}", image[lcn * cluster:lcn * cluster + 4096])
            if i == 2 and t == 0x80 and attr[8] == 1:
                pairs = attr[struct.unpack_from("<H", attr, 0x20)[0]:]
                lcn = int.from_bytes(pairs[1 + (pairs[0] & 15):1 + (pairs[0] & 15) + (pairs[0] >> 4)], "little", signed=True)
                put("ntfs_logfile_fuzz", name, image[lcn * cluster:lcn * cluster + 6 * 4096])
    # Change-journal-like records: the file names of the records above as
    # version 2 records.
    usn = bytearray()
    for i in (64, 66, 70, 72):
        for t, attr in attributes(records[i]):
            if t == 0x30 and attr[8] == 0:
                vo = struct.unpack_from("<H", attr, 0x14)[0]
                n = attr[vo + 0x40]
                fname = attr[vo + 0x42:vo + 0x42 + 2 * n]
                rec = bytearray(0x3C) + fname
                rec += b"\0" * (-len(rec) % 8)
                struct.pack_into("<IHH", rec, 0, len(rec), 2, 0)
                struct.pack_into("<HH", rec, 0x38, len(fname), 0x3C)
                usn += bytes(16) + rec
    put("ntfs_usn_fuzz", name, bytes(usn))
