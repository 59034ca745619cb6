#include "engine/filetypes/formats/rtf.h"

#include <gtest/gtest.h>

#include <string>

#include "format_cases.h"

namespace {

using namespace format_cases;

Bytes Rtf(const std::string& body, const std::string& after = "\n")
{
    return ToBytes("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times;}}" + body + "}" + after);
}

// Lines enough to pass the first sector, for the cases that break.
std::string Paragraphs(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) text += "\\pard Paragraph " + std::to_string(i) + " of the notes.\\par\n";
    return text;
}

// The document ends at the brace that closes its first one, and the line
// end after it, whatever braces its text escapes or its \bin data holds.
TEST(RtfParser, EndsAtTheBraceThatClosesTheDocument)
{
    Bytes bin = ToBytes("{\\pict\\bin6 ");
    for (uint8_t c : {uint8_t('}'), uint8_t(0x00), uint8_t(0xFF), uint8_t('{'), uint8_t('}'), uint8_t('}')})
        bin.push_back(c);
    const Bytes tail = ToBytes("}\\par}\r\n");
    bin.insert(bin.end(), tail.begin(), tail.end());
    Bytes withBin = ToBytes("{\\rtf1\\ansi ");
    withBin.insert(withBin.end(), bin.begin(), bin.end());
    const struct {
        const char* name;
        Bytes file;
    } cases[] = {
        {"a line end after it", Rtf(Paragraphs(3))},
        {"CR LF after it", Rtf(Paragraphs(3), "\r\n")},
        {"nothing after it", Rtf(Paragraphs(3), "")},
        {"escaped braces and backslashes", Rtf("\\pard a \\{ b \\} c \\\\ d {\\b bold}\\par")},
        {"a negative parameter, hex escapes", Rtf("\\pard\\fi-360 caf\\'e9 \\u8364? euro\\par")},
        {"raw 8-bit characters of its code page", Rtf("\\pard caf\xe9 na\xefve \xa9 1998\\par")},
        {"\\bin data with braces and bytes above text", withBin},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectEndsAt(CreateParserRtf, c.file, c.file.size());
    }
}

// Random bytes over the document's rest break it off at their first byte
// no document holds: past its first sector, the document to there, as a
// guess; within it, no document.
TEST(RtfParser, ABreakCutsTheDocumentOrRejectsIt)
{
    const Bytes whole = Rtf(Paragraphs(200));
    for (size_t kept : {size_t(3000), size_t(100)}) {
        SCOPED_TRACE(kept);
        Bytes file(whole.begin(), whole.begin() + ptrdiff_t(kept));
        file.push_back(0x01);  // a control byte
        const Bytes after = RandomBytes(40000, 12);
        file.insert(file.end(), after.begin(), after.end());
        const FeedResult r = ExpectSplitInvariant(Maker(CreateParserRtf), kType, file);
        EXPECT_EQ(r.answer, kFeedStop);
        EXPECT_EQ(r.typeId, kept >= 512 ? kType : 0u);
        EXPECT_EQ(r.fileSize, kept >= 512 ? kept : 0u);
        std::unique_ptr<CRFTParser> parser(CreateParserRtf(nullptr, CBufRef(), 0));
        parser->Feed(0, Span(file));
        EXPECT_EQ(parser->endCut, kept >= 512);
    }
}

}  // namespace
