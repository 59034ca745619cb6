#!/usr/bin/python3
"""Makes the converters' DOC, XLS and PPT fixtures from flat-ODF sources
with LibreOffice headless (libreoffice-*-nogui). Run by hand; the outputs
are committed beside this script:

  slides.ppt     three slides, each with a text and a picture
  pictures.xls   two sheets, a merged cell, a picture on sheet 2 large
                 enough to go on in a CONTINUE record
  letter.doc     paragraphs, bold and italic runs, a table, a picture
  slide1-3.png, sheet_picture.png, letter_picture.png   the pictures put in
"""
import base64
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
      'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
      'xmlns:xlink="http://www.w3.org/1999/xlink" '
      'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
      'xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0" '
      'office:version="1.2"')


def png(width, height, seed, noisy):
    """An RGB PNG; noisy pictures do not compress, so they stay large."""
    rng = random.Random(seed)
    rows = b''
    for y in range(height):
        row = bytearray([0])
        for x in range(width):
            if noisy:
                row += bytes([rng.randrange(256), rng.randrange(256), rng.randrange(256)])
            else:
                row += bytes([(x * 8 + seed * 40) & 255, (y * 8) & 255, (seed * 90) & 255])
        rows += bytes(row)

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)

    header = struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) + chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b'')


def image_frame(data, x, y, anchor=''):
    b64 = base64.b64encode(data).decode()
    return (f'<draw:frame {anchor} svg:x="{x}" svg:y="{y}" svg:width="3cm" svg:height="3cm">'
            f'<draw:image><office:binary-data>{b64}</office:binary-data></draw:image></draw:frame>')


def presentation(pictures):
    pages = ''
    for i, (text, picture) in enumerate(zip(['Alpha slide text', 'Beta slide text', 'Gamma slide text'], pictures)):
        pages += (f'<draw:page draw:name="page{i + 1}">'
                  f'<draw:frame svg:x="1cm" svg:y="1cm" svg:width="20cm" svg:height="3cm">'
                  f'<draw:text-box><text:p>{text}</text:p></draw:text-box></draw:frame>'
                  + image_frame(picture, '2cm', '6cm') + '</draw:page>')
    return (f'<?xml version="1.0" encoding="UTF-8"?><office:document {NS} '
            f'office:mimetype="application/vnd.oasis.opendocument.presentation">'
            f'<office:body><office:presentation>{pages}</office:presentation></office:body></office:document>')


def spreadsheet(picture):
    cell = lambda v: f'<table:table-cell office:value-type="string"><text:p>{v}</text:p></table:table-cell>'
    number = lambda v: f'<table:table-cell office:value-type="float" office:value="{v}"><text:p>{v}</text:p></table:table-cell>'
    first = ('<table:table table:name="Inventory">'
             '<table:table-row>' + cell('Item') + cell('Count') + cell('Note') + '</table:table-row>'
             '<table:table-row>' + cell('Bolts') + number(42) + cell('a &amp; b &lt;c&gt;') + '</table:table-row>'
             '<table:table-row><table:table-cell table:number-columns-spanned="2" office:value-type="string">'
             '<text:p>Merged over two</text:p></table:table-cell><table:covered-table-cell/>'
             + number(2.5) + '</table:table-row></table:table>')
    second = ('<table:table table:name="Pictures"><table:shapes>'
              + image_frame(picture, '1cm', '2cm', 'table:end-cell-address="Pictures.D10" table:end-x="0cm" table:end-y="0cm"')
              + '</table:shapes><table:table-row>' + cell('See below') + '</table:table-row></table:table>')
    return (f'<?xml version="1.0" encoding="UTF-8"?><office:document {NS} '
            f'office:mimetype="application/vnd.oasis.opendocument.spreadsheet">'
            f'<office:body><office:spreadsheet>{first}{second}</office:spreadsheet></office:body></office:document>')


def text_document(picture):
    b64 = base64.b64encode(picture).decode()
    return (f'<?xml version="1.0" encoding="UTF-8"?><office:document {NS} '
            f'office:mimetype="application/vnd.oasis.opendocument.text">'
            '<office:automatic-styles>'
            '<style:style style:name="B" style:family="text"><style:text-properties fo:font-weight="bold"/></style:style>'
            '<style:style style:name="I" style:family="text"><style:text-properties fo:font-style="italic"/></style:style>'
            '</office:automatic-styles>'
            '<office:body><office:text>'
            '<text:p>Dear reader, this letter was saved by a word processor.</text:p>'
            '<text:p>It has a <text:span text:style-name="B">bold</text:span> and an '
            '<text:span text:style-name="I">italic</text:span> word.</text:p>'
            '<table:table table:name="T"><table:table-column table:number-columns-repeated="2"/>'
            '<table:table-row><table:table-cell><text:p>North</text:p></table:table-cell>'
            '<table:table-cell><text:p>South</text:p></table:table-cell></table:table-row></table:table>'
            '<text:p>Signed at the end.</text:p>'
            '<text:p>A picture: <draw:frame text:anchor-type="as-char" svg:width="2cm" svg:height="2cm">'
            f'<draw:image><office:binary-data>{b64}</office:binary-data></draw:image></draw:frame></text:p>'
            '</office:text></office:body></office:document>')


def convert(source_name, content, target_format, out_name):
    work = tempfile.mkdtemp()
    try:
        source = os.path.join(work, source_name)
        with open(source, 'w') as f:
            f.write(content)
        subprocess.run(['soffice', f'-env:UserInstallation=file://{work}/profile', '--headless',
                        '--convert-to', target_format, '--outdir', work, source], check=True,
                       stdout=subprocess.DEVNULL)
        produced = os.path.splitext(source)[0] + '.' + target_format.split(':')[0]
        shutil.copyfile(produced, os.path.join(HERE, out_name))
    finally:
        shutil.rmtree(work)


def main():
    if not shutil.which('soffice'):
        sys.exit('soffice (libreoffice-*-nogui) is needed')
    pictures = [png(24, 24, i, False) for i in range(3)]
    sheet_picture = png(80, 80, 7, True)
    # The originals, to compare the extracted pictures with.
    for i, data in enumerate(pictures):
        with open(os.path.join(HERE, f'slide{i + 1}.png'), 'wb') as f:
            f.write(data)
    with open(os.path.join(HERE, 'sheet_picture.png'), 'wb') as f:
        f.write(sheet_picture)
    convert('slides.fodp', presentation(pictures), 'ppt', 'slides.ppt')
    convert('pictures.fods', spreadsheet(sheet_picture), 'xls', 'pictures.xls')
    letter_picture = png(32, 32, 5, False)
    with open(os.path.join(HERE, 'letter_picture.png'), 'wb') as f:
        f.write(letter_picture)
    convert('letter.fodt', text_document(letter_picture), 'doc', 'letter.doc')


if __name__ == '__main__':
    main()
