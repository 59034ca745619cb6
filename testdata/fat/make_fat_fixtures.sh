#!/bin/bash
# Makes the FAT, exFAT and other file-system fixtures of the FAT library's
# tests in the folder given ($1), and the source files they were filled
# with under $1/src. FAT images are made with mkfs.fat and filled with
# mtools (long names, folders, fragmented files, deleted files); the exFAT
# image is filled through exfat-fuse on a loop device, and the committed
# copy (exfat.img.gz beside this script) stands in where FUSE cannot mount.
# Run with `--exfat` to rebuild the committed exFAT image.
set -euo pipefail
out=${1:?output folder}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out/src"
export MTOOLS_SKIP_CHECK=1 TZ=UTC
# Fixed tool times (mtools takes SOURCE_DATE_EPOCH, mkfs.fat --invariant
# fixes its label entry's), so that the same script makes the same bytes.
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-1700000000}
# Deterministic contents: every file is a counted pattern of its name. The
# three FAT images share their files: all are made at the start, by one
# run of write_pattern_files.py (a python run per file took most of the
# script's time), and files already there are kept.
sources=(
    "A long file name with spaces.txt" 3000
    short.txt 100
    "Deeply nested file.bin" 5000
    gap1.dat 1000 gap2.dat 1000 gap3.dat 1000 gap4.dat 1000
    gap5.dat 1000 gap6.dat 1000 gap7.dat 1000 gap8.dat 1000
    fragmented.bin 7000
    UPPER.TXT 700
    keep1.dat 1024 keep2.dat 1024 keep3.dat 1024 keep4.dat 1024 keep5.dat 1024 keep6.dat 1024
    "deleted fragmented.bin" 3072
    "deleted contiguous.bin" 2500
)
python3 "$here/../write_pattern_files.py" "$out/src" "${sources[@]}"

fill_fat() { # image
    local img=$1 i
    mmd -i "$img" ::/Docs ::/Docs/Deep ::/Pictures
    mcopy -i "$img" "$out/src/A long file name with spaces.txt" ::/Docs/
    mcopy -i "$img" "$out/src/short.txt" ::/
    mcopy -i "$img" "$out/src/Deeply nested file.bin" ::/Docs/Deep/
    # Small files with holes between them, then one file that fills the
    # holes: fragmented.
    for i in 1 2 3 4 5 6 7 8; do
        mcopy -i "$img" "$out/src/gap$i.dat" ::/Pictures/
    done
    for i in 2 4 6; do mdel -i "$img" "::/Pictures/gap$i.dat"; done
    mcopy -i "$img" "$out/src/fragmented.bin" ::/Pictures/
    mcopy -i "$img" "$out/src/UPPER.TXT" ::/Docs/
    # A file that fills the holes between live files exactly (2 clusters of
    # 512 bytes or 1 of 1024 each), deleted at the end: its fragments lie
    # between live files.
    for i in 1 2 3 4 5 6; do
        mcopy -i "$img" "$out/src/keep$i.dat" ::/
    done
    for i in 1 3 5; do mdel -i "$img" "::/keep$i.dat"; done
    mcopy -i "$img" "$out/src/deleted fragmented.bin" ::/
    # A contiguous file at the end of the used clusters, deleted too.
    mcopy -i "$img" "$out/src/deleted contiguous.bin" ::/Docs/
    mdel -i "$img" "::/deleted fragmented.bin" "::/Docs/deleted contiguous.bin"
}

rm -f "$out"/fat12.img "$out"/fat16.img "$out"/fat32.img
mkfs.fat --invariant -F 12 -s 1 -f 2 -n QMFAT12 -i 12121212 -C "$out/fat12.img" 1440 >/dev/null
fill_fat "$out/fat12.img"
mkfs.fat --invariant -F 16 -s 2 -f 2 -n QMFAT16 -i 16161616 -C "$out/fat16.img" 16384 >/dev/null
fill_fat "$out/fat16.img"
mkfs.fat --invariant -F 32 -s 1 -f 2 -n QMFAT32 -i 32323232 -C "$out/fat32.img" 40960 >/dev/null
fill_fat "$out/fat32.img"

# Folders that outgrow their first cluster: "Dir" of 32 files whose names
# take three long-name slots each, so that the last file's run begins in
# the folder's first cluster and ends with its short entry in the next one;
# "Gone", the same files under other names, removed with mdeltree, its
# entry in the root before Dir's (it takes a removed file's slots); 21
# files more in Dir after Gone, so that Dir's last cluster, in use, lies
# among Gone's free ones; and on FAT32 "Big", 30 files and a subfolder of
# 30 removed with mdeltree. mtools writes a folder's clusters past the
# first after its files' data and subfolders.
mkdir -p "$out/src/Dir" "$out/src/Gone" "$out/src/Big/Sub" "$out/src/Late"
crossing=(Late/placeholder-abcdefghijklmnopqrstu.txt 10)
for i in $(seq 10 41); do
    crossing+=("Dir/file-$i-abcdefghijklmnopqrstu.txt" $((500 + i)) "Gone/gone-$i-abcdefghijklmnopqrstu.txt" $((500 + i)))
done
for i in $(seq 50 70); do crossing+=("Late/late-$i-abcdefghijklmnopqrstu.txt" $((100 + i))); done
for i in $(seq 100 129); do crossing+=("Big/big-file-$i.bin" $((300 + 37 * (i - 100)))); done
for i in $(seq 200 229); do crossing+=("Big/Sub/sub-file-$i.bin" $((200 + 29 * (i - 200)))); done
python3 "$here/../write_pattern_files.py" "$out/src" "${crossing[@]}"

fill_crossing() { # image, with Big or not
    local img=$1
    mcopy -i "$img" "$out/src/Late/placeholder-abcdefghijklmnopqrstu.txt" ::/
    mcopy -s -i "$img" "$out/src/Dir" ::/
    mdel -i "$img" ::/placeholder-abcdefghijklmnopqrstu.txt
    mcopy -s -i "$img" "$out/src/Gone" ::/
    mcopy -i "$img" "$out"/src/Late/late-* ::/Dir/
    if [ "$2" = big ]; then mcopy -s -i "$img" "$out/src/Big" ::/; fi
    mdeltree -i "$img" ::/Gone
    if [ "$2" = big ]; then mdeltree -i "$img" ::/Big; fi
}
rm -f "$out"/cross16.img "$out"/cross32.img
mkfs.fat --invariant -F 16 -s 4 -f 2 -n QMCROSS16 -i 16161616 -C "$out/cross16.img" 16384 >/dev/null
fill_crossing "$out/cross16.img" small
mkfs.fat --invariant -F 32 -s 1 -f 2 -n QMCROSS32 -i 32323232 -C "$out/cross32.img" 40960 >/dev/null
fill_crossing "$out/cross32.img" big

make_exfat() { # image
    local img=$1 mnt dev
    truncate -s 8M "$img"
    mkfs.exfat -L QMEXFAT -c 4096 "$img" >/dev/null
    mnt=$(mktemp -d)
    dev=$(losetup -f --show "$img")
    mount.exfat-fuse "$dev" "$mnt" >/dev/null
    mkdir -p "$mnt/Docs/Deep"
    cp "$out/src/A long file name with spaces.txt" "$mnt/Docs/"
    cp "$out/src/Deeply nested file.bin" "$mnt/Docs/Deep/"
    cp "$out/src/short.txt" "$mnt/"
    cp "$out/src/fragmented.bin" "$mnt/"
    cp "$out/src/gap1.dat" "$mnt/Docs/"
    rm "$mnt/Docs/gap1.dat"
    fusermount -u "$mnt"
    losetup -d "$dev"
    rmdir "$mnt"
}

if [ "${2:-}" = "--exfat" ]; then
    make_exfat "$out/exfat.img"
    gzip -9 -n -c "$out/exfat.img" > "$here/exfat.img.gz"
else
    gzip -d -c "$here/exfat.img.gz" > "$out/exfat.img"
fi

# Other file systems, for the raw structure checks.
for t in ext2 ext3 ext4; do
    rm -f "$out/$t.img"
    truncate -s 4M "$out/$t.img"
    # A fixed UUID, hash seed and clock: the same bytes on every run.
    E2FSPROGS_FAKE_TIME=$SOURCE_DATE_EPOCH mke2fs -q -F -t "$t" -b 1024 -U 5e1f0000-0000-4000-8000-00000000e2f5 \
        -E hash_seed=5e1f0000-0000-4000-8000-0000000005ed "$out/$t.img"
done
if command -v makefs >/dev/null; then
    mkdir -p "$out/ufs-src"
    cp "$out/src/short.txt" "$out/ufs-src/"
    for v in 1 2; do
        for order in le be; do
            rm -f "$out/ufs$v-$order.img"
            makefs -t ffs -o version=$v -B $order -s 4m "$out/ufs$v-$order.img" "$out/ufs-src" >/dev/null
        done
    done
fi
if command -v hformat >/dev/null; then
    rm -f "$out/hfs.img"
    truncate -s 4M "$out/hfs.img"
    HOME=$out hformat -l QMHFS "$out/hfs.img" >/dev/null
fi
rm -f "$out/mbr.img"
truncate -s 8M "$out/mbr.img"
printf 'label: dos\nlabel-id: 0x51a9e1b2\nstart=2048, size=4096, type=c\nstart=6144, size=8192, type=83\n' |
    sfdisk -q "$out/mbr.img" >/dev/null
