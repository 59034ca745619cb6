#!/bin/bash
# A FAT16 image ($1/name-cases.img, mkfs.fat + mtools) whose names no
# target takes as they stand, patched in after mcopy wrote the files:
#   /CXXX        short name (no long name) patched to "C:\X"
#   /half-x long/inner.txt  a folder whose long name's "x" is patched to
#                an unpaired surrogate (0xD800)
#   /DUPS/Fnn.TXT  20 files of distinct bytes whose short names are all
#                patched to "SAME.TXT"
#   /AXB         a file whose short name is patched to "A:B", listed before
#   /AYB/IN.TXT  a folder patched to "A?B": both names become "A$B"
# Every file holds bytes of its own, so a test can tell them apart. Needs
# mkfs.fat, mtools and python3.
set -euo pipefail
out=${1:?output folder}
mkdir -p "$out"
export MTOOLS_SKIP_CHECK=1
img="$out/name-cases.img"
rm -f "$img"
mkfs.fat -F 16 -s 2 -n QMCASES -C "$img" 16384 >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf 'colon and backslash\n' > "$work/CXXX"
mcopy -i "$img" "$work/CXXX" "::/CXXX"
printf 'unpaired surrogate\n' > "$work/inner.txt"
mmd -i "$img" "::/half-x long"
mcopy -i "$img" "$work/inner.txt" "::/half-x long/inner.txt"
mmd -i "$img" "::/DUPS"
for i in $(seq -w 1 20); do
    printf 'duplicate %s\n' "$i" > "$work/F$i.TXT"
    mcopy -i "$img" "$work/F$i.TXT" "::/DUPS/F$i.TXT"
done
printf 'file named like a folder\n' > "$work/AXB"
mcopy -i "$img" "$work/AXB" "::/AXB"
printf 'in the folder named like a file\n' > "$work/IN.TXT"
mmd -i "$img" "::/AYB"
mcopy -i "$img" "$work/IN.TXT" "::/AYB/IN.TXT"
python3 - "$img" <<'PY'
import sys
path = sys.argv[1]
d = bytearray(open(path, 'rb').read())
# The 13 units of a long-name slot lie at bytes 1, 14 and 28 of it.
offsets = [1 + 2 * k for k in range(5)] + [14 + 2 * k for k in range(6)] + [28 + 2 * k for k in range(2)]
colon = surrogate = dups = pair = 0
for at in range(0, len(d) - 32, 32):
    entry = d[at:at + 32]
    if entry[11] == 0x0F:
        units = [int.from_bytes(entry[o:o + 2], 'little') for o in offsets]
        for k, u in enumerate(units):
            if u == ord('x') and units[k - 1] == ord('-') and k >= 5:
                d[at + offsets[k]:at + offsets[k] + 2] = (0xD800).to_bytes(2, 'little')
                surrogate += 1
        continue
    name = bytes(entry[0:11])
    if name == b'CXXX       ':
        d[at:at + 11] = b'C:\\X       '
        colon += 1
    elif name in (b'AXB        ', b'AYB        '):
        d[at:at + 11] = b'A:B        ' if name == b'AXB        ' else b'A?B        '
        pair += 1
    elif name[0:1] == b'F' and name[3:] == b'     TXT' and name[1:3].isdigit():
        d[at:at + 11] = b'SAME    TXT'
        dups += 1
assert (colon, surrogate, dups, pair) == (1, 1, 20, 2), (colon, surrogate, dups, pair)
open(path, 'wb').write(d)
PY
