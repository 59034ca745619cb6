#include "engine/filetypes/tiff_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/filetypes/jpeg_parser.h"
#include "feed_support.h"
#include "sample_files.h"

namespace {

constexpr uint32_t kTif = FileTypeId("TIF"), kJpg = FileTypeId("JPG");
const ParserMaker TiffMaker = [] { return CreateTiffParser(nullptr, CBufRef(), 0); };
const ParserMaker JpegMaker = [] { return CreateBlockParserJpeg(nullptr, CBufRef(), 0); };

struct Tag {
    uint16_t tag, type;
    uint32_t count, value;
};

// A little-endian TIFF: header, the IFD at `ifdAt` with the tags given,
// extra bytes placed at their offsets.
struct TiffBuilder {
    Bytes file = Bytes(8, 0);
    void Header(uint32_t ifd)
    {
        file[0] = 'I';
        file[1] = 'I';
        file[2] = 42;
        Put32(4, ifd);
    }
    void Put16(size_t at, uint32_t v)
    {
        if (file.size() < at + 2) file.resize(at + 2, 0);
        file[at] = uint8_t(v);
        file[at + 1] = uint8_t(v >> 8);
    }
    void Put32(size_t at, uint32_t v)
    {
        if (file.size() < at + 4) file.resize(at + 4, 0);
        for (int i = 0; i < 4; ++i) file[at + i] = uint8_t(v >> (8 * i));
    }
    void Ifd(size_t at, const std::vector<Tag>& tags, uint32_t next = 0)
    {
        Put16(at, uint32_t(tags.size()));
        for (size_t i = 0; i < tags.size(); ++i) {
            const size_t e = at + 2 + 12 * i;
            Put16(e, tags[i].tag);
            Put16(e + 2, tags[i].type);
            Put32(e + 4, tags[i].count);
            Put32(e + 8, tags[i].value);
        }
        Put32(at + 2 + 12 * tags.size(), next);
    }
    void Text(size_t at, const std::string& text)
    {
        if (file.size() < at + text.size()) file.resize(at + text.size(), 0);
        std::copy(text.begin(), text.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
    }
};

TEST(TiffParser, MinimalFilesAndTheirSizes)
{
    // Strip at 8..1008, IFD at 1008: the size is the strip's or the IFD's end.
    TiffBuilder t;
    t.Header(1008);
    t.Ifd(1008, {{256, 3, 1, 10}, {257, 3, 1, 100}, {273, 4, 1, 8}, {279, 4, 1, 1000}});
    FeedResult r = ExpectSplitInvariant(TiffMaker, kTif, t.file, 8);
    EXPECT_EQ(r.answer, kFeedEndFound);
    EXPECT_EQ(r.fileSize, t.file.size());
    EXPECT_EQ(r.typeId, kTif);

    // The strip after the IFD.
    TiffBuilder after;
    after.Header(8);
    after.Ifd(8, {{256, 3, 1, 10}, {273, 4, 1, 4000}, {279, 4, 1, 500}});
    r = FeedSample(TiffMaker, kTif, after.file, 0);
    EXPECT_EQ(r.answer, kFeedEndFound);
    EXPECT_EQ(r.fileSize, 4500u);
}

// Every field type's values count toward the size: a DOUBLE array (as
// GeoTIFF's scales and tie points) at the file's end, and a SubIFDs tag of
// field type IFD (as libtiff writes it) or LONG, whose directory's strip
// ends the file.
TEST(TiffParser, EachFieldTypesValuesReachTheEnd)
{
    TiffBuilder doubles;
    doubles.Header(8);
    doubles.Ifd(8, {{256, 3, 1, 10}, {273, 4, 1, 100}, {279, 4, 1, 200}, {33550, 12, 3, 300}});
    doubles.file.resize(324, 0);
    for (const uint16_t type : {uint16_t(13), uint16_t(4)}) {
        SCOPED_TRACE(type);
        TiffBuilder sub;
        sub.Header(8);
        sub.Ifd(8, {{254, 4, 1, 1}, {256, 3, 1, 4}, {273, 4, 1, 100}, {279, 4, 1, 16}, {330, type, 1, 200}});
        sub.Ifd(200, {{254, 4, 1, 0}, {256, 3, 1, 64}, {273, 4, 1, 3000}, {279, 4, 1, 5000}});
        sub.file.resize(8000, 0);
        const FeedResult r = ExpectSplitInvariant(TiffMaker, kTif, sub.file, 8);
        EXPECT_EQ(r.answer, kFeedEndFound);
        EXPECT_EQ(r.fileSize, 8000u);
    }
    const FeedResult r = ExpectSplitInvariant(TiffMaker, kTif, doubles.file, 8);
    EXPECT_EQ(r.answer, kFeedEndFound);
    EXPECT_EQ(r.fileSize, 324u);
}

// A TIFF whose first directory lies past the data at hand (libtiff writes
// it after the strips): strip data right after the header that decodes as
// LZW or deflate data checks the start, as far as the check reads; other
// strips, and random bytes after a clear code or a zlib header, check
// nothing.
TEST(TiffParser, StripsAfterTheHeaderCheckAStartWhoseDirectoryIsFarOn)
{
    REQUIRE_TOOL("which tiffcp", "tiffcp");
    REQUIRE_TOOL("which convert", "convert");
    const std::string dir = TestTmpDir();
    RunCommand("convert -seed 3 -size 200x150 plasma:fractal -depth 8 " + dir + "plasma.tif");
    const struct {
        const char* compression;
        bool checks;
    } made[] = {{"lzw", true},      {"lzw:2", true},     {"lzw -r 1", true}, {"zip", true},
                {"zip -r 2", true}, {"packbits", false}, {"none", false}};
    for (const auto& c : made) {
        SCOPED_TRACE(c.compression);
        const std::string path = dir + "made.tif";
        int status = 1;
        RunCommand(std::string("tiffcp -c ") + c.compression + " " + dir + "plasma.tif " + path, &status);
        ASSERT_EQ(status, 0);
        Bytes head = ReadFileBytes(path);
        ASSERT_GT(head.size(), 20000u);
        head.resize(12000);  // its directory is at the end
        const FeedResult r = FeedSample(TiffMaker, kTif, head, 0);
        EXPECT_EQ(r.verifiedEnd, c.checks ? 8u + 4096u : 0u);
    }
    for (const Bytes& strip : {Bytes{}, Bytes{0x80, 0x00}, Bytes{0x78, 0x9C}}) {
        for (uint32_t seed = 1; seed <= 200; ++seed) {
            TiffBuilder t;
            t.Header(900000);
            Bytes tail = RandomBytes(12000, seed);
            std::copy(strip.begin(), strip.end(), tail.begin());
            t.file.insert(t.file.end(), tail.begin(), tail.end());
            ASSERT_EQ(FeedSample(TiffMaker, kTif, t.file, 0).verifiedEnd, 0u) << seed;
        }
    }
}

TEST(TiffParser, InvalidStructures)
{
    struct Case {
        const char* what;
        std::vector<Tag> tags;
        std::string make;
        uint32_t answer;
        uint64_t size;
    } cases[] = {
        {"overlapping strips", {{256, 3, 1, 1}, {273, 4, 2, 200}, {279, 4, 2, 300}}, "", kFeedStop, 0},
        {"unsorted tags", {{257, 3, 1, 1}, {256, 3, 1, 1}}, "", kFeedStop, 0},
        {"unsorted tags of a SONY", {{271, 2, 5, 300}, {257, 3, 1, 1}, {256, 3, 1, 1}}, "SONY", kFeedEndFound, 0},
        {"a count that wraps in 32 bits", {{256, 3, 1, 1}, {330, 4, 0x40000001, 0x10}}, "", kFeedEndFound, 0},
        {"an IFD without entries", {}, "", kFeedStop, 0},
        {"entries of no field type (random bytes after a signature)",
         {{256, 0x7A13, 1, 1}, {273, 0x00F0, 2, 200}, {279, 4, 2, 300}},
         "",
         kFeedStop,
         0},
    };
    for (const Case& c : cases) {
        TiffBuilder t;
        t.Header(8);
        t.Ifd(8, c.tags);
        // Two strip offsets at 200 and lengths at 300: 1000 + 500 and 1200 + 100.
        t.Put32(200, 1000);
        t.Put32(204, 1200);
        t.Put32(300, 500);
        t.Put32(304, 100);
        if (!c.make.empty()) t.Text(300, c.make + std::string(1, '\0'));
        t.file.resize(2000, 0);
        const FeedResult r = FeedSample(TiffMaker, kTif, t.file, 0);
        EXPECT_EQ(r.answer, c.answer) << c.what;
        if (c.answer == kFeedStop) {
            EXPECT_EQ(r.fileSize, c.size) << c.what;
        }
    }
    // More than 1024 entries: no evidence of a TIFF, so no TIFF and no size.
    TiffBuilder many;
    many.Header(8);
    many.Put16(8, 2000);
    many.file.resize(64, 0);
    FeedResult r = FeedSample(TiffMaker, kTif, many.file, 0);
    EXPECT_EQ(r.answer, kFeedStop);
    EXPECT_EQ(r.typeId, 0u);
    EXPECT_EQ(r.fileSize, 0u);
    TiffBuilder early;
    early.Header(4);
    early.file.resize(64, 0);
    r = FeedSample(TiffMaker, kTif, early.file, 0);
    EXPECT_EQ(r.answer, kFeedStop);
    EXPECT_EQ(r.typeId, kTif) << "a first IFD before 8 stops at once";
}

TEST(TiffParser, MakesDatesAndEvidence)
{
    struct Case {
        const char* make;
        std::vector<Tag> extra;
        uint32_t type;
    } cases[] = {
        {"NIKON CORPORATION", {}, FileTypeId("_NEG")},
        {"Canon", {}, FileTypeId("_CR2")},
        {"Unknown maker", {}, kTif},
        {nullptr, {{37377, 10, 1, 400}}, FileTypeId("ERIC")},
        {nullptr, {{50706, 1, 4, 0x01040000}}, FileTypeId("DNG")},
    };
    for (const Case& c : cases) {
        TiffBuilder t;
        t.Header(8);
        std::vector<Tag> tags = {{256, 3, 1, 10}};
        if (c.make != nullptr) tags.push_back({271, 2, uint32_t(std::strlen(c.make) + 1), 500});
        tags.push_back({36867, 2, 20, 600});
        for (const Tag& e : c.extra) tags.push_back(e);
        t.Ifd(8, tags);
        if (c.make != nullptr) t.Text(500, std::string(c.make) + '\0');
        t.Text(600, std::string("2009:06:21 14:03:55") + '\0');
        t.file.resize(700, 0);
        const FeedResult r = ExpectSplitInvariant(TiffMaker, kTif, t.file, 8, 4);
        EXPECT_EQ(r.typeId, c.type) << (c.make ? c.make : "no make");
        EXPECT_EQ(r.contentTime, 1245593035u) << "local time, TZ=UTC";
    }
}

// Values may lie before their IFD: they are read where they lie in the data
// at hand.
TEST(TiffParser, ValuesBeforeTheirIfd)
{
    TiffBuilder t;
    t.Header(400);
    t.Text(100, std::string("Canon") + '\0');
    t.Text(200, std::string("2009:06:21 14:03:55") + '\0');
    t.Ifd(400, {{256, 3, 1, 10}, {271, 2, 6, 100}, {36867, 2, 20, 200}});
    t.file.resize(600, 0);
    const FeedResult r = FeedSample(TiffMaker, kTif, t.file, 0);
    EXPECT_EQ(r.typeId, FileTypeId("_CR2"));
    EXPECT_EQ(r.contentTime, 1245593035u);
}

TEST(TiffParser, RealFilesAndTiffinfo)
{
    REQUIRE_SAMPLES();
    REQUIRE_TOOL("which tiffinfo", "tiffinfo");
    struct Case {
        const char* file;
        uint32_t type, time;
    } cases[] = {{"plain.tif", kTif, 0}, {"big_endian.tif", kTif, 0}, {"canon.tif", FileTypeId("_CR2"), 1325473445}};
    for (const Case& c : cases) {
        const Bytes file = Sample(c.file);
        Bytes padded = file;
        padded.resize(file.size() + 50000, 0x11);
        const FeedResult r = ExpectSplitInvariant(TiffMaker, kTif, padded, 8, 6);
        EXPECT_EQ(r.answer, kFeedEndFound) << c.file;
        EXPECT_EQ(r.fileSize, file.size()) << c.file;
        EXPECT_EQ(r.typeId, c.type) << c.file;
        EXPECT_EQ(r.contentTime, c.time) << c.file;
        const std::string path = TestTmpDir() + "cut.tif";
        WriteFileBytes(path, padded, size_t(r.fileSize));
        int status = 1;
        const std::string out = RunCommand("tiffinfo -D " + path, &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(out.find("rror"), std::string::npos) << out;
    }
}

TEST(JpegParser, RealFilesEndAtTheirEndMarker)
{
    REQUIRE_SAMPLES();
    struct Case {
        const char* file;
        uint32_t type, time;
    } cases[] = {{"plain.jpg", kJpg, 0}, {"exif.jpg", FileTypeId("EXIF"), 1245593035}, {"cover.jpg", kJpg, 0}};
    for (const Case& c : cases) {
        const Bytes file = Sample(c.file);
        Bytes padded = file;
        const Bytes tail = RandomBytes(40000, 4);
        padded.insert(padded.end(), tail.begin(), tail.end());
        const FeedResult r = ExpectSplitInvariant(JpegMaker, kJpg, padded, 1, 10);
        EXPECT_EQ(r.answer, kFeedEndFound) << c.file;
        EXPECT_EQ(r.fileSize, file.size()) << c.file;
        EXPECT_EQ(r.typeId, c.type) << c.file;
        EXPECT_EQ(r.contentTime, c.time) << c.file;
    }
}

TEST(JpegParser, ScanDataFillBytesAndBadMarkers)
{
    // SOI, fill bytes before a COM segment, a restart interval, SOS, data
    // with stuffing and the first restart marker, EOI.
    Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x04, 'h',  'i',
                  0xFF, 0xDD, 0x00, 0x04, 0x00, 0x01, 0xFF, 0xDA, 0x00, 0x02};
    const Bytes scan = {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56, 0xFF, 0x00, 0xFF, 0xFF, 0xD9};
    jpeg.insert(jpeg.end(), scan.begin(), scan.end());
    const FeedResult r = ExpectSplitInvariant(JpegMaker, kJpg, jpeg, 1, 40);
    EXPECT_EQ(r.answer, kFeedEndFound);
    EXPECT_EQ(r.fileSize, jpeg.size());
    // A bad marker within the first three segments drops the file; later it
    // ends it after the last good segment.
    const Bytes early = {0xFF, 0xD8, 0xFF, 0x00, 0x00};
    EXPECT_EQ(FeedSample(JpegMaker, kJpg, early, 0).typeId, 0u);
    Bytes late(jpeg.begin(), jpeg.begin() + 20);
    late.insert(late.end(), {0x11, 0xFF, 0xC4, 0x00, 0x03, 0x00, 0x42});
    const FeedResult l = FeedSample(JpegMaker, kJpg, late, 0);
    EXPECT_EQ(l.answer, kFeedStop);
    EXPECT_EQ(l.typeId, kJpg);
    EXPECT_EQ(l.fileSize, 26u) << "SOI, COM, DRI, SOS and its scan data";
}

// A picture whose scan data random bytes overwrote, then another picture:
// a reserved marker in the random bytes ends the walk, and so does the
// other picture's start (a walk that got past the random bytes would take
// the whole of the next picture for this one's), as a guess.
TEST(JpegParser, AnotherPicturesStartOrAReservedMarkerEndsTheWalk)
{
    REQUIRE_SAMPLES();
    const Bytes plain = Sample("plain.jpg");
    const Bytes exif = Sample("exif.jpg");
    ASSERT_FALSE(plain.empty() || exif.empty());
    // SOI, COM, SOS, then a marker after the scan data.
    const Bytes head = {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x04, 'h', 'i', 0xFF, 0xDA, 0x00, 0x02, 0x11};
    const struct {
        const char* name;
        Bytes after;
        uint64_t size;
        bool cut;
    } cases[] = {
        {"a reserved marker", {0xFF, 0x37, 0x00, 0x10}, 13, true},
        {"another picture", exif, 13, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = head;
        file.insert(file.end(), c.after.begin(), c.after.end());
        const FeedResult r = ExpectSplitInvariant(JpegMaker, kJpg, file, 1, 10);
        EXPECT_EQ(r.answer, kFeedStop);
        EXPECT_EQ(r.typeId, kJpg) << "not the other picture's type";
        EXPECT_EQ(r.fileSize, c.size);
        std::unique_ptr<CRFTParser> parser(JpegMaker());
        parser->typeId = kJpg;
        parser->Feed(0, Span(file));
        EXPECT_EQ(parser->endCut, c.cut);
    }
    // The half of a real picture, then a camera's picture.
    Bytes file(plain.begin(), plain.begin() + ptrdiff_t(plain.size() / 2));
    file.insert(file.end(), exif.begin(), exif.end());
    const FeedResult r = FeedSample(JpegMaker, kJpg, file, 0);
    EXPECT_LE(r.fileSize, plain.size() / 2);
    EXPECT_EQ(r.typeId, kJpg);
}

// A sequential frame codes each component in one scan: after a scan of all
// its components only the picture's end follows, and a segment there is
// random bytes after cut scan data (whose length would carry the walk over
// the next file), a cut. A progressive frame, or a scan of some of the
// components, may be followed by more tables and scans.
TEST(JpegParser, ASegmentAfterASequentialFramesOnlyScanIsACut)
{
    auto picture = [](uint8_t frame, uint8_t components, uint8_t scanned) {
        Bytes b = {0xFF, 0xD8, 0xFF, frame, 0x00, uint8_t(8 + 3 * components), 8, 0x00, 0x10, 0x00, 0x10, components};
        auto add = [&b](std::initializer_list<uint8_t> bytes) {
            for (uint8_t x : bytes) b.push_back(x);
        };
        for (uint8_t c = 1; c <= components; ++c) add({c, 0x11, 0x00});
        add({0xFF, 0xDA, 0x00, uint8_t(6 + 2 * scanned), scanned});
        for (uint8_t c = 1; c <= scanned; ++c) add({c, 0x00});
        add({0x00, 0x3F, 0x00, 0x12, 0x34, 0x56});  // spectral selection, then the coded data
        return b;
    };
    const Bytes segmentAfter = {0xFF, 0xC4, 0x00, 0x05, 0x00, 0x00, 0x00, 0xFF, 0xD9};
    const struct {
        const char* name;
        Bytes head;
        bool cut;
    } cases[] = {
        {"a baseline frame's scan of its three components", picture(0xC0, 3, 3), true},
        {"an extended sequential frame's scan of its one component", picture(0xC1, 1, 1), true},
        {"a baseline frame's scan of one of its three components", picture(0xC0, 3, 1), false},
        {"a progressive frame's scan", picture(0xC2, 3, 3), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = c.head;
        file.insert(file.end(), segmentAfter.begin(), segmentAfter.end());
        const FeedResult r = ExpectSplitInvariant(JpegMaker, kJpg, file, 1, 10);
        EXPECT_EQ(r.typeId, kJpg);
        EXPECT_EQ(r.answer, c.cut ? kFeedStop : kFeedEndFound);
        EXPECT_EQ(r.fileSize, c.cut ? c.head.size() : file.size());
        std::unique_ptr<CRFTParser> parser(JpegMaker());
        parser->typeId = kJpg;
        parser->Feed(0, Span(file));
        EXPECT_EQ(parser->endCut, c.cut);
    }
}

// Restart markers stand in scan data only where a DRI segment set an
// interval, numbered 0 to 7 in turn; random bytes after cut data hold them
// out of turn or without one, a cut there (before, the walk went on to an
// end marker in the next file's bytes).
TEST(JpegParser, ARestartMarkerWithoutAnIntervalOrOutOfTurnIsACut)
{
    // A baseline frame of one component, the interval if asked, its scan's
    // header and data with the restart markers given, each after a byte.
    auto picture = [](bool interval, std::initializer_list<uint8_t> restarts) {
        Bytes b = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 8, 0x00, 0x10, 0x00, 0x10, 1, 1, 0x11, 0x00};
        if (interval) b.insert(b.end(), {0xFF, 0xDD, 0x00, 0x04, 0x00, 0x01});
        b.insert(b.end(), {0xFF, 0xDA, 0x00, 0x08, 1, 1, 0x00, 0x00, 0x3F, 0x00, 0x12, 0x34});
        for (uint8_t r : restarts) b.insert(b.end(), {0x56, 0xFF, r});
        return b;
    };
    const struct {
        const char* name;
        Bytes file;
        size_t cutAt;  // 0: whole
    } cases[] = {
        {"an interval, its markers in turn", picture(true, {0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD0}), 0},
        {"no interval, no marker", picture(false, {}), 0},
        {"a marker without an interval", picture(false, {0xD3}), picture(false, {}).size() + 1},
        {"a marker out of turn", picture(true, {0xD0, 0xD1, 0xD5}), picture(true, {0xD0, 0xD1}).size() + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = c.file;
        file.insert(file.end(), {0x78, 0xFF, 0xD9});
        const FeedResult r = ExpectSplitInvariant(JpegMaker, kJpg, file, 1, 10);
        EXPECT_EQ(r.typeId, kJpg);
        EXPECT_EQ(r.answer, c.cutAt != 0 ? kFeedStop : kFeedEndFound);
        EXPECT_EQ(r.fileSize, c.cutAt != 0 ? c.cutAt : file.size());
    }
}

}  // namespace
