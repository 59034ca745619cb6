#!/bin/bash
# The volumes of bench/bulk_recover_bench (root, FUSE, mkntfs, ntfs-3g,
# mkfs.fat, mtools): small files (12 to about 3,000 bytes, so NTFS keeps
# some resident and some in clusters), every tenth one deleted afterwards.
#   ntfs-nested-N.img  N files, 100 to a folder, 10 folders to a parent
#   ntfs-flat-N.img    N files in one folder
#   ntfs-gone-N.img, fat-gone-N.img  nested, with every tenth folder of the
#                      files (d*/e05, 100 files each) deleted besides
#   fat-nested-N.img, fat-flat-N.img  the same on FAT32; the flat folder's
#                      names are 8.3 names (f0000123.txt): mcopy seeks a free
#                      "~N" short name of a long one through the whole folder
#                      each time, which makes a folder of many long names
#                      take hours to make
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
root, layout, n, kind = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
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
    name = "f%07d.txt" % i if kind == "fat" and layout == "flat" else "file%06d.txt" % i
    with open(os.path.join(d, name), "wb") as f:
        f.write((line * (size // len(line) + 1))[:size])
PY
}

deleted() { # layout files: the relative paths of every tenth file
    python3 - "$@" <<'PY'
import sys
layout, n, kind = sys.argv[1], int(sys.argv[2]), sys.argv[3]
for i in range(5, n, 10):
    if layout == "gone" and (i // 100) % 10 == 5:
        continue  # its folder goes whole
    d = "flat" if layout == "flat" else "d%03d/e%02d" % (i // 1000, (i // 100) % 10)
    print("%s/%s" % (d, "f%07d.txt" % i if kind == "fat" and layout == "flat" else "file%06d.txt" % i))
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
        fill "$m" "$layout" "$files" "$kind"
        (cd "$m" && deleted "$layout" "$files" "$kind" | xargs rm -f)
        [ "$layout" != gone ] || (cd "$m" && rm -rf d*/e05)
        umount "$m"
        rmdir "$m"
        ;;
    fat)
        src=$(mktemp -d)
        fill "$src" "$layout" "$files" "$kind"
        mkfs.fat -F 32 -C "$part" $(( files * 5 + 65536 )) >/dev/null
        (cd "$src" && mcopy -s -i "$part" ./* ::/)
        deleted "$layout" "$files" "$kind" | sed 's|^|::/|' | xargs -n 2000 mdel -i "$part"
        if [ "$layout" = gone ]; then
            (cd "$src" && ls -d d*/e05) | sed 's|^|::/|' | xargs -n 200 mdeltree -i "$part"
        fi
        rm -rf "$src"
        ;;
    *)
        echo "unknown kind $kind" >&2
        exit 2
        ;;
    esac
    mv "$part" "$img"
    echo "made $img"
done
