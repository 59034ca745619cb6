#!/bin/bash
# The seeds of fuzz/recovery_road_fuzz (written to $1, by default
# fuzz/seeds/recovery_road_fuzz): small volumes made by the real tools,
# each stored as the harness reads it -- the image size, then only the
# image's non-zero byte runs as {offset, length, bytes} pieces:
#   fat12     mkfs.fat + mtools: a folder, long names, a deleted file
#   mbr-fat16 sfdisk + mkfs.fat at sector 2048 + mtools
#   exfat     the committed exFAT fixture (testdata/fat/exfat.img.gz)
#   ntfs      mkntfs + ntfs-3g (needs root and FUSE): a folder, a named
#             stream, a deleted file
#   ntfs-features  the same: a sparse file, a compressed file, a hard link
#             of a file with a named stream, and the side files of streams
#             that must take no other item's place: a stream of a file of
#             a 255-byte name, and a stream s of a file a beside a file
#             a.$data.s made before it
# The NTFS seeds' $LogFile and $UpCase are zeroed to keep them small.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/../fuzz/seeds/recovery_road_fuzz}
mkdir -p "$out"
work=$(mktemp -d)
trap 'mountpoint -q "$work/m" && umount "$work/m"; rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1

# seed IMAGE NAME [zero ranges "offset:length" ...]
seed() {
    python3 - "$@" <<'PY'
import struct, sys
image, target = sys.argv[1], sys.argv[2]
data = bytearray(open(image, 'rb').read())
for span in sys.argv[3:]:
    at, length = (int(x) for x in span.split(':'))
    data[at:at + length] = bytes(length)
out = bytearray(struct.pack('<I', len(data)))
i, n = 0, len(data)
while i < n:
    if data[i] == 0:
        i += 1
        continue
    start = end = i
    # A piece ends at 16 zero bytes in a row or at 65535 bytes.
    while i < n and i - start < 65535:
        if data[i] != 0:
            end = i + 1
        elif i - end >= 16:
            break
        i += 1
    out += struct.pack('<IH', start, end - start) + data[start:end]
    i = end
open(target, 'wb').write(out)
PY
}

data() { head -c "$2" /dev/urandom > "$1"; }

# FAT12
img="$work/fat12.img"
mkfs.fat -F 12 -n QMROAD -C "$img" 256 >/dev/null
data "$work/a.bin" 3000
data "$work/b.txt" 700
mmd -i "$img" "::/Folder"
mcopy -i "$img" "$work/a.bin" "::/Folder/A file with a long name.bin"
mcopy -i "$img" "$work/b.txt" "::/short.txt"
mcopy -i "$img" "$work/b.txt" "::/Folder/gone.txt"
mdel -i "$img" "::/Folder/gone.txt"
seed "$img" "$out/fat12"

# MBR disk with one FAT16 partition
img="$work/mbr.img"
truncate -s 6M "$img"
printf 'label: dos\nstart=2048,type=6\n' | sfdisk -q "$img"
mkfs.fat -F 16 -s 1 -n QMMBR --offset 2048 "$img" 5000 >/dev/null
mcopy -i "$img@@1M" "$work/a.bin" "::/a.bin"
mcopy -i "$img@@1M" "$work/b.txt" "::/b.txt"
seed "$img" "$out/mbr-fat16"

# exFAT
gzip -d -c "$here/fat/exfat.img.gz" > "$work/exfat.img"
seed "$work/exfat.img" "$out/exfat"

# ntfs NAME: a 2 MiB volume of 512-byte clusters mounted on $work/m,
# filled by the caller, then made a seed by ntfs_seed NAME.
ntfs() {
    img="$work/$1.img"
    truncate -s 2M "$img"
    mkntfs -F -q -Q -c 512 -s 512 -H 0 -S 0 -L QMROAD "$img" >/dev/null 2>&1
    mkdir -p "$work/m"
    ntfs-3g -o compression "$img" "$work/m"
}
ntfs_seed() {
    umount "$work/m"
    local zero=() file
    for file in '$LogFile' '$UpCase'; do
        # ntfsinfo gives each run as "VCN LCN Length"; clusters are 512 bytes.
        while read -r vcn lcn length; do
            [[ $vcn == 0x* && $lcn == 0x* ]] && zero+=("$((lcn * 512)):$((length * 512))")
        done < <(ntfsinfo -F "$file" -v "$work/$1.img" 2>/dev/null | sed -n '/Runlist:/,/End of inode/p' | sed 1d)
    done
    seed "$work/$1.img" "$out/$1" "${zero[@]}"
}

# NTFS
ntfs ntfs
mkdir "$work/m/dir"
cp "$work/a.bin" "$work/m/dir/a.bin"
cp "$work/b.txt" "$work/m/b.txt"
setfattr -n user.side -v "stream bytes" "$work/m/b.txt" 2>/dev/null || true
cp "$work/b.txt" "$work/m/dir/gone.txt"
rm "$work/m/dir/gone.txt"
ntfs_seed ntfs

# NTFS: sparse, compressed, hard-linked
ntfs ntfs-features
head -c 1500 /dev/urandom > "$work/m/plain.bin"
setfattr -n user.note -v "a named stream" "$work/m/plain.bin"
ln "$work/m/plain.bin" "$work/m/hardlink.bin"
truncate -s 300000 "$work/m/sparse.bin"
dd if=/dev/urandom of="$work/m/sparse.bin" bs=512 seek=100 count=2 conv=notrunc 2>/dev/null
printf 'tail' >> "$work/m/sparse.bin"
mkdir "$work/m/packed"
# The folder's compressed attribute (0x800) passes to the files made in it.
setfattr -h -v 0x00000800 -n system.ntfs_attrib_be "$work/m/packed"
printf 'compressible text %.0s' $(seq 1000) > "$work/m/packed/text.txt"
long=$(printf 'L%.0s' $(seq 255))
printf 'the data of a long name\n' > "$work/m/$long"
setfattr -n user.s -v "its stream" "$work/m/$long"
printf 'a file named like a side file\n' > "$work/m/a.\$data.s"
printf 'the data of a\n' > "$work/m/a"
setfattr -n user.s -v "the stream of a" "$work/m/a"
ntfs_seed ntfs-features
ls -l "$out"
