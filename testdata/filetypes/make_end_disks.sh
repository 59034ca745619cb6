#!/bin/bash
# Makes the disks of the file-end tests in folder $1, from files made by real
# tools, every file at a sector boundary with random bytes after it (the rest
# of its last sector and the sectors up to the next file), as the free space
# of a used disk holds:
#   next.img  a program (gcc: ELF, its section table ends it), the same
#             program without its section table (as sstrip leaves one: no
#             length in its format), a PNG (ImageMagick) and an HTML page, a
#             PostScript file and an RTF document (pandoc), text whose end no
#             structure marks;
#   wav.img   the first half of a WAV (sox) at the disk's end;
#   bmp.img   the first half of a BMP (ImageMagick) at the disk's end.
# layout.txt gets "<disk> <offset> <size> <name> <end>" a line, <end> being
# "exact" (the file's own size), "next" (a guess up to the next file's start)
# or "disk" (up to the disk's end, marked cut).
set -euo pipefail
out=$1
mkdir -p "$out/files"
cd "$out/files"
printf '#include <stdio.h>\nint main(void) { puts("hello"); return 0; }\n' > hello.c
gcc -O0 -o hello.elf hello.c
rm hello.c
convert -seed 3 -size 120x80 plasma:fractal pic.png
{
    echo "# Field notes"
    for i in $(seq 1 40); do echo "Entry $i: the reading was $((i * 37 % 101)) units, taken at dawn."; echo; done
} > notes.md
pandoc -s --metadata title=Notes -o page.html notes.md
pandoc -s -o notes.rtf notes.md
rm notes.md
cat > report.ps <<'PS'
%!PS-Adobe-3.0
%%Title: report
%%Pages: 1
%%EndComments
/Helvetica findfont 14 scalefont setfont
72 720 moveto (Quarterly report, page one) show
72 700 moveto (Figures as measured in the field.) show
showpage
%%EOF
PS
sox -n -r 22050 -c 1 -b 16 tone.wav synth 1.5 sine 440
convert -seed 4 -size 300x200 plasma:fractal -type TrueColor draw.bmp
cd "$out"
python3 - "$out" <<'PY'
import os, random, sys
out = sys.argv[1]
rng = random.Random(91)
files = {n: open(os.path.join(out, "files", n), "rb").read()
         for n in ["hello.elf", "pic.png", "page.html", "report.ps", "notes.rtf", "tone.wav", "draw.bmp"]}
# The section table's place, count and entry size cleared (64-bit header).
stripped = bytearray(files["hello.elf"])
stripped[0x28:0x30] = bytes(8)
stripped[0x3A:0x40] = bytes(6)
files["stripped.elf"] = bytes(stripped)
lines = []


def lay(disk, names, ends):
    image = bytearray(rng.randbytes(4096))
    places = []
    for name in names:
        places.append((len(image), name))
        data = files[name]
        image += data + rng.randbytes(-len(data) % 512 + 512 * rng.randint(1, 3))
    image += rng.randbytes(4096)
    for k, (at, name) in enumerate(places):
        lines.append("%s %d %d %s %s\n" % (disk, at, len(files[name]), name, ends[k]))
    open(os.path.join(out, disk), "wb").write(image)


lay("next.img", ["hello.elf", "stripped.elf", "pic.png", "page.html", "report.ps", "notes.rtf"],
    ["exact", "next", "exact", "exact", "exact", "exact"])
for disk, name in (("wav.img", "tone.wav"), ("bmp.img", "draw.bmp")):
    data = files[name]
    image = rng.randbytes(8192) + data[:len(data) // 2 // 512 * 512]
    lines.append("%s %d %d %s disk\n" % (disk, 8192, len(data), name))
    open(os.path.join(out, disk), "wb").write(image)
open(os.path.join(out, "layout.txt"), "w").write("".join(lines))
PY
