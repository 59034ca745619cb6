#!/bin/bash
# The images of ntfs_bench (root, FUSE, mkntfs, ntfs-3g, setfattr):
#   ntfs-scan.img  1 GiB, about 50,000 small files in 50 folders;
#   ntfs-read.img  1.5 GiB, frag.bin (512 MiB in about 1,000 fragments:
#                  it fills the holes of a full volume whose every other
#                  256 KiB file was deleted) and comp/data.bin (256 MiB,
#                  compressed by ntfs-3g).
#   bench/make_ntfs_bench_images.sh <folder>
set -euo pipefail
out=$1
mkdir -p "$out"
m=$(mktemp -d)
trap 'mountpoint -q "$m" && umount "$m"; rmdir "$m"' EXIT
if [ ! -f "$out/ntfs-scan.img" ]; then
    truncate -s 1G "$out/ntfs-scan.img.part"
    mkntfs -F -q -Q -c 4096 "$out/ntfs-scan.img.part" >/dev/null 2>&1
    ntfs-3g "$out/ntfs-scan.img.part" "$m"
    python3 - "$m" <<'PY'
import os, sys
root = sys.argv[1]
for d in range(50):
    folder = os.path.join(root, f"folder{d:02d}")
    os.mkdir(folder)
    for i in range(1000):
        with open(os.path.join(folder, f"file{i:04d}.txt"), "wb") as f:
            f.write((f"{d}/{i} " * (1 + (i * 37) % 600)).encode())
PY
    umount "$m"
    mv "$out/ntfs-scan.img.part" "$out/ntfs-scan.img"
fi
if [ ! -f "$out/ntfs-read.img" ]; then
    truncate -s 1536M "$out/ntfs-read.img.part"
    mkntfs -F -q -Q -c 4096 "$out/ntfs-read.img.part" >/dev/null 2>&1
    ntfs-3g -o compression "$out/ntfs-read.img.part" "$m"
    # The compressed file first; then the volume is filled with 256 KiB
    # files, every other one is deleted, and frag.bin fills the holes.
    python3 - "$m" <<'PY'
import os, sys, hashlib
root = sys.argv[1]
block = b"".join(hashlib.sha256(str(i).encode()).digest() for i in range(512 * 1024 // 32))
os.mkdir(os.path.join(root, "comp"))
os.setxattr(os.path.join(root, "comp"), "system.ntfs_attrib_be", (0x810).to_bytes(4, "big"))
with open(os.path.join(root, "comp", "data.bin"), "wb") as f:
    line = b"".join(b"record %08d: the quick brown fox jumps over the lazy dog\n" % i for i in range(1024))
    noise = block[:16384]
    for i in range(256 * 1024 * 1024 // (len(line) + len(noise)) + 1):
        f.write(line)
        f.write(noise)
    f.truncate(256 * 1024 * 1024)
os.mkdir(os.path.join(root, "fill"))
names = []
while True:
    st = os.statvfs(root)
    if st.f_bavail * st.f_frsize < 16 << 20:
        break
    name = os.path.join(root, "fill", f"{len(names):05d}")
    with open(name, "wb") as f:
        f.write(block[:256 * 1024])
    names.append(name)
for name in names[::2]:
    os.remove(name)
with open(os.path.join(root, "frag.bin"), "wb") as frag:
    for step in range(1024):
        frag.write(block[step % 32:] + block[:step % 32])
PY
    umount "$m"
    mv "$out/ntfs-read.img.part" "$out/ntfs-read.img"
fi
