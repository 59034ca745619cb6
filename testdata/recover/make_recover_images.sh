#!/bin/bash
# The images of the end-to-end recovery tests, made in $1:
#   ntfs-pad.img  NTFS (mkntfs, filled through ntfs-3g): a padding folder of
#                 1100 files, then test folders with nested, fragmented and
#                 hard-linked files and one deleted file, so that the test
#                 files' records lie past the first MiB of the $MFT.
#   fat32-root.img FAT32 (mkfs.fat + mtools) with folders under the root.
#   names.img     FAT16 whose long names are patched to "..", "../x", "a/b",
#                 "c\d" and a control character.
#   ntfs-fill.img NTFS (mkntfs, filled through ntfs-3g) of 300 files in 30
#                 folders, of random bytes, text lines and runs of one byte
#                 followed by zeros: a scan finds in their data sectors that
#                 look like exFAT entry sets to a scanner that read the
#                 volume's earlier sectors.
# Needs root, FUSE, mkntfs, ntfs-3g, mkfs.fat, mtools and python3.
set -euo pipefail
out=$1
mkdir -p "$out"
work=$(mktemp -d)
trap 'mountpoint -q "$work/m" && umount "$work/m"; rm -rf "$work"' EXIT
mkdir "$work/m"

# Writes each "file size seed" triple's file in the order given, all in
# one python run.
data() { # file size seed [file size seed ...]
    python3 - "$@" <<'PY'
import hashlib, sys
args = sys.argv[1:]
for path, size, seed in zip(args[0::3], args[1::3], args[2::3]):
    size, seed = int(size), seed.encode()
    out = bytearray()
    h = hashlib.sha256(seed).digest()
    while len(out) < size:
        h = hashlib.sha256(h).digest()
        out += h
    open(path, 'wb').write(out[:size])
PY
}

# NTFS
img="$out/ntfs-pad.img"
rm -f "$img"
# 16 MiB: the $MFT of 1200 records (1.2 MiB) still fits the MFT zone
# mkntfs keeps free (an eighth of the volume) and stays one run; in a
# smaller volume it grows in pieces between the files.
truncate -s 16M "$img"
mkntfs -F -q -Q -c 4096 -L QMPAD "$img" >/dev/null 2>&1
ntfs-3g "$img" "$work/m"
mkdir "$work/m/pad"
for i in $(seq 1 1100); do echo "pad $i" > "$work/m/pad/p$i.txt"; done
mkdir -p "$work/m/test/deep/deeper" "$work/m/test/other"
data "$work/m/test/one.bin" 70000 one "$work/m/test/deep/two.bin" 300000 two \
    "$work/m/test/deep/deeper/three.txt" 900 three "$work/m/test/other/gone.bin" 50000 gone
ln "$work/m/test/one.bin" "$work/m/test/other/one-link.bin"
# Interleaved writes make a fragmented file.
files=()
for i in $(seq 1 20); do files+=("$work/m/test/other/f$i" 8192 "f$i"); done
data "${files[@]}"
for i in $(seq 1 2 20); do rm "$work/m/test/other/f$i"; done
data "$work/m/test/other/fragmented.bin" 120000 frag
rm "$work/m/test/other/gone.bin"
umount "$work/m"

# NTFS of 300 files of varied content.
img="$out/ntfs-fill.img"
rm -f "$img"
truncate -s 50M "$img"
mkntfs -F -q -Q -c 4096 "$img" >/dev/null 2>&1
ntfs-3g "$img" "$work/m"
python3 - "$work/m" <<'PY'
import os, random, sys
root = sys.argv[1]
r = random.Random(2)
for i in range(300):
    d = os.path.join(root, "dir%02d" % (i % 30))
    os.makedirs(d, exist_ok=True)
    size = r.choice([0, 1, 100, 511, 512, 513, 1000, 2048, 3000, 4096, 5000, 9000, r.randint(10000, 70000)])
    kind = i % 3
    if kind == 0:
        data = r.randbytes(size)
    elif kind == 1:
        data = (("line %d of file %d\n" % (i, i)) * (size // 10 + 1)).encode()[:size]
    else:
        data = bytes([r.randint(0, 255)]) * (size // 2) + bytes(size - size // 2)
    with open(os.path.join(d, "f%04d.bin" % i), "wb") as f:
        f.write(data)
PY
umount "$work/m"

# FAT32 with folders under the root.
img="$out/fat32-root.img"
rm -f "$img"
# 34 MiB: the fewest 512-byte clusters (65525) that make a FAT32, and room
# for the two FATs.
mkfs.fat -F 32 -s 1 -n QMROOT -C "$img" 34816 >/dev/null
data "$work/Alpha-a.bin" 5000 Alpha-a "$work/Alpha-b.txt" 1500 Alpha-b \
    "$work/Beta-a.bin" 5000 Beta-a "$work/Beta-b.txt" 1500 Beta-b
for d in Alpha Beta; do
    mmd -i "$img" "::/$d" "::/$d/Inner"
    mcopy -i "$img" "$work/$d-a.bin" "::/$d/a.bin"
    mcopy -i "$img" "$work/$d-b.txt" "::/$d/Inner/b.txt"
done

# FAT16 with hostile long names.
img="$out/names.img"
rm -f "$img"
mkfs.fat -F 16 -s 2 -n QMNAMES -C "$img" 16384 >/dev/null
files=()
for i in 1 2 3 4 5; do files+=("$work/aaaaaaaaa$i.t" $((100 * i)) "n$i"); done
data "${files[@]}"
for i in 1 2 3 4 5; do
    mcopy -i "$img" "$work/aaaaaaaaa$i.t" "::/aaaaaaaaa$i.t"
done
python3 - "$img" <<'PY'
import sys
path = sys.argv[1]
d = bytearray(open(path, 'rb').read())
names = {1: '..', 2: '../x', 3: 'a/b', 4: 'c\\d', 5: 'e\x01f'}
# The 13 units of a long-name slot lie at bytes 1, 14 and 28 of it.
offsets = [1 + 2 * k for k in range(5)] + [14 + 2 * k for k in range(6)] + [28 + 2 * k for k in range(2)]
patched = 0
for at in range(0, len(d) - 32, 32):
    if d[at + 11] != 0x0F:
        continue
    units = [int.from_bytes(d[at + o:at + o + 2], 'little') for o in offsets]
    text = ''.join(chr(u) for u in units).split('\0')[0]
    for i, new in names.items():
        if text == 'aaaaaaaaa%d.t' % i:
            fresh = [ord(c) for c in new] + [0] + [0xFFFF] * (13 - len(new) - 1)
            for o, u in zip(offsets, fresh):
                d[at + o:at + o + 2] = u.to_bytes(2, 'little')
            patched += 1
assert patched == 5, patched
open(path, 'wb').write(d)
PY
