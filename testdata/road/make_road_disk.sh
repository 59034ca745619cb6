#!/bin/bash
# The disk of the wizard's whole-road tests, made in the folder $1:
#
#   road-intact.img  an MBR disk (sfdisk) with a FAT32 partition (mkfs.fat,
#                    filled with mtools: deep folders, long and non-ASCII
#                    names, and one small contiguous file deleted with mdel)
#                    and an NTFS partition (mkntfs, filled with ntfscp, which
#                    makes no folders: long and non-ASCII names at its root,
#                    a resident, an empty and a multi-cluster file);
#   road.img         the same disk with its partition table zeroed, so that
#                    only a detailed scan finds the two file systems;
#   manifest.txt     one line per file: fs <TAB> live|deleted <TAB> SHA-256
#                    <TAB> path below the file system's root.
#
# Needs sfdisk, mkfs.fat, mtools, mkntfs, ntfscp, python3 and sha256sum.
# Every number below is in 512-byte sectors.
set -euo pipefail
out=${1:?output folder}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1 TZ=UTC LC_ALL=C.UTF-8

# The FAT32 is as small as a FAT32 of 512-byte clusters can be (65525
# clusters and its two FATs), the NTFS holds its six files with room to
# spare: a scan of the whole disk reads no more than it must.
fat_start=2048 fat_size=69632
ntfs_start=71680 ntfs_size=16384
disk_size=88064

manifest="$out/manifest.txt"
: > "$manifest"

# Reproducible bytes of given sizes, each file seeded by its name: one
# python run for all the files given as "file size" pairs.
make_files() { # file size [file size ...]
    python3 - "$@" <<'PY'
import hashlib, os, sys
for path, size in zip(sys.argv[1::2], sys.argv[2::2]):
    size = int(size)
    seed = hashlib.sha256(os.path.basename(path).encode()).digest()
    data = bytearray()
    while len(data) < size:
        seed = hashlib.sha256(seed).digest()
        data += seed
    open(path, 'wb').write(data[:size])
PY
}
note() { # fs state file path
    printf '%s\t%s\t%s\t%s\n' "$1" "$2" "$(sha256sum < "$3" | cut -d' ' -f1)" "$4" >> "$manifest"
}

# FAT32 with 512-byte clusters (enough of them for mtools to take it as
# FAT32).
fat="$work/fat.img"
mkfs.fat -F 32 -s 1 -f 2 -n ROADFAT -i 51a0fa32 -h $fat_start -C "$fat" $((fat_size / 2)) >/dev/null
fat_dirs=(
    "Archive"
    "Archive/2019"
    "Archive/2019/First quarter reports"
    "Archive/2019/First quarter reports/Drafts"
    "Archive/2019/First quarter reports/Drafts/Old versions"
    "Archive/2019/First quarter reports/Drafts/Old versions/Very deep"
    "Fotos"
    "Fotos/Ünterwegs im Süden"
    "Документы"
)
for dir in "${fat_dirs[@]}"; do mmd -i "$fat" "::/$dir"; done
fat_files=(
    "readme.txt" 700
    "A rather long file name for the root folder.text" 5000
    "Archive/index.html" 2300
    "Archive/2019/summary of the year.csv" 12000
    "Archive/2019/First quarter reports/January report.doc" 33000
    "Archive/2019/First quarter reports/Drafts/draft one.txt" 900
    "Archive/2019/First quarter reports/Drafts/Old versions/v1.txt" 1200
    "Archive/2019/First quarter reports/Drafts/Old versions/Very deep/bottom of the tree.bin" 70000
    "Fotos/Ünterwegs im Süden/Straße am Meer.jpg" 48000
    "Fotos/Ünterwegs im Süden/Café.png" 9000
    "Документы/отчёт за год.txt" 4100
    "Документы/日本語のファイル名.txt" 2600
)
fat_src() { echo "$work/src-$(echo "$1" | sha256sum | cut -c1-16)"; }
pairs=()
for ((i = 0; i < ${#fat_files[@]}; i += 2)); do pairs+=("$(fat_src "${fat_files[i]}")" "${fat_files[i + 1]}"); done
make_files "${pairs[@]}" "$work/src-gone" 1500
for ((i = 0; i < ${#fat_files[@]}; i += 2)); do
    src=$(fat_src "${fat_files[i]}")
    mcopy -i "$fat" "$src" "::/${fat_files[i]}"
    note fat live "$src" "${fat_files[i]}"
done
# The deleted file: small, and contiguous since nothing was freed before.
gone="$work/src-gone"
mcopy -i "$fat" "$gone" "::/Archive/gone letter.txt"
mdel -i "$fat" "::/Archive/gone letter.txt"
note fat deleted "$gone" "Archive/gone letter.txt"
[ "$(stat -c %s "$fat")" -eq $((fat_size * 512)) ]

# NTFS with 4096-byte clusters.
ntfs="$work/ntfs.img"
truncate -s $((ntfs_size * 512)) "$ntfs"
mkntfs -F -q -Q -s 512 -c 4096 -p $ntfs_start -L ROADNTFS "$ntfs" >/dev/null 2>&1
ntfs_files=(
    "small resident note.txt" 300
    "A very long NTFS file name that goes on and on for the road test.dat" 20000
    "Übersicht – Résumé.txt" 6000
    "データ.bin" 130000
    "spreadsheet.xls" 45000
    "empty file" 0
)
ntfs_src() { echo "$work/src-$(echo "ntfs $1" | sha256sum | cut -c1-16)"; }
pairs=()
for ((i = 0; i < ${#ntfs_files[@]}; i += 2)); do pairs+=("$(ntfs_src "${ntfs_files[i]}")" "${ntfs_files[i + 1]}"); done
make_files "${pairs[@]}"
for ((i = 0; i < ${#ntfs_files[@]}; i += 2)); do
    src=$(ntfs_src "${ntfs_files[i]}")
    ntfscp -f "$ntfs" "$src" "/${ntfs_files[i]}" >/dev/null 2>&1
    note ntfs live "$src" "${ntfs_files[i]}"
done

rm -f "$out/road-intact.img" "$out/road.img"
truncate -s $((disk_size * 512)) "$out/road-intact.img"
printf 'label: dos\nlabel-id: 0x51a0d15c\nstart=%d, size=%d, type=c\nstart=%d, size=%d, type=7\n' \
    $fat_start $fat_size $ntfs_start $ntfs_size | sfdisk -q "$out/road-intact.img" >/dev/null
dd if="$fat" of="$out/road-intact.img" bs=512 seek=$fat_start conv=notrunc status=none
dd if="$ntfs" of="$out/road-intact.img" bs=512 seek=$ntfs_start conv=notrunc status=none
cp "$out/road-intact.img" "$out/road.img"
# The partition table and the boot signature zeroed (bytes 446 to 511).
dd if=/dev/zero of="$out/road.img" bs=1 seek=446 count=66 conv=notrunc status=none
