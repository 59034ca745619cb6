#!/usr/bin/python3
"""Makes the sample files of the file-type parser tests in a folder.

ZIP variants with Python's zipfile and Info-ZIP's zip (from a pipe, with a
comment), MP3 with lame (ID3v1, a large ID3v2 cover), JPEG and TIFF with
ImageMagick, dates and makes written by exiftool. Usage: make_filetype_samples.py <folder>
"""
import io
import math
import os
import struct
import subprocess
import sys
import time
import wave
import zipfile

out = sys.argv[1]
os.makedirs(out, exist_ok=True)

# Every run writes the same bytes: the archive times come from a fixed clock
# in UTC, and the pictures' noise from fixed seeds.
FIXED_TIME = 1700000000
os.environ["TZ"] = "UTC"
time.tzset()
time.time = lambda: float(FIXED_TIME)
FIXED_DOS_TIME = struct.pack("<HH", 0, (2023 - 1980) << 9 | 11 << 5 | 14)


def pin_zip_times(name):
    """Gives every member of a ZIP written by a tool the fixed DOS time."""
    data = bytearray(open(path(name), "rb").read())
    end = data.rfind(b"PK\x05\x06")
    count, size, at = struct.unpack_from("<HII", data, end + 10)
    for _ in range(count):
        data[at + 12:at + 16] = FIXED_DOS_TIME
        local = struct.unpack_from("<I", data, at + 42)[0]
        data[local + 10:local + 14] = FIXED_DOS_TIME
        at += 46 + sum(struct.unpack_from("<HHH", data, at + 28))
    open(path(name), "wb").write(bytes(data))


def path(name):
    return os.path.join(out, name)


class Unseekable(io.RawIOBase):
    """A write-only stream without seek: zipfile then writes data descriptors."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


def text(n, seed):
    words = ["alpha", "beta", "gamma", "delta", "PK", "zip", "data", "\n"]
    return " ".join(words[(i * 7 + seed) % len(words)] for i in range(n)).encode()


# Stored and deflated members with an archive comment.
with zipfile.ZipFile(path("plain.zip"), "w") as z:
    z.writestr(zipfile.ZipInfo("a.txt"), text(3000, 1))
    z.writestr("b.txt", text(5000, 2), compress_type=zipfile.ZIP_DEFLATED)
    z.comment = b"archive comment of the test"

# Streamed: every member ends with a data descriptor; one stored member holds
# bytes that look like a descriptor signature (a false one, and one behind
# an extra 'P').
s = Unseekable()
with zipfile.ZipFile(s, "w") as z:
    with z.open("decoy.bin", "w") as f:
        f.write(b"xx PPK\x07\x08 and PK\x07\x08" + b"\x00" * 12 + text(400, 3))
    with z.open("deflated.txt", "w") as f:
        f.write(text(8000, 4))
open(path("stream.zip"), "wb").write(bytes(s.data))
# Stored streamed members need a compression type: rewrite the first as stored.
s = Unseekable()
with zipfile.ZipFile(s, "w", compression=zipfile.ZIP_STORED) as z:
    with z.open("decoy.bin", "w") as f:
        f.write(b"xx PPK\x07\x08 and PK\x07\x08" + b"\x00" * 12 + text(400, 3))
    with z.open("more.txt", "w") as f:
        f.write(text(2000, 5))
open(path("stream_stored.zip"), "wb").write(bytes(s.data))

# ZIP64 everywhere: local extra fields, 24-byte descriptors, the ZIP64 end
# record and its locator.
zipfile.ZIP64_LIMIT = 16
zipfile.ZIP_FILECOUNT_LIMIT = 1
with zipfile.ZipFile(path("zip64.zip"), "w", allowZip64=True) as z:
    z.writestr("one.txt", text(3000, 6), compress_type=zipfile.ZIP_DEFLATED)
    z.writestr("two.txt", text(100, 7))
s = Unseekable()
with zipfile.ZipFile(s, "w", allowZip64=True) as z:
    with z.open("streamed64.txt", "w", force_zip64=True) as f:
        f.write(text(6000, 8))
    with z.open("second64.txt", "w", force_zip64=True) as f:
        f.write(text(50, 9))
open(path("zip64_stream.zip"), "wb").write(bytes(s.data))
zipfile.ZIP64_LIMIT = (1 << 31) - 1
zipfile.ZIP_FILECOUNT_LIMIT = (1 << 16) - 1

# Office Open XML and OpenDocument packages.
with zipfile.ZipFile(path("word.docx"), "w", zipfile.ZIP_DEFLATED) as z:
    for name in ["[Content_Types].xml", "_rels/.rels", "docProps/app.xml", "docProps/core.xml",
                 "word/document.xml", "word/styles.xml"]:
        z.writestr(name, b"<x/>" * 50)
with zipfile.ZipFile(path("plain.xlsx-like.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    for name in ["[Content_Types].xml", "_rels/.rels", "docProps/app.xml", "docProps/core.xml"]:
        z.writestr(name, b"<x/>" * 50)
for name, mime in [("calc.ods", "spreadsheet"), ("writer.odt", "text"), ("base.odb", "base")]:
    with zipfile.ZipFile(path(name), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(zipfile.ZipInfo("mimetype"), ("application/vnd.oasis.opendocument." + mime).encode())
        for member in ["content.xml", "settings.xml", "manifest.rdf", "META-INF/manifest.xml"]:
            z.writestr(member, b"<office/>" * 40)
        if mime == "base":
            z.writestr("database/script", b"x" * 100)

# Info-ZIP from a pipe (data descriptor), then a comment added.
data = text(20000, 10)
pipe = subprocess.run(["zip", "-q", "-X", "-", "-"], input=data, stdout=subprocess.PIPE, check=True).stdout
open(path("pipe_raw.zip"), "wb").write(pipe)
open(path("pipe.zip"), "wb").write(pipe)
subprocess.run(["zip", "-q", "-X", "-z", path("pipe.zip")], input=b"comment from zip\n", check=True)
pin_zip_times("pipe_raw.zip")
pin_zip_times("pipe.zip")

# MP3: a second of tone, ID3v2 with a cover of more than 200 KiB, and ID3v1.
with wave.open(path("tone.wav"), "wb") as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(44100)
    w.writeframes(b"".join(struct.pack("<h", int(12000 * math.sin(i * 0.05))) for i in range(44100)))
subprocess.run(["convert", "-seed", "7", "-size", "480x480", "xc:gray", "+noise", "Random", "-quality", "100",
                path("cover.jpg")], check=True)
subprocess.run(["lame", "--quiet", "-b", "128", "--tt", "Title", "--ta", "Artist", "--add-id3v2",
                path("tone.wav"), path("tone.mp3")], check=True)
subprocess.run(["lame", "--quiet", "-b", "128", "--tt", "Covered", "--add-id3v2", "--ti", path("cover.jpg"),
                path("tone.wav"), path("cover.mp3")], check=True)
subprocess.run(["lame", "--quiet", "-b", "64", "--resample", "22.05", "--id3v2-only", "--tt", "Low",
                path("tone.wav"), path("low.mp3")], check=True)

# JPEG with Exif (make, date) and without; TIFF with make and date.
subprocess.run(["convert", "-seed", "5", "-size", "160x120", "plasma:fractal", path("plain.jpg")], check=True)
subprocess.run(["convert", "-size", "160x120", "gradient:red-blue", path("exif.jpg")], check=True)
subprocess.run(["convert", "-seed", "6", "-size", "64x64", "plasma:",
                "-define", "png:exclude-chunks=date,time", path("plain.png")], check=True)
subprocess.run(["exiftool", "-q", "-overwrite_original", "-Make=NIKON CORPORATION", "-Model=D90",
                "-DateTimeOriginal=2009:06:21 14:03:55", path("exif.jpg")], check=True)
subprocess.run(["convert", "-size", "120x90", "gradient:green-yellow", "-compress", "none", path("plain.tif")],
               check=True)
subprocess.run(["convert", "-size", "120x90", "gradient:green-yellow", "-compress", "none", path("canon.tif")],
               check=True)
subprocess.run(["exiftool", "-q", "-overwrite_original", "-Make=Canon", "-Model=EOS 5D",
                "-IFD0:ModifyDate=2012:01:02 03:04:05", path("canon.tif")], check=True)
subprocess.run(["convert", "-size", "120x90", "gradient:green-yellow", "-compress", "none", "-endian", "MSB",
                path("big_endian.tif")], check=True)
print("ok")
