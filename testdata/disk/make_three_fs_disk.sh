#!/bin/bash
# Makes a disk image with an MBR (sfdisk) and three partitions: NTFS, FAT32
# and exFAT, each holding folders of files, for the analysis tests.
#
#   testdata/disk/make_three_fs_disk.sh <output image>
#
# The NTFS partition is the committed ntfs-4096 fixture (mkntfs, filled
# through ntfs-3g: a folder of 300 files, a folder of 100 links, compressed
# and deleted files), the exFAT one the committed exFAT fixture (mkfs.exfat,
# filled through exfat-fuse), both because CI cannot mount FUSE. The FAT32
# partition is made here with mkfs.fat and filled with mtools. Every number
# below is in 512-byte sectors.
set -euo pipefail
out=${1:?output image}
here=$(cd "$(dirname "$0")" && pwd)
data=$(cd "$here/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1 TZ=UTC
# Fixed tool times (mtools takes SOURCE_DATE_EPOCH, mkfs.fat --invariant
# fixes its label entry's), so that the same script makes the same bytes.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-1700000000}

ntfs_start=2048 ntfs_size=49152
fat_start=51200 fat_size=81920
exfat_start=133120 exfat_size=16384
disk_size=151552

rm -f "$out"
truncate -s $((disk_size * 512)) "$out"
printf 'label: dos\nlabel-id: 0x3f5a1c07\nstart=%d, size=%d, type=7\nstart=%d, size=%d, type=c\nstart=%d, size=%d, type=7\n' \
    $ntfs_start $ntfs_size $fat_start $fat_size $exfat_start $exfat_size | sfdisk -q "$out" >/dev/null

# NTFS: the fixture is exactly the partition's size.
gzip -d -c "$data/ntfs/ntfs-4096.img.gz" > "$work/ntfs.img"
[ "$(stat -c %s "$work/ntfs.img")" -eq $((ntfs_size * 512)) ]
dd if="$work/ntfs.img" of="$out" bs=512 seek=$ntfs_start conv=notrunc status=none

# FAT32 with 512-byte clusters (enough of them for mtools to take it as
# FAT32), three folders of a dozen files each, a subfolder and a deleted
# file.
mkfs.fat --invariant -F 32 -s 1 -f 2 -n QMDISK32 -i 32d15c32 -h $fat_start -C "$work/fat.img" $((fat_size / 2)) >/dev/null
# The files are written by one python run, not one per file.
python3 - "$work" <<'PY'
import sys
for folder in ("Letters", "Photos", "Music"):
    for i in range(1, 13):
        with open("%s/%s-%d.txt" % (sys.argv[1], folder, i), "w") as f:
            f.write(("%s line of file %d\n" % (folder, i)) * (40 * i))
PY
for folder in Letters Photos Music; do
    mmd -i "$work/fat.img" "::/$folder"
    for i in $(seq 1 12); do
        mcopy -i "$work/fat.img" "$work/$folder-$i.txt" "::/$folder/"
    done
done
mmd -i "$work/fat.img" ::/Letters/Old
mcopy -i "$work/fat.img" "$work/Letters-3.txt" ::/Letters/Old/kept.txt
mcopy -i "$work/fat.img" "$work/Music-5.txt" ::/Music/gone.txt
mdel -i "$work/fat.img" ::/Music/gone.txt
[ "$(stat -c %s "$work/fat.img")" -eq $((fat_size * 512)) ]
dd if="$work/fat.img" of="$out" bs=512 seek=$fat_start conv=notrunc status=none

# exFAT: the fixture fills the first 8 MiB of the partition.
gzip -d -c "$data/fat/exfat.img.gz" > "$work/exfat.img"
[ "$(stat -c %s "$work/exfat.img")" -eq $((exfat_size * 512)) ]
dd if="$work/exfat.img" of="$out" bs=512 seek=$exfat_start conv=notrunc status=none
