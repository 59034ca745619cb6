#!/bin/bash
# Makes a 4 MiB disk image with an MBR (sfdisk) and one FAT16 partition
# (mkfs.fat, filled with mtools): a folder of text files, which compress
# well, and a 1 MiB file of pseudo-random bytes, which do not. The last
# 512 KiB lie outside the partition. For the tests that copy, image or scan
# a whole disk and need only a few MiB of it.
#
#   testdata/disk/make_small_fat_disk.sh <output image>
set -euo pipefail
out=${1:?output image}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1 TZ=UTC
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-1700000000}

# In 512-byte sectors.
fat_start=2048 fat_size=5120 disk_size=8192

rm -f "$out"
truncate -s $((disk_size * 512)) "$out"
printf 'label: dos\nlabel-id: 0x5c3a1e09\nstart=%d, size=%d, type=6\n' $fat_start $fat_size | sfdisk -q "$out" >/dev/null
mkfs.fat --invariant -F 16 -s 1 -n QMSMALL -i 5ca11d15 -h $fat_start -C "$work/fat.img" $((fat_size / 2)) >/dev/null
python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
state = 0x9E3779B97F4A7C15
out = bytearray()
while len(out) < 1 << 20:
    state ^= (state << 13) & 0xFFFFFFFFFFFFFFFF
    state ^= state >> 7
    state ^= (state << 17) & 0xFFFFFFFFFFFFFFFF
    out += state.to_bytes(8, "little")
open(work + "/noise.bin", "wb").write(out)
for i in range(1, 7):
    open("%s/note-%d.txt" % (work, i), "w").write(("line %d of note %d\n" % (i, i)) * (500 * i))
PY
mmd -i "$work/fat.img" ::/Notes
for i in $(seq 1 6); do mcopy -i "$work/fat.img" "$work/note-$i.txt" ::/Notes/; done
mcopy -i "$work/fat.img" "$work/noise.bin" ::/
[ "$(stat -c %s "$work/fat.img")" -eq $((fat_size * 512)) ]
dd if="$work/fat.img" of="$out" bs=512 seek=$fat_start conv=notrunc status=none
