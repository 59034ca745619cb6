/*
 * Assembles PowerPoint files record by record, wraps them with CompoundFile, runs RunPptConverter
 * over them and checks the page and pictures it writes. The document stream carries the slide
 * texts in a slide list and the picture references in separate slide containers, while the picture
 * bytes lie in a second stream; the tests check that the converter brings the three together.
 * Where catppt is available it reads the same files, as a check that the handmade records are not
 * understood by the converter alone. A presentation stored as a fixture covers records not made
 * here.
 */
#include "viewer/converters/ppt_converter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "viewer/converters/conversion_folder.h"
#include "viewer/converters/memory_file.h"
#include "viewer/converters/tests/converter_test_support.h"

using namespace converter_test;

namespace {

// Widens each byte to one 16-bit unit, which is right for ASCII and Latin-1 only. The cast stops
// sign extension: where char is signed, byte E9 would otherwise become FFE9 instead of 00E9.
Bytes Utf16(const std::string& text)
{
    Bytes b;
    for (char c : text) Put16(b, static_cast<unsigned char>(c));
    return b;
}

Bytes Chars(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A slide container whose one shape refers to a picture, wrapped from the inside out. `blip`
// counts from 1, so 1 means the first picture of the Pictures stream. The instance 1 of the 0xF00B
// record is its number of properties and must grow with them.
Bytes SlideWithPicture(uint32_t blip)
{
    Bytes properties;
    Put16(properties, 0x4104);
    Put32(properties, blip);
    const Bytes shape = Record(0xF, 0, 0xF004, Record(3, 1, 0xF00B, properties));
    const Bytes drawing = Record(0xF, 0, 0x040C, Record(0xF, 0, 0xF002, Record(0xF, 0, 0xF003, shape)));
    return Record(0xF, 0, 0x03EE, drawing);
}

// A presentation: a text before any slide, three slides of the slide list
// with their texts, and slides 1 and 3 showing pictures 1 and 2.
Bytes DocumentStream()
{
    // Each 0x03F3 record begins the next slide, and the text records after it belong to that
    // slide. The texts use three record types on purpose: 0x0FA0 and 0x0FBA hold 16-bit text,
    // 0x0FA8 holds one byte per character.
    Bytes list;
    Append(list, Record(0, 0, 0x0FA0, Utf16("Before any slide")));
    Append(list, Record(0, 0, 0x03F3, Bytes(20, 0)));
    Append(list, Record(0, 0, 0x0FA0, Utf16("First & <one>")));
    Append(list, Record(0, 0, 0x03F3, Bytes(20, 0)));
    Append(list, Record(0, 0, 0x0FA8, Chars("Second")));
    Append(list, Record(0, 0, 0x03F3, Bytes(20, 0)));
    Append(list, Record(0, 0, 0x0FBA, Utf16("Third")));
    Bytes stream = Record(0xF, 0, 0x03E8, Bytes{});  // the document container, empty here
    Append(stream, Record(0xF, 0, 0x0FF0, list));
    Append(stream, SlideWithPicture(1));
    // The empty container holds the place of slide 2, so that picture 2 falls to the third slide.
    Append(stream, Record(0xF, 0, 0x03EE, Bytes{}));
    Append(stream, SlideWithPicture(2));
    return stream;
}

Bytes PicturesStream(const std::vector<Bytes>& pictures)
{
    Bytes stream;
    for (const Bytes& p : pictures) {
        // Instance 0x6E0 has one 16-byte UID and a tag byte before the picture, 17 bytes to skip.
        // They are filled with AB, so a wrong skip shows when the written file is compared with
        // the picture. Unlike in a blip store, the records follow each other with no store entry
        // around them.
        Bytes body(17, 0xAB);
        Append(body, p);
        Append(stream, Record(0, 0x6E0, 0xF01E, body));
    }
    return stream;
}

struct Converted {
    int result;
    std::string page;
    std::vector<HtmlElement> elements;
};

// Also used for conversions meant to fail: the path must be reported whatever the result, and the
// page is parsed in any case. The folder is passed in, so the converter makes none of its own.
Converted Convert(const Bytes& file, const std::string& folder)
{
    CMemoryFile input(file);
    std::string resultPath;
    Converted c;
    c.result = RunPptConverter(&input, "test.html", folder.c_str(), resultPath);
    c.page = resultPath;
    EXPECT_EQ(resultPath, folder + "/test.html");
    c.elements = ParseHtmlFile(resultPath);
    return c;
}

// The body's text cut at newlines, empty lines dropped. For "Slide 1A\n\nB" the first cut gives
// "Slide 1A", the second is empty and skipped, and the rest, which has no newline, ends at the
// size of the text and gives "B". A heading and the text after it share an entry when no newline
// parts them.
std::vector<std::string> TextsOf(const std::vector<HtmlElement>& elements)
{
    std::vector<std::string> out;
    for (const auto& e : ElementsNamed(elements, "body")) {
        std::string text = e.text;
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            if (end > start) out.push_back(text.substr(start, end - start));
            start = end + 1;
        }
    }
    return out;
}

// The text catppt, an independent reader, finds in the presentation; none
// when catppt is missing.
std::optional<std::string> CatpptText(const Bytes& ppt, const std::string& name)
{
    // The input gets a scratch folder of its own, apart from the converter's output. Its path
    // stands in single quotes in the command, so `name` must not contain one.
    const std::string input = ScratchFolder("input") + "/" + name;
    WriteBytes(input, ppt);
    const std::string listing = input + ".txt";
    const std::string command = "catppt -d utf-8 '" + input + "' > '" + listing + "' 2>/dev/null";
    // The exit status of catppt itself decides whether the reader counts as present, without a
    // separate lookup of the program.
    if (ReaderMissing(std::system(command.c_str()) == 0, "catppt (package catdoc)")) return std::nullopt;
    const Bytes listed = ReadBytes(listing);
    return std::string(listed.begin(), listed.end());
}

}  // namespace

TEST(PptConverter, WritesSlidesTextsAndPictures)
{
    const std::string folder = ScratchFolder("out");
    const Bytes png1 = {0x89, 'P', 'N', 'G', 1}, png2 = {0x89, 'P', 'N', 'G', 2};
    const Bytes ppt =
        CompoundFile({{"PowerPoint Document", DocumentStream()}, {"Pictures", PicturesStream({png1, png2})}});
    const Converted c = Convert(ppt, folder);
    ASSERT_EQ(c.result, 0);
    std::vector<std::string> bold;
    for (const auto& b : ElementsNamed(c.elements, "b")) bold.push_back(b.text);
    EXPECT_EQ(bold, (std::vector<std::string>{"Slide 1", "Slide 2", "Slide 3"}));
    // Slide texts, escaped in the page and read back as they were.
    EXPECT_EQ(TextsOf(c.elements), (std::vector<std::string>{"Slide 1First & <one>", "Slide 2Second", "Slide 3Third"}));
    const auto images = ElementsNamed(c.elements, "img");
    // Pictures are numbered in stream order and keep their bytes; the last byte, 1 or 2, tells the
    // two apart.
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].attributes.at("src"), "img1.png");
    EXPECT_EQ(images[1].attributes.at("src"), "img2.png");
    EXPECT_EQ(ReadBytes(folder + "/img1.png"), png1);
    EXPECT_EQ(ReadBytes(folder + "/img2.png"), png2);

    // catppt, an independent reader, finds the same slide texts.
    const std::optional<std::string> text = CatpptText(ppt, "slides.ppt");
    // The checks of the page have run by now, so a skip leaves out only the comparison with
    // catppt.
    if (!text) GTEST_SKIP() << "catppt is not installed";
    for (const char* slideText : {"First & <one>", "Second", "Third"})
        EXPECT_NE(text->find(slideText), std::string::npos) << *text;
}

// Slide texts of 8-bit records (text bytes, and a drawing's text atom) are
// written in UTF-8, read in code page 1252.
TEST(PptConverter, EightBitTextsAreWrittenInUtf8)
{
    Bytes list;
    Append(list, Record(0, 0, 0x03F3, Bytes(20, 0)));
    // Code page 1252 in octal: 243 the pound sign, 223 and 224 curly quotes,
    // 200 the euro sign, 351 e acute, 261 plus-minus.
    Append(list, Record(0, 0, 0x0FA8, Chars("\24315 million")));
    // An octal escape takes at most three digits, so \2005 is byte 80 followed by the character 5.
    // Bytes 80, 93 and 94 are the telling ones: code page 1252 has the euro sign and the quotes
    // there, Latin-1 only control characters.
    Append(list, Record(0, 0, 0x0FA8, Chars("\223quoted\224 \2005 caf\351")));
    const Bytes shape = Record(0xF, 0, 0xF004, Record(0, 0, 0xF00C, Chars("drawn \2611")));
    Bytes stream = Record(0xF, 0, 0x0FF0, list);
    // The stream has one slide entry and one slide container, so the drawing's text must come out
    // under the same heading as the two texts of the list.
    Append(stream,
           Record(0xF, 0, 0x03EE, Record(0xF, 0, 0x040C, Record(0xF, 0, 0xF002, Record(0xF, 0, 0xF003, shape)))));
    const Bytes ppt = CompoundFile({{"PowerPoint Document", stream}});
    const std::string folder = ScratchFolder("bytes");
    const Converted c = Convert(ppt, folder);
    ASSERT_EQ(c.result, 0);
    size_t bad = 0;
    EXPECT_TRUE(IsStrictUtf8(ReadBytes(c.page), &bad)) << "a bad byte at " << bad;
    EXPECT_EQ(TextsOf(c.elements), (std::vector<std::string>{"Slide 1\u00A315 million",
                                                             "\u201Cquoted\u201D \u20AC5 caf\u00E9", "drawn \u00B11"}));

    // catppt reads the pound sign the same way.
    const std::optional<std::string> text = CatpptText(ppt, "pound.ppt");
    if (!text) GTEST_SKIP() << "catppt is not installed";
    EXPECT_NE(text->find("\u00A315 million"), std::string::npos) << *text;
}

TEST(PptConverter, ConvertsWithoutPicturesAndFailsWithoutItsStreams)
{
    const std::string folder = ScratchFolder("nopictures");
    // The pictures are still referred to by the slides, but with no Pictures stream there is
    // nothing to show: the conversion succeeds and the page has no img element.
    const Converted noPictures = Convert(CompoundFile({{"PowerPoint Document", DocumentStream()}}), folder);
    EXPECT_EQ(noPictures.result, 0);
    EXPECT_EQ(ElementsNamed(noPictures.elements, "b").size(), 3u);
    EXPECT_TRUE(ElementsNamed(noPictures.elements, "img").empty());

    // A valid compound file without the document stream gives 2, and bytes that are no compound
    // file give 1.
    const Converted noDocument = Convert(CompoundFile({{"Other", Bytes(10, 1)}}), ScratchFolder("nodocument"));
    EXPECT_EQ(noDocument.result, 2);
    EXPECT_EQ(ElementsNamed(noDocument.elements, "title").size(), 1u);  // the head only
    const Converted noStorage = Convert(Bytes(3000, 'x'), ScratchFolder("nostorage"));
    EXPECT_EQ(noStorage.result, 1);
}

TEST(PptConverter, MakesItsOwnFolderUnderTheBase)
{
    const std::string base = ScratchFolder("base");
    // The base is shared by the whole process, so it is set back straight after the conversion,
    // before any check.
    SetConversionBase(base);
    CMemoryFile input(CompoundFile({{"PowerPoint Document", DocumentStream()}}));
    std::string resultPath;
    EXPECT_EQ(RunPptConverter(&input, "test.html", nullptr, resultPath), 0);
    SetConversionBase("");
    // Searching backwards from position 0 can match only at the start, so this tests a prefix: the
    // new folder's name begins with "ppt" and lies directly below the base.
    EXPECT_EQ(resultPath.rfind(base + "/ppt", 0), 0u);
    EXPECT_TRUE(Exists(resultPath));
}

TEST(PptConverter, ReadsALibreOfficePresentation)
{
    const std::string folder = ScratchFolder("fixture");
    const Converted c = Convert(ReadBytes(DataFile("slides.ppt")), folder);
    ASSERT_EQ(c.result, 0);
    const std::string body = ElementsNamed(c.elements, "body").at(0).text;
    for (const char* text : {"Alpha slide text", "Beta slide text", "Gamma slide text"})
        EXPECT_NE(body.find(text), std::string::npos) << text;
    const auto images = ElementsNamed(c.elements, "img");
    ASSERT_EQ(images.size(), 3u);
    for (size_t i = 0; i < images.size(); ++i) {
        const std::string src = images[i].attributes.at("src");
        EXPECT_EQ(src.find('/'), std::string::npos);  // inside the folder
        // Image i must equal the fixture picture i + 1 byte for byte, which checks the order of
        // the slides as well as the copying.
        EXPECT_EQ(ReadBytes(folder + "/" + src), ReadBytes(DataFile("slide" + std::to_string(i + 1) + ".png"))) << src;
    }
}
