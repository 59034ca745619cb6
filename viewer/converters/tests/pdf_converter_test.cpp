/*
 * Builds small PDFs in memory, or one with a Python script, runs them through ConvertPdfFile and
 * reads the written page back as HTML elements. MakePdf feeds Convert, which hands its callers the
 * result code, the page path and the parsed elements that Meta and Title search. Other tests call
 * the information and date functions directly, with no page involved. The result codes checked are
 * 0 for a page, 1 for bytes poppler cannot open and 2 for a folder that cannot take the page.
 * Poppler's globalParams and the TZ variable are process-wide state, shared with the other tests
 * of the binary.
 */
#include "viewer/converters/pdf_converter.h"

#include <PDFDoc.h>
// PDFDoc.h first: poppler's Dict.h needs what it brings in.
#include <Dict.h>
#include <GlobalParams.h>
#include <Stream.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "viewer/converters/memory_file.h"
#include "viewer/converters/tests/ooxml_test_support.h"

using namespace converter_test;

namespace {

// A small PDF of one page showing `text`, with `info` as its information
// dictionary (none when empty); the cross-reference table is computed.
std::string MakePdf(const std::string& info, const std::string& text = "Hello PDF")
{
    // The text enters a PDF literal string unescaped, so parentheses in it must be balanced or
    // preceded by a backslash, or the string ends in the wrong place.
    const std::string content = "BT /F1 12 Tf 72 720 Td (" + text + ") Tj ET";
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
        "/Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    // The information dictionary has to be the last object: the trailer names it by
    // objects.size(), which is 6 after the five fixed ones. Those refer to each other by number
    // too, so an object put between them shifts the references.
    if (!info.empty()) objects.push_back(info);
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is appended. The header line is 9 bytes long, so
        // object 1 starts at offset 9.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    // Taken before the table is appended, because startxref must give the offset of the word xref
    // itself.
    const size_t xref = pdf.size();
    // Entry 0 heads the list of free objects, so the table has one entry more than there are
    // objects: five objects give "0 6", and /Size in the trailer is 6 as well.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t o : offsets) {
        char line[32];
        // A cross-reference entry is exactly 20 bytes, as readers reach an entry by multiplying:
        // ten digits, a space, five digits, a space, the letter n, a space and the newline. Offset
        // 9 gives "0000000009 00000 n ". Dropping the last space would shift the entries after it.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R";
    if (!info.empty()) pdf += " /Info " + std::to_string(objects.size()) + " 0 R";
    pdf += " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// What one conversion left behind. `page` is the path the converter reported, and `elements` stays
// empty when it reported none.
struct Converted {
    int result = 0;
    std::string folder;
    std::string page;
    std::vector<HtmlElement> elements;
};

// Converts into "out" below the scratch folder, made beforehand because ConvertPdfFile gives 2 for
// a missing one. The page is parsed whenever a path came back, whatever the result, so a test that
// expects a path without a file calls the converter itself.
Converted Convert(const std::string& scratch, const std::string& pdf)
{
    Converted c;
    c.folder = scratch + "/out";
    mkdir(c.folder.c_str(), 0700);
    CMemoryFile file(reinterpret_cast<const unsigned char*>(pdf.data()), pdf.size());
    c.result = ConvertPdfFile(&file, "test.html", c.folder.c_str(), c.page);
    if (!c.page.empty()) c.elements = ParseHtmlFile(c.page);
    return c;
}

// The content of the first meta element with that name. "(none)" tells a missing element from one
// whose content is empty.
std::string Meta(const Converted& c, const std::string& name)
{
    for (const HtmlElement& e : ElementsNamed(c.elements, "meta"))
        if (e.attributes.count("name") && e.attributes.at("name") == name) return e.attributes.at("content");
    return "(none)";
}

std::string Title(const Converted& c)
{
    const auto titles = ElementsNamed(c.elements, "title");
    return titles.empty() ? "(none)" : titles[0].text;
}

TEST(PdfConverter, InformationOfCraftedDocuments)
{
    struct Case {
        const char* what;
        std::string info;
        std::string title;
        std::string date;
    };
    // The expected values pin the fallbacks: the creation date serves when there is no
    // modification date, a date without a time is passed on as its bare digits, and a missing
    // title becomes the output name. The doubled backslashes leave octal escapes for the PDF
    // parser, so \376\377\000T arrives as the bytes FE FF 00 54, UTF-16 with its byte order mark.
    const std::vector<Case> cases = {
        {"a modification date with a zone", "<< /Title (Plain) /ModDate (D:20230315143000+01'00') >>", "Plain",
         "2023-03-15T14:30:00+01:00"},
        {"a date alone", "<< /Title (T) /ModDate (D:20230315) >>", "T", "20230315"},
        {"only a creation date", "<< /Title (T) /CreationDate (D:20200102030405Z) >>", "T",
         "2020-01-02T03:04:05+00:00"},
        {"a title in UTF-16", "<< /Title (\\376\\377\\000T\\000i\\000t) >>", "Tit", "(none)"},
        {"no title", "<< /Author (Someone) >>", "test.html", "(none)"},
        {"no information", "", "test.html", "(none)"},
        {"a title with markup", "<< /Title (<script>x</script>) >>", "<script>x</script>", "(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string scratch = ScratchFolder("info");
        const std::string pdf = MakePdf(c.info);
        EXPECT_LT(pdf.size(), 800u);
        const Converted out = Convert(scratch, pdf);
        ASSERT_EQ(out.result, 0);
        EXPECT_EQ(out.page, out.folder + "/test.html");
        EXPECT_EQ(Title(out), c.title);
        EXPECT_EQ(Meta(out, "date"), c.date);
        // The markup title reads back as text above, and here it must not have become an element.
        EXPECT_TRUE(ElementsNamed(out.elements, "script").empty());
    }
}

TEST(PdfConverter, InformationStringsAreTheirRawBytes)
{
    // PDFDoc relies on poppler's global parameters, which this test has to create itself because
    // it opens the document without the converter.
    globalParams = std::make_unique<GlobalParams>();
    const std::string pdf = MakePdf("<< /Title (\\376\\377\\000A) /Subject 5 /ModDate (D:20230315143000-05'30') >>");
    // The stream reads straight from the bytes of `pdf`, which must therefore outlive the
    // document. PDFDoc takes ownership of the stream.
    auto* stream = new MemStream(const_cast<char*>(pdf.data()), 0, pdf.size(), Object(objNull));
    {
        PDFDoc document(stream);
        ASSERT_TRUE(document.isOk());
        Object info = document.getDocInfo();
        ASSERT_TRUE(info.isDict());
        // Nothing is decoded at this level: the byte order mark FE FF and the zero byte come back
        // as they are, hence the explicit length of 4. A value that is no string, such as /Subject
        // 5, gives nullopt just as a missing key does.
        EXPECT_EQ(GetInfoString(info.getDict(), "Title"), std::string("\xFE\xFF\0A", 4));
        EXPECT_EQ(GetInfoString(info.getDict(), "Subject"), std::nullopt);
        EXPECT_EQ(GetInfoString(info.getDict(), "Author"), std::nullopt);
        EXPECT_EQ(GetInfoDate(info.getDict(), "ModDate"), "2023-03-15T14:30:00-05:30");
        EXPECT_EQ(GetInfoDate(info.getDict(), "Subject"), std::nullopt);
    }
    globalParams.reset();
}

TEST(PdfConverter, DatesAreNormalisedInUniversalTime)
{
    // The machine's zone must not matter.
    const char* saved = std::getenv("TZ");
    // A zone nine hours from universal time makes a slip into local time visible: 14:30 would come
    // out as 05:30 or 23:30.
    setenv("TZ", "Asia/Tokyo", 1);
    tzset();
    struct Case {
        const char* text;
        const char* date;
    };
    // Fourteen digits are normalised; shorter or other text is only stripped of its "D:". The
    // clock time stays as written and the zone is appended, not applied, with +00:00 for a missing
    // or malformed one. Fields out of range carry over: 30 February 2023 is two days past the
    // 28th, so 2 March, and second 60 of the last minute of 2023 is the start of 2024.
    for (const Case& c : std::vector<Case>{{"D:20230315143000+01'00'", "2023-03-15T14:30:00+01:00"},
                                           {"D:20230315143000-0530", "2023-03-15T14:30:00-05:30"},
                                           {"D:20230315143000+02", "2023-03-15T14:30:00+02:00"},
                                           {"D:20230315143000Z", "2023-03-15T14:30:00+00:00"},
                                           {"D:20230315143000", "2023-03-15T14:30:00+00:00"},
                                           {"D:20230315143000+9x", "2023-03-15T14:30:00+00:00"},
                                           {"20230230120000", "2023-03-02T12:00:00+00:00"},
                                           {"D:20231231235960", "2024-01-01T00:00:00+00:00"},
                                           {"D:202303151430", "202303151430"},
                                           {"D:", ""},
                                           {"", ""},
                                           {"D:abc", "abc"}}) {
        EXPECT_EQ(FormatInfoDate(c.text), c.date) << c.text;
    }
    if (saved)
        setenv("TZ", saved, 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(PdfConverter, DocumentsPopplerCannotOpen)
{
    // No PDF header, a file cut off inside its first object, and no bytes at all. Each must give 1
    // and leave the path empty, so callers have no page to open.
    for (const std::string& bytes :
         {std::string("not a pdf at all"), std::string("%PDF-1.4\n1 0 obj << /Type"), std::string()}) {
        const std::string scratch = ScratchFolder("bad");
        const Converted out = Convert(scratch, bytes);
        EXPECT_EQ(out.result, 1);
        EXPECT_TRUE(out.page.empty());
    }
}

TEST(PdfConverter, AFolderThatCannotHoldThePage)
{
    // Calls ConvertPdfFile directly, since Convert would create the folder. The path is reported
    // even though the page could not be written, so a path alone is no sign of success.
    const std::string scratch = ScratchFolder("nofolder");
    std::string page;
    const std::string pdf = MakePdf("");
    CMemoryFile file(reinterpret_cast<const unsigned char*>(pdf.data()), pdf.size());
    const std::string folder = scratch + "/missing";
    EXPECT_EQ(ConvertPdfFile(&file, "test.html", folder.c_str(), page), 2);
    EXPECT_EQ(page, folder + "/test.html");
}

TEST(PdfConverter, ReportlabDocumentGivesItsPagesTextsAndPicture)
{
    if (ReaderMissing(HavePythonModule("reportlab") && HavePythonModule("PIL") && HaveProgram("pdfinfo") &&
                          HaveProgram("pdftotext"),
                      "python3-reportlab, python3-pil and poppler-utils"))
        GTEST_SKIP() << "python3-reportlab, python3-pil or poppler-utils is not installed";
    const std::string scratch = ScratchFolder("reportlab");
    const std::string pdf = scratch + "/doc.pdf";
    MakeFixture("pdf", pdf);
    // The status of a pipeline is that of its last command, so the assertion below sees whether
    // grep found a line, not how pdfinfo ended.
    const std::string command = "pdfinfo '" + pdf + "' | grep -E '^(Pages|Title):' > '" + scratch + "/info.txt'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const Bytes info = ReadBytes(scratch + "/info.txt");
    EXPECT_EQ(std::string(info.begin(), info.end()), "Title:           Fixture title\nPages:           2\n");

    const Bytes bytes = ReadBytes(pdf);
    const Converted out = Convert(scratch, std::string(bytes.begin(), bytes.end()));
    ASSERT_EQ(out.result, 0);
    EXPECT_EQ(Title(out), "Fixture title");
    EXPECT_EQ(Meta(out, "author"), "Fixture author");
    EXPECT_EQ(Meta(out, "subject"), "Fixture subject");
    EXPECT_EQ(Meta(out, "keywords"), "alpha beta");
    // One rule for each of the two pages.
    EXPECT_EQ(ElementsNamed(out.elements, "hr").size(), 2u);

    // The page texts in the order pdftotext reads them.
    const std::string text = "pdftotext -q '" + pdf + "' '" + scratch + "/text.txt'";
    ASSERT_EQ(std::system(text.c_str()), 0);
    const Bytes expected = ReadBytes(scratch + "/text.txt");
    const std::string reference(expected.begin(), expected.end());
    const Bytes page = ReadBytes(out.page);
    const std::string html(page.begin(), page.end());
    // The search runs over the raw page, where the angle brackets are escaped, while pdftotext
    // gives them plain. Both texts must be found before their order means anything.
    const size_t first = html.find("First page text"), second = html.find("Second page &lt;text&gt;");
    EXPECT_NE(first, std::string::npos);
    EXPECT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_LT(reference.find("First page text"), reference.find("Second page <text>"));

    const auto images = ElementsNamed(out.elements, "img");
    ASSERT_EQ(images.size(), 1u);
    const Bytes png = ReadBytes(out.folder + "/" + images[0].attributes.at("src"));
    // The fixed start of a PNG is an 8-byte signature, the length and type of the IHDR chunk in 4
    // bytes each, then width and height. Reading up to index 23 needs 24 bytes.
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(Bytes(png.begin() + 1, png.begin() + 4), (Bytes{'P', 'N', 'G'}));
    // PNG numbers are big-endian: bytes 0, 0, 0, 24 give 24. The casts keep the shift by 24 out of
    // signed int, where a first byte of 0x80 or more would overflow.
    const uint32_t width = (uint32_t{png[16]} << 24) | (uint32_t{png[17]} << 16) | (uint32_t{png[18]} << 8) | png[19];
    const uint32_t height = (uint32_t{png[20]} << 24) | (uint32_t{png[21]} << 16) | (uint32_t{png[22]} << 8) | png[23];
    EXPECT_EQ(width, 24u);
    EXPECT_EQ(height, 16u);
}

}  // namespace
