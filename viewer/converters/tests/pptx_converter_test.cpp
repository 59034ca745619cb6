/*
 * Builds small presentation packages from XML strings, runs the converter on them and compares the
 * HTML page it writes. The string helpers nest: shapes and pictures form a slide's tree, the slide
 * and its relationships become package entries, and the page comes back as one string per line
 * break. A deck made with pandoc covers a realistic file, hand-written slides cover single rules,
 * and the last test covers slides without content and packages that can't be converted. A test
 * reads the page's lines only after asserting that the result is 0.
 */
#include "viewer/converters/pptx_converter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/converters/memory_file.h"
#include "viewer/converters/tests/ooxml_test_support.h"

using namespace converter_test;

namespace {

std::string Rels(const std::string& body)
{
    return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" + body +
           "</Relationships>";
}

// Each inner vector becomes one a:p and each string in it one a:r, so {{"B", "C"}} is one
// paragraph of two runs. Strings go in as raw XML, so a caller has to escape markup characters
// itself.
std::string Shape(const std::vector<std::vector<std::string>>& paragraphs)
{
    std::string s = "<p:sp><p:txBody>";
    for (const auto& runs : paragraphs) {
        s += "<a:p>";
        for (const auto& r : runs) s += "<a:r><a:t>" + r + "</a:t></a:r>";
        s += "</a:p>";
    }
    return s + "</p:txBody></p:sp>";
}

std::string Slide(const std::string& tree)
{
    return "<p:sld xmlns:p=\"p\" xmlns:a=\"a\" xmlns:r=\"r\"><p:cSld><p:spTree><p:nvGrpSpPr/>" + tree +
           "</p:spTree></p:cSld></p:sld>";
}

std::string Picture(const std::string& id)
{
    return "<p:pic><p:blipFill><a:blip r:embed=\"" + id + "\"/></p:blipFill></p:pic>";
}

using Converted = PackageConversion;

Converted Convert(const std::string& scratch, const Bytes& package)
{
    return ConvertPackage(RunPptxConverter, scratch, package);
}

// The page's body as lines between its "<br/>" breaks.
std::vector<std::string> PageLines(const std::string& path)
{
    const Bytes b = ReadBytes(path);
    std::string text(b.begin(), b.end());
    const size_t body = text.find("<body>");
    const size_t end = text.find("</body>");
    // The 6 is the length of "<body>", taken off both the start and the count so that neither tag
    // ends up in a line.
    text = text.substr(body + 6, end - body - 6);
    std::vector<std::string> lines;
    for (size_t start = 0;;) {
        const size_t br = text.find("<br/>", start);
        // Text after the last break is dropped, so a test built on these lines doesn't notice
        // content that has no "<br/>" behind it.
        if (br == std::string::npos) break;
        lines.push_back(text.substr(start, br - start));
        start = br + 5;
    }
    return lines;
}

TEST(PptxConverter, PresentationOfPandocGivesItsSlidesTextsAndPicture)
{
    if (ReaderMissing(HaveProgram("pandoc") && HavePythonModule("PIL"), "pandoc and python3-pil"))
        GTEST_SKIP() << "pandoc or python3-pil is not installed";
    const std::string scratch = ScratchFolder("fixture");
    const std::string deck = scratch + "/deck.pptx";
    MakeFixture("pptx", deck);
    const Converted c = Convert(scratch, ReadBytes(deck));
    ASSERT_EQ(c.result, 0);
    EXPECT_EQ(c.page, c.folder + "/test.html");
    const std::vector<std::string> lines = PageLines(c.page);
    // Five of the six lines are compared as text; the picture is checked through the parsed page
    // instead.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "<b>slide 1</b>");
    EXPECT_EQ(lines[1], "First slide");
    EXPECT_EQ(lines[2], "Alpha &lt;b&gt;");
    EXPECT_EQ(lines[3], "<b>slide 2</b>");
    EXPECT_EQ(lines[4], "Second slide");
    const auto images = ElementsNamed(ParseHtmlFile(c.page), "img");
    ASSERT_EQ(images.size(), 1u);
    // The relationship's target is appended to the slide's folder without folding the "..", so the
    // path resolves on disk only while ppt/slides exists in the output folder.
    EXPECT_EQ(images[0].attributes.at("src"), "ppt/slides/../media/image1.png");
    EXPECT_EQ(ReadBytes(c.folder + "/" + images[0].attributes.at("src")), ReadBytes(deck + ".png"));
}

TEST(PptxConverter, ShapeTextsAndPicturesOfASlide)
{
    struct Case {
        const char* what;
        std::string tree;
        std::vector<std::string> lines;  // after the heading
    };
    // A shape gives one line: its runs and paragraphs are joined with nothing between them, hence
    // "HelloWorld". Content that yields nothing, such as a textless shape, a group or an
    // unresolved picture, must not leave an empty line either.
    const std::vector<Case> cases = {
        {"a title and a body of two runs", Shape({{"A"}}) + Shape({{"B", "C"}}), {"A", "BC"}},
        {"two paragraphs run together", Shape({{"Hello"}, {"World"}}), {"HelloWorld"}},
        {"a shape without text adds nothing", "<p:sp><p:spPr/></p:sp>" + Shape({{"x"}}), {"x"}},
        {"a field after the first run counts",
         "<p:sp><p:txBody><a:p><a:r><a:t>Page </a:t></a:r><a:fld><a:t>3</a:t></a:fld></a:p></p:txBody></p:sp>",
         {"Page 3"}},
        {"shapes of a group are skipped",
         "<p:grpSp>" + Shape({{"hidden"}}) + "</p:grpSp>" + Shape({{"shown"}}),
         {"shown"}},
        {"texts are escaped",
         Shape({{"&lt;script&gt;alert(1)&lt;/script&gt;"}}),
         {"&lt;script&gt;alert(1)&lt;/script&gt;"}},
        {"a picture and one whose id is unknown",
         Picture("i1") + Picture("nope"),
         {"<img src=\"ppt/slides/../media/image1.png\">"}},
        {"a picture outside the package", Picture("out"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string scratch = ScratchFolder("slide");
        // Targets are relative to ppt/slides, which is two folders deep. "i1" climbs one and
        // reaches ppt/media/image1.png, while "out" climbs three and so ends above the package
        // root.
        const Converted out = Convert(
            scratch, MakePackage(scratch, {{"ppt/presentation.xml",
                                            "<p:presentation xmlns:p=\"p\" xmlns:r=\"r\"><p:sldIdLst>"
                                            "<p:sldId r:id=\"s1\"/></p:sldIdLst></p:presentation>"},
                                           {"ppt/_rels/presentation.xml.rels",
                                            Rels("<Relationship Id=\"s1\" Target=\"slides/slide1.xml\"/>")},
                                           {"ppt/slides/slide1.xml", Slide(c.tree)},
                                           {"ppt/slides/_rels/slide1.xml.rels",
                                            Rels("<Relationship Id=\"i1\" Target=\"../media/image1.png\"/>"
                                                 "<Relationship Id=\"out\" Target=\"../../../media/image1.png\"/>")},
                                           {"ppt/media/image1.png", "png"}}));
        ASSERT_EQ(out.result, 0);
        std::vector<std::string> expected = {"<b>slide 1</b>"};
        // The heading is expected even when the case lists no lines, as for the picture outside
        // the package.
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(PageLines(out.page), expected);
    }
}

TEST(PptxConverter, SlidesWithoutPartsAndFailures)
{
    const std::string scratch = ScratchFolder("slides");
    // The three ids cover a target counted from the package root, an id without a relationship and
    // a slide whose XML is cut off. The last two still get their headings, so slide numbers follow
    // the position in the id list, and the result stays 0.
    const Converted two =
        Convert(scratch, MakePackage(scratch, {{"ppt/presentation.xml",
                                                "<p:presentation xmlns:p=\"p\" xmlns:r=\"r\"><p:sldIdLst>"
                                                "<p:sldId r:id=\"a\"/><p:sldId r:id=\"missing\"/><p:sldId r:id=\"b\"/>"
                                                "</p:sldIdLst></p:presentation>"},
                                               {"ppt/_rels/presentation.xml.rels",
                                                Rels("<Relationship Id=\"a\" Target=\"/ppt/slides/slide1.xml\"/>"
                                                     "<Relationship Id=\"b\" Target=\"slides/broken.xml\"/>")},
                                               {"ppt/slides/slide1.xml", Slide(Shape({{"one"}}))},
                                               {"ppt/slides/broken.xml", "<p:sld><p:cSld>"}}));
    ASSERT_EQ(two.result, 0);
    EXPECT_EQ(PageLines(two.page),
              (std::vector<std::string>{"<b>slide 1</b>", "one", "<b>slide 2</b>", "<b>slide 3</b>"}));

    const std::string other = ScratchFolder("fail");
    const Converted notZip = Convert(other, Bytes{'x'});
    // Input that is no zip gives 1, a readable zip without ppt/presentation.xml gives -1. The page
    // path is filled in for both, so a caller has to look at the result and not at the path.
    EXPECT_EQ(notZip.result, 1);
    EXPECT_EQ(notZip.page, other + "/out/test.html");
    const std::string empty = ScratchFolder("empty");
    const Converted noPresentation = Convert(empty, MakePackage(empty, {{"ppt/x.xml", "<x/>"}}));
    EXPECT_EQ(noPresentation.result, -1);
    EXPECT_EQ(noPresentation.page, empty + "/out/test.html");
}

}  // namespace
