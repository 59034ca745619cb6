#!/usr/bin/python3
"""Makes the file-type sample corpus in a folder with Debian 12 tools.

Usage: make_corpus.py <folder>

Pictures with ImageMagick, audio and video with ffmpeg, lame and sox,
archives with gzip, bzip2, 7z, tar, cpio, arj, lzop, gcab and rpmbuild,
PDF with ghostscript and qpdf, executables with gcc, ld (PE) and javac,
text with Python and iconv; the parser samples of make_filetype_samples.py (ZIP, MP3, JPEG, TIFF)
are made first in the same folder. Formats no Debian tool writes get small
synthetic files built from their format description (synthetic_*); the
office documents (lo_*) are unpacked from the copies LibreOffice made
beside this script (make_office_samples.sh).

A sample whose tool is missing or fails is left out and named in
"missing.txt" with the reason; the script itself then still succeeds, so
a test can tell a missing tool from a wrong result.
"""
import math
import os
import shutil
import struct
import subprocess
import sys
import wave

out = os.path.abspath(sys.argv[1])
os.makedirs(out, exist_ok=True)
missing = []
here = os.path.dirname(os.path.abspath(__file__))


def path(name):
    return os.path.join(out, name)


# Every run writes the same bytes: the tools see a fixed build time, UTC
# and inputs whose times are that fixed time.
FIXED_TIME = 1700000000
fixed_env = dict(os.environ, SOURCE_DATE_EPOCH=str(FIXED_TIME), TZ="UTC")


def pin_times():
    for name in os.listdir(out):
        os.utime(path(name), (FIXED_TIME, FIXED_TIME), follow_symlinks=False)


def run(name, *commands, cwd=None):
    """Runs the commands (lists) in order; on a failure the sample is missing."""
    for command in commands:
        if shutil.which(command[0]) is None:
            missing.append("%s: %s is not installed" % (name, command[0]))
            return False
        pin_times()
        r = subprocess.run(command, cwd=cwd or out, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                           env=fixed_env)
        if r.returncode != 0:
            missing.append("%s: %s failed: %s" % (name, command[0], r.stderr.decode(errors="replace")[-200:]))
            return False
    if not os.path.exists(path(name)):
        missing.append("%s: not written" % name)
        return False
    return True


subprocess.run([sys.executable, os.path.join(here, "..", "make_filetype_samples.py"), out], check=True,
               stdout=subprocess.DEVNULL)

# Pictures.
picture = ["convert", "-size", "96x64", "gradient:navy-orange"]
for name, extra in [("im.gif", []), ("im.bmp", []), ("im_tiles.tif", ["-define", "tiff:tile-geometry=32x32"]),
                    ("im.psd", []), ("im.pcx", []), ("im.tga", []), ("im.ico", []), ("im.xpm", []),
                    ("im.xwd", []), ("im.sgi", []), ("im.sun", []), ("im.pbm", ["-monochrome"]),
                    ("im.pgm", ["-colorspace", "gray"]), ("im.ppm", []), ("im.jp2", []),
                    ("im_mm.tif", ["-endian", "MSB", "-compress", "none"]),
                    ("im.png", ["-define", "png:exclude-chunks=date,time"])]:
    run(name, picture + extra + [path(name)])
# Camera makes: no Debian tool writes a camera's raw file, but the TIFF
# parser names the raw type from the make tag exiftool writes into a TIFF.
for make, model in [("NIKON CORPORATION", "D90"), ("PENTAX Corporation", "K10D"), ("OLYMPUS IMAGING CORP.", "E-3"),
                    ("SAMSUNG", "GX10"), ("Leica Camera AG", "M8"), ("Mamiya-OP Co.,Ltd.", "ZD"),
                    ("SEIKO EPSON CORP.", "R-D1"), ("RICOH", "GR"), ("EASTMAN KODAK COMPANY", "DCS Pro 14N"), ("Kodak", "DC50"),
                    ("Panasonic", "DMC-G1"), ("SONY", "DSLR-A100")]:
    name = "make_%s.tif" % make.split()[0].split("-")[0].lower()
    run(name, picture + ["-compress", "none", path(name)],
        ["exiftool", "-q", "-overwrite_original", "-Make=" + make, "-Model=" + model, path(name)])
run("im.cur", ["convert", "-size", "32x32", "xc:red", "cur:" + path("im.cur")])

# Audio and video: a second of tone and a test picture.
with wave.open(path("tone2.wav"), "wb") as w:
    w.setnchannels(2)
    w.setsampwidth(2)
    w.setframerate(22050)
    w.writeframes(b"".join(struct.pack("<hh", int(9000 * math.sin(i * 0.07)), int(9000 * math.cos(i * 0.05)))
                           for i in range(22050)))
# No random stream numbers, segment ids or dates in the containers.
bitexact = ["-fflags", "+bitexact", "-flags:v", "+bitexact", "-flags:a", "+bitexact"]
ff = ["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=25:duration=1", "-f", "lavfi",
      "-i", "sine=frequency=440:duration=1"]
for name, extra in [("ff.avi", ["-c:v", "mpeg4"]), ("ff.mkv", ["-c:v", "mpeg4"]), ("ff.mp4", ["-c:v", "mpeg4"]),
                    ("ff.mov", ["-c:v", "mpeg4"]), ("ff.3gp", ["-c:v", "h263", "-s", "176x144", "-ar", "8000",
                                                             "-ac", "1", "-c:a", "aac"]),
                    ("ff.3g2", ["-c:v", "h263", "-s", "176x144", "-ar", "8000", "-ac", "1", "-c:a", "aac"]),
                    ("ff.flv", ["-c:v", "flv", "-ar", "22050"]), ("ff.asf", ["-c:v", "wmv2", "-c:a", "wmav2"]),
                    ("ff.mpg", ["-c:v", "mpeg1video", "-c:a", "mp2", "-f", "vob"]),
                    ("ff_mpeg1.mpg", ["-c:v", "mpeg1video", "-c:a", "mp2", "-f", "mpeg"])]:
    run(name, ff + extra + bitexact + [path(name)])
audio = ["ffmpeg", "-v", "error", "-y", "-i", path("tone2.wav")]
for name, extra in [("ff.ogg", ["-c:a", "libvorbis"]), ("ff.flac", []), ("ff.mp2", ["-c:a", "mp2"]),
                    ("ff.wma", ["-c:a", "wmav2"])]:
    run(name, audio + extra + bitexact + [path(name)])
run("lame.mp3", ["lame", "--quiet", "-b", "96", "--noreplaygain", "-t", path("tone2.wav"), path("lame.mp3")])
for name in ["sox.aiff", "sox.au", "sox.voc"]:
    run(name, ["sox", path("tone2.wav"), path(name)])
# The AIFF comment carries the time it was written: the fixed time instead
# (seconds since 1904).
if os.path.exists(path("sox.aiff")):
    aiff = bytearray(open(path("sox.aiff"), "rb").read())
    comment = aiff.find(b"COMT")
    if comment >= 0:
        aiff[comment + 10:comment + 14] = struct.pack(">I", FIXED_TIME + 2082844800)
        open(path("sox.aiff"), "wb").write(bytes(aiff))

# Archives.
payload = b"".join(b"line %d of the archive sample, with some words in it\n" % i for i in range(400))
open(path("payload.txt"), "wb").write(payload)
open(path("second.txt"), "wb").write(payload[::-1])
run("payload.txt.gz", ["gzip", "-k", "-9", "payload.txt"])
run("payload.txt.bz2", ["bzip2", "-k", "payload.txt"])
run("arch.7z", ["7z", "a", "-bd", "-y", "arch.7z", "payload.txt", "second.txt"])
run("arch.tar", ["tar", "--format=gnu", "-cf", "arch.tar", "payload.txt", "second.txt"])
run("arch_ustar.tar", ["tar", "--format=ustar", "-cf", "arch_ustar.tar", "payload.txt"])
if shutil.which("cpio"):
    pin_times()
    listing = subprocess.run(["cpio", "-o", "-H", "newc", "--quiet", "--reproducible"],
                             input=b"payload.txt\nsecond.txt\n", cwd=out, stdout=subprocess.PIPE).stdout
    open(path("arch.cpio"), "wb").write(listing)
else:
    missing.append("arch.cpio: cpio is not installed")
if run("arch.arj", ["arj", "a", "-y", "arch.arj", "payload.txt"]):
    # Each header carries a random byte and the times the archive and the
    # file's inode were made: zero and the fixed time instead, and each
    # header's CRC-32 again.
    import zlib  # noqa: E402

    arj = bytearray(open(path("arch.arj"), "rb").read())
    dos = struct.pack("<HH", 0, (2023 - 1980) << 9 | 11 << 5 | 14)
    at = 0
    while arj[at:at + 2] == b"\x60\xea":
        size = struct.unpack_from("<H", arj, at + 2)[0]
        if size == 0:
            break
        header = at + 4
        first = arj[header]
        arj[header + 7] = 0
        if arj[header + 6] == 2:  # the main header: made and changed
            arj[header + 8:header + 16] = dos + dos
        elif first >= 42:  # a file: accessed and made
            arj[header + 34:header + 42] = dos + dos
        struct.pack_into("<I", arj, header + size, zlib.crc32(bytes(arj[header:header + size])))
        at = header + size + 4
        extended = struct.unpack_from("<H", arj, at)[0]
        at += 2 + (extended + 4 if extended else 0)
        if arj[header + 6] != 2:
            at += struct.unpack_from("<I", arj, header + 12)[0]
    open(path("arch.arj"), "wb").write(bytes(arj))
run("payload.txt.lzo", ["lzop", "-k", "payload.txt"])
run("arch.cab", ["gcab", "-c", "arch.cab", "payload.txt", "second.txt"])
if shutil.which("rpmbuild"):
    top = path("rpmtop")
    for d in ["SPECS", "BUILD", "RPMS", "SOURCES", "SRPMS", "BUILDROOT"]:
        os.makedirs(os.path.join(top, d), exist_ok=True)
    open(os.path.join(top, "SPECS", "qm.spec"), "w").write(
        "Name: qmsample\nVersion: 1\nRelease: 1\nSummary: sample\nLicense: none\nBuildArch: noarch\n"
        "%description\nsample\n%install\nmkdir -p %{buildroot}/opt\necho hi > %{buildroot}/opt/qm.txt\n"
        "%files\n/opt/qm.txt\n")
    if run("rpmtop/RPMS/noarch/qmsample-1-1.noarch.rpm",
           ["rpmbuild", "--quiet", "--define", "_topdir " + top, "--define", "_buildhost quillmend",
            "--define", "use_source_date_epoch_as_buildtime 1", "--define", "clamp_mtime_to_source_date_epoch 1",
            "--nodeps", "-bb", os.path.join(top, "SPECS", "qm.spec")]):
        shutil.copy(path("rpmtop/RPMS/noarch/qmsample-1-1.noarch.rpm"), path("arch.rpm"))
    shutil.rmtree(top, ignore_errors=True)
else:
    missing.append("arch.rpm: rpmbuild is not installed")

# Documents.
open(path("doc.ps"), "w").write("%!PS-Adobe-3.0\n/Helvetica findfont 20 scalefont setfont\n"
                                 "72 700 moveto (Sample page) show\nshowpage\n")
# Relative names: the document id is made from them.
run("gs.pdf", ["gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pdfwrite", "-sOutputFile=gs.pdf", "doc.ps"])
run("gs.ps", ["gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=ps2write", "-sOutputFile=" + path("gs.ps"),
              path("doc.ps")])
run("linear.pdf", ["qpdf", "--linearize", "--deterministic-id", path("gs.pdf"), path("linear.pdf")])
open(path("text.txt"), "wb").write(b"".join(b"This is line %d of a plain text file.\r\n" % i for i in range(300)))
text16 = "".join("Zeile %d eines Textes in UTF-16.\r\n" % i for i in range(200))
open(path("text16.txt"), "wb").write(b"\xff\xfe" + text16.encode("utf-16-le"))
run("iconv16.txt", ["sh", "-c", "iconv -f UTF-8 -t UTF-16LE text.txt > iconv16.txt"])
open(path("doc.xml"), "wb").write(b"<?xml version=\"1.0\"?>\n<root>\n" +
                                  b"".join(b"  <item n=\"%d\">value %d</item>\n" % (i, i) for i in range(200)) +
                                  b"</root>\n")
open(path("page.html"), "wb").write(b"<html><head><title>Sample</title></head><body>\n" +
                                    b"".join(b"<p>Paragraph %d of the page.</p>\n" % i for i in range(200)) +
                                    b"</body></html>\n")
open(path("unicode.xml"), "wb").write(b"\xff\xfe" + "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<a>text</a>\n"
                                      .encode("utf-16-le"))
open(path("doc.rtf"), "wb").write(b"{\\rtf1\\ansi{\\fonttbl\\f0\\fswiss Helvetica;}\\f0\\pard Sample text.\\par}\n")

# Executables.
open(path("hello.c"), "w").write("#include <stdio.h>\nint hello(void) { return puts(\"hello\"); }\n"
                                  "int main(void) { return hello(); }\n")
run("hello.elf", ["gcc", "-O1", "-o", path("hello.elf"), path("hello.c")])
run("hello.o", ["gcc", "-c", "-o", path("hello.o"), path("hello.c")])
run("hello.so", ["gcc", "-shared", "-fPIC", "-o", path("hello.so"), path("hello.c")])
run("hello.a", ["ar", "rcs", path("hello.a"), path("hello.o")])
# Windows executables from GNU ld's PE emulations (binutils links ELF objects
# of freestanding code into PE images, as the MinGW tool chain's ld does).
open(path("pe.c"), "w").write("int counter;\nint start(void) { for (int i = 0; i < 10; ++i) counter += i; "
                              "return counter; }\n")
cc = ["gcc", "-O1", "-c", "-ffreestanding", "-fno-pic", "-fno-ident", "-fno-asynchronous-unwind-tables"]
run("pe64.exe", cc + ["-o", path("pe64.o"), path("pe.c")],
    ["ld", "-m", "i386pep", "--no-insert-timestamp", "--subsystem", "console", "-e", "start", "-o", path("pe64.exe"), path("pe64.o")])
run("pe64.dll", ["ld", "-m", "i386pep", "--no-insert-timestamp", "--dll", "-e", "start", "-o", path("pe64.dll"), path("pe64.o")])
run("pe32.exe", cc + ["-m32", "-o", path("pe32.o"), path("pe.c")],
    ["ld", "-m", "i386pe", "--no-insert-timestamp", "--subsystem", "console", "-e", "start", "-o", path("pe32.exe"), path("pe32.o")])
for name in ["pe.c", "pe64.o", "pe32.o"]:
    if os.path.exists(path(name)):
        os.remove(path(name))
# A Java class file from javac (OpenJDK 17: class version 61).
open(path("Hello.java"), "w").write("public class Hello { public static void main(String[] a) "
                                    "{ System.out.println(\"hello\"); } }\n")
run("Hello.class", ["javac", "-d", out, path("Hello.java")])
os.remove(path("Hello.java"))

# Fonts.
font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
if os.path.exists(font):
    shutil.copy(font, path("dejavu.ttf"))
else:
    missing.append("dejavu.ttf: fonts-dejavu-core is not installed")

# Office documents made with LibreOffice by make_office_samples.sh and
# committed beside this script (LibreOffice is too heavy for every run).
import gzip  # noqa: E402

office = os.path.join(here, "office")
for name in sorted(os.listdir(office)) if os.path.isdir(office) else []:
    if name.endswith(".gz"):
        with gzip.open(os.path.join(office, name)) as packed:
            open(path("lo_" + name[:-3]), "wb").write(packed.read())

# Synthetic files from the format descriptions.
sys.path.insert(0, here)
import synthetic_samples  # noqa: E402

synthetic_samples.write_all(out)

open(path("missing.txt"), "w").write("".join(m + "\n" for m in missing))
print("ok")
