#!/usr/bin/env python3
"""Patches directory entries and boot sectors of small FAT, exFAT and NTFS
images in place, keeping every checksum a reader checks right unless the
patch is about that checksum. Entries are found by scanning the whole image
at 32-byte steps (the images are a few MiB).

    patch_entries.py lfn-name     IMAGE OLD NEW
        FAT: every long-name slot run spelling OLD spells NEW (its checksum,
        a sum of the untouched short name, stays right)
    patch_entries.py short-name   IMAGE NAME11 HEX22
        FAT: the short entry whose 11 name bytes are NAME11 ("ANIM    GIF")
        gets the 11 bytes HEX22 instead
    patch_entries.py short-cluster IMAGE NAME11 CLUSTER
        FAT: the short entry NAME11 gets first cluster CLUSTER
    patch_entries.py exfat-name   IMAGE OLD NEW
        exFAT: the entry set named OLD is named NEW (same length or shorter;
        name hash and set checksum recomputed)
    patch_entries.py exfat-cluster IMAGE NAME CLUSTER
        exFAT: the stream extension of NAME gets first cluster CLUSTER
    patch_entries.py exfat-secondaries IMAGE NAME COUNT
        exFAT: the file entry of NAME says COUNT secondary entries
    patch_entries.py exfat-main-root IMAGE CLUSTER
        exFAT: the main boot sector's root cluster becomes CLUSTER, its
        region checksum (sector 11) left as it was; the backup untouched
    patch_entries.py ntfs-record0-si IMAGE LENGTH
        NTFS: the $STANDARD_INFORMATION attribute of MFT record 0 says
        length LENGTH (update sequence kept); $MFTMirr untouched
    patch_entries.py mbr-repeat   IMAGE
        MBR: the first partition entry copied into the other three
    patch_entries.py scn-set      SCAN GROUP AT VALUE
        scan information file: the 8 bytes at AT of the payload of the first
        group record of GROUP (hexadecimal, 4E540003) become the 64-bit
        VALUE, the record's CRC made right
    patch_entries.py scn-range    SCAN START END
        scan information file: a range record from START to END appended,
        its CRC right
"""
import struct
import sys
import zlib

LFN_OFFSETS = [1 + 2 * k for k in range(5)] + [14 + 2 * k for k in range(6)] + [28 + 2 * k for k in range(2)]


def load(path):
    return bytearray(open(path, 'rb').read())


def save(path, data):
    open(path, 'r+b').write(data)


def lfn_name(path, old, new):
    d = load(path)
    patched = 0
    for at in range(0, len(d) - 32, 32):
        if d[at + 11] != 0x0F or d[at] & 0x40 == 0:
            continue
        # The run of slots from the last (flag 0x40) down to order 1.
        count = d[at] & 0x3F
        units = []
        for k in range(count):
            slot = at + 32 * (count - 1 - k)
            units += [int.from_bytes(d[slot + o:slot + o + 2], 'little') for o in LFN_OFFSETS]
        text = ''.join(chr(u) for u in units).split('\0')[0]
        if text != old:
            continue
        fresh = [ord(c) for c in new] + [0]
        fresh += [0xFFFF] * (13 * count - len(fresh))
        for k in range(count):
            slot = at + 32 * (count - 1 - k)
            for i, o in enumerate(LFN_OFFSETS):
                d[slot + o:slot + o + 2] = fresh[13 * k + i].to_bytes(2, 'little')
        patched += 1
    if patched == 0:
        raise SystemExit('long name %r not found' % old)
    save(path, d)


def short_entries(d, name11):
    key = name11.encode('latin-1')
    found = [at for at in range(0, len(d) - 32, 32) if d[at:at + 11] == key and d[at + 11] != 0x0F]
    if not found:
        raise SystemExit('short name %r not found' % name11)
    return found


def short_name(path, name11, hex22):
    d = load(path)
    for at in short_entries(d, name11):
        d[at:at + 11] = bytes.fromhex(hex22)
    save(path, d)


def short_cluster(path, name11, cluster):
    d = load(path)
    for at in short_entries(d, name11):
        struct.pack_into('<H', d, at + 20, cluster >> 16)
        struct.pack_into('<H', d, at + 26, cluster & 0xFFFF)
    save(path, d)


def exfat_sets(d, name):
    out = []
    for at in range(0, len(d) - 96, 32):
        if d[at] != 0x85 or d[at + 32] != 0xC0:
            continue
        count = d[at + 1]
        length = d[at + 35]
        text = b''.join(d[at + 32 * k + 2:at + 32 * k + 32] for k in range(2, count + 1))
        if text[:2 * length].decode('utf-16-le', 'replace') == name:
            out.append(at)
    if not out:
        raise SystemExit('exFAT entry %r not found' % name)
    return out


def exfat_fix_checksum(d, at):
    count = d[at + 1]
    checksum = 0
    for k in range(32 * (count + 1)):
        if k in (2, 3):
            continue
        checksum = (((checksum << 15) | (checksum >> 1)) + d[at + k]) & 0xFFFF
    struct.pack_into('<H', d, at + 2, checksum)


def exfat_name_hash(name):
    h = 0
    for c in name.upper().encode('utf-16-le'):
        h = (((h << 15) | (h >> 1)) + c) & 0xFFFF
    return h


def exfat_name(path, old, new):
    d = load(path)
    assert len(new) <= len(old)
    for at in exfat_sets(d, old):
        d[at + 35] = len(new)
        struct.pack_into('<H', d, at + 36, exfat_name_hash(new))
        units = (new.encode('utf-16-le') + b'\0' * 30 * 17)
        for k in range(2, d[at + 1] + 1):
            slot = at + 32 * k
            d[slot + 2:slot + 32] = units[30 * (k - 2):30 * (k - 1)]
        exfat_fix_checksum(d, at)
    save(path, d)


def exfat_cluster(path, name, cluster):
    d = load(path)
    for at in exfat_sets(d, name):
        struct.pack_into('<I', d, at + 32 + 20, cluster)
        exfat_fix_checksum(d, at)
    save(path, d)


def exfat_secondaries(path, name, count):
    d = load(path)
    for at in exfat_sets(d, name):
        d[at + 1] = count
        exfat_fix_checksum(d, at)
    save(path, d)


def exfat_main_root(path, cluster):
    d = load(path)
    struct.pack_into('<I', d, 96, cluster)
    save(path, d)


def ntfs_record0_si(path, length):
    d = load(path)
    bps = struct.unpack_from('<H', d, 0x0B)[0]
    cluster = d[0x0D] * bps
    mft = struct.unpack_from('<q', d, 0x30)[0] * cluster
    at = mft + struct.unpack_from('<H', d, mft + 0x14)[0]
    while True:
        kind, size = struct.unpack_from('<II', d, at)
        if kind == 0x10:
            break
        if kind == 0xFFFFFFFF or size == 0:
            raise SystemExit('no $STANDARD_INFORMATION in record 0')
        at += size
    struct.pack_into('<I', d, at + 4, length)
    save(path, d)


def mbr_repeat(path):
    d = load(path)
    d[446 + 16:446 + 64] = d[446:446 + 16] * 3
    save(path, d)


def scn_set(path, group, at, value):
    d = load(path)
    pos = 128
    while pos + 16 <= len(d):
        size, kind, gid = struct.unpack_from('<III', d, pos)
        if kind == 0x5348 and gid == group:
            struct.pack_into('<Q', d, pos + 16 + at, value & 0xFFFFFFFFFFFFFFFF)
            struct.pack_into('<I', d, pos + 12, zlib.crc32(bytes(d[pos + 16:pos + size])))
            save(path, d)
            return
        pos += size
    raise SystemExit('no record of group %08x' % group)


def scn_range(path, start, end):
    payload = struct.pack('<QQ', start & 0xFFFFFFFFFFFFFFFF, end & 0xFFFFFFFFFFFFFFFF)
    record = struct.pack('<IIII', 16 + len(payload), 0x52474F4F, 0, zlib.crc32(payload)) + payload
    open(path, 'ab').write(record)


def main(argv):
    what, image, *rest = argv
    if what == 'lfn-name':
        lfn_name(image, rest[0], rest[1])
    elif what == 'short-name':
        short_name(image, rest[0], rest[1])
    elif what == 'short-cluster':
        short_cluster(image, rest[0], int(rest[1], 0))
    elif what == 'exfat-name':
        exfat_name(image, rest[0], rest[1])
    elif what == 'exfat-cluster':
        exfat_cluster(image, rest[0], int(rest[1], 0))
    elif what == 'exfat-secondaries':
        exfat_secondaries(image, rest[0], int(rest[1], 0))
    elif what == 'exfat-main-root':
        exfat_main_root(image, int(rest[0], 0))
    elif what == 'ntfs-record0-si':
        ntfs_record0_si(image, int(rest[0], 0))
    elif what == 'mbr-repeat':
        mbr_repeat(image)
    elif what == 'scn-set':
        scn_set(image, int(rest[0], 16), int(rest[1], 0), int(rest[2], 0))
    elif what == 'scn-range':
        scn_range(image, int(rest[0], 0), int(rest[1], 0))
    else:
        raise SystemExit('unknown patch ' + what)


if __name__ == '__main__':
    main(sys.argv[1:])
