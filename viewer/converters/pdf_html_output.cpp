/*
 * Turns the pages poppler displays into one HTML page with PNG files beside it. The constructor
 * opens the page and writes its head; then, for a PDF page, poppler calls startPage, the drawing
 * methods and endPage, and the destructor writes the closing tags. Text arrives through
 * CollectText and picture tags through WritePicture, and both wait in members until endPage writes
 * them. If the page could not be opened, m_page stays null and the methods that write to it do
 * nothing.
 */
#include "viewer/converters/pdf_html_output.h"

#include <GfxState.h>
#include <Stream.h>
#include <goo/PNGWriter.h>

#include <memory>
#include <vector>

#include "viewer/converters/html_text.h"

namespace {

// Pictures above this many pixels are left out rather than decoded.
constexpr int64_t kMaxPicturePixels = int64_t{1} << 24;

// A Latin-1 byte is its own code point, so two UTF-8 bytes are enough for the upper half: 0xE9
// becomes 0xC3 0xA9.
void AppendLatin1(std::string& out, unsigned char c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes before escaping, so that markup characters in UTF-16 texts are escaped too. An empty
// value still gets its tag; only null leaves it out.
void WriteMeta(FILE* page, const char* name, const std::string* value)
{
    if (!value) return;
    std::fprintf(page, "<meta name=\"%s\" content=\"%s\">\n", name, EscapeHtml(DecodeInfoText(*value)).c_str());
}

// Skips the data of a picture that is not written (inline pictures must be
// read past for the content stream to go on).
void SkipPicture(Stream* str, int width, int height, int bitsPerPixel)
{
    if (!str || width <= 0 || height <= 0) return;
    // Rows are padded to whole bytes: 10 pixels of 1 bit take 2 bytes. The widening comes before
    // the products, which could overflow an int.
    const int64_t bytes = static_cast<int64_t>(height) * ((static_cast<int64_t>(width) * bitsPerPixel + 7) / 8);
    str->reset();
    for (int64_t i = 0; i < bytes && str->getChar() != EOF; ++i) {
    }
    str->close();
}

}  // namespace

std::string DecodeInfoText(const std::string& raw)
{
    std::string out;
    if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFE && static_cast<unsigned char>(raw[1]) == 0xFF) {
        // UTF-16BE: swap into the little-endian order the decoder reads.
        std::string le;
        // Starts behind the byte-order mark; an odd last byte has no partner and is dropped.
        for (size_t i = 2; i + 1 < raw.size(); i += 2) {
            le += raw[i + 1];
            le += raw[i];
        }
        AppendUtf16LeAsUtf8(out, reinterpret_cast<const unsigned char*>(le.data()), le.size());
        return out;
    }
    // NUL bytes are dropped because the texts are later written with %s, which would stop at the
    // first one.
    for (char c : raw)
        if (c != '\0') AppendLatin1(out, static_cast<unsigned char>(c));
    return out;
}

// The base class gets CollectText and this object as its output, so the text it extracts lands in
// m_pageText. "out/doc.html" gives the folder "out" and the base name "doc"; "doc.html" alone
// gives the folder ".".
HtmlOutputDev::HtmlOutputDev(const char* fileName, const std::string* title, const std::string* author,
                             const std::string* keywords, const std::string* subject, const std::string* date,
                             const char* extension, bool outline)
    : TextOutputDev(&HtmlOutputDev::CollectText, this, false, 0, false), m_extension(extension ? extension : "png")
{
    (void)outline;  // the page lists no outline of its own
    const std::string path = fileName ? fileName : "";
    const size_t slash = path.rfind('/');
    m_folder = slash == std::string::npos ? "." : path.substr(0, slash);
    m_baseName = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = m_baseName.rfind('.');
    // A name whose only dot comes first, such as ".html", is kept whole, since cutting it would
    // leave an empty base name.
    if (dot != std::string::npos && dot > 0) m_baseName.resize(dot);
    if (path.empty()) return;
    m_page = std::fopen(path.c_str(), "w");
    if (!m_page) return;
    std::fputs("<html>\n<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">\n", m_page);
    std::fprintf(m_page, "<title>%s</title>\n", EscapeHtml(DecodeInfoText(title ? *title : "")).c_str());
    WriteMeta(m_page, "author", author);
    WriteMeta(m_page, "keywords", keywords);
    WriteMeta(m_page, "subject", subject);
    WriteMeta(m_page, "date", date);
    std::fputs("</head>\n<body>\n", m_page);
}

// The page is complete on disk only after this has run, so the device must be destroyed before the
// file is used.
HtmlOutputDev::~HtmlOutputDev()
{
    if (!m_page) return;
    std::fputs("</body>\n</html>\n", m_page);
    std::fclose(m_page);
}

// Static because poppler takes a plain function; `stream` is the device passed to the base
// constructor. It appends, as the text of a page can come in several calls.
void HtmlOutputDev::CollectText(void* stream, const char* text, int length)
{
    if (text && length > 0) static_cast<HtmlOutputDev*>(stream)->m_pageText.append(text, static_cast<size_t>(length));
}

// Empties what the previous page collected. Picture numbers restart at 1, and the page number in
// the file name keeps the names apart.
void HtmlOutputDev::startPage(int pageNum, GfxState* state, XRef* xref)
{
    m_pageNumber = pageNum;
    m_pictureNumber = 0;
    m_pageText.clear();
    m_pictures.clear();
    TextOutputDev::startPage(pageNum, state, xref);
}

void HtmlOutputDev::endPage()
{
    TextOutputDev::endPage();  // hands the page's text to CollectText
    if (!m_page) return;
    std::fprintf(m_page, "<a name=\"%d\"></a>\n<div class=\"page\">\n", m_pageNumber);
    size_t start = 0;
    while (start < m_pageText.size()) {
        // Line feeds and form feeds both end a line, and empty lines are skipped: "A\n\nB\f" gives
        // the two lines A and B.
        size_t end = m_pageText.find_first_of("\n\f", start);
        if (end == std::string::npos) end = m_pageText.size();
        if (end > start)
            std::fprintf(m_page, "%s<br/>\n",
                         EscapeHtml(std::string_view(m_pageText).substr(start, end - start)).c_str());
        start = end + 1;
    }
    std::fputs(m_pictures.c_str(), m_page);
    std::fputs("</div>\n<hr/>\n", m_page);
}

bool HtmlOutputDev::WritePicture(Stream* str, int width, int height, GfxImageColorMap* colorMap)
{
    // The product is taken in 64 bits: 65536 x 65536 would not fit an int. A picture of 4096 x
    // 4096 is exactly at the limit and still written.
    if (!m_page || !colorMap || !colorMap->isOk() || width <= 0 || height <= 0 ||
        static_cast<int64_t>(width) * height > kMaxPicturePixels)
        return false;
    // The second picture of page 3 in "doc.html" is "doc-3_2.png". The number is used up even if
    // the picture then fails.
    const std::string name =
        m_baseName + "-" + std::to_string(m_pageNumber) + "_" + std::to_string(++m_pictureNumber) + "." + m_extension;
    const std::string path = m_folder + "/" + name;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), std::fclose);
    if (!file) return false;
    PNGWriter writer(PNGWriter::RGB);
    if (!writer.init(file.get(), width, height, 72, 72)) return false;
    ImageStream image(str, width, colorMap->getNumPixelComps(), colorMap->getBits());
    image.reset();
    std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
    bool good = true;
    for (int y = 0; y < height && good; ++y) {
        unsigned char* line = image.getLine();
        if (!line) {
            good = false;
            break;
        }
        for (int x = 0; x < width; ++x) {
            GfxRGB rgb;
            // The image stream gives one byte per colour component, so with four components pixel
            // 2 starts at byte 8 of the line.
            colorMap->getRGB(line + static_cast<size_t>(x) * static_cast<size_t>(colorMap->getNumPixelComps()), &rgb);
            row[static_cast<size_t>(x) * 3] = colToByte(rgb.r);
            row[static_cast<size_t>(x) * 3 + 1] = colToByte(rgb.g);
            row[static_cast<size_t>(x) * 3 + 2] = colToByte(rgb.b);
        }
        unsigned char* rows[1] = {row.data()};
        good = writer.writeRow(rows);
    }
    image.close();
    // close() stands first so that it also runs after a failed row; the other order would skip it.
    good = writer.close() && good;
    if (!good) return false;
    // The tag is added only for a finished picture, so the page never refers to one that failed.
    m_pictures += "<img src=\"" + EscapeHtml(name) + "\"><br/>\n";
    return true;
}

void HtmlOutputDev::drawImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                              GfxImageColorMap* colorMap, bool interpolate, const int* maskColors, bool inlineImg)
{
    (void)state;
    (void)ref;
    (void)interpolate;
    (void)maskColors;
    // Inline pictures are not written, only read past. Other pictures that fail are left out, with
    // nothing to skip. Three components of 8 bits make 24 bits per pixel.
    if (!inlineImg && WritePicture(str, width, height, colorMap)) return;
    if (inlineImg && colorMap) SkipPicture(str, width, height, colorMap->getNumPixelComps() * colorMap->getBits());
}

void HtmlOutputDev::drawImageMask(GfxState* state, Object* ref, Stream* str, int width, int height, bool invert,
                                  bool interpolate, bool inlineImg)
{
    (void)state;
    (void)ref;
    (void)invert;
    (void)interpolate;
    // Masks never reach the page; an inline one is read past at one bit per pixel.
    if (inlineImg) SkipPicture(str, width, height, 1);
}
