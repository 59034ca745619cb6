#!/bin/bash
# Makes the files of the structure-length scan tests in folder $1, each by a
# real tool: an RTF document (pandoc; and copies whose version word ends at
# a space or at a group, after a byte order mark or blank lines, or with raw
# 8-bit characters, as other writers write it), MP3 streams without
# a tag (sox and lame; three of a few frames), True Audio (ffmpeg), Sun
# audio, AVR and FLAC (sox, ffmpeg), Sun raster pictures (ImageMagick, ffmpeg),
# RealMedia (ffmpeg), a colour profile (ghostscript's), a Word
# document and an Excel workbook (python3-docx, python3-openpyxl) re-zipped
# with their content types part last and without their document properties
# (as some writers leave them), the small Excel compound file of
# testdata/filetypes/office, and small workbooks of xlwt and gsf.
# Also Microsoft Paint pictures (PIL), SGI images (ImageMagick), a
# cursor (ImageMagick's icon made one) and LZW TIFF pictures (tiffcp,
# ImageMagick, libtiff).
set -euo pipefail
out=$1
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
cd "$out"
{
    for i in $(seq 1 300); do echo "Paragraph $i of the notes, with *emphasis* and {braces} of its own."; echo; done
} > notes.md
pandoc -s -o notes.rtf notes.md
sed '1s/^{\\rtf1\\/{\\rtf1 \\/' notes.rtf > spaced.rtf
sed '1s/^{\\rtf1\\ansi\\deff0{/{\\rtf1{/' notes.rtf > grouped.rtf
# What other writers put around the same document: a UTF-8 byte order
# mark or blank lines before "{\rtf", and characters of the document's
# code page as raw 8-bit bytes (pandoc escapes them as \uN?), in its first
# sector and far on.
printf '\357\273\277' | cat - notes.rtf > marked.rtf
printf '\r\n\r\n' | cat - notes.rtf > blank-lines.rtf
sed -e '5s/Paragraph 1 of/Paragraph 1, caf\xe9 na\xefve, of/' -e '280s/of the notes/of the n\xf4tes/' notes.rtf > raw-bytes.rtf
rm notes.md
sox -n -r 44100 -c 2 -b 16 tone.wav synth 3 sine 440
lame --quiet tone.wav tone.mp3
# Sounds of a fraction of a second: a few frames, with and without LAME's
# Info frame.
sox -n -r 44100 -c 2 -b 16 blip.wav synth 0.05 sine 440
lame --quiet blip.wav blip.mp3
lame --quiet -t blip.wav bare-blip.mp3
sox -n -r 8000 -c 1 -b 16 click.wav synth 0.3 sine 300
lame --quiet -t click.wav click.mp3
# True Audio as ffmpeg writes it: the header, the seek table, the frames
# and an APEv2 tag.
ffmpeg -loglevel error -i tone.wav -c:a tta tone.tta
ffmpeg -loglevel error -i click.wav -c:a tta click.tta
# Sun and NeXT audio as sox (a 20-byte annotation) and ffmpeg write it, AVR
# sounds as sox writes them, and FLAC as sox and ffmpeg write it.
sox click.wav click.au
sox click.wav click.avr
sox -n -r 22050 -c 2 -b 8 stereo.avr synth 0.2 sine 440
ffmpeg -loglevel error -i click.wav -c:a pcm_mulaw ffmpeg-click.au
sox click.wav click.flac
ffmpeg -loglevel error -i tone.wav ffmpeg-tone.flac
rm tone.wav blip.wav click.wav
# Sun raster pictures: ImageMagick's RGB of an odd width (its rows padded,
# their length stated unpadded) and ffmpeg's byte-encoded ones, with and
# without a colour map.
convert -seed 3 -size 41x30 plasma:fractal magick.ras
ffmpeg -loglevel error -f lavfi -i testsrc=size=41x30 -frames 1 ffmpeg-rgb.sun
ffmpeg -loglevel error -f lavfi -i testsrc=size=41x30 -frames 1 -pix_fmt pal8 ffmpeg-pal8.sun
# TIFF pictures: LZW as tiffcp writes it (big-endian tiles with the
# horizontal predictor, little-endian separate planes of one row a strip),
# two pages by ImageMagick, and a reduced first page whose SubIFDs tag
# (field type IFD) points at the full picture, written through libtiff.
convert -seed 4 -size 96x64 plasma:fractal -depth 8 plasma.tif
tiffcp -c lzw:2 -B -t -w 32 -l 32 plasma.tif lzw-tiles.tif
tiffcp -c lzw -L -r 1 -p separate plasma.tif lzw-planes.tif
convert plasma.tif plasma.tif -compress LZW two-pages.tif
rm plasma.tif
/usr/bin/python3 - <<'PY'
import ctypes
import ctypes.util

lib = ctypes.CDLL(ctypes.util.find_library("tiff") or "libtiff.so.6")
lib.TIFFOpen.restype = ctypes.c_void_p
lib.TIFFOpen.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
lib.TIFFWriteEncodedStrip.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_void_p, ctypes.c_ssize_t]
lib.TIFFWriteDirectory.argtypes = [ctypes.c_void_p]
lib.TIFFClose.argtypes = [ctypes.c_void_p]
tif = ctypes.c_void_p(lib.TIFFOpen(b"sub-ifd.tif", b"w"))


def field(tag, *values):
    assert lib.TIFFSetField(tif, ctypes.c_uint32(tag), *values) == 1, tag


def page(width, height, rows, compression, subfile):
    pixels = bytes(((x * 3 + y * 5) ^ (x * y)) & 255 for y in range(height) for x in range(width * 3))
    field(254, ctypes.c_uint32(subfile))
    field(256, ctypes.c_uint32(width))
    field(257, ctypes.c_uint32(height))
    field(258, ctypes.c_int(8))
    field(277, ctypes.c_int(3))
    field(262, ctypes.c_int(2))
    field(284, ctypes.c_int(1))
    field(259, ctypes.c_int(compression))
    field(278, ctypes.c_uint32(rows))
    line = width * 3 * rows
    for strip in range((height + rows - 1) // rows):
        chunk = pixels[strip * line:(strip + 1) * line]
        assert lib.TIFFWriteEncodedStrip(tif, strip, chunk, len(chunk)) >= 0


page(20, 15, 15, 1, 1)  # uncompressed, then the full picture in LZW
field(330, ctypes.c_uint16(1), (ctypes.c_uint64 * 1)(0))
assert lib.TIFFWriteDirectory(tif) == 1
page(160, 120, 16, 5, 0)
assert lib.TIFFWriteDirectory(tif) == 1
lib.TIFFClose(tif)
PY
# RealMedia as ffmpeg writes it (its headers state no length), and a colour
# profile of ghostscript whose module field names the module of the row's
# signature, as the sRGB profiles of Windows name it.
ffmpeg -loglevel error -f lavfi -i sine=duration=0.5 -c:a ac3 sound.rm
ffmpeg -loglevel error -f lavfi -i testsrc=size=64x48:duration=0.3 -c:v rv10 movie.rm
cp /usr/share/color/icc/ghostscript/srgb.icc srgb.icm
printf Lino | dd of=srgb.icm bs=1 seek=4 conv=notrunc status=none
gzip -d -c "$here/office/sheet.xls.gz" > sheet.xls
/usr/bin/python3 - <<'PY'
import zipfile
import docx
import openpyxl

document = docx.Document()
for i in range(40):
    document.add_paragraph("Paragraph %d of the report." % i)
document.save("made.docx")
book = openpyxl.Workbook()
for i in range(60):
    book.active.append([i, i * i, "row %d" % i])
book.save("made.xlsx")
for made, name in (("made.docx", "report.docx"), ("made.xlsx", "table.xlsx")):
    with zipfile.ZipFile(made) as source, zipfile.ZipFile(name, "w", zipfile.ZIP_DEFLATED) as package:
        members = [m for m in source.namelist() if not m.startswith("docProps/") and m != "[Content_Types].xml"]
        for member in members + ["[Content_Types].xml"]:
            package.writestr(source.getinfo(member), source.read(member))
PY
rm made.docx made.xlsx
# Small Excel workbooks: xlwt's own compound files (the workbook stream
# padded to 4 KiB: 5,632 and 9,728 bytes), and gsf's of the same streams
# unpadded, which lie in the mini stream (5,120 and 5,632 bytes).
/usr/bin/python3 - <<'PY'
import os
import struct
import subprocess
import olefile
import xlwt

for rows, name in ((0, "xlwt-5632.xls"), (100, "xlwt-9728.xls"), (24, "made-24.xls"), (32, "made-32.xls")):
    book = xlwt.Workbook()
    sheet = book.add_sheet("Sheet")
    for r in range(rows):
        sheet.write(r, 0, r)
        sheet.write(r, 1, "text %d" % r)
    book.save(name)
    if not name.startswith("made-"):
        continue
    stream = olefile.OleFileIO(name).openstream("Workbook").read()
    # The records up to the last one's end (xlwt pads with zeros).
    at = end = 0
    while at + 4 <= len(stream):
        kind, length = struct.unpack_from("<HH", stream, at)
        if kind == 0:
            break
        at += 4 + length
        end = at
    os.mkdir("gsf-source")
    with open("gsf-source/Workbook", "wb") as out:
        out.write(stream[:end])
    subprocess.run(["gsf", "createole", "gsf-%s" % name[5:], "gsf-source/Workbook"], check=True, capture_output=True)
    os.remove("gsf-source/Workbook")
    os.rmdir("gsf-source")
    os.remove(name)
PY
# Microsoft Paint pictures as PIL writes them (version 1, a bit a pixel):
# an odd width padded to a byte a row, and a full 640x480 screen.
/usr/bin/python3 - <<'PY'
from PIL import Image
for width, height in [(37, 11), (640, 480)]:
    picture = Image.new("1", (width, height), 1)
    for x in range(0, width, 3):
        picture.putpixel((x, x % height), 0)
    picture.save("pil-%dx%d.msp" % (width, height))
PY
# SGI images as ImageMagick writes them: 8-bit RGB, 16-bit grey, run-length
# coded, and a 16-bit RGB screen of 1.8 MB.
convert -seed 5 -size 37x11 plasma:fractal -depth 8 -compress None sgi:magick-8bit.sgi
convert -seed 5 -size 37x11 plasma:fractal -colorspace gray -compress None sgi:magick-grey.sgi
convert -seed 6 -size 300x200 plasma:fractal -depth 8 -compress RLE sgi:magick-coded.sgi
convert -seed 7 -size 640x480 plasma:fractal -compress None sgi:magick-640x480x16bit.sgi
# A cursor: ImageMagick's 32x32 icon with the directory's type 2 and a hot
# spot (no tool here writes cursors; their directory is an icon's).
convert -seed 8 -size 32x32 plasma:fractal ico:magick-cursor.cur
printf '\x02\x00' | dd of=magick-cursor.cur bs=1 seek=2 conv=notrunc status=none
printf '\x10\x00\x08\x00' | dd of=magick-cursor.cur bs=1 seek=10 conv=notrunc status=none
