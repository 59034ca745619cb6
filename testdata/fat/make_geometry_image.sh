#!/bin/bash
# Makes one volume of the FAT geometry table: a sparse file IMAGE formatted
# as KIND (fat12, fat16, fat32 with mkfs.fat; exfat with mkfs.exfat) with
# clusters of CLUSTER bytes, holding three files in folders, and prints its
# size in bytes.
#
#     make_geometry_image.sh IMAGE KIND CLUSTER SIZE [pad]
#
# For FAT12/16/32 SIZE is the cluster count asked for ("4084" or "4085"):
# the image is made as large as that count needs, and where mkfs.fat keeps
# off a width's limit by a few clusters the count steps inwards until it
# formats. For exFAT SIZE is the volume's size ("300M", "2T"). "pad" pads
# the FAT so that the data area starts on a 4 MiB boundary, as card
# formatters lay a card out: exFAT with mkfs.exfat's boundary alignment,
# FAT12/16/32 by lengthening each FAT (the sectors two copies cannot share
# go to the reserved ones) before any file is written. FAT volumes are
# filled with mtools; exFAT volumes by exfat_put.py, or through exfat-fuse
# on a loop device with QM_EXFAT_FILL=fuse.
# The files: a.txt (100 bytes) in the root, docs/b.bin (two clusters and 77
# bytes, at most 200,077) and docs/deep/c.txt (5,000), each a counted
# pattern of its name.
set -euo pipefail
image=${1:?image} kind=${2:?kind} cluster=${3:?cluster} size=${4:?size} pad=${5:-}
here=$(cd "$(dirname "$0")" && pwd)
export MTOOLS_SKIP_CHECK=1 TZ=UTC SOURCE_DATE_EPOCH=1700000000
src=$image.src
rm -rf "$src" "$image"
big=$((2 * cluster + 77))
[ $big -gt 200077 ] && big=200077
mkdir -p "$src/docs/deep"
python3 "$here/../write_pattern_files.py" "$src" a.txt 100 docs/b.bin $big docs/deep/c.txt 5000
mib4=$((4 << 20))

# Lengthens the FAT of a fresh mkfs.fat volume so that its data area starts
# on the next 4 MiB boundary: the FAT copies' heads are written again at
# their new places and the area up to the new data start (the root) zeroed.
pad_fat() {
    python3 - "$1" <<'EOF'
import struct, sys
path = sys.argv[1]
f = open(path, 'r+b')
b = bytearray(f.read(512))
sector, spc, reserved, fats, root = struct.unpack_from('<HBHBH', b, 11)
total = struct.unpack_from('<H', b, 19)[0] or struct.unpack_from('<I', b, 32)[0]
fat32 = struct.unpack_from('<H', b, 22)[0] == 0
fat = struct.unpack_from('<I', b, 36)[0] if fat32 else struct.unpack_from('<H', b, 22)[0]
root_sectors = (root * 32 + sector - 1) // sector
data = reserved + fats * fat + root_sectors
boundary = (4 << 20) // sector
delta = (-data) % boundary
if delta == 0:
    sys.exit(0)
f.seek(reserved * sector)
head = f.read(sector)
old_end = data + (spc if fat32 else 0)
grow, more = divmod(delta, fats)
reserved += more
fat += grow
data += delta
struct.pack_into('<H', b, 14, reserved)
if fat32:
    struct.pack_into('<I', b, 36, fat)
else:
    struct.pack_into('<H', b, 22, fat)
f.seek((reserved - more) * sector)
f.write(bytes((data + (spc if fat32 else 0) - (reserved - more)) * sector))
for copy in range(fats):
    f.seek((reserved + copy * fat) * sector)
    f.write(head)
f.seek(0)
f.write(b)
if fat32:
    backup = struct.unpack_from('<H', b, 50)[0]
    info = struct.unpack_from('<H', b, 48)[0]
    if backup not in (0, 0xFFFF):
        f.seek(backup * sector)
        f.write(b)
    if info not in (0, 0xFFFF):
        f.seek(info * sector + 488)
        f.write(struct.pack('<II', 0xFFFFFFFF, 0xFFFFFFFF))
EOF
}

if [ "$kind" = exfat ]; then
    truncate -s "$size" "$image"
    mkfs.exfat -c "$cluster" ${pad:+-b 4M} "$image" >/dev/null
    # exfat_put.py writes the entries as exFAT lays them (the same bytes on
    # every machine, no root, loop device or FUSE); with QM_EXFAT_FILL=fuse
    # exfat-fuse on a loop device writes them where it can mount.
    mnt=$(mktemp -d)
    dev=
    if [ "${QM_EXFAT_FILL:-}" = fuse ] && [ "$(id -u)" = 0 ] && command -v mount.exfat-fuse >/dev/null &&
        dev=$(losetup -f --show "$image" 2>/dev/null) && mount.exfat-fuse "$dev" "$mnt" >/dev/null 2>&1; then
        # A fill that fails leaves neither its mount nor its loop device
        # behind (the mount is let go lazily where it is busy); the image is
        # then not made.
        trap 'fusermount -u "$mnt" 2>/dev/null || fusermount -u -z "$mnt"; losetup -d "$dev"; rmdir "$mnt"' EXIT
        cp -r "$src"/. "$mnt"/
        fusermount -u "$mnt"
        trap - EXIT
        losetup -d "$dev"
    else
        [ -n "$dev" ] && losetup -d "$dev"
        python3 "$here/exfat_put.py" "$image" "$src"
    fi
    rmdir "$mnt"
else
    bits=${kind#fat}
    spc=$((cluster / 512))
    count=$size
    made=
    for try in $(seq 40); do
        # The count's clusters, two FATs of its entries, a root of 512
        # entries and mkfs.fat's alignment; 4 MiB more where the FAT is
        # padded, so that the count stays about the one asked for.
        bytes=$((count * cluster + 2 * (count + 2) * bits / 8 + 16384 + 4 * cluster + 65536))
        [ -n "$pad" ] && bytes=$((bytes + mib4))
        bytes=$(((bytes + 511) / 512 * 512))
        rm -f "$image"
        truncate -s "$bytes" "$image"
        if mkfs.fat -F "$bits" -s "$spc" "$image" >/dev/null 2>&1; then
            made=1
            break
        fi
        # Inwards from the width's edge: up from a least count, down from a
        # greatest.
        step=$((count / 500 + 8))
        case $bits in
        16) low=30000 ;;
        32) low=200000 ;;
        *) low=0 ;;
        esac
        if [ "$count" -lt "$low" ]; then count=$((count + step)); else count=$((count - step)); fi
    done
    [ -n "$made" ] || { echo "mkfs.fat made no FAT$bits of about $size clusters of $cluster bytes" >&2; exit 1; }
    [ -n "$pad" ] && pad_fat "$image"
    mmd -i "$image" ::/docs ::/docs/deep
    mcopy -i "$image" "$src/a.txt" ::/
    mcopy -i "$image" "$src/docs/b.bin" ::/docs/
    mcopy -i "$image" "$src/docs/deep/c.txt" ::/docs/deep/
fi
stat -c %s "$image"
