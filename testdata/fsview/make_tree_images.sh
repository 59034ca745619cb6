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
mkdir -p "$out/src"
export MTOOLS_SKIP_CHECK=1 TZ=UTC LC_ALL=C.UTF-8
make_file() { # name size
    python3 - "$out/src/$1" "$2" <<'PY'
import sys, hashlib
path, size = sys.argv[1], int(sys.argv[2])
data = bytearray()
seed = hashlib.sha256(path.encode()).digest()
while len(data) < size:
    seed = hashlib.sha256(seed).digest()
    data += seed
open(path, 'wb').write(data[:size])
PY
}
fill() { # image
    local img=$1
    mmd -i "$img" ::/Projects ::/Projects/Quill ::/Projects/Quill/Deep ::/Fotos
    make_file "Annual report with a long name.txt" 3000
    mcopy -i "$img" "$out/src/Annual report with a long name.txt" ::/Projects/
    make_file "Grüße aus Köln.txt" 1234
    mcopy -i "$img" "$out/src/Grüße aus Köln.txt" ::/Fotos/
    make_file "日本語.bin" 777
    mcopy -i "$img" "$out/src/日本語.bin" ::/Fotos/
    make_file nested.dat 5000
    mcopy -i "$img" "$out/src/nested.dat" ::/Projects/Quill/Deep/
    make_file SHORT.TXT 10
    mcopy -i "$img" "$out/src/SHORT.TXT" ::/
    make_file empty.txt 0
    mcopy -i "$img" "$out/src/empty.txt" ::/Projects/Quill/
    make_file "removed at the root.bin" 2500
    mcopy -i "$img" "$out/src/removed at the root.bin" ::/
    make_file "removed deep.txt" 900
    mcopy -i "$img" "$out/src/removed deep.txt" ::/Projects/Quill/Deep/
    mdel -i "$img" "::/removed at the root.bin" "::/Projects/Quill/Deep/removed deep.txt"
    # A name without an extension, with a fixed old modification time kept
    # by mcopy -m (the grouping views' no-extension folder and dates).
    make_file README 321
    touch -d "2009-03-05 10:20:30" "$out/src/README"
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
    make_file "Annual report with a long name.txt" 3000
    make_file "Grüße aus Köln.txt" 1234
    make_file "日本語.bin" 777
    make_file empty.txt 0
    make_file README 321
    truncate -s 8M "$out/ntfs.img"
    mkntfs -F -q -Q -c 4096 -L QMTREE "$out/ntfs.img" >/dev/null 2>&1
    for name in "Annual report with a long name.txt" "Grüße aus Köln.txt" "日本語.bin" empty.txt README; do
        ntfscp -f "$out/ntfs.img" "$out/src/$name" "$name" >/dev/null
    done
fi
