#!/bin/bash
# Makes the NTFS fixture images of the NTFS tests: one volume each with
# 512-, 4096- and 65536-byte clusters (mkntfs), filled through ntfs-3g with
# plain, fragmented, sparse, compressed and ADS files, a folder of hundreds
# of files, a file of about 100 hard links (its record gets an attribute
# list) and deleted files; and copies of the 4096-byte image in which only
# the sparse file's compression-unit field is set to 0, 1 or 4.
#
# Needs root, FUSE, mkntfs, ntfs-3g, setfattr and The Sleuth Kit (ifind to
# locate the sparse file's record). The images are written gzip-compressed
# to testdata/ntfs/, where the tests find them (CI cannot mount FUSE).
#
#   testdata/make_ntfs_images.sh [output folder]
set -euo pipefail
out=${1:-$(dirname "$0")/ntfs}
mkdir -p "$out"
work=$(mktemp -d)
trap 'mountpoint -q "$work/m" && umount "$work/m"; rm -rf "$work"' EXIT
mkdir "$work/m"

# Deterministic content: a counter-mode stream of SHA-256 blocks.
bytes() { python3 -c "
import hashlib,sys
seed,n=sys.argv[1],int(sys.argv[2]);out=bytearray();i=0
while len(out)<n: out+=hashlib.sha256(f'{seed}{i}'.encode()).digest();i+=1
sys.stdout.buffer.write(out[:n])" "$1" "$2"; }
text() { python3 -c "
import sys
n=int(sys.argv[1]);line=b'The quick brown fox jumps over the lazy dog. 0123456789\n'
sys.stdout.buffer.write((line*(n//len(line)+1))[:n])" "$1"; }

make_image() {
    local cluster=$1 size=$2 name=$3
    local img="$work/$name"
    truncate -s "$size" "$img"
    mkntfs -F -q -Q -c "$cluster" -L "QM$cluster" "$img" >/dev/null 2>&1
    ntfs-3g -o compression,streams_interface=windows "$img" "$work/m"
    local m="$work/m"
    text 3000 > "$m/plain.txt"
    bytes plain 100000 > "$m/plain.bin"
    # Two files grown in turn interleave their clusters: frag.bin gets one
    # fragment per step.
    local steps=40
    [ "$cluster" -gt 4096 ] && steps=10
    for i in $(seq 1 "$steps"); do
        bytes "frag$i" "$cluster" >> "$m/frag.bin"
        bytes "other$i" "$cluster" >> "$m/other.bin"
    done
    # Sparse: data at the start, in the middle and at the end of 1 MiB.
    bytes sparse1 8192 > "$m/sparse.bin"
    bytes sparse2 8192 | dd of="$m/sparse.bin" bs=1 seek=524288 conv=notrunc status=none
    truncate -s 1048576 "$m/sparse.bin"
    bytes sparse3 4096 | dd of="$m/sparse.bin" bs=1 seek=1044480 conv=notrunc status=none
    if [ "$cluster" -le 4096 ]; then
        # ntfs-3g compresses only with clusters up to 4096 bytes.
        mkdir "$m/comp"
        setfattr -n system.ntfs_attrib_be -v 0x00000810 "$m/comp"
        text 300000 > "$m/comp/text.txt"
        { text 70000; bytes mixed 30000; text 50000; } > "$m/comp/mixed.bin"
    fi
    text 1200 > "$m/ads.txt"
    bytes ads1 5000 > "$m/ads.txt:first"
    text 700 > "$m/ads.txt:second"
    mkdir "$m/many"
    for i in $(seq 1 300); do printf 'file %d\n' "$i" > "$m/many/entry_$(printf %03d "$i").txt"; done
    bytes linked 2000 > "$m/linked.bin"
    mkdir "$m/links"
    for i in $(seq 1 100); do ln "$m/linked.bin" "$m/links/link_with_a_longish_name_$(printf %03d "$i").bin"; done
    mkdir "$m/gone"
    bytes deleted1 20000 > "$m/gone/deleted1.bin"
    text 5000 > "$m/gone/deleted2.txt"
    sync
    rm "$m/gone/deleted1.bin" "$m/gone/deleted2.txt"
    umount "$m"
}

patch_unit() {
    # Copies the image with the compression unit of sparse.bin's $DATA set.
    local from=$1 to=$2 unit=$3
    local record
    record=$(ifind -n /sparse.bin "$from")
    python3 - "$from" "$to" "$unit" "$record" <<'PY'
import struct, sys, shutil
src, dst, unit, record = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
shutil.copyfile(src, dst)
with open(dst, 'r+b') as f:
    boot = f.read(512)
    sector = struct.unpack_from('<H', boot, 0x0B)[0]
    cluster = boot[0x0D] * sector
    mft = struct.unpack_from('<q', boot, 0x30)[0] * cluster
    v = struct.unpack_from('<b', boot, 0x40)[0]
    size = v * cluster if v > 0 else 1 << -v
    at = mft + record * size
    f.seek(at)
    rec = bytearray(f.read(size))
    assert rec[:4] == b'FILE'
    a = struct.unpack_from('<H', rec, 0x14)[0]
    while True:
        t, l = struct.unpack_from('<II', rec, a)
        if t == 0xFFFFFFFF:
            raise SystemExit('no $DATA')
        if t == 0x80 and rec[a + 9] == 0:
            assert rec[a + 8] == 1 and (a + 0x22) % 512 < 510
            struct.pack_into('<H', rec, a + 0x22, unit)
            break
        a += l
    f.seek(at)
    f.write(rec)
PY
}

make_image 512 24M ntfs-512.img
make_image 4096 24M ntfs-4096.img
make_image 65536 48M ntfs-65536.img
for unit in 0 1 4; do patch_unit "$work/ntfs-4096.img" "$work/ntfs-4096-unit$unit.img" "$unit"; done
for f in "$work"/*.img; do gzip -9 -n -c "$f" > "$out/$(basename "$f").gz"; done
ls -l "$out"
