#!/bin/bash
# The volumes of bench/scan_vs_fast (root, FUSE, mkntfs, ntfs-3g, mkfs.fat,
# mtools): healthy volumes holding a copy of /usr/share (symbolic links left
# out, FAT has none), each image sparse and sized to fit, plus the 1,400-file
# NTFS fixture.
#   usr-share-ntfs.img   mkntfs -Q -c 4096, filled through ntfs-3g (cp -r)
#   usr-share-fat32.img  mkfs.fat -F 32, filled with mcopy -s (a long name
#                        that clashes with one already there, e.g. by case, is
#                        skipped: -D s); the files of a folder of more than
#                        1,000 files go into subfolders part-NN of 500 each:
#                        mcopy seeks a free "~N" short name through the whole
#                        folder for each long name, so that man/man1's 17,903
#                        names, most of them gcloud_..., would take hours
#   ntfs-1400-files.img  /work/shared/fixtures/ntfs-1400-files.img.gz unpacked
# An image is made once; a finished one is kept and not made again.
#   bench/make_scan_vs_fast_images.sh <folder> [SIZE_GIB=4] [TREE=/usr/share]
#   e.g. bench/make_scan_vs_fast_images.sh /tmp/svf
set -euo pipefail
out=$1
gib=${2:-4}
tree=${3:-/usr/share}
root=$(cd "$(dirname "$0")/.." && pwd)
fixtures=${FIXTURES:-$root/../../shared/fixtures}
[ -d "$fixtures" ] || fixtures=/work/shared/fixtures
mkdir -p "$out"
export LC_ALL=C.UTF-8 TZ=UTC MTOOLS_SKIP_CHECK=1
stage="$out/stage"

staged() { # a copy of TREE without symbolic links, made once
    if [ ! -d "$stage" ]; then
        rm -rf "$stage.part"
        cp -r "$tree" "$stage.part"
        find "$stage.part" -type l -delete
        mv "$stage.part" "$stage"
    fi
}

img="$out/usr-share-ntfs.img"
if [ ! -f "$img" ]; then
    staged
    part="$img.part"
    rm -f "$part"
    truncate -s "${gib}G" "$part"
    mkntfs -F -q -Q -c 4096 "$part" >/dev/null 2>&1
    m=$(mktemp -d)
    ntfs-3g -o big_writes "$part" "$m"
    cp -r "$stage"/. "$m"/
    umount "$m"
    rmdir "$m"
    mv "$part" "$img"
    echo "made $img"
fi

img="$out/usr-share-fat32.img"
if [ ! -f "$img" ]; then
    staged
    part="$img.part"
    rm -f "$part"
    mkfs.fat -F 32 -C "$part" $((gib << 20)) >/dev/null
    python3 - "$stage" <<'PY'
import os, sys
for d, _, names in list(os.walk(sys.argv[1])):
    files = sorted(n for n in names if os.path.isfile(os.path.join(d, n)))
    if len(files) > 1000:
        for i, n in enumerate(files):
            sub = os.path.join(d, "part-%02d" % (i // 500))
            os.makedirs(sub, exist_ok=True)
            os.rename(os.path.join(d, n), os.path.join(sub, n))
PY
    (cd "$stage" && mcopy -s -D s -i "$part" ./* ::/) || true
    mv "$part" "$img"
    echo "made $img"
fi

img="$out/ntfs-1400-files.img"
if [ ! -f "$img" ]; then
    gunzip -c "$fixtures/ntfs-1400-files.img.gz" > "$img.part"
    mv "$img.part" "$img"
    echo "made $img"
fi
rm -rf "$stage"
