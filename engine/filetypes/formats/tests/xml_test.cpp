/*
 * Checks where the XML parser says a document ends. Documents built in memory and one installed
 * SVG file are fed to it, and the end it reports must match a size known beforehand. Broken
 * documents go to both the XML parser and the text parser, and the two results must be equal.
 */
#include "engine/filetypes/formats/xml.h"

#include <gtest/gtest.h>

#include <string>

#include "format_cases.h"

namespace {

using namespace format_cases;

// Packs three bytes into a 24-bit number and writes it as four 6-bit digits; missing bytes count
// as 0 and their digits become '='. The single byte 0x4D gives v = 0x4D0000, digits 19 and 16, so
// "TQ==". No line breaks are put in.
std::string Base64(const Bytes& b)
{
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < b.size(); i += 3) {
        const uint32_t v =
            uint32_t(b[i]) << 16 | (i + 1 < b.size() ? uint32_t(b[i + 1]) << 8 : 0) | (i + 2 < b.size() ? b[i + 2] : 0);
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += i + 1 < b.size() ? kDigits[(v >> 6) & 63] : '=';
        out += i + 2 < b.size() ? kDigits[v & 63] : '=';
    }
    return out;
}

// A picture with a PNG embedded as one line of base64, as drawing programs
// save it, and the markup around it that must not end the document early.
std::string EmbeddingSvg()
{
    // The '>' of the ENTITY lies inside the DOCTYPE's brackets and the one in data-note inside
    // quotes; the inner svg closes at depth 2, and the "</svg>" in the CDATA section is plain
    // text. No line end follows the last tag, so the tests can append their own.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
           "<!-- made by hand: <svg> in a comment -->\n"
           "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\" [\n"
           "  <!ENTITY ns \"http://www.w3.org/2000/svg\">\n"
           "]>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" data-note='a > b'>\n"
           "  <svg id=\"inner\"><rect width=\"4\" height=\"4\"/></svg>\n"
           "  <style><![CDATA[ rect > circle { fill: red } </svg> ]]></style>\n"
           "  <?render mode=\"fast\"?>\n"
           "  <image width=\"16\" height=\"16\" xlink:href=\"data:image/png;base64," +
           Base64(RandomBytes(30000, 3)) +
           "\"/>\n"
           "  <path d=\"M 0,0 L 16,16\" />\n"
           "</svg >";
}

Bytes Doc(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(XmlLength, TheRootsEndTagAndItsLineEndEndTheDocument)
{
    const std::string svg = EmbeddingSvg();
    // The two short documents add up to 22 + 12 + 1 = 35 bytes and 21 + 19 = 40. In the second,
    // the inner "</a>" only takes the depth from 2 to 1.
    const struct {
        const char* name;
        std::string document;
        size_t size;  // of the document, from its start
    } cases[] = {
        {"a picture with base64 in it, LF after", svg + "\n", svg.size() + 1},
        {"the same, CR LF after", svg + "\r\n", svg.size() + 2},
        {"the same, nothing after", svg, svg.size()},
        {"only one line end taken", svg + "\n\n", svg.size() + 1},
        {"a root without content", "<?xml version=\"1.0\"?>\n<doc a=\"1\"/>\n", 35},
        {"a root holding its own name", "<?XML version=\"1.0\"?><a><a>x</a><b/></a>", 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectEndsAt(CreateParserXml, Doc(c.document), c.size);
    }
}

// A picture as a Debian package installs it, with a picture of its own in
// base64.
TEST(XmlLength, AnInstalledPictureEndsAtItsLength)
{
    const std::string path = "/usr/share/icons/Adwaita/scalable/legacy/preferences-desktop-appearance-symbolic.svg";
    REQUIRE_TOOL("test -f " + path, "adwaita-icon-theme");
    const Bytes file = ReadFileBytes(path);
    // A tiny or empty file would make the next check prove little.
    ASSERT_GT(file.size(), 10000u);
    ExpectEndsAt(CreateParserXml, file, file.size());
}

// Where the markup breaks, the document is followed as text: the end the
// text parser gives the same bytes.
TEST(XmlLength, BrokenMarkupIsFollowedAsText)
{
    // The head leaves doc open, so markup broken between head and tail is met at depth 1. The tail
    // still holds a proper end tag, which the XML walk must not take as the end.
    const std::string head = "<?xml version=\"1.0\"?>\n<doc>\n  <p>Some words of text here.</p>\n";
    std::string tail;
    for (int i = 0; i < 20; ++i) tail += "  <p>Lorem ipsum dolor sit amet, consectetur.</p>\n";
    tail += "</doc>\n";
    const struct {
        const char* name;
        std::string document;
    } cases[] = {
        {"a control byte", head + "\x01" + tail},
        {"a '<' that opens nothing", head + "a < b" + tail},
        {"another element's end tag closing the root", head + "</dog>\n" + tail},
        {"a '<' in an attribute value", head + "<p a=\"<\">" + tail},
        {"text before the root", "<?xml version=\"1.0\"?>\nwords <doc>" + tail},
        {"an end tag with no element open", "<?xml version=\"1.0\"?></doc>" + tail},
        {"a root name longer than followed",
         "<?xml version=\"1.0\"?><" + std::string(CRFTParserXml::kMaxName + 1, 'n') + ">" + tail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes data = Doc(c.document);
        const Bytes after = RandomBytes(3000, 4);
        data.insert(data.end(), after.begin(), after.end());
        const FeedResult xml = FeedSample(Maker(CreateParserXml), kType, data, 0);
        const FeedResult text = FeedSample(Maker(CreateParserText), kType, data, 0);
        EXPECT_EQ(xml, text);
        // Without this, two equal results of size 0 would pass.
        EXPECT_GT(text.fileSize, 0u);
    }
}

}  // namespace
