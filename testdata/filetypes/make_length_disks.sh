#!/bin/bash
# Makes the carving disks of the length tests in folder $1: one file of each
# format whose structure states or marks its end, made by real tools, laid
# at 512-aligned offsets on two raw disks (the first file at the disk's
# start, the last ending at its end): zeros.img puts a zero sector before
# each file, random.img one to three sectors of random bytes; free_zeros.img
# and free_random.img hold an updated PDF and free space after it. layout.txt
# gets "<disk> <offset> <size> <name>" a line.
set -euo pipefail
out=$1
mkdir -p "$out/files"
cd "$out/files"
convert -seed 3 -size 300x200 plasma:fractal pic.png
convert -size 64x48 xc:red xc:green xc:blue -set delay 20 -loop 0 anim.gif
convert -seed 4 -size 181x97 plasma:fractal -type TrueColor draw.bmp
sox -n -r 22050 -c 1 -b 16 tone.wav synth 0.6 sine 440
sox -n -r 8000 -c 2 -b 16 sound.aiff synth 0.3 sine 300
ffmpeg -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=5 -t 1 -c:v mjpeg movie.avi
{
    echo "<html><head><title>Page</title></head><body>"
    for i in $(seq 1 300); do echo "<p>Line $i of the page, with a number $((i * i * 7919 % 10007)).</p>"; done
    echo "</body></html>"
} > page.html
gzip -9 -n -c page.html > page.html.gz
rm page.html
cat > report.ps <<'PS'
%!PS
/Helvetica findfont 14 scalefont setfont
72 720 moveto (Quarterly report) show
72 700 moveto (Figures as measured, page one.) show
showpage
72 720 moveto (Page two.) show
showpage
PS
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile=report.pdf report.ps
rm report.ps
# A linearized document (qpdf) with an incremental update appended, as an
# editor saves one: its linearization length (/L) is the first part's.
qpdf --linearize report.pdf linear.pdf
python3 - linear.pdf updated.pdf <<'PY'
import re, sys
d = open(sys.argv[1], "rb").read()
root = re.findall(rb"/Root (\d+ \d+ R)", d)[-1]
size = max(int(x) for x in re.findall(rb"/Size (\d+)", d))
prev = re.findall(rb"startxref\s+(\d+)\s+%%EOF", d)[-1]
if not d.endswith(b"\n"):
    d += b"\n"
obj_at = len(d)
d += b"%d 0 obj\n(an incremental update)\nendobj\n" % size
xref_at = len(d)
d += b"xref\n%d 1\n%010d 00000 n \ntrailer\n<< /Size %d /Root %s /Prev %s >>\nstartxref\n%d\n%%%%EOF\n" % (
    size, obj_at, size + 1, root, prev, xref_at)
open(sys.argv[2], "wb").write(d)
PY
rm linear.pdf
cd "$out"
python3 - "$out" <<'PY'
import os, random, sys
out = sys.argv[1]
names = ["pic.png", "anim.gif", "draw.bmp", "tone.wav", "page.html.gz", "report.pdf", "updated.pdf", "sound.aiff",
         "movie.avi"]
files = {n: open(os.path.join(out, "files", n), "rb").read() for n in names}
rng = random.Random(80)
lines = []
for disk, kind in (("zeros.img", "zero"), ("random.img", "random")):
    image = bytearray()
    # Two orders, so that each file is once first, once last or in the middle.
    for order in (names, names[::-1]):
        for i, name in enumerate(order):
            if image:
                gap = 512 * (1 if kind == "zero" else rng.randint(1, 3))
                image += bytes(gap) if kind == "zero" else rng.randbytes(gap)
            lines.append("%s %d %d %s\n" % (disk, len(image), len(files[name]), name))
            data = files[name]
            image += data + bytes(-len(data) % 512)
    open(os.path.join(out, disk), "wb").write(image)
# The updated document alone, free space after it to the disk's end: no
# later start ends it, its own last mark does.
for disk, after in (("free_zeros.img", bytes(256 << 10)), ("free_random.img", rng.randbytes(256 << 10))):
    data = files["updated.pdf"]
    lines.append("%s 0 %d updated.pdf\n" % (disk, len(data)))
    open(os.path.join(out, disk), "wb").write(data + after)
open(os.path.join(out, "layout.txt"), "w").write("".join(lines))
PY
