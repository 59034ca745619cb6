#!/bin/bash
# Makes the files of the structure-length scan tests in folder $1, each by a
# real tool: an RTF document (pandoc; and two copies whose version word ends
# at a space or at a group, as other writers write it), MP3 streams without a tag (sox and
# lame; three of a few frames), a Word document and an Excel workbook (python3-docx, python3-openpyxl)
# re-zipped with their content types part last and without their document
# properties (as some writers leave them), and the small Excel compound file
# of testdata/filetypes/office.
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
rm tone.wav blip.wav click.wav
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
