#!/bin/bash
# The images of the found-file tree's real-image tests, made in $1 (only
# the one named by $2 when given: fat16, fat32 or ntfs):
# fat16.img and fat32.img (mkfs.fat + mtools), each with nested folders,
# long and non-ASCII names, and files deleted with mdel at the root and in
# a nested folder; and ntfs.img (mkntfs + ntfscp) with long and non-ASCII
# names and an empty file at its root (ntfscp makes no folders). Needs
# mkfs.fat, mtools, mkntfs, ntfscp and python3.
set -euo pipefail
out=${1:?output folder}
only=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out/src"
export MTOOLS_SKIP_CHECK=1 TZ=UTC LC_ALL=C.UTF-8
# The files the images are filled with, each a counted pattern of its
# name, all written at the start by one run of write_pattern_files.py (a
# python run per file took most of the script's time).
sources=(
    "Annual report with a long name.txt" 3000
    "Grüße aus Köln.txt" 1234
    "日本語.bin" 777
    nested.dat 5000
    SHORT.TXT 10
    empty.txt 0
    "removed at the root.bin" 2500
    "removed deep.txt" 900
    README 321
)
python3 "$here/../write_pattern_files.py" "$out/src" "${sources[@]}"
# A name without an extension, with a fixed old modification time kept
# by mcopy -m (the grouping views' no-extension folder and dates).
touch -d "2009-03-05 10:20:30" "$out/src/README"
fill() { # image
    local img=$1
    mmd -i "$img" ::/Projects ::/Projects/Quill ::/Projects/Quill/Deep ::/Fotos
    mcopy -i "$img" "$out/src/Annual report with a long name.txt" ::/Projects/
    mcopy -i "$img" "$out/src/Grüße aus Köln.txt" ::/Fotos/
    mcopy -i "$img" "$out/src/日本語.bin" ::/Fotos/
    mcopy -i "$img" "$out/src/nested.dat" ::/Projects/Quill/Deep/
    mcopy -i "$img" "$out/src/SHORT.TXT" ::/
    mcopy -i "$img" "$out/src/empty.txt" ::/Projects/Quill/
    mcopy -i "$img" "$out/src/removed at the root.bin" ::/
    mcopy -i "$img" "$out/src/removed deep.txt" ::/Projects/Quill/Deep/
    mdel -i "$img" "::/removed at the root.bin" "::/Projects/Quill/Deep/removed deep.txt"
    # README: no extension, and its old modification time kept (-m).
    mcopy -m -i "$img" "$out/src/README" ::/Projects/
}
wanted() { [ -z "$only" ] || [ "$only" = "$1" ]; }
if wanted fat16; then
    rm -f "$out/fat16.img"
    mkfs.fat -F 16 -s 2 -n QMTREE16 -i 16161616 -C "$out/fat16.img" 16384 >/dev/null
    fill "$out/fat16.img"
fi
if wanted fat32; then
    rm -f "$out/fat32.img"
    mkfs.fat -F 32 -s 1 -n QMTREE32 -i 32323232 -C "$out/fat32.img" 40960 >/dev/null
    fill "$out/fat32.img"
fi
if wanted ntfs; then
    rm -f "$out/ntfs.img"
    truncate -s 8M "$out/ntfs.img"
    mkntfs -F -q -Q -c 4096 -L QMTREE "$out/ntfs.img" >/dev/null 2>&1
    for name in "Annual report with a long name.txt" "Grüße aus Köln.txt" "日本語.bin" empty.txt README; do
        ntfscp -f "$out/ntfs.img" "$out/src/$name" "$name" >/dev/null
    done
fi
