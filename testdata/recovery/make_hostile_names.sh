#!/bin/bash
# A FAT16 image ($1/names.img, mkfs.fat + mtools) whose long names are
# patched afterwards to "..", "../x", "a/b", "c\d", a control character
# and a name with a NUL inside. Needs mkfs.fat, mtools and python3.
set -euo pipefail
out=${1:?output folder}
mkdir -p "$out"
export MTOOLS_SKIP_CHECK=1
img="$out/names.img"
rm -f "$img"
mkfs.fat -F 16 -s 2 -n QMNAMES -C "$img" 16384 >/dev/null
for i in 1 2 3 4 5 6; do
    head -c $((100 * i)) /dev/zero | tr '\0' "$i" > "$out/aaaaaaaaa$i.t"
    mcopy -i "$img" "$out/aaaaaaaaa$i.t" "::/aaaaaaaaa$i.t"
done
python3 - "$img" <<'PY'
import sys
path = sys.argv[1]
d = bytearray(open(path, 'rb').read())
names = {1: '..', 2: '../x', 3: 'a/b', 4: 'c\\d', 5: 'e\x01f', 6: 'g\x00h'}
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
assert patched == 6, patched
open(path, 'wb').write(d)
PY
