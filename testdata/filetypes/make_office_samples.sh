#!/bin/bash
# Makes the office samples of the file-type corpus with LibreOffice (about
# 230 MB installed, too heavy for every CI run: run this where it is
# installed and commit the result). Writes gzip-compressed copies to
# testdata/filetypes/office/, from which make_corpus.py unpacks them as
# lo_<name>: Writer (ODT, DOC, DOCX) from a text file, Calc (ODS, XLS, XLSX)
# from a CSV file and Impress (ODP, PPT, PPTX) from a flat ODF
# presentation.
#
#   testdata/filetypes/make_office_samples.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$here/office
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work/home
cd "$work"
printf 'Sample document\n\nA paragraph of the sample text document.\n' > doc.txt
printf 'Name,Count\nalpha,1\nbeta,2\ngamma,3\n' > sheet.csv
cat > slides.fodp <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.presentation">
 <office:body>
  <office:presentation>
   <draw:page draw:name="page1">
    <draw:frame svg:width="20cm" svg:height="3cm" svg:x="2cm" svg:y="2cm"><draw:text-box><text:p>Sample slide</text:p></draw:text-box></draw:frame>
   </draw:page>
  </office:presentation>
 </office:body>
</office:document>
XML
convert() { # source format...
    local source=$1 f
    shift
    for f in "$@"; do
        soffice --headless --convert-to "$f" "$source" >/dev/null 2>&1
        [ -s "${source%.*}.$f" ] || { echo "soffice did not write ${source%.*}.$f" >&2; exit 1; }
    done
}
convert doc.txt odt doc docx
convert sheet.csv ods xls xlsx
convert slides.fodp odp ppt pptx
mkdir -p "$out"
rm -f "$out"/*.gz
for f in doc.odt doc.doc doc.docx sheet.ods sheet.xls sheet.xlsx slides.odp slides.ppt slides.pptx; do
    gzip -9 -n -c "$f" > "$out/$f.gz"
done
soffice --version | head -1 > "$out/VERSION"
