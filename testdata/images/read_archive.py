#!/usr/bin/env python3
"""Independent reader of Quillmend image archives.

Written from the published description of the on-disk format alone (volume
headers, volume table, padding and trailer; frames with CRC-32, zlib and
GOST 28147-89 gamma coding; the VHASH-128 block digest), with nothing taken
from the C++ code, so that it can check what the C++ builder writes.

Usage:
    read_archive.py [options] VOLUME_FILE [VOLUME_FILE ...]

All volume files of one archive are given, in any order. The reader checks
the headers, the more-volumes flags and recorded sizes, finds the trailer
and the volume table at the end of the last volume, reads the table
backwards across volumes, checks the padding, and then walks the archive
data as a run of frames, decoding each (CRC-32, GOST, zlib, in reverse order
of the writer's codings). Any fault ends the run with exit code 1 and a
message on stderr.

Options:
    --password TEXT      frame key material from this password (UTF-8 bytes);
                         without it the default material is used
    --digest-extra       frames whose extra area is 16 bytes must carry the
                         VHASH-128 digest of their decoded payload (two
                         little-endian 64-bit halves)
    --payload-out FILE   write the decoded payloads of all frames, in order
    --data-out FILE      write the archive data (the listed volumes' slices)
    --summary FILE       write a JSON summary of the archive and its frames
    --no-frames          check the archive layer only; the data is not framed
    --self-test          check this reader's own codings against published
                         vectors (FIPS-197 C.1, the VMAC draft's VMAC-128 tags,
                         the CRC-32 check value) and exit
"""

import argparse
import json
import struct
import sys
import zlib

# ---------------------------------------------------------------------------
# Fixed constants of the system (format constants a reader has to know).

FRAME_MAGIC = 0xD754DA33
PLAIN_HEADER_MAGIC = 0x2F93A07C
PLAIN_TRAILER_MAGIC = 0x93028D1E
MAX_VOLUME_NUMBER = 0xFFF600
FRAME_F_CRC32, FRAME_F_ZIP, FRAME_F_GOST = 1, 2, 4

# The key derivation's generator and the block-digest key.
LCG_A = 1664525
LCG_B = 1013904223
LCG_S0 = 0x5A3C96E1
DIGEST_KEY = b"QuillmendBlkMac1"

M32 = 0xFFFFFFFF
M64 = (1 << 64) - 1


class FormatError(Exception):
    pass


def u32(b, o):
    return struct.unpack_from("<I", b, o)[0]


def u64(b, o):
    return struct.unpack_from("<Q", b, o)[0]


# ---------------------------------------------------------------------------
# GOST 28147-89 with row 0 of the eight DES S-boxes, box 8 (the highest
# nibble) from S1 down to box 1 (the lowest nibble) from S8.

DES_ROW0 = [
    [14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7],   # S1
    [15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10],   # S2
    [10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8],   # S3
    [7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15],   # S4
    [2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9],   # S5
    [12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11],   # S6
    [4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1],   # S7
    [13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7],   # S8
]
# BOXES[i] serves nibble i (bits 4i .. 4i+3): nibble 0 is box 1 = S8.
BOXES = [DES_ROW0[7 - i] for i in range(8)]
# Two nibbles per byte table, for speed.
BYTE_TABLES = [[(BOXES[2 * j + 1][v >> 4] << 4) | BOXES[2 * j][v & 15] for v in range(256)]
               for j in range(4)]


def gost_f(x):
    t0, t1, t2, t3 = BYTE_TABLES
    y = t0[x & 255] | (t1[(x >> 8) & 255] << 8) | (t2[(x >> 16) & 255] << 16) | (t3[x >> 24] << 24)
    return ((y << 11) | (y >> 21)) & M32


def gost_encrypt_words(n1, n2, key):
    order = list(range(8)) * 3 + list(range(7, -1, -1))
    for step, ki in enumerate(order, start=1):
        if step % 2 == 1:
            n2 ^= gost_f((n1 + key[ki]) & M32)
        else:
            n1 ^= gost_f((n2 + key[ki]) & M32)
    return n2, n1


def add_mod_2_32_minus_1(a, b):
    s = a + b
    if s > M32:
        s = (s & M32) + 1
    return s


def gost_gamma(data, synchro, key_bytes):
    key = list(struct.unpack("<8I", key_bytes))
    n3, n4 = gost_encrypt_words(*struct.unpack("<2I", synchro), key)
    out = bytearray(data)
    for pos in range(0, len(out), 8):
        n3 = add_mod_2_32_minus_1(n3, 0x01010101)
        n4 = add_mod_2_32_minus_1(n4, 0x01010104)
        g = struct.pack("<2I", *gost_encrypt_words(n3, n4, key))
        for i in range(min(8, len(out) - pos)):
            out[pos + i] ^= g[i]
    return bytes(out)


def lcg_bytes(seed, count):
    state, out = seed, bytearray()
    for _ in range(count):
        state = (state * LCG_A + LCG_B) & M32
        out.append((state >> 16) & 0xFF)
    return bytes(out)


def password_hash33(pw):
    h = LCG_S0
    for b in pw:
        h = (h * 33 + (b - 256 if b >= 128 else b)) & M32
    return h


def default_frame_key():
    return lcg_bytes(LCG_S0, 40)


def derive_frame_key(pw):
    if not pw:
        return default_frame_key()
    stream = lcg_bytes(LCG_S0, 40)
    internal_key, internal_synchro = stream[:32], stream[32:40]
    block = pw[:40]
    if len(block) < 40:
        block += lcg_bytes(password_hash33(pw), 40 - len(block))
    return gost_gamma(block, internal_synchro, internal_key)


# ---------------------------------------------------------------------------
# AES-128 (encryption only, for the digest's key derivation), FIPS-197.

def _aes_sbox():
    def mul(a, b):
        r = 0
        while b:
            if b & 1:
                r ^= a
            a = ((a << 1) ^ 0x11B) if a & 0x80 else (a << 1)
            b >>= 1
        return r
    box = []
    for x in range(256):
        inv = 0 if x == 0 else next(y for y in range(1, 256) if mul(x, y) == 1)
        s = inv
        for shift in range(1, 5):
            s ^= ((inv << shift) | (inv >> (8 - shift))) & 0xFF
        box.append(s ^ 0x63)
    return box, mul


AES_SBOX, GF_MUL = _aes_sbox()


def aes128_encrypt(key, block):
    w = [list(key[4 * i:4 * i + 4]) for i in range(4)]
    rcon = 1
    for i in range(4, 44):
        t = list(w[i - 1])
        if i % 4 == 0:
            t = [AES_SBOX[b] for b in t[1:] + t[:1]]
            t[0] ^= rcon
            rcon = GF_MUL(rcon, 2)
        w.append([a ^ b for a, b in zip(w[i - 4], t)])
    s = [b ^ k for b, k in zip(block, sum(w[0:4], []))]
    for rnd in range(1, 11):
        s = [AES_SBOX[b] for b in s]
        # state is column-major: s[r + 4c]
        s = [s[r + 4 * ((c + r) % 4)] for c in range(4) for r in range(4)]
        if rnd != 10:
            mixed = []
            for c in range(4):
                a = s[4 * c:4 * c + 4]
                mixed += [GF_MUL(a[0], 2) ^ GF_MUL(a[1], 3) ^ a[2] ^ a[3],
                          a[0] ^ GF_MUL(a[1], 2) ^ GF_MUL(a[2], 3) ^ a[3],
                          a[0] ^ a[1] ^ GF_MUL(a[2], 2) ^ GF_MUL(a[3], 3),
                          GF_MUL(a[0], 3) ^ a[1] ^ a[2] ^ GF_MUL(a[3], 2)]
            s = mixed
        s = [b ^ k for b, k in zip(s, sum(w[4 * rnd:4 * rnd + 4], []))]
    return bytes(s)


# ---------------------------------------------------------------------------
# VHASH-128 (the universal hash of VMAC), keys derived through AES-128.

P127 = (1 << 127) - 1
P64 = (1 << 64) - 257


def vhash_keys(key16):
    def blk(first, last):
        b = bytearray(16)
        b[0], b[15] = first, last
        out = aes128_encrypt(key16, bytes(b))
        return struct.unpack(">2Q", out)
    nh = []
    for i in range(9):
        nh += blk(0x80, i)
    poly = []
    for i in range(2):
        poly += [w & 0x1FFFFFFF1FFFFFFF for w in blk(0xC0, i)]
    l3, counter = [], 0
    while len(l3) < 4:
        a, b = blk(0xE0, counter)
        counter += 1
        if a < P64 and b < P64:
            l3 += [a, b]
    return nh, poly, l3


def vhash128(msg, keys):
    nh_key, poly, l3 = keys
    blocks = [msg[i:i + 128] for i in range(0, len(msg), 128)]
    tail_bits = (len(msg) % 128) * 8
    results = []
    for it in range(2):
        k = nh_key[2 * it:2 * it + 16]
        pk = (poly[2 * it] << 64) | poly[2 * it + 1]
        acc = None
        for b in blocks:
            b = b + bytes(-len(b) % 16)
            m = struct.unpack("<%dQ" % (len(b) // 8), b)
            s = 0
            for j in range(0, len(m), 2):
                s += ((m[j] + k[j]) & M64) * ((m[j + 1] + k[j + 1]) & M64)
            nh = s & ((1 << 126) - 1)
            acc = (pk + nh) % P127 if acc is None else (acc * pk + nh) % P127
        if acc is None:
            acc = pk
        m = (acc + (tail_bits << 64)) % P127
        y1, y2 = divmod(m, (1 << 64) - (1 << 32))
        results.append((((y1 + l3[2 * it]) % P64) * ((y2 + l3[2 * it + 1]) % P64)) % P64)
    return results


# ---------------------------------------------------------------------------
# Frames.

def key_check(plain):
    w = u32(plain[:4] + bytes(4), 0)
    v = w ^ FRAME_MAGIC
    return (v & 0xFFFF) ^ (v >> 16)


def decode_frame(data, off, frame_key):
    if off + 12 > len(data):
        raise FormatError("frame header at %d runs past the data" % off)
    magic, length, ftype, flags, psize, xsize = struct.unpack_from("<IIBBBB", data, off)
    if magic != FRAME_MAGIC:
        raise FormatError("frame at %d: bad magic %08x" % (off, magic))
    if length < 12 or off + length > len(data):
        raise FormatError("frame at %d: length %d out of the data" % (off, length))
    if flags & 0xF8:
        raise FormatError("frame at %d: unknown flags %02x" % (off, flags))
    nflags = bin(flags).count("1")
    if psize != 4 * nflags:
        raise FormatError("frame at %d: parameter area %d for flags %d" % (off, psize, flags))
    hsize = 12 + psize + xsize
    if hsize > length:
        raise FormatError("frame at %d: header larger than frame" % off)
    params = data[off + 12:off + 12 + psize]
    extra = bytes(data[off + 12 + psize:off + hsize])
    payload = bytes(data[off + hsize:off + length])
    p = 0
    crc = gost = zlen = None
    if flags & FRAME_F_CRC32:
        crc = u32(params, p)
        p += 4
    if flags & FRAME_F_GOST:
        gost = struct.unpack_from("<HH", params, p)
        p += 4
    if flags & FRAME_F_ZIP:
        zlen = u32(params, p)
        p += 4
    if crc is not None and zlib.crc32(payload) != crc:
        raise FormatError("frame at %d: CRC-32 mismatch" % off)
    if gost is not None:
        check, pad = gost
        if pad > 7 or pad > len(payload) or len(payload) % 8:
            raise FormatError("frame at %d: bad GOST padding %d" % (off, pad))
        if any(payload[len(payload) - pad:]):
            raise FormatError("frame at %d: GOST padding not zero" % off)
        payload = gost_gamma(payload[:len(payload) - pad], frame_key[:8], frame_key[8:40])
        if key_check(payload) != check:
            raise FormatError("frame at %d: GOST key check failed (wrong key)" % off)
    if zlen is not None:
        if zlen == 0:
            raise FormatError("frame at %d: zlib length 0" % off)
        d = zlib.decompressobj(15)
        out = d.decompress(payload, zlen + 1)
        if len(out) != zlen or not d.eof:
            raise FormatError("frame at %d: inflated %d bytes, expected %d" % (off, len(out), zlen))
        payload = out
    return {"offset": off, "type": ftype, "flags": flags, "length": length,
            "decoded": len(payload), "extra": extra.hex()}, payload, extra


# ---------------------------------------------------------------------------
# Archive volumes.

def read_volume(path):
    with open(path, "rb") as f:
        raw = f.read()
    if len(raw) <= 52:
        raise FormatError("%s: volume of %d bytes" % (path, len(raw)))
    v = {"path": path, "raw": raw, "size": len(raw)}
    magic = u32(raw, 0)
    if magic == PLAIN_HEADER_MAGIC:
        v.update(kind=2, header=16, id=u32(raw, 4), number=u32(raw, 12), more=None, recorded=0,
                 words=None)
        if u32(raw, 8) != 0:
            raise FormatError("%s: plain header word at 8 is not zero" % path)
    elif magic == FRAME_MAGIC and u32(raw, 4) == 52 and raw[8] == 1:
        if raw[9] or raw[10] or raw[11]:
            raise FormatError("%s: header frame carries codings" % path)
        a, b, c, aid, num, more, recorded = struct.unpack_from("<IIQQIIQ", raw, 12)
        if u32(raw, 48) != 0:
            raise FormatError("%s: header word at 48 is not zero" % path)
        v.update(kind=3, header=52, id=aid, number=num, more=more, recorded=recorded,
                 words=(a, b, c))
    else:
        raise FormatError("%s: no volume header" % path)
    if not 1 <= v["number"] <= MAX_VOLUME_NUMBER:
        raise FormatError("%s: volume number %d" % (path, v["number"]))
    if v["recorded"] not in (0, len(raw)):
        raise FormatError("%s: recorded size %d, file holds %d" % (path, v["recorded"], len(raw)))
    return v


def read_archive(paths):
    vols = sorted((read_volume(p) for p in paths), key=lambda v: v["number"])
    first = vols[0]
    for i, v in enumerate(vols):
        if v["number"] != i + 1:
            raise FormatError("volume %d is missing" % (i + 1))
        if v["kind"] != first["kind"] or v["id"] != first["id"] or v["words"] != first["words"]:
            raise FormatError("%s: not of the same archive" % v["path"])
        if v["kind"] == 3 and v["recorded"] != 0:
            if v["more"] != (0 if i == len(vols) - 1 else 1):
                raise FormatError("%s: more-volumes flag %d" % (v["path"], v["more"]))
    last = vols[-1]
    raw, hs = last["raw"], last["header"]
    if last["kind"] == 3:
        tsize = 36
        t = raw[-36:]
        tm, tl, tt, tf, tp, tx = struct.unpack_from("<IIBBBB", t, 0)
        if tm != FRAME_MAGIC or tl != 36 or tt != 2 or tf or tp or tx:
            raise FormatError("no volume table frame at the end of the last volume")
        words = struct.unpack_from("<IIQ", t, 12)
        count, padding = struct.unpack_from("<II", t, 28)
        if words != first["words"]:
            raise FormatError("trailer format words differ from the headers'")
    else:
        tsize = 16
        t = raw[-16:]
        count, padding, word_b, tm = struct.unpack_from("<IIII", t, 0)
        if tm != PLAIN_TRAILER_MAGIC:
            raise FormatError("no plain trailer at the end of the last volume")
        words = (0, word_b, 0)
    if count == 0 or count > len(vols):
        raise FormatError("table count %d for %d volumes" % (count, len(vols)))
    if padding >= 2048:
        raise FormatError("padding %d" % padding)
    # The stream is every volume's bytes after its header.
    stream = b"".join(v["raw"][v["header"]:] for v in vols)
    table_len = count * 8
    tail = table_len + padding + tsize
    if len(stream) < tail:
        raise FormatError("archive shorter than its table")
    table_at = len(stream) - tail
    if any(stream[table_at + table_len:len(stream) - tsize]):
        raise FormatError("padding is not zero")
    table = list(struct.unpack_from("<%dQ" % count, stream, table_at))
    if any(e == 0 for e in table):
        raise FormatError("zero table entry")
    if sum(table) != table_at:
        raise FormatError("table sums to %d, data is %d bytes" % (sum(table), table_at))
    for i, e in enumerate(table):
        held = vols[i]["size"] - vols[i]["header"]
        if (i < count - 1 and held != e) or held < e:
            raise FormatError("volume %d holds %d data bytes, table says %d" % (i + 1, held, e))
    return {"kind": first["kind"], "words": list(words), "id": first["id"],
            "volumes": [{"number": v["number"], "size": v["size"]} for v in vols],
            "table": table, "padding": padding}, stream[:table_at]


def self_test():
    """Published vectors for the building blocks; returns a list of failures."""
    bad = []
    if aes128_encrypt(bytes(range(16)), bytes.fromhex("00112233445566778899aabbccddeeff")) != \
            bytes.fromhex("69c4e0d86a7b0430d8cdb78070b4c55a"):
        bad.append("AES-128 FIPS-197 C.1")
    if zlib.crc32(b"123456789") != 0xCBF43926:
        bad.append("CRC-32 check value")
    if add_mod_2_32_minus_1(0xFEFEFEFF, 0x01010101) != 1:
        bad.append("GOST counter wrap")
    # VMAC-128 tags of the VMAC draft (key "abcdefghijklmnop", nonce
    # "bcdefghi"): the tag is VHASH plus AES_K(nonce), each 64-bit half.
    key = b"abcdefghijklmnop"
    keys = vhash_keys(key)
    pad = struct.unpack(">2Q", aes128_encrypt(key, bytes(8) + b"bcdefghi"))
    for msg, tag in ((b"", "472766C70F74ED23481D6D7DE4E80DAC"),
                     (b"abc", "4EE815A06A1D71EDD36FC75D51188A42"),
                     (b"abc" * 16, "09F2C80C8E1007A0C12FAE19FE4504AE"),
                     (b"abc" * 100, "66438817154850C61D8A412164803BCB")):
        h = vhash128(msg, keys)
        got = "%016X%016X" % ((h[0] + pad[0]) & M64, (h[1] + pad[1]) & M64)
        if got != tag:
            bad.append("VMAC-128 of %d bytes" % len(msg))
    data = bytes(range(256)) * 3
    if gost_gamma(gost_gamma(data, b"synchro!", bytes(range(32))), b"synchro!", bytes(range(32))) != data:
        bad.append("GOST gamma is not its own inverse")
    return bad


def main():
    if "--self-test" in sys.argv[1:]:
        bad = self_test()
        for b in bad:
            print("read_archive self-test: %s failed" % b, file=sys.stderr)
        print("self-test %s" % ("failed" if bad else "passed"))
        return 1 if bad else 0
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("volumes", nargs="+")
    ap.add_argument("--password")
    ap.add_argument("--digest-extra", action="store_true")
    ap.add_argument("--payload-out")
    ap.add_argument("--data-out")
    ap.add_argument("--summary")
    ap.add_argument("--no-frames", action="store_true")
    args = ap.parse_args()
    try:
        summary, data = read_archive(args.volumes)
        frames, payloads = [], []
        if not args.no_frames:
            frame_key = derive_frame_key(args.password.encode("utf-8")) if args.password \
                else default_frame_key()
            keys = vhash_keys(DIGEST_KEY) if args.digest_extra else None
            off = 0
            while off < len(data):
                info, payload, extra = decode_frame(data, off, frame_key)
                if keys is not None and len(extra) == 16:
                    h = vhash128(payload, keys)
                    if struct.pack("<2Q", *h) != extra:
                        raise FormatError("frame at %d: digest mismatch" % off)
                    info["digest"] = True
                frames.append(info)
                payloads.append(payload)
                off += info["length"]
        summary["frames"] = frames
    except (FormatError, struct.error, zlib.error) as e:
        print("read_archive: %s" % e, file=sys.stderr)
        return 1
    if args.payload_out:
        with open(args.payload_out, "wb") as f:
            f.write(b"".join(payloads))
    if args.data_out:
        with open(args.data_out, "wb") as f:
            f.write(data)
    if args.summary:
        with open(args.summary, "w") as f:
            json.dump(summary, f, indent=1)
    print("archive kind %d, %d volumes, table %s, padding %d, %d frames, %d payload bytes"
          % (summary["kind"], len(summary["volumes"]), summary["table"], summary["padding"],
             len(frames), sum(len(p) for p in payloads)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
