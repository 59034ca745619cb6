#!/usr/bin/python3
"""Lays the sample corpus on the three disks that carvers are compared on.

Usage: make_compare_disks.py <corpus folder> <out folder>

The corpus is the folder make_corpus.py writes; its synthetic_* files (made
from format descriptions, not by a tool) and files of equal content are left
out. Three disks are written into the out folder:

  raw.img    every file once at a sector boundary, over random bytes: the
             rest of each file's last sector and the gaps of 0 to 8 sectors
             between files are random, as the free space of a used disk is;
  fat32.img  the files copied by mtools (mcopy) into a folder of a FAT32
             made by mkfs.fat, after a 2 MiB filler file, then the first
             2 MiB of the disk (boot sectors, FATs, the root folder, the
             filler's start) zeroed;
  ntfs.img   the files copied by ntfscp (ntfs-3g) into an NTFS made by
             mkntfs, then the first MiB and every MFT record ("FILE") zeroed.

layout.txt gets "<disk> <offset> <size> <name>" for each file that lies whole
on a disk (looked up by content at a sector boundary: files that NTFS keeps
inside their MFT record, or that the zeroing reached, are not listed there;
skipped.txt names them).
"""
import hashlib
import os
import random
import subprocess
import sys

corpus, out = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
os.makedirs(out, exist_ok=True)
rng = random.Random(90)

names, seen = [], set()
for name in sorted(os.listdir(corpus)):
    full = os.path.join(corpus, name)
    if name in ("missing.txt", "sources.txt") or name.startswith("synthetic") or not os.path.isfile(full):
        continue
    data = open(full, "rb").read()
    digest = hashlib.sha256(data).digest()
    if len(data) == 0 or digest in seen:
        continue
    seen.add(digest)
    names.append(name)
files = {n: open(os.path.join(corpus, n), "rb").read() for n in names}
lines, skipped = [], []


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def locate(disk, image, order, align):
    """Each file's offset on the disk: its bytes at an aligned offset that no
    file located before covers."""
    taken = []
    for name in order:
        data = files[name]
        at = image.find(data)
        while at >= 0 and (at % align != 0 or any(s <= at < e for s, e in taken)):
            at = image.find(data, at + 1)
        if at < 0:
            skipped.append("%s %s\n" % (disk, name))
            continue
        taken.append((at, at + len(data)))
        lines.append("%s %d %d %s\n" % (disk, at, len(data), name))


# (a) Sector boundaries over random bytes.
order = names[:]
rng.shuffle(order)
image = bytearray(rng.randbytes(512 * rng.randint(1, 8)))
for name in order:
    data = files[name]
    lines.append("raw.img %d %d %s\n" % (len(image), len(data), name))
    image += data + rng.randbytes(-len(data) % 512)
    image += rng.randbytes(512 * rng.randint(0, 8))
image += rng.randbytes(512 * 16)
open(os.path.join(out, "raw.img"), "wb").write(image)

# (b) FAT32 through mtools, 512-byte clusters, its first 2 MiB zeroed.
fat = os.path.join(out, "fat32.img")
total = sum(len(d) + 4096 for d in files.values()) + (6 << 20)
size = max(40 << 20, (total + (1 << 20) - 1) // (1 << 20) << 20)
with open(fat, "wb") as f:
    f.truncate(size)
run("mkfs.fat", "-F", "32", "-S", "512", "-s", "1", "-n", "CORPUS", fat)
filler = os.path.join(out, "filler.bin")
open(filler, "wb").write(rng.randbytes(2 << 20))
run("mcopy", "-i", fat, filler, "::/filler.bin")
os.remove(filler)
run("mmd", "-i", fat, "::/files")
order = names[:]
rng.shuffle(order)
for name in order:
    run("mcopy", "-i", fat, os.path.join(corpus, name), "::/files/" + name)
with open(fat, "r+b") as f:
    f.write(bytes(2 << 20))
locate("fat32.img", open(fat, "rb").read(), order, 512)

# (c) NTFS through ntfscp, its first MiB and its MFT records zeroed.
ntfs = os.path.join(out, "ntfs.img")
size = max(48 << 20, (total * 2 + (1 << 20) - 1) // (1 << 20) << 20)
with open(ntfs, "wb") as f:
    f.truncate(size)
run("mkntfs", "-F", "-Q", "-q", "-s", "512", "-c", "4096", "-L", "CORPUS", ntfs)
order = names[:]
rng.shuffle(order)
for name in order:
    run("ntfscp", "-q", ntfs, os.path.join(corpus, name), name)
image = bytearray(open(ntfs, "rb").read())
image[:1 << 20] = bytes(1 << 20)
at = image.find(b"FILE0")
while at >= 0:
    if at % 1024 == 0:
        image[at:at + 1024] = bytes(1024)
    at = image.find(b"FILE0", at + 1)
open(ntfs, "wb").write(image)
locate("ntfs.img", bytes(image), order, 512)

open(os.path.join(out, "layout.txt"), "w").write("".join(lines))
open(os.path.join(out, "skipped.txt"), "w").write("".join(skipped))
print("%d files; %d placements; %d not whole on a disk" % (len(names), len(lines), len(skipped)))
