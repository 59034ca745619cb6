#!/bin/bash
# Makes, in folder $1, one file of each format whose length a parser of
# engine/filetypes/formats/ read from their structure, with the
# tools people make them with: ffmpeg (ISO base media, Ogg, ASF, FLV, MPEG
# program streams, FLAC), ImageMagick (HEIC, icons, Photoshop, JPEG 2000),
# abc2midi (MIDI), tar and bzip2. The bytes are fixed by the inputs and flags (no
# dates, no random ids), so that every run makes the same files.
set -euo pipefail
out=$1
mkdir -p "$out"
cd "$out"
export TZ=UTC SOURCE_DATE_EPOCH=1700000000
exact=(-fflags +bitexact -flags:v +bitexact -flags:a +bitexact)
video=(ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25:duration=1 -f lavfi -i sine=frequency=440:duration=1)
audio=(ffmpeg -v error -y -f lavfi -i sine=frequency=330:sample_rate=22050:duration=1)
"${video[@]}" -c:v mpeg4 "${exact[@]}" movie.mp4
"${video[@]}" -c:v mpeg4 -movflags +faststart "${exact[@]}" faststart.mp4
"${video[@]}" -c:v mpeg4 "${exact[@]}" movie.mov
"${video[@]}" -c:v h263 -s 176x144 -ar 8000 -ac 1 -c:a aac "${exact[@]}" phone.3gp
"${audio[@]}" -c:a aac "${exact[@]}" song.m4a
"${audio[@]}" -c:a libvorbis "${exact[@]}" song.ogg
"${video[@]}" -c:v libtheora -c:a libvorbis "${exact[@]}" movie.ogv
"${audio[@]}" -c:a wmav2 "${exact[@]}" song.wma
"${video[@]}" -c:v wmv2 -c:a wmav2 "${exact[@]}" movie.wmv
"${video[@]}" -c:v flv -ar 22050 "${exact[@]}" movie.flv
"${video[@]}" -c:v mpeg2video -c:a mp2 -f vob "${exact[@]}" movie.vob
"${video[@]}" -c:v mpeg1video -c:a mp2 -f mpeg "${exact[@]}" movie.mpg
"${audio[@]}" "${exact[@]}" song.flac
ffmpeg -v error -y -f lavfi -i "sine=frequency=500:sample_rate=44100:duration=1.3" -ac 2 "${exact[@]}" stereo.flac
convert -size 96x64 gradient:navy-orange picture.heic
convert -size 64x64 gradient:red-blue -define icon:auto-resize=16,32,48 icon.ico
convert -size 64x64 gradient:red-blue -define icon:auto-resize=32,256 -define icon:format=png large.ico
convert -size 120x80 gradient:navy-orange -compress RLE picture.psd
convert -size 120x80 gradient:navy-orange -compress none raw.psd
convert -size 96x64 gradient:navy-orange picture.jp2
# Six tiles of 64x64 (the extract geometry is the writer's tile size); and
# the same file with its codestream box's length 0, to the file's end, as
# streaming writers leave it.
convert -size 150x100 gradient:red-blue tiles.png
convert tiles.png -extract 64x64 tiled.jp2
rm tiles.png
python3 -c 'import sys; d = bytearray(open("tiled.jp2", "rb").read()); at = d.index(b"jp2c") - 4
d[at:at + 4] = bytes(4); open("open.jp2", "wb").write(d)'
printf 'X:1\nT:Two voices\nM:4/4\nL:1/8\nK:C\nV:1\nCDEF GABc|cBAG FEDC|\nV:2\nC,4 G,4|E,4 C,4|\n' > tune.abc
abc2midi tune.abc -o tune.mid > /dev/null
rm tune.abc
seq 1 3000 > numbers.txt
head -c 20000 /dev/zero | tr '\0' 'q' > letters.txt
tar --format=gnu --mtime=@1700000000 --owner=0 --group=0 -cf archive.tar numbers.txt letters.txt
tar --format=ustar --mtime=@1700000000 --owner=0 --group=0 -cf ustar.tar numbers.txt
bzip2 -k -9 numbers.txt
# Two streams, as the parallel compressors write them.
bzip2 -c letters.txt > two.bz2
bzip2 -c -1 numbers.txt >> two.bz2
rm numbers.txt letters.txt
echo ok
