#!/bin/bash
# Makes the files of the neighbouring-files scan tests in folder $1, each by
# a real tool: pictures (ImageMagick; one with a camera's Exif block written
# by exiftool), a ZIP archive (python3's zipfile), a WAV (sox), an MP3 without a
# tag (lame), WebM, QuickTime, AVI and MPEG videos (ffmpeg), a gzip member
# (gzip), a PDF stub (the first objects of a PDF whose writer stopped,
# 175 bytes), an LZW TIFF whose directory follows its strips (ImageMagick)
# an RTF (pandoc) and an animated GIF (ImageMagick).
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
convert -seed 5 -size 400x300 plasma:fractal plain.jpg
convert -seed 6 -size 400x300 plasma:fractal camera.jpg
seq 1 30000 | sed 's/^/line /' | gzip -9 -n > lines.gz
convert -seed 9 -size 300x200 plasma:fractal -compress lzw picture.tif
convert -size 64x48 xc:red xc:green xc:blue -set delay 20 -loop 0 anim.gif
{ for i in $(seq 1 200); do echo "Paragraph $i of the notes."; echo; done; } | pandoc -s -f markdown -o notes.rtf
exiftool -q -overwrite_original -Make=Canon "-Model=Canon EOS 5D" "-DateTimeOriginal=2020:01:02 03:04:05" camera.jpg
convert -seed 7 -size 300x200 plasma:fractal picture.png
convert -seed 8 -size 300x200 plasma:fractal -type TrueColor picture.bmp
sox -n -r 22050 -c 1 -b 16 tone.wav synth 0.5 sine 440
sox -n -r 44100 -c 2 -b 16 long.wav synth 2 sine 330
lame --quiet long.wav tone.mp3
rm long.wav
ffmpeg -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=10 -t 2 -c:v libvpx -b:v 200k movie.webm
ffmpeg -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=10 -t 1 -c:v mjpeg movie.mov
ffmpeg -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=10 -t 1 -c:v mjpeg movie.avi
ffmpeg -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=25 -t 2 -c:v mpeg1video -f mpeg movie.mpg
python3 - <<'PY'
import zipfile
with zipfile.ZipFile("notes.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("notes.txt", "".join("note %d of the day\n" % i for i in range(400)))
    z.writestr("table.csv", "".join("%d,%d\n" % (i, i * i) for i in range(300)))
    z.comment = b"kept"
head = (b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        b"2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n")
open("stub.pdf", "wb").write((head + b"3 0 obj\n<< /Length 90 >>\nstream\n" + b"q " * 40)[:175])
PY
