"""Small synthetic samples of formats no Debian tool writes, built from their
format descriptions (field layouts as the formats document them, with CRCs
where the format has them). Imported by make_corpus.py."""
import os
import struct
import zlib


def rar_block(kind, flags, body=b"", add=b""):
    """A RAR 1.5-4.x block: CRC16 (low half of CRC-32 over the rest), type,
    flags, header size, then the optional ADD_SIZE and the body."""
    size = 7 + len(body)
    rest = struct.pack("<BHH", kind, flags, size) + body
    return struct.pack("<H", zlib.crc32(rest) & 0xFFFF) + rest + add


def rar():
    data = b"stored member of the synthetic RAR archive\n" * 40
    name = b"member.txt"
    # File header: packed size, unpacked size, host OS, file CRC, time,
    # version, method 0x30 (store), name length, attributes, name.
    body = struct.pack("<IIBIIBBHI", len(data), len(data), 2, zlib.crc32(data), 0x5A8E3C21, 20, 0x30,
                       len(name), 0x20) + name
    marker = b"Rar!\x1a\x07\x00"
    archive = rar_block(0x73, 0, b"\x00" * 6)
    # Flag 0x8000: the header's first field (the packed size) counts the
    # data that follows the header.
    member = rar_block(0x74, 0x8000, body, data)
    end = rar_block(0x7B, 0x4000)
    return marker + archive + member + end


def lnk():
    # Shell link header: size 0x4C, the link CLSID, flags, attributes,
    # three times, file size, icon, show command, hot key, reserved.
    clsid = bytes.fromhex("0114020000000000C000000000000046")
    header = struct.pack("<I", 0x4C) + clsid + struct.pack("<IIQQQIiIHHII", 0, 0x20, 0, 0, 0, 1234, 0, 1, 0, 0, 0, 0)
    return header + b"\x00\x00"


def minidump():
    # Signature, version 0xA793 with implementation bits, stream count,
    # directory offset, checksum, time, flags; no streams.
    return struct.pack("<IIIIIIQ", 0x504D444D, 0xA793, 0, 32, 0, 0x5A000000, 0) + b"\x00" * 32


def hive():
    # Base block of a registry hive: "regf", sequence numbers, time, major
    # 1, minor 5, type 0, format 1, root cell, hive length, cluster 1.
    base = b"regf" + struct.pack("<IIQIIIIIII", 1, 1, 0, 1, 5, 0, 1, 0x20, 4096, 1)
    base = base.ljust(508, b"\x00")
    checksum = 0
    for (word,) in struct.iter_unpack("<I", base[:508]):
        checksum ^= word
    return base + struct.pack("<I", checksum) + b"\x00" * (4096 - 512) + b"hbin" + b"\x00" * 4092


def pst():
    # "!BDN", CRC, "SM" client magic, version 23 (Unicode), client version.
    return (b"!BDN" + struct.pack("<I", 0) + b"SM" + struct.pack("<HH", 23, 19)).ljust(512, b"\x00")


def crw():
    # Canon CIFF: byte order, header length 26, "HEAPCCDR", version.
    return (b"II" + struct.pack("<I", 26) + b"HEAPCCDR" + struct.pack("<I", 0x10002)).ljust(1024, b"\x00")


def privhead():
    # LDM private header sector: "PRIVHEAD", version 2.12, then zeros.
    return (b"PRIVHEAD" + struct.pack(">IHH", 0, 2, 12)).ljust(512, b"\x00")


def lzh():
    """An LHA archive whose one entry is a folder ("-lhd-", level-0 header:
    size, checksum of the header bytes, method, packed and original size,
    DOS time, attribute, level, name, CRC-16) and the end byte. lhasa, which
    only reads archives, tests it."""
    name = b"folder"
    rest = b"-lhd-" + struct.pack("<IIIBBB", 0, 0, 0x5A8E3C21, 0x10, 0, len(name)) + name + struct.pack("<H", 0)
    return struct.pack("<BB", len(rest), sum(rest) & 0xFF) + rest + b"\x00"


def bitlocker():
    """A BitLocker volume's boot sector (Windows 7 and later): jump, OEM
    "-FVE-FS-", a FAT32-style parameter block (512-byte sectors, 8 per
    cluster, media F8, 63 sectors per track, 255 heads, 2048 hidden
    sectors), the extended boot signature 0x29 with "FAT32   " as the type,
    the BitLocker identifier at 0xA0, the three metadata offsets at 0x1B0
    and the 55 AA end mark."""
    b = bytearray(512)
    b[0:3] = b"\xeb\x58\x90"
    b[3:11] = b"-FVE-FS-"
    struct.pack_into("<HBHBHHBHHHII", b, 0x0B, 512, 8, 0, 0, 0, 0, 0xF8, 0, 63, 255, 2048, 0)
    struct.pack_into("<IHHIHH", b, 0x24, 0x1FE0, 0, 0, 0, 1, 6)
    b[0x40] = 0x80
    b[0x42] = 0x29
    struct.pack_into("<I", b, 0x43, 0x5A8E3C21)
    b[0x47:0x52] = b"NO NAME    "
    b[0x52:0x5A] = b"FAT32   "
    b[0xA0:0xB0] = bytes.fromhex("3bd66749292ed84a8399f6a339e3d001")
    struct.pack_into("<QQQ", b, 0x1B0, 0x02100000, 0x12100000, 0x22100000)
    b[510:512] = b"\x55\xaa"
    return bytes(b)


def bsd_label():
    """A BSD disk label as it lies in sector 1 of a slice: magic, type 5
    (SCSI), geometry of an 8 MiB slice, magic again at 132, the checksum at
    136 (XOR of the label's 16-bit words up to the last partition), 8
    partitions, boot area 8192 and superblock 8192 bytes; 'a' a 4.2BSD
    partition, 'c' the whole slice."""
    sectors = 16384
    b = bytearray(148 + 16 * 8)
    struct.pack_into("<IHH", b, 0, 0x82564557, 5, 0)
    b[8:24] = b"QMDISK".ljust(16, b"\x00")
    struct.pack_into("<IIIIII", b, 40, 512, 32, 64, sectors // 2048, 2048, sectors)
    struct.pack_into("<HHHHIIII", b, 64, 3600, 1, 0, 0, 0, 0, 0, 0)
    struct.pack_into("<IHHII", b, 132, 0x82564557, 0, 8, 8192, 8192)
    struct.pack_into("<IIIBBH", b, 148, sectors - 16, 16, 2048, 7, 8, 16)  # a: 4.2BSD
    struct.pack_into("<IIIBBH", b, 148 + 32, sectors, 0, 0, 0, 0, 0)  # c: unused, the whole slice
    checksum = 0
    for (word,) in struct.iter_unpack("<H", bytes(b)):
        checksum ^= word
    struct.pack_into("<H", b, 136, checksum)
    return bytes(b).ljust(512, b"\x00")


SAMPLES = {
    "synthetic.lzh": lzh,
    "synthetic.rar": rar, "synthetic.lnk": lnk, "synthetic.dmp": minidump, "synthetic.hiv": hive,
    "synthetic.pst": pst, "synthetic.crw": crw, "synthetic_privhead.bin": privhead,
    "synthetic_bitlocker.bin": bitlocker, "synthetic_bsdlabel.bin": bsd_label,
}


def write_all(folder):
    for name, make in SAMPLES.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(make())
