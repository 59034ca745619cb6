#include "engine/filetypes/length_parsers.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/filetypes/builtin_file_types.h"
#include "feed_support.h"
#include "tool_support.h"

namespace {

constexpr uint32_t kType = FileTypeId("TEST");

void Put32(Bytes& b, size_t at, uint32_t v, bool big = false)
{
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (big ? 24 - 8 * i : 8 * i));
}
void Append(Bytes& b, const std::string& text) { b.insert(b.end(), text.begin(), text.end()); }
void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
void Append32(Bytes& b, uint32_t v, bool big = false)
{
    b.resize(b.size() + 4);
    Put32(b, b.size() - 4, v, big);
}

Bytes Riff(bool big, const char* outer, const char* form, uint32_t oddChunk)
{
    Bytes b;
    Append(b, outer);
    Append32(b, 0, big);
    Append(b, form);
    Append(b, "fmt ");
    Append32(b, 16, big);
    Append(b, Bytes(16, 1));
    Append(b, "data");
    Append32(b, oddChunk, big);
    Append(b, RandomBytes(oddChunk, 3));
    if (oddChunk % 2 != 0) b.push_back(0);
    Put32(b, 4, uint32_t(b.size() - 8), big);
    return b;
}

Bytes Bmp(uint32_t header, int32_t width, int32_t height, uint16_t bits)
{
    const uint32_t row = (uint32_t(width) * bits + 31) / 32 * 4;
    const uint32_t pixels = row * uint32_t(height < 0 ? -height : height);
    Bytes b(14 + header, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 10, 14 + header);
    Put32(b, 14, header);
    if (header == 12) {
        b[18] = uint8_t(width);
        b[19] = uint8_t(width >> 8);
        b[20] = uint8_t(height);
        b[21] = uint8_t(height >> 8);
        b[22] = 1;
        b[24] = uint8_t(bits);
    } else {
        Put32(b, 18, uint32_t(width));
        Put32(b, 22, uint32_t(height));
        b[26] = 1;
        b[28] = uint8_t(bits);
        Put32(b, 34, pixels);
    }
    Append(b, RandomBytes(pixels, 4));
    Put32(b, 2, uint32_t(b.size()));
    return b;
}

Bytes PngChunk(const char* type, const Bytes& data)
{
    Bytes b;
    Append32(b, uint32_t(data.size()), true);
    Append(b, type);
    Append(b, data);
    Append32(b, 0x12345678, true);
    return b;
}

Bytes Png(uint32_t idatSize)
{
    Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Append(b, PngChunk("IHDR", Bytes(13, 1)));
    Append(b, PngChunk("tEXt", ToBytes("Comment")));
    Append(b, PngChunk("IDAT", RandomBytes(idatSize, 5)));
    Append(b, PngChunk("IEND", {}));
    return b;
}

Bytes Gif(bool globalTable)
{
    Bytes b;
    Append(b, "GIF89a");
    Bytes screen = {10, 0, 10, 0, uint8_t(globalTable ? 0x81 : 0), 0, 0};
    Append(b, screen);
    if (globalTable) Append(b, Bytes(12, 7));
    // A graphic control extension, an image with a local table and its
    // data in sub-blocks (one of them holds 0x3B bytes), a comment.
    Append(b, Bytes{0x21, 0xF9, 4, 0, 0, 0, 0, 0});
    Append(b, Bytes{0x2C, 0, 0, 0, 0, 10, 0, 10, 0, 0x80});
    Append(b, Bytes(6, 9));
    b.push_back(2);
    for (uint32_t n : {255u, 17u, 0x3Bu}) {
        b.push_back(uint8_t(n));
        Append(b, Bytes(n, 0x3B));
    }
    b.push_back(0);
    Append(b, Bytes{0x21, 0xFE, 3, 'a', 'b', 'c', 0});
    b.push_back(0x3B);
    return b;
}

Bytes Gzip(const Bytes& content)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&z, uLong(content.size())) + 64);
    z.next_in = const_cast<Bytef*>(content.data());
    z.avail_in = uInt(content.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

Bytes Pdf(const std::string& lineEnd, bool update)
{
    Bytes b;
    Append(b, "%PDF-1.4\n1 0 obj << >> endobj\ntrailer << >>\nstartxref\n9\n%%EOF" + lineEnd);
    if (update) Append(b, "2 0 obj << /X %%%EOF >> endobj\nstartxref\n40\n%%EOF" + lineEnd);
    return b;
}

Bytes Cab()
{
    Bytes b(36, 0);
    std::memcpy(b.data(), "MSCF", 4);
    Put32(b, 16, 44);
    b[24] = 3;
    b[25] = 1;
    b[26] = 1;
    Append(b, RandomBytes(200, 6));
    Put32(b, 8, uint32_t(b.size()));
    return b;
}

Bytes SevenZip()
{
    Bytes b(32, 0);
    const uint8_t signature[] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0, 4};
    std::memcpy(b.data(), signature, sizeof signature);
    const uint64_t offset = 300, length = 45;
    for (int i = 0; i < 8; ++i) {
        b[12 + size_t(i)] = uint8_t(offset >> (8 * i));
        b[20 + size_t(i)] = uint8_t(length >> (8 * i));
    }
    Put32(b, 8, uint32_t(crc32(0, b.data() + 12, 20)));
    Append(b, RandomBytes(offset + length, 8));
    return b;
}

Bytes Swf()
{
    Bytes b = {'F', 'W', 'S', 6, 0, 0, 0, 0, 0x50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x18, 1, 0};
    Append(b, RandomBytes(100, 10));
    Put32(b, 4, uint32_t(b.size()));
    return b;
}

ParserMaker Maker(FileTypeParserCreatorFn create)
{
    return [create] { return create(nullptr, CBufRef(), 0); };
}

struct Case {
    const char* name;
    FileTypeParserCreatorFn create;
    Bytes file;
};

Bytes FollowedByJunk(const Bytes& file, uint32_t seed)
{
    Bytes b = file;
    Append(b, RandomBytes(40000, seed));
    return b;
}

// The files of each format, at the ends their structure states.
std::vector<Case> EndCases()
{
    return {
        {"WAV", CreateParserRiff, Riff(false, "RIFF", "WAVE", 1000)},
        {"RIFF odd chunk", CreateParserRiff, Riff(false, "RIFF", "AVI ", 999)},
        {"AIFF", CreateParserIff, Riff(true, "FORM", "AIFF", 777)},
        {"BMP 40", CreateParserBmp, Bmp(40, 33, 20, 24)},
        {"BMP top-down", CreateParserBmp, Bmp(40, 7, -5, 1)},
        {"BMP 12", CreateParserBmp, Bmp(12, 9, 9, 8)},
        {"BMP 124", CreateParserBmp, Bmp(124, 16, 16, 32)},
        {"PNG", CreateParserPng, Png(3000)},
        {"GIF", CreateParserGif, Gif(true)},
        {"GIF without table", CreateParserGif, Gif(false)},
        {"GZip", CreateParserGzip, Gzip(RandomBytes(100000, 11))},
        {"GZip of text", CreateParserGzip, Gzip(Bytes(300000, 'a'))},
        {"Cabinet", CreateParserCab, Cab()},
        {"7-Zip", CreateParser7z, SevenZip()},
        {"Shockwave", CreateParserSwf, Swf()},
    };
}

TEST(LengthParsers, EachFormatEndsWhereItsStructureSays)
{
    const std::vector<Case> cases = EndCases();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FeedResult r = ExpectSplitInvariant(Maker(c.create), kType, FollowedByJunk(c.file, 21));
        EXPECT_EQ(r.answer, kFeedEndFound);
        EXPECT_EQ(r.fileSize, c.file.size());
        EXPECT_EQ(r.typeId, kType);
    }
}

// A structure that fails its check keeps the type and gives no size, so
// that the scanner follows the find as one without parser.
TEST(LengthParsers, ABrokenStructureLeavesTheEndUnknown)
{
    auto damaged = [](Bytes b, size_t at, uint8_t value) {
        b[at] = value;
        return b;
    };
    Bytes riffZero = Riff(false, "RIFF", "WAVE", 100);
    Put32(riffZero, 4, 0);
    Bytes riffShort = Riff(false, "RIFF", "WAVE", 100);
    Put32(riffShort, 4, 40);  // the data chunk runs past the form's end
    Bytes bmpBig = Bmp(40, 33, 20, 24);
    Put32(bmpBig, 2, 17u << 30);
    Bytes bmpSmall = Bmp(40, 33, 20, 24);
    Put32(bmpSmall, 2, 100);
    Bytes pngLong = Png(100);
    Put32(pngLong, 33, 0x80000000u, true);  // the length of the chunk after IHDR
    const Case cases[] = {
        {"RIFF size 0", CreateParserRiff, riffZero},
        {"RIFF chunk past the end", CreateParserRiff, riffShort},
        {"RIFF chunk id", CreateParserRiff, damaged(Riff(false, "RIFF", "WAVE", 100), 12, 1)},
        {"BMP 17 GB", CreateParserBmp, bmpBig},
        {"BMP smaller than its picture", CreateParserBmp, bmpSmall},
        {"BMP planes", CreateParserBmp, damaged(Bmp(40, 33, 20, 24), 26, 2)},
        {"BMP no width", CreateParserBmp, damaged(damaged(Bmp(40, 1, 20, 24), 18, 0), 19, 0)},
        {"PNG first chunk", CreateParserPng, damaged(Png(100), 12, 'X')},
        {"PNG chunk type", CreateParserPng, damaged(Png(100), 33 + 4, '1')},
        {"PNG chunk length", CreateParserPng, pngLong},
        {"GIF block", CreateParserGif, damaged(Gif(true), 6 + 7 + 12, 0x55)},
        {"GZip data", CreateParserGzip, damaged(Gzip(RandomBytes(5000, 1)), 30, 0xFF)},
        {"GZip method", CreateParserGzip, damaged(Gzip(RandomBytes(5000, 1)), 2, 7)},
        {"Cabinet version", CreateParserCab, damaged(Cab(), 25, 2)},
        {"7-Zip header CRC", CreateParser7z, damaged(SevenZip(), 13, 0x55)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes data = FollowedByJunk(c.file, 22);
        const FeedResult r = ExpectSplitInvariant(Maker(c.create), kType, data);
        EXPECT_EQ(r.answer, kFeedStop);
        EXPECT_EQ(r.fileSize, 0u);
        EXPECT_EQ(r.typeId, kType);
        std::unique_ptr<CRFTParser> parser(Maker(c.create)());
        parser->Feed(0, Span(data));
        EXPECT_TRUE(parser->endUnknown);
    }
}

// The end mark search: the last "%%EOF" with its line end, whatever the
// pieces, and a mark that no line follows.
TEST(LengthParsers, PdfEndsAtTheLastMarkSeen)
{
    const ParserMaker make = Maker(CreateParserPdf);
    for (const char* lineEnd : {"\n", "\r\n", "\r", ""}) {
        for (bool update : {false, true}) {
            SCOPED_TRACE(std::string("line end ") + std::to_string(std::strlen(lineEnd)) + (update ? ", updated" : ""));
            const Bytes file = Pdf(lineEnd, update);
            Bytes data = file;
            Append(data, "x\n%%EO");  // no mark: a cut one
            const FeedResult r = ExpectSplitInvariant(make, kType, data);
            EXPECT_EQ(r.answer, kFeedContinue);
            EXPECT_EQ(r.fileSize, file.size());
            EXPECT_EQ(r.typeId, kType);
        }
    }
    std::unique_ptr<CRFTParser> parser(make());
    EXPECT_TRUE(parser->endAtLastMark);
    const Bytes none = ToBytes("%PDF-1.4\n%%EOX %EOF %%EO");
    EXPECT_EQ(parser->Feed(0, Span(none)), kFeedContinue);
    EXPECT_EQ(parser->fileSize, 0u);
}

// Every length parser of the built-in parser list has cases here: those
// above, or, for a parser that only marks an end, a test of its own.
TEST(LengthParsers, EveryListedLengthParserHasCases)
{
    std::set<FileTypeParserCreatorFn> tested;
    for (const Case& c : EndCases()) tested.insert(c.create);
    uint32_t listed = 0;
    for (const BuiltinParser& parser : kBuiltinParsers) {
        if (std::string(parser.header) != "engine/filetypes/length_parsers.h") continue;
        ++listed;
        std::unique_ptr<CRFTParser> made(parser.create(nullptr, CBufRef(), 0));
        ASSERT_NE(made, nullptr) << parser.name;
        EXPECT_TRUE(tested.count(parser.create) != 0 || made->endAtLastMark) << parser.name << " has no case";
    }
    EXPECT_GT(listed, 0u);
}

}  // namespace
