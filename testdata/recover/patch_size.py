#!/usr/bin/env python3
"""Patches the size field of one file of an NTFS, exFAT or FAT image in
place, finding its bytes by walking the file system's structures, as the
size tests of the recovery need: a size that claims more than the file's
allocation holds.

    patch_size.py ntfs  IMAGE NAME DATA_SIZE [INITIALIZED_SIZE]
        the unnamed $DATA of the record whose $FILE_NAME is NAME (its
        non-resident header's data size, and initialized size when given)
    patch_size.py ntfs-sparse IMAGE NAME CLUSTERS
        the unnamed $DATA of NAME keeps its first run and gets one sparse
        run of CLUSTERS clusters after it, its sizes and last VCN made to
        match (a legitimately sparse file of that length)
    patch_size.py exfat IMAGE NAME DATA_LENGTH
        the stream extension of NAME in the root folder, with the entry
        set's checksum made right again
    patch_size.py fat   IMAGE NAME SIZE
        the short entry NAME ("SHORT.TXT") in the root folder of FAT12/16

Prints what it changed; fails when the file is not found.
"""
import struct
import sys


def ntfs(image, name, data_size, initialized, sparse_clusters=None):
    with open(image, 'r+b') as f:
        boot = f.read(512)
        sector = struct.unpack_from('<H', boot, 0x0B)[0]
        cluster = boot[0x0D] * sector
        mft = struct.unpack_from('<q', boot, 0x30)[0] * cluster
        v = struct.unpack_from('<b', boot, 0x40)[0]
        size = v * cluster if v > 0 else 1 << -v

        def read_record(at):
            f.seek(at)
            raw = bytearray(f.read(size))
            if raw[:4] != b'FILE':
                return None
            usa, count = struct.unpack_from('<HH', raw, 4)
            # The true bytes: each sector's last word lives in the array.
            for i in range(1, count):
                if 512 * i <= size:
                    raw[512 * i - 2:512 * i] = raw[usa + 2 * i:usa + 2 * i + 2]
            return raw

        def write_record(at, rec):
            usa, count = struct.unpack_from('<HH', rec, 4)
            usn = rec[usa:usa + 2]
            out = bytearray(rec)
            for i in range(1, count):
                if 512 * i <= size:
                    out[usa + 2 * i:usa + 2 * i + 2] = rec[512 * i - 2:512 * i]
                    out[512 * i - 2:512 * i] = usn
            f.seek(at)
            f.write(out)

        def attributes(rec):
            a = struct.unpack_from('<H', rec, 0x14)[0]
            while a + 16 <= len(rec):
                t, length = struct.unpack_from('<II', rec, a)
                if t == 0xFFFFFFFF or length < 16:
                    return
                yield t, a
                a += length

        # The $MFT's extents, from its own record's run list.
        rec0 = read_record(mft)
        extents = []
        for t, a in attributes(rec0):
            if t == 0x80 and rec0[a + 8] == 1:
                p = a + struct.unpack_from('<H', rec0, a + 0x20)[0]
                lcn = 0
                while rec0[p] != 0:
                    ls, os_ = rec0[p] & 15, rec0[p] >> 4
                    length = int.from_bytes(rec0[p + 1:p + 1 + ls], 'little')
                    delta = int.from_bytes(rec0[p + 1 + ls:p + 1 + ls + os_], 'little', signed=True)
                    lcn += delta
                    extents.append((lcn * cluster, length * cluster))
                    p += 1 + ls + os_
                break
        wanted = name.encode('utf-16-le')
        for start, length in extents:
            for at in range(start, start + length, size):
                rec = read_record(at)
                if rec is None or not rec[0x16] & 1:
                    continue
                attrs = list(attributes(rec))
                named = False
                for t, a in attrs:
                    if t == 0x30 and rec[a + 8] == 0:
                        v = a + struct.unpack_from('<H', rec, a + 0x14)[0]
                        n = rec[v + 0x40]
                        named |= bytes(rec[v + 0x42:v + 0x42 + 2 * n]) == wanted
                if not named:
                    continue
                for t, a in attrs:
                    if t == 0x80 and rec[a + 9] == 0 and rec[a + 8] == 1 and sparse_clusters is not None:
                        length = struct.unpack_from('<I', rec, a + 4)[0]
                        p = a + struct.unpack_from('<H', rec, a + 0x20)[0]
                        ls, os_ = rec[p] & 15, rec[p] >> 4
                        first = int.from_bytes(rec[p + 1:p + 1 + ls], 'little')
                        runs = bytes(rec[p:p + 1 + ls + os_])
                        count = (sparse_clusters.bit_length() + 8) // 8
                        runs += bytes([count]) + sparse_clusters.to_bytes(count, 'little') + b'\0'
                        if p + len(runs) > a + length:
                            raise SystemExit('no room for the run list')
                        rec[p:p + len(runs)] = runs
                        total = (first + sparse_clusters) * cluster
                        struct.pack_into('<q', rec, a + 0x18, first + sparse_clusters - 1)
                        struct.pack_into('<qqq', rec, a + 0x28, total, total, total)
                        write_record(at, rec)
                        print('ntfs %s: %d clusters, then %d sparse; %d bytes' % (name, first, sparse_clusters, total))
                        return
                    if t == 0x80 and rec[a + 9] == 0 and rec[a + 8] == 1:
                        old = struct.unpack_from('<qqq', rec, a + 0x28)
                        struct.pack_into('<q', rec, a + 0x30, data_size)
                        if initialized is not None:
                            struct.pack_into('<q', rec, a + 0x38, initialized)
                        write_record(at, rec)
                        print('ntfs %s: allocated/data/initialized %s -> %s' %
                              (name, old, struct.unpack_from('<qqq', rec, a + 0x28)))
                        return
                raise SystemExit('%s has no non-resident $DATA' % name)
    raise SystemExit('%s not found' % name)


def exfat(image, name, data_length):
    with open(image, 'r+b') as f:
        boot = f.read(512)
        bps = 1 << boot[108]
        cs = bps << boot[109]
        fat = struct.unpack_from('<I', boot, 80)[0] * bps
        heap = struct.unpack_from('<I', boot, 88)[0] * bps
        cluster = struct.unpack_from('<I', boot, 96)[0]
        chain = []
        while 2 <= cluster < 0xFFFFFFF7 and cluster not in chain:
            chain.append(cluster)
            f.seek(fat + 4 * cluster)
            cluster = struct.unpack('<I', f.read(4))[0]
        for c in chain:
            at = heap + (c - 2) * cs
            f.seek(at)
            entries = bytearray(f.read(cs))
            for i in range(0, cs, 32):
                if entries[i] != 0x85:
                    continue
                count = entries[i + 1]
                whole = entries[i:i + 32 * (count + 1)]
                if len(whole) < 32 * (count + 1) or whole[32] != 0xC0:
                    continue
                length = whole[35]
                text = b''.join(whole[32 * k + 2:32 * k + 32] for k in range(2, count + 1))
                if text[:2 * length].decode('utf-16-le') != name:
                    continue
                old = struct.unpack_from('<Q', whole, 32 + 24)[0]
                struct.pack_into('<Q', whole, 32 + 24, data_length)
                checksum = 0
                for k, byte in enumerate(whole):
                    if k in (2, 3):
                        continue
                    checksum = (((checksum << 15) | (checksum >> 1)) + byte) & 0xFFFF
                struct.pack_into('<H', whole, 2, checksum)
                f.seek(at + i)
                f.write(whole)
                print('exfat %s: flags %d, data length %d -> %d' % (name, whole[33], old, data_length))
                return
    raise SystemExit('%s not found' % name)


def fat(image, name, size):
    with open(image, 'r+b') as f:
        boot = f.read(512)
        bps = struct.unpack_from('<H', boot, 11)[0]
        reserved = struct.unpack_from('<H', boot, 14)[0]
        copies = boot[16]
        roots = struct.unpack_from('<H', boot, 17)[0]
        fat_sectors = struct.unpack_from('<H', boot, 22)[0]
        if roots == 0 or fat_sectors == 0:
            raise SystemExit('not FAT12/16')
        base, ext = (name.split('.') + [''])[:2]
        short = base.upper().ljust(8).encode() + ext.upper().ljust(3).encode()
        at = (reserved + copies * fat_sectors) * bps
        f.seek(at)
        folder = f.read(32 * roots)
        for i in range(0, len(folder), 32):
            if folder[i:i + 11] == short and folder[i + 11] != 0x0F:
                old = struct.unpack_from('<I', folder, i + 28)[0]
                f.seek(at + i + 28)
                f.write(struct.pack('<I', size))
                print('fat %s: size %d -> %d' % (name, old, size))
                return
    raise SystemExit('%s not found' % name)


if __name__ == '__main__':
    kind, image, name = sys.argv[1:4]
    values = [int(v, 0) for v in sys.argv[4:]]
    if kind == 'ntfs-sparse':
        ntfs(image, name, 0, None, values[0])
    elif kind == 'ntfs':
        ntfs(image, name, values[0], values[1] if len(values) > 1 else None)
    elif kind == 'exfat':
        exfat(image, name, values[0])
    elif kind == 'fat':
        fat(image, name, values[0])
    else:
        raise SystemExit('unknown kind ' + kind)
