#!/usr/bin/env python3
"""Makes the Office Open XML and PDF fixtures of the converter tests.

    make_document_fixtures.py xlsx OUT.xlsx   (then prints what openpyxl reads back)
    make_document_fixtures.py xlsx-values OUT.xlsx   (then prints openpyxl's cell texts)
    make_document_fixtures.py pptx OUT.pptx   (pandoc)
    make_document_fixtures.py docx OUT.docx   (python-docx)
    make_document_fixtures.py docx-pandoc OUT.docx
    make_document_fixtures.py docx-damaged OUT.docx   (pandoc, one part cut short)
    make_document_fixtures.py pdf OUT.pdf     (reportlab)
Each writes its picture beside OUT as OUT.png.
"""
import datetime
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile


def picture(path, colour=(200, 30, 30)):
    from PIL import Image
    Image.new("RGB", (24, 16), colour).save(path)
    return path


def make_xlsx(out):
    import openpyxl
    from openpyxl.drawing.image import Image
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Numbers"
    ws["A1"] = "Hello <script>"
    ws["B1"] = 2.5
    ws["A2"] = datetime.datetime(2023, 3, 15)
    ws["A2"].number_format = "mm-dd-yy"  # built-in format 14
    ws["B2"] = "merged"
    ws.merge_cells("B2:C2")
    ws["C3"] = 7
    # Anchored at two cells: the converter reads two-cell anchors.
    from openpyxl.drawing.spreadsheet_drawing import AnchorMarker, TwoCellAnchor
    image = Image(picture(out + ".png"))
    image.anchor = TwoCellAnchor(_from=AnchorMarker(col=4, row=1), to=AnchorMarker(col=6, row=3))
    ws.add_image(image)
    second = wb.create_sheet("Second")
    second["A1"] = "Hello <script>"
    second["B2"] = "again"
    wb.save(out)
    shared_strings(out)
    back = openpyxl.load_workbook(out)
    for sheet in back.worksheets:
        print("%s\t%s" % (sheet.title, sheet.dimensions))


def shared_strings(out):
    """Turns the inline strings openpyxl writes into a shared-string table."""
    import re
    with zipfile.ZipFile(out) as z:
        parts = {n: z.read(n) for n in z.namelist()}
    strings = []
    def shared(m):
        if m.group(2) not in strings:
            strings.append(m.group(2))
        return '<c r="%s" t="s"><v>%d</v></c>' % (m.group(1), strings.index(m.group(2)))
    for name in list(parts):
        if name.startswith("xl/worksheets/sheet"):
            parts[name] = re.sub(r'<c r="([A-Z0-9]+)" t="inlineStr"><is><t>(.*?)</t></is></c>', shared,
                                 parts[name].decode("utf-8")).encode("utf-8")
    ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    parts["xl/sharedStrings.xml"] = ('<sst xmlns="%s" count="%d" uniqueCount="%d">%s</sst>' % (
        ns, len(strings), len(strings), "".join("<si><t>%s</t></si>" % t for t in strings))).encode("utf-8")
    parts["[Content_Types].xml"] = parts["[Content_Types].xml"].replace(b"</Types>", (
        b'<Override PartName="/xl/sharedStrings.xml" ContentType="application/'
        b'vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>'))
    parts["xl/_rels/workbook.xml.rels"] = parts["xl/_rels/workbook.xml.rels"].replace(b"</Relationships>", (
        b'<Relationship Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
        b'sharedStrings" Target="sharedStrings.xml" Id="rId99"/></Relationships>'))
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in parts.items():
            z.writestr(name, data)


def rewrite_parts(out, rewrite):
    """Rewrites the zip package's parts: rewrite(name, text) gives the new text."""
    with zipfile.ZipFile(out) as z:
        parts = {n: z.read(n) for n in z.namelist()}
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in parts.items():
            if name.endswith(".xml"):
                data = rewrite(name, data.decode("utf-8")).encode("utf-8")
            z.writestr(name, data)


def make_xlsx_values(out):
    """Numbers, formula results of every type and two sheets as other writers
    leave them: one without <dimension>, one whose cells have no r."""
    import re
    import openpyxl
    wb = openpyxl.Workbook()
    values = wb.active
    values.title = "Values"
    for column, number in enumerate((-1.5, -0.25, 12345678901, 0.001, 1e-7), start=1):
        values.cell(row=1, column=column, value=number)
    # openpyxl stores no formula results: the cached values are written below.
    results = {"A2": ("str", "US", '=UPPER("us")'), "B2": ("str", "\ud55c\uad6d\uc5b4", '=T("x")'),
               "C2": ("e", "#DIV/0!", "=1/0"), "D2": ("e", "#VALUE!", '=1+"a"'), "E2": ("e", "#N/A", "=NA()"),
               "F2": ("b", "1", "=1=1")}
    for ref, (_, _, formula) in results.items():
        values[ref] = formula
    values["A3"] = True
    values["B3"] = False
    values["C3"] = "plain £ text"
    nodim = wb.create_sheet("NoDimension")
    nodim["A1"] = "first"
    nodim["D6"] = 4.25
    norefs = wb.create_sheet("NoReferences")
    for row, texts in ((1, ("a", "b", "c")), (2, ("d",)), (5, ("e", "f")), (6, ("g",))):
        for column, text in enumerate(texts, start=1):
            norefs.cell(row=row, column=column, value=text)
    wb.save(out)

    def rewrite(name, text):
        if name == "xl/worksheets/sheet1.xml":
            for ref, (kind, value, _) in results.items():
                text = re.sub(r'<c r="%s"([^>]*)><f>(.*?)</f><v\s*/?>(</v>)?' % ref,
                              lambda m: '<c r="%s" t="%s"%s><f>%s</f><v>%s</v>' % (
                                  ref, kind, re.sub(r'\st="[^"]*"', "", m.group(1)), m.group(2), value), text)
        elif name == "xl/worksheets/sheet2.xml":
            text = re.sub(r"<dimension[^>]*/>", "", text)
        elif name == "xl/worksheets/sheet3.xml":
            text = re.sub(r'(<c[^>]*?) r="[A-Z]+[0-9]+"', r"\1", text)
            text = re.sub(r'<row r="(1|2|6)"', "<row", text)
        return text
    rewrite_parts(out, rewrite)
    # What openpyxl reads back: per sheet its name, then its rows from A1 on.
    back = openpyxl.load_workbook(out, data_only=True)
    for sheet in back.worksheets:
        print(sheet.title)
        for row in sheet.iter_rows(min_row=1, min_col=1, max_row=sheet.max_row, max_col=sheet.max_column):
            def text(v):
                if v is None:
                    return ""
                if isinstance(v, bool):
                    return "TRUE" if v else "FALSE"
                return repr(v) if isinstance(v, float) else str(v)
            print("\t".join(text(c.value) for c in row))


def make_pptx(out):
    picture(out + ".png")
    with tempfile.TemporaryDirectory() as work:
        shutil.copy(out + ".png", os.path.join(work, "pic.png"))
        with open(os.path.join(work, "in.md"), "w") as f:
            f.write("# First slide\n\nAlpha \\<b\\>\n\n# Second slide\n\n![](pic.png)\n")
        subprocess.run(["pandoc", "in.md", "-o", os.path.abspath(out)], cwd=work, check=True)


def make_docx(out):
    import docx
    from docx.shared import Inches
    d = docx.Document()
    d.add_heading("Report title", level=1)
    for text, style in (("First bullet", "List Bullet"), ("Second bullet", "List Bullet"),
                        ("First number", "List Number")):
        item = d.add_paragraph(text, style=style)
        # The level and instance on the paragraph itself, as Word writes
        # them (python-docx leaves them to the style).
        numPr = item._p.get_or_add_pPr().get_or_add_numPr()
        numPr.get_or_add_ilvl().val = 0
        numPr.get_or_add_numId().val = item.style.element.pPr.numPr.numId.val
    p = d.add_paragraph()
    p.paragraph_format.tab_stops.add_tab_stop(Inches(2))
    p.add_run("Left\tRight <script>")
    table = d.add_table(rows=2, cols=2)
    for r in range(2):
        for c in range(2):
            table.cell(r, c).text = "cell %d%d" % (r, c)
    d.add_picture(picture(out + ".png"), width=Inches(1))
    d.add_paragraph("Closing words")
    d.save(out)


def make_docx_pandoc(out, damaged=False):
    """pandoc declares the picture by an Override of its own content type;
    damaged adds a truncated stylesWithEffects.xml, declared the same way."""
    with tempfile.TemporaryDirectory() as work:
        shutil.copy(picture(out + ".png"), os.path.join(work, "pic.png"))
        md = os.path.join(work, "in.md")
        with open(md, "w") as f:
            f.write("Intro with [a link](http://example.com/page) here.\n\n"
                    "- outer one\n    - inner one\n- outer two\n\n"
                    "![](pic.png)\n\n"
                    "Last paragraph.\n")
        raw = os.path.join(work, "raw.docx")
        subprocess.run(["pandoc", md, "-o", raw], cwd=work, check=True)
        # A content control around the first paragraph and a page break
        # after it, as a cover page has.
        with zipfile.ZipFile(raw) as z:
            parts = {n: z.read(n) for n in z.namelist()}
        doc = parts["word/document.xml"].decode("utf-8")
        start = doc.index("<w:body>") + len("<w:body>")
        doc = (doc[:start] + "<w:sdt><w:sdtPr/><w:sdtContent><w:p><w:r><w:t>Cover</w:t></w:r>"
               "<w:r><w:lastRenderedPageBreak/><w:t>after</w:t></w:r></w:p></w:sdtContent></w:sdt>" + doc[start:])
        parts["word/document.xml"] = doc.encode("utf-8")
        if damaged:
            styles = parts["word/styles.xml"]
            parts["word/stylesWithEffects.xml"] = styles[:len(styles) // 2]
            parts["[Content_Types].xml"] = parts["[Content_Types].xml"].replace(b"</Types>", (
                b'<Override PartName="/word/stylesWithEffects.xml" ContentType="application/'
                b'vnd.ms-word.stylesWithEffects+xml"/></Types>'))
        with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
            for name, data in parts.items():
                z.writestr(name, data)


def make_pdf(out):
    from reportlab.lib.pagesizes import A4
    from reportlab.pdfgen import canvas
    c = canvas.Canvas(out, pagesize=A4)
    c.setTitle("Fixture title")
    c.setAuthor("Fixture author")
    c.setSubject("Fixture subject")
    c.setKeywords("alpha beta")
    c.drawString(72, 760, "First page text")
    c.drawImage(picture(out + ".png"), 72, 600, width=96, height=64)
    c.showPage()
    c.drawString(72, 760, "Second page <text>")
    c.showPage()
    c.save()


if __name__ == "__main__":
    kind, out = sys.argv[1], sys.argv[2]
    {"xlsx": make_xlsx, "xlsx-values": make_xlsx_values, "pptx": make_pptx, "docx": make_docx,
     "docx-pandoc": make_docx_pandoc, "docx-damaged": lambda out: make_docx_pandoc(out, damaged=True),
     "pdf": make_pdf}[kind](out)
