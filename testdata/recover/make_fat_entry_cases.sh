#!/bin/bash
# The FAT images of the end-to-end tests of entries the enumerator must not
# drop nor hide, made in $1 with mkfs.fat and mtools:
#   two.img   FAT32 whose root holds A.TXT (100 bytes, kept) and B.TXT
#             (1,119 bytes, deleted): the entry hash of the two is the same.
#   flat.img  FAT32 whose root holds 3,000 files of sizes from a fixed
#             pseudo-random sequence, every tenth of them deleted.
# Needs mkfs.fat, mtools and python3.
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
