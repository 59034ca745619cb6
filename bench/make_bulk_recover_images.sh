#!/bin/bash
# The volumes of bench/bulk_recover_bench (root, FUSE, mkntfs, ntfs-3g,
# mkfs.fat, mtools, a loop mount for one FAT folder of many files): small files (12 to about 3,000 bytes, so NTFS keeps
# some resident and some in clusters), every tenth one deleted afterwards.
#   ntfs-nested-N.img  N files, 100 to a folder, 10 folders to a parent
#   ntfs-flat-N.img    N files in one folder
#   fat-nested-N.img, fat-flat-N.img  the same on FAT32
# An image is made once; a finished one is kept and not made again.
#   bench/make_bulk_recover_images.sh <folder> <kind>-<layout>-<files> ...
#   e.g. bench/make_bulk_recover_images.sh /tmp/bulk ntfs-nested-100000 fat-flat-15000
set -euo pipefail
out=$1
shift
mkdir -p "$out"
export LC_ALL=C.UTF-8 TZ=UTC

fill() { # folder layout files: writes the files, then deletes every tenth
    python3 - "$@" <<'PY'
import os, sys
root, layout, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
def where(i):
    if layout == "flat":
        return os.path.join(root, "flat")
    return os.path.join(root, "d%03d" % (i // 1000), "e%02d" % ((i // 100) % 10))
made = set()
for i in range(n):
    d = where(i)
    if d not in made:
        os.makedirs(d, exist_ok=True)
        made.add(d)
    size = 12 + (i * 7919) % 3000
    line = ("file %d of %d\n" % (i, n)).encode()
    with open(os.path.join(d, "file%06d.txt" % i), "wb") as f:
        f.write((line * (size // len(line) + 1))[:size])
PY
}

deleted() { # layout files: the relative paths of every tenth file
    python3 - "$@" <<'PY'
import sys
layout, n = sys.argv[1], int(sys.argv[2])
for i in range(5, n, 10):
    d = "flat" if layout == "flat" else "d%03d/e%02d" % (i // 1000, (i // 100) % 10)
    print("%s/file%06d.txt" % (d, i))
PY
}

for spec in "$@"; do
    kind=${spec%%-*}
    rest=${spec#*-}
    layout=${rest%%-*}
    files=${rest#*-}
    img="$out/$spec.img"
    [ -f "$img" ] && continue
    part="$img.part"
    rm -f "$part"
    case $kind in
    ntfs)
        truncate -s $(( files * 6 + 262144 ))K "$part"
        mkntfs -F -q -Q -c 4096 "$part" >/dev/null 2>&1
        m=$(mktemp -d)
        ntfs-3g -o big_writes "$part" "$m"
        fill "$m" "$layout" "$files"
        (cd "$m" && deleted "$layout" "$files" | xargs rm -f)
        umount "$m"
        rmdir "$m"
        ;;
    fat)
        mkfs.fat -F 32 -C "$part" $(( files * 5 + 65536 )) >/dev/null
        if [ "$layout" = flat ]; then
            # mcopy looks through the whole folder for each name it adds:
            # one folder of many files goes through the kernel's driver.
            m=$(mktemp -d)
            mount -t vfat -o loop "$part" "$m"
            fill "$m" "$layout" "$files"
            (cd "$m" && deleted "$layout" "$files" | xargs rm -f)
            umount "$m"
            rmdir "$m"
        else
            src=$(mktemp -d)
            fill "$src" "$layout" "$files"
            (cd "$src" && mcopy -s -i "$part" ./* ::/)
            deleted "$layout" "$files" | sed 's|^|::/|' | xargs -n 2000 mdel -i "$part"
            rm -rf "$src"
        fi
        ;;
    *)
        echo "unknown kind $kind" >&2
        exit 2
        ;;
    esac
    mv "$part" "$img"
    echo "made $img"
done
