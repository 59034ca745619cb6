#!/bin/bash
# The FAT images of the end-to-end tests of entries the enumerator must not
# drop nor hide, made in $1 with mkfs.fat and mtools:
#   two.img   FAT32 whose root holds A.TXT (100 bytes, kept) and B.TXT
#             (1,119 bytes, deleted): the entry hash of the two is the same.
#   flat.img  FAT32 whose root holds 3,000 files of sizes from a fixed
#             pseudo-random sequence, every tenth of them deleted.
#   label.img FAT16 whose root holds, after its volume label, a second
#             entry with the volume-label attribute that owns the clusters
#             of a 96,541-byte file (HIDDEN.BIN), and whose folder SUB holds
#             another owning a JPEG (PHOTO.JPG); the files each was made
#             from are kept beside it as label-HIDDEN.BIN and label-PHOTO.JPG.
# Needs mkfs.fat, mtools, python3 and ImageMagick's convert.
set -euo pipefail
out=$1
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1 TZ=UTC SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-1700000000}

# Writes each "file size" pair's file: counted bytes of its name.
data() { # file size [file size ...]
    python3 - "$@" <<'PY'
import sys
args = sys.argv[1:]
for path, size in zip(args[0::2], args[1::2]):
    seed = path.rsplit('/', 1)[-1].encode()
    out = bytearray()
    n = 0
    while len(out) < int(size):
        out += seed + b' %d\n' % n
        n += 1
    open(path, 'wb').write(out[:int(size)])
PY
}

# 34 MiB: the fewest 512-byte clusters (65525) that make a FAT32.
img="$out/two.img"
rm -f "$img"
mkfs.fat -F 32 -s 1 -n QMTWO --invariant -C "$img" 34816 >/dev/null
data "$work/A.TXT" 100 "$work/B.TXT" 1119
mcopy -i "$img" "$work/A.TXT" "$work/B.TXT" ::/
mdel -i "$img" ::/B.TXT

img="$out/flat.img"
rm -f "$img"
mkfs.fat -F 32 -s 1 -n QMFLAT --invariant -C "$img" 34816 >/dev/null
mkdir "$work/flat"
python3 - "$work/flat" <<'PY'
import sys
folder = sys.argv[1]
state = 12345
for i in range(3000):
    state = (state * 1103515245 + 12345) % 2**31
    size = 1 + state % 3000
    name = 'F%04d.BIN' % i
    text = (name.encode() + b' ') * (size // 10 + 1)
    open(folder + '/' + name, 'wb').write(text[:size])
PY
mcopy -i "$img" "$work"/flat/* ::/
gone=()
for i in $(seq 5 10 2999); do gone+=("::/$(printf 'F%04d.BIN' "$i")"); done
mdel -i "$img" "${gone[@]}"

# The second label entries: files copied in, their attribute bytes then
# set to 0x08 in the image.
img="$out/label.img"
rm -f "$img"
mkfs.fat -F 16 -s 2 -n QMLABEL --invariant -C "$img" 8192 >/dev/null
data "$work/HIDDEN.BIN" 96541
convert -seed 7 -size 320x240 plasma:navy-orange -quality 85 "$work/PHOTO.JPG"
mmd -i "$img" ::/SUB
mcopy -i "$img" "$work/HIDDEN.BIN" ::/
mcopy -i "$img" "$work/PHOTO.JPG" ::/SUB/
cp "$work/HIDDEN.BIN" "$out/label-HIDDEN.BIN"
cp "$work/PHOTO.JPG" "$out/label-PHOTO.JPG"
python3 - "$img" <<'PY'
import sys
img = sys.argv[1]
data = bytearray(open(img, 'rb').read())
for name in (b'HIDDEN  BIN', b'PHOTO   JPG'):
    found = [at for at in range(0, len(data), 32) if data[at:at + 11] == name and data[at + 11] == 0x20]
    assert len(found) == 1, name
    data[found[0] + 11] = 0x08
open(img, 'wb').write(data)
PY
