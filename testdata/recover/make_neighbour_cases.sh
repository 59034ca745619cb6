#!/bin/bash
# Images in which one entry or structure is bad while what lies around it is
# sound, made in $1 from volumes of real tools (mkfs.fat + mtools, the
# committed exFAT image of testdata/fat, mkntfs + ntfscp, sfdisk), patched
# by patch_entries.py:
#   fat32-dot.img, fat16-dot.img  the long name of /Pictures reads "."
#   fat32-short.img    the 8.3 name of /Pictures/ANIM.GIF is "AN" and NULs
#   exfat-dot.img      the exFAT folder /Docs is named "."
#   exfat-c0.img, exfat-c1.img  the stream extension of fragmented.bin says
#                      first cluster 0 or 1
#   exfat-sec0.img     the file entry of short.txt counts no secondaries
#   exfat-boot.img     the main boot sector's root cluster is 0xFFFFFFF0,
#                      its checksum no longer right; the backup intact
#   ntfs-rec0.img      MBR record 0's $STANDARD_INFORMATION length broken,
#                      $MFTMirr intact
#   ntfs-boot.img      the NTFS boot sector zeroed, its copy in the
#                      volume's last sector intact
#   mbr4.img           an MBR whose four entries all describe one FAT32
#   exfat-both.img     as exfat-boot.img, the backup boot sector patched
#                      alike: recognised, yet nothing in it can be read
# The FAT volumes hold Pictures/photo1.jpg, Pictures/anim.gif, Docs/a.txt
# and pic.png; the NTFS one photo1.jpg and anim.gif. The volumes as the
# tools made them stay beside them (fat32.img, fat16.img, exfat.img,
# ntfs.img), for the bytes an independent reader finds in them.
set -euo pipefail
out=${1:?output folder}
here=$(cd "$(dirname "$0")" && pwd)
patch="python3 $here/patch_entries.py"
mkdir -p "$out"
export MTOOLS_SKIP_CHECK=1 TZ=UTC SOURCE_DATE_EPOCH=1700000000
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$out"
python3 "$here/../write_pattern_files.py" "$work" photo1.jpg 3000 anim.gif 2500 a.txt 40 pic.png 5000 >/dev/null

fat() { # image bits kilobytes
    rm -f "$1"
    mkfs.fat --invariant -F "$2" -s 1 -n NEIGHBOUR -C "$1" "$3" >/dev/null
    mmd -i "$1" ::/Pictures ::/Docs
    mcopy -i "$1" "$work/photo1.jpg" "$work/anim.gif" ::/Pictures/
    mcopy -i "$1" "$work/a.txt" ::/Docs/
    mcopy -i "$1" "$work/pic.png" ::/
}
fat fat32.img 32 34816
fat fat16.img 16 8192
cp fat32.img fat32-dot.img && $patch lfn-name fat32-dot.img Pictures .
cp fat16.img fat16-dot.img && $patch lfn-name fat16-dot.img Pictures .
cp fat32.img fat32-short.img && $patch short-name fat32-short.img "ANIM    GIF" 414e000000000000000000

gzip -d -c "$here/../fat/exfat.img.gz" > exfat.img
cp exfat.img exfat-dot.img && $patch exfat-name exfat-dot.img Docs .
cp exfat.img exfat-c0.img && $patch exfat-cluster exfat-c0.img fragmented.bin 0
cp exfat.img exfat-c1.img && $patch exfat-cluster exfat-c1.img fragmented.bin 1
cp exfat.img exfat-sec0.img && $patch exfat-secondaries exfat-sec0.img short.txt 0
cp exfat.img exfat-boot.img && $patch exfat-main-root exfat-boot.img 0xFFFFFFF0
cp exfat-boot.img exfat-both.img
dd if=exfat-both.img of=exfat-both.img bs=512 count=1 seek=12 conv=notrunc status=none

rm -f ntfs.img
truncate -s 8M ntfs.img
mkntfs -F -q -Q -c 4096 ntfs.img >/dev/null 2>&1
ntfscp ntfs.img "$work/photo1.jpg" photo1.jpg >/dev/null 2>&1
ntfscp ntfs.img "$work/anim.gif" anim.gif >/dev/null 2>&1
cp ntfs.img ntfs-rec0.img && $patch ntfs-record0-si ntfs-rec0.img 0x7777
cp ntfs.img ntfs-boot.img
dd if=/dev/zero of=ntfs-boot.img bs=512 count=1 conv=notrunc status=none

rm -f mbr4.img
truncate -s 36M mbr4.img
printf 'label: dos\nlabel-id: 0x4e424f52\nstart=2048, type=c\n' | sfdisk -q mbr4.img >/dev/null
dd if=fat32.img of=mbr4.img bs=512 seek=2048 conv=notrunc status=none
$patch mbr-repeat mbr4.img
