#!/bin/bash
# Makes a 5 MiB disk image with an MBR (sfdisk) and two partitions, a FAT12
# and a FAT16 (mkfs.fat, filled with mtools: a folder of text files each).
# The last 512 KiB lie outside the partitions. For the tests whose scan
# must find several file systems and need only a few MiB of disk.
#
#   testdata/disk/make_two_fat_disk.sh <output image>
set -euo pipefail
out=${1:?output image}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1 TZ=UTC
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-1700000000}

# In 512-byte sectors.
fat12_start=2048 fat12_size=2048
fat16_start=4096 fat16_size=5120
disk_size=10240

rm -f "$out"
truncate -s $((disk_size * 512)) "$out"
printf 'label: dos\nlabel-id: 0x2fa7d15c\nstart=%d, size=%d, type=1\nstart=%d, size=%d, type=6\n' \
    $fat12_start $fat12_size $fat16_start $fat16_size | sfdisk -q "$out" >/dev/null
python3 - "$work" <<'PY'
import sys
for folder in ("Letters", "Notes"):
    for i in range(1, 4):
        with open("%s/%s-%d.txt" % (sys.argv[1], folder, i), "w") as f:
            f.write(("line %d of %s %d\n" % (i, folder, i)) * (300 * i))
PY
fill() { # image folder
    mmd -i "$1" "::/$2"
    for i in 1 2 3; do mcopy -i "$1" "$work/$2-$i.txt" "::/$2/"; done
}
mkfs.fat --invariant -F 12 -s 1 -n QMTWO12 -i 2fa712aa -h $fat12_start -C "$work/fat12.img" $((fat12_size / 2)) >/dev/null
fill "$work/fat12.img" Letters
mkfs.fat --invariant -F 16 -s 1 -n QMTWO16 -i 2fa716aa -h $fat16_start -C "$work/fat16.img" $((fat16_size / 2)) >/dev/null
fill "$work/fat16.img" Notes
[ "$(stat -c %s "$work/fat12.img")" -eq $((fat12_size * 512)) ]
[ "$(stat -c %s "$work/fat16.img")" -eq $((fat16_size * 512)) ]
dd if="$work/fat12.img" of="$out" bs=512 seek=$fat12_start conv=notrunc status=none
dd if="$work/fat16.img" of="$out" bs=512 seek=$fat16_start conv=notrunc status=none
