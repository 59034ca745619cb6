#!/bin/bash
# Makes testdata/ntfs/ntfs-links.img.gz, the image of the parent-link tests
# of the NTFS enumerator and of quillrecover: a 4096-byte-cluster volume
# (mkntfs) filled through ntfs-3g with
#   old/      a folder whose files old/lost1.bin and old/lost2.txt are
#             deleted with it, and whose MFT record a later file, reused.txt,
#             takes;
#   gonedir/  the same, its file gonedir/lost3.bin, its record taken by a
#             later folder, reuseddir/;
#   kept/     a folder deleted with its file kept/stays.bin and not reused
#             (the file still names the folder's record, one sequence
#             number below the freed record's);
#   dir1/ and dir2/, live folders whose $FILE_NAME parent references are
#             then patched to name each other (a parent cycle), dir1/c.txt;
#   a chain of 120 nested folders d/d/.../d with d/.../d/deep.txt.
# ntfs-3g hands out MFT records in turn while mounted and from the lowest
# free one after a mount, so the reusing files are made after a remount.
#
# Needs root, FUSE, mkntfs, ntfs-3g, python3 and The Sleuth Kit (ifind, to
# find the records). The image is written
# gzip-compressed, where the tests find it (CI cannot mount FUSE).
#
#   testdata/make_ntfs_links_image.sh [output folder]
set -euo pipefail
out=${1:-$(dirname "$0")/ntfs}
mkdir -p "$out"
work=$(mktemp -d)
trap 'mountpoint -q "$work/m" && umount "$work/m"; rm -rf "$work"' EXIT
mkdir "$work/m"
m="$work/m"
img="$work/ntfs-links.img"

# Numbered lines of a seed: distinct per file, and small once compressed.
bytes() { python3 -c "
import sys
seed,n=sys.argv[1],int(sys.argv[2]);out=bytearray();i=0
while len(out)<n: out+=f'{seed} line {i}\n'.encode();i+=1
sys.stdout.buffer.write(out[:n])" "$1" "$2"; }

truncate -s 4M "$img"
mkntfs -F -q -Q -c 4096 -L QMLINKS "$img" >/dev/null 2>&1
ntfs-3g "$img" "$m"
mkdir "$m/old" "$m/gonedir" "$m/kept" "$m/dir1" "$m/dir2"
bytes lost1 20000 > "$m/old/lost1.bin"
bytes lost2 9000 > "$m/old/lost2.txt"
bytes lost3 7000 > "$m/gonedir/lost3.bin"
bytes stays 6000 > "$m/kept/stays.bin"
echo "in a cycle" > "$m/dir1/c.txt"
deep=$m
for i in $(seq 1 120); do deep="$deep/d"; done
mkdir -p "$deep"
echo "at the bottom" > "$deep/deep.txt"
sync
rm -r "$m/old" "$m/gonedir" "$m/kept"
umount "$m"
ntfs-3g "$img" "$m"
echo "took the old folder's record" > "$m/reused.txt"
mkdir "$m/reuseddir"
umount "$m"

# Check that the reuse happened as planned, then patch the cycle.
reused=$(ifind -n /reused.txt "$img")
reuseddir=$(ifind -n /reuseddir "$img")
python3 - "$img" "$reused" "$reuseddir" "$(ifind -n /dir1 "$img")" "$(ifind -n /dir2 "$img")" <<'PY'
import struct, sys
path, reused, reuseddir, dir1, dir2 = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
f = open(path, 'r+b')
boot = f.read(512)
sector = struct.unpack_from('<H', boot, 0x0B)[0]
cluster = boot[0x0D] * sector
mft = struct.unpack_from('<q', boot, 0x30)[0] * cluster
v = struct.unpack_from('<b', boot, 0x40)[0]
size = v * cluster if v > 0 else 1 << -v

def load(n):
    f.seek(mft + n * size)
    rec = bytearray(f.read(size))
    assert rec[:4] == b'FILE', n
    usa, count = struct.unpack_from('<HH', rec, 4)
    usn = rec[usa:usa + 2]
    for i in range(1, count):
        end = i * sector - 2
        assert rec[end:end + 2] == usn
        rec[end:end + 2] = rec[usa + 2 * i:usa + 2 * i + 2]
    return rec

def store(n, rec):
    usa, count = struct.unpack_from('<HH', rec, 4)
    usn = rec[usa:usa + 2]
    for i in range(1, count):
        end = i * sector - 2
        rec[usa + 2 * i:usa + 2 * i + 2] = rec[end:end + 2]
        rec[end:end + 2] = usn
    f.seek(mft + n * size)
    f.write(rec)

def names(rec):
    a = struct.unpack_from('<H', rec, 0x14)[0]
    while struct.unpack_from('<I', rec, a)[0] != 0xFFFFFFFF:
        t, l = struct.unpack_from('<II', rec, a)
        if t == 0x30:
            yield a + struct.unpack_from('<H', rec, a + 0x14)[0]
        a += l

def sequence(n):
    return struct.unpack_from('<H', load(n), 0x10)[0]

# Every deleted file the reuse concerns still names the old record, one
# sequence number below the reusing one's (which ntfs-3g counted up when it
# freed the record).
def deleted_children(parent):
    out = []
    for n in range(64, 400):
        try:
            rec = load(n)
        except AssertionError:
            continue
        if struct.unpack_from('<H', rec, 0x16)[0] & 1:
            continue
        for at in names(rec):
            ref = struct.unpack_from('<Q', rec, at)[0]
            if ref & 0xFFFFFFFFFFFF == parent:
                out.append((n, ref >> 48))
    return out
for parent, wanted in ((reused, 2), (reuseddir, 1)):
    children = deleted_children(parent)
    assert len(children) == wanted, (parent, children)
    assert all(seq + 1 == sequence(parent) for _, seq in children), (parent, children)

# The cycle: dir1 names dir2 as its parent and dir2 names dir1.
for this, other in ((dir1, dir2), (dir2, dir1)):
    rec = load(this)
    for at in names(rec):
        struct.pack_into('<Q', rec, at, other | sequence(other) << 48)
    store(this, rec)
PY
gzip -9 -n -c "$img" > "$out/ntfs-links.img.gz"
ls -l "$out/ntfs-links.img.gz"
