#!/bin/bash
# Disks whose tables are odd but still say where a file system lies, and one
# whose table no longer does, made in $1 from one FAT12 volume (mkfs.fat +
# mtools, holding H.TXT) and one NTFS volume (mkntfs + ntfscp, holding
# d.txt):
#   overlap.img    MBR (sfdisk) whose second entry is patched to start inside
#                  the first, which holds the FAT volume at sector 2048
#   at0.img        the FAT volume itself, its boot sector's table patched to
#                  hold one FAT entry that starts at sector 0
#   at1.img        an MBR sector whose one entry starts at sector 1, the FAT
#                  volume there
#   ntfs-cut.img   the NTFS volume cut to half its size
#   protective.img a GPT disk (sgdisk) with the FAT volume at sector 2048
#                  whose headers and entry arrays are zeroed, so only the
#                  protective MBR is left
# Needs mkfs.fat, mtools, sfdisk, sgdisk, mkntfs, ntfscp and python3.
set -euo pipefail
out=${1:?output folder}
mkdir -p "$out"
export MTOOLS_SKIP_CHECK=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$out"
rm -f overlap.img at0.img at1.img ntfs-cut.img protective.img

mkfs.fat -F 12 -n TABLES -C "$work/fat.img" 1024 >/dev/null
printf 'hello\n' > "$work/H.TXT"
mcopy -i "$work/fat.img" "$work/H.TXT" ::/H.TXT

truncate -s 4M overlap.img
printf 'label: dos\n2048,2048,6\n4096,2048,6\n' | sfdisk -q overlap.img
dd if="$work/fat.img" of=overlap.img bs=512 seek=2048 conv=notrunc status=none

cp "$work/fat.img" at0.img

python3 - "$work/fat.img" <<'PY'
import struct, sys
fat = open(sys.argv[1], 'rb').read()
sectors = len(fat) // 512
# boot, CHS start (head 1, sector 1), type 6, CHS end (head 254, sector 63)
def entry(first):
    return bytes([0, 1, 1, 0, 6, 0xFE, 0x3F, 0x0F]) + struct.pack('<II', first, sectors)
overlap = bytearray(open('overlap.img', 'rb').read())
struct.pack_into('<I', overlap, 0x1BE + 16 + 8, 3072)
open('overlap.img', 'wb').write(overlap)
at0 = bytearray(fat)
at0[0x1BE:0x1CE] = entry(0)
open('at0.img', 'wb').write(at0)
mbr = bytearray(512)
struct.pack_into('<I', mbr, 0x1B8, 0x51A7E5)
mbr[0x1BE:0x1CE] = entry(1)
mbr[0x1FE:0x200] = b'\x55\xaa'
open('at1.img', 'wb').write(bytes(mbr) + fat + bytes(512 * 511))
PY

truncate -s 8M ntfs-cut.img
mkntfs -F -q -Q -L CUT ntfs-cut.img >/dev/null 2>&1
printf 'data\n' > "$work/d.txt"
ntfscp -q ntfs-cut.img "$work/d.txt" d.txt
truncate -s 4M ntfs-cut.img

truncate -s 4M protective.img
sgdisk -n 1:2048:+1M -t 1:0700 protective.img >/dev/null
dd if="$work/fat.img" of=protective.img bs=512 seek=2048 conv=notrunc status=none
dd if=/dev/zero of=protective.img bs=512 seek=1 count=33 conv=notrunc status=none
dd if=/dev/zero of=protective.img bs=512 seek=$((8192 - 33)) count=33 conv=notrunc status=none
