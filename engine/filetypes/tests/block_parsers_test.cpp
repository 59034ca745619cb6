#include "engine/filetypes/block_parsers.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/filetypes/formats/tests/format_cases.h"
#include "feed_support.h"
#include "sample_files.h"

namespace {

constexpr uint32_t kZip = FileTypeId("ZIP"), kRar = FileTypeId("RAR"), kMp3 = FileTypeId("IDV2");
const ParserMaker ZipMaker = [] { return CreateBlockParserZip(nullptr, CBufRef(), 0); };
const ParserMaker RarMaker = [] { return CreateBlockParserRar(nullptr, CBufRef(), 0); };
const ParserMaker MpegMaker = [] { return CreateBlockParserMpeg(nullptr, CBufRef(), 0); };

Bytes Padded(const Bytes& file, uint32_t seed = 9)
{
    Bytes padded = file;
    const Bytes tail = RandomBytes(70000, seed);
    padded.insert(padded.end(), tail.begin(), tail.end());
    return padded;
}

TEST(ZipParser, RealArchivesEndAfterTheirEndRecord)
{
    REQUIRE_SAMPLES();
    struct Case {
        const char* file;
        uint32_t type;
    } cases[] = {
        {"plain.zip", kZip},
        {"stream.zip", kZip},
        {"stream_stored.zip", kZip},
        {"zip64.zip", kZip},
        {"zip64_stream.zip", kZip},
        {"pipe.zip", kZip},
        {"pipe_raw.zip", kZip},
        {"word.docx", FileTypeId("_XMN")},
        {"plain.xlsx-like.zip", FileTypeId("_XML")},
        {"calc.ods", FileTypeId("_DOC")},
        {"writer.odt", FileTypeId("ITER")},
        {"base.odb", FileTypeId("BASE")},
    };
    for (const Case& c : cases) {
        const Bytes file = Sample(c.file);
        ASSERT_FALSE(file.empty()) << c.file;
        const FeedResult r = ExpectSplitInvariant(ZipMaker, kZip, Padded(file));
        EXPECT_EQ(r.answer, kFeedEndFound) << c.file;
        EXPECT_EQ(r.fileSize, file.size()) << c.file;
        // The end record is checked; its comment is only stated.
        size_t record = file.size() - 22;
        while (record > 0 && std::memcmp(&file[record], "PK\x05\x06", 4) != 0) --record;
        EXPECT_EQ(r.verifiedEnd, record + 22) << c.file;
        EXPECT_EQ(r.typeId, c.type) << c.file;
    }
}

// A ZIP of stored members with the names given, in that order, each
// holding a line of text.
Bytes StoredZip(const std::vector<std::string>& names)
{
    Bytes out, central;
    auto put16 = [](Bytes& b, uint32_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    };
    auto put32 = [&](Bytes& b, uint32_t v) {
        put16(b, v & 0xFFFF);
        put16(b, v >> 16);
    };
    for (const std::string& name : names) {
        const std::string body = "<part name=\"" + name + "\"/>\n";
        const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size())));
        const uint32_t at = uint32_t(out.size());
        for (Bytes* b : {&out, &central}) {
            put32(*b, b == &out ? 0x04034B50 : 0x02014B50);
            if (b == &central) put16(*b, 20);                       // made by
            for (uint32_t v : {20u, 0u, 0u, 0u, 0u}) put16(*b, v);  // version, flags, method, time, date
            put32(*b, crc);
            put32(*b, uint32_t(body.size()));
            put32(*b, uint32_t(body.size()));
            put16(*b, uint32_t(name.size()));
            put16(*b, 0);  // extra
            if (b == &central) {
                for (uint32_t v : {0u, 0u, 0u}) put16(*b, v);  // comment, disk, internal attributes
                put32(*b, 0);                                  // external attributes
                put32(*b, at);
            }
            b->insert(b->end(), name.begin(), name.end());
        }
        out.insert(out.end(), body.begin(), body.end());
    }
    const uint32_t directory = uint32_t(out.size());
    out.insert(out.end(), central.begin(), central.end());
    put32(out, 0x06054B50);
    for (uint32_t v : {0u, 0u, uint32_t(names.size()), uint32_t(names.size())}) put16(out, v);
    put32(out, uint32_t(central.size()));
    put32(out, directory);
    put16(out, 0);
    return out;
}

// An Office Open XML package is typed by its content types part and the
// folder of its main part, in whatever order the archive holds them, with
// or without the document properties some writers leave out.
TEST(ZipParser, OfficePackagesAreTypedByTheirContentTypesPartWhereverItLies)
{
    const struct {
        const char* name;
        std::vector<std::string> members;
        uint32_t type;
    } cases[] = {
        {"a document, the content types first",
         {"[Content_Types].xml", "_rels/.rels", "docProps/app.xml", "docProps/core.xml", "word/document.xml"},
         FileTypeId("_XMN")},
        {"a document, the content types last",
         {"word/document.xml", "_rels/.rels", "docProps/core.xml", "docProps/app.xml", "[Content_Types].xml"},
         FileTypeId("_XMN")},
        {"a document without its properties",
         {"word/document.xml", "word/styles.xml", "_rels/.rels", "[Content_Types].xml"},
         FileTypeId("_XMN")},
        {"a workbook without its properties",
         {"xl/workbook.xml", "xl/worksheets/sheet1.xml", "[Content_Types].xml", "_rels/.rels"},
         FileTypeId("_XMM")},
        {"a presentation without its properties", {"ppt/presentation.xml", "[Content_Types].xml"}, FileTypeId("_XMO")},
        {"a folder named word/ without content types", {"word/notes.txt", "_rels/.rels"}, kZip},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = StoredZip(c.members);
        const FeedResult r = ExpectSplitInvariant(ZipMaker, kZip, Padded(file));
        EXPECT_EQ(r.answer, kFeedEndFound);
        EXPECT_EQ(r.fileSize, file.size());
        EXPECT_EQ(r.typeId, c.type);
    }
}

TEST(ZipParser, CutAtTheParsedSizePassesUnzip)
{
    REQUIRE_SAMPLES();
    for (const char* name : {"pipe.zip", "zip64_stream.zip", "stream_stored.zip"}) {
        const Bytes padded = Padded(Sample(name));
        const FeedResult r = FeedSample(ZipMaker, kZip, padded, 31337);
        const std::string path = TestTmpDir() + "cut.zip";
        WriteFileBytes(path, padded, size_t(r.fileSize));
        int status = 1;
        const std::string out = RunCommand("unzip -tq " + path, &status);
        EXPECT_EQ(status, 0) << name << ": " << out;
    }
}

TEST(ZipParser, DamagedArchivesEndAfterTheLastGoodRecord)
{
    REQUIRE_SAMPLES();
    const Bytes file = Sample("plain.zip");
    // The central directory starts where the end record says.
    const size_t eocd = file.size() - 22 - std::strlen("archive comment of the test");
    const uint32_t central = file[eocd + 16] | file[eocd + 17] << 8 | file[eocd + 18] << 16;
    Bytes damaged = file;
    damaged[central] = 'Q';  // the first central header is no longer one
    FeedResult r = FeedSample(ZipMaker, kZip, damaged, 0);
    EXPECT_EQ(r.answer, kFeedStop);
    EXPECT_EQ(r.fileSize, central) << "the local records before it stay";
    Bytes truncated(file.begin(), file.begin() + central + 10);
    r = FeedSample(ZipMaker, kZip, truncated, 5);
    EXPECT_EQ(r.answer, kFeedContinue);
    EXPECT_EQ(r.fileSize, central);

    // A local header after the central directory ends the parse.
    Bytes late(file.begin(), file.begin() + eocd);
    late.insert(late.end(), file.begin(), file.begin() + 40);
    EXPECT_EQ(FeedSample(ZipMaker, kZip, late, 0).fileSize, eocd);
}

// A ZIP's first local header and the member data after it, deflated
// (method 8) or stored, its sizes and CRC-32 as zip writes them.
Bytes FirstMember(const Bytes& text, bool deflated)
{
    const Bytes data = deflated ? format_cases::GzipMember(text, 9, -15) : text;
    const uint32_t crc = uint32_t(crc32(0, text.data(), uInt(text.size())));
    Bytes out = {'P', 'K', 3, 4, 20, 0, 0, 0, uint8_t(deflated ? 8 : 0), 0, 0x21, 0x6E, 0x9D, 0x58};
    for (uint32_t v : {crc, uint32_t(data.size()), uint32_t(text.size())})
        for (int k = 0; k < 4; ++k) out.push_back(uint8_t(v >> (8 * k)));
    out.insert(out.end(), {9, 0, 0, 0});
    const std::string name = "notes.txt";
    out.insert(out.end(), name.begin(), name.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// A cut archive's start checks out by its first member alone, however soon
// the walk breaks off after it: the member's stored bytes match its CRC-32,
// or its deflate data decodes to the sizes and CRC-32 its header states or,
// cut, for 512 bytes on. A header over random bytes, or one whose CRC-32
// the data does not match, does not.
TEST(ZipParser, AFirstMemberWhoseDataAgreesWithItsHeaderChecksTheStart)
{
    const Bytes big = FirstMember(format_cases::NumberedLines(400), true);
    const Bytes small = FirstMember(ToBytes("a short note\n"), true);
    const Bytes stored = FirstMember(ToBytes("a stored note\n"), false);
    ASSERT_GT(big.size(), 39u + 1024u);
    Bytes badCrc = small;
    badCrc[14] ^= 1;
    Bytes badStored = stored;
    badStored.back() ^= 1;
    const struct {
        const char* name;
        Bytes head;
        size_t kept;  // bytes of it laid before the random ones
        bool checked;
    } cases[] = {
        {"a whole deflated member", big, big.size(), true},
        {"a deflated member cut 600 bytes into its data", big, 39 + 600, true},
        {"a deflated member cut 300 bytes into its data", big, 39 + 300, false},
        {"a short deflated member", small, small.size(), true},
        {"a short deflated member, its CRC-32 off", badCrc, badCrc.size(), false},
        {"a stored member", stored, stored.size(), true},
        {"a stored member, a byte of its data off", badStored, badStored.size(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file(c.head.begin(), c.head.begin() + ptrdiff_t(c.kept));
        const Bytes tail = RandomBytes(4096, 17);
        file.insert(file.end(), tail.begin(), tail.end());
        std::unique_ptr<CRFTParser> parser(ZipMaker());
        parser->typeId = kZip;
        parser->Feed(0, Span(file));
        EXPECT_EQ(parser->startChecked, c.checked);
    }
    // The header's fields right, its data random bytes.
    for (uint32_t seed = 0; seed < 2000; ++seed) {
        Bytes file(big.begin(), big.begin() + 39);
        const Bytes tail = RandomBytes(4096, seed);
        file.insert(file.end(), tail.begin(), tail.end());
        std::unique_ptr<CRFTParser> parser(ZipMaker());
        parser->typeId = kZip;
        parser->Feed(0, Span(file));
        ASSERT_FALSE(parser->startChecked) << "seed " << seed;
    }
}

// A descriptor signature after a byte that began a partial match (50 50 4B
// 07 08) and after a false signature is still found.
TEST(ZipParser, DescriptorSearchRetestsAndSearchesOn)
{
    Bytes entry = {'P', 'K', 3, 4, 20, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 'a'};
    const Bytes data = ToBytes("data PK\x07\x08 false!!!!!!!!!!!!! and P");
    entry.insert(entry.end(), data.begin(), data.end());
    const uint32_t compressed = uint32_t(data.size());
    const Bytes descriptor = {'P', 'K', 7, 8, 1, 2, 3, 4, uint8_t(compressed), 0, 0, 0, 9, 0, 0, 0};
    entry.insert(entry.end(), descriptor.begin(), descriptor.end());
    const Bytes eocd = {'P', 'K', 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Bytes file = entry;
    file.insert(file.end(), eocd.begin(), eocd.end());
    const FeedResult r = ExpectSplitInvariant(ZipMaker, kZip, file, 1, 30);
    EXPECT_EQ(r.answer, kFeedEndFound);
    EXPECT_EQ(r.fileSize, file.size());

    Bytes wrong = file;
    wrong[entry.size() - 8] ^= 0x40;  // the descriptor's compressed size
    EXPECT_NE(FeedSample(ZipMaker, kZip, wrong, 0).answer, kFeedEndFound);
}

uint16_t HeaderCrc(const Bytes& block) { return uint16_t(crc32(0, block.data() + 2, uInt(block.size() - 2))); }

// RAR 4 blocks: marker, archive header, one stored file, end of archive.
Bytes MakeRar(const std::string& name, const Bytes& content)
{
    Bytes rar = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
    Bytes main = {0, 0, 0x73, 0, 0, 13, 0, 0, 0, 0, 0, 0, 0};
    const uint16_t mainCrc = HeaderCrc(main);
    main[0] = uint8_t(mainCrc);
    main[1] = uint8_t(mainCrc >> 8);
    rar.insert(rar.end(), main.begin(), main.end());
    const uint32_t size = uint32_t(content.size()), crc = uint32_t(crc32(0, content.data(), uInt(size)));
    const uint16_t headSize = uint16_t(32 + name.size());
    Bytes file = {0, 0, 0x74, 0x00, 0x80, uint8_t(headSize), uint8_t(headSize >> 8)};
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) file.push_back(uint8_t(v >> (8 * i)));
    };
    put32(size);
    put32(size);
    file.push_back(2);  // host OS
    put32(crc);
    put32(0x5A210000);  // DOS time
    file.push_back(29);
    file.push_back(0x30);  // stored
    file.push_back(uint8_t(name.size()));
    file.push_back(0);
    put32(0x20);
    file.insert(file.end(), name.begin(), name.end());
    const uint16_t fileCrc = HeaderCrc(file);
    file[0] = uint8_t(fileCrc);
    file[1] = uint8_t(fileCrc >> 8);
    rar.insert(rar.end(), file.begin(), file.end());
    rar.insert(rar.end(), content.begin(), content.end());
    Bytes end = {0, 0, 0x7B, 0x00, 0x40, 7, 0};
    const uint16_t endCrc = HeaderCrc(end);
    end[0] = uint8_t(endCrc);
    end[1] = uint8_t(endCrc >> 8);
    rar.insert(rar.end(), end.begin(), end.end());
    return rar;
}

TEST(RarParser, TheEndBlockEndsTheArchive)
{
    const Bytes content = ToBytes(std::string(5000, 'r') + "end of the content");
    const Bytes rar = MakeRar("notes.txt", content);
    // Followed by bytes whose first looks like a block type: still the end.
    Bytes padded = rar;
    padded.insert(padded.end(), {0x00, 0x00, 0x74, 0x00, 0x00, 0x07, 0x00});
    const FeedResult r = ExpectSplitInvariant(RarMaker, kRar, Padded(padded), 1, 20);
    EXPECT_EQ(r.answer, kFeedEndFound);
    EXPECT_EQ(r.fileSize, rar.size());

    // The marker block alone is 7 bytes; a type byte out of range ends it.
    Bytes bad = rar;
    bad[7 + 2] = 0x20;
    const FeedResult cut = FeedSample(RarMaker, kRar, bad, 0);
    EXPECT_EQ(cut.answer, kFeedStop);
    EXPECT_EQ(cut.fileSize, 7u);
}

TEST(RarParser, IndependentReaderListsTheArchive)
{
    REQUIRE_TOOL("which bsdtar", "bsdtar");
    const Bytes content = ToBytes("hello from a stored member\n");
    Bytes rar = Padded(MakeRar("hello.txt", content));
    const FeedResult r = FeedSample(RarMaker, kRar, rar, 77);
    const std::string path = TestTmpDir() + "cut.rar";
    WriteFileBytes(path, rar, size_t(r.fileSize));
    EXPECT_EQ(RunCommand("bsdtar -xOf " + path + " hello.txt"), "hello from a stored member\n");
}

TEST(MpegParser, FrameHeaders)
{
    struct Case {
        uint32_t header, length, type;
    } cases[] = {
        {0xFFF39000 | 0x4000 /*MPEG-2 L3 64k 22050*/, 208, FileTypeId("PURE")},
        {0xFFFB9000, 417, FileTypeId("PURE")},  // MPEG-1 L3 128k 44100
        {0xFFFB9200, 418, FileTypeId("PURE")},  // padded
        {0xFFFD9000, 417, FileTypeId("MP2")},   // MPEG-1 L2 160k... index 9 = 160: 144000*160/44100
        {0xFFFF9000, 0, FileTypeId("_MPG")},    // Layer I 288k: (12000*288/44100)*4
        {0xFFEB9000, 0, 0},                     // version bits 01
        {0xFFF99000, 0, 0},                     // layer bits 00
        {0xFFFBF000, 0, 0},                     // bitrate 15
        {0xFFFB9C00, 0, 0},                     // rate 3
        {0xFFFB9002, 0, 0},                     // emphasis 2
    };
    cases[0].header = 0xFFF38000;  // MPEG-2 (version 10) L3, bitrate index 8 = 64k, rate 0 = 22050
    cases[3].length = 144000 * 160 / 44100;
    cases[4].length = (12000 * 288 / 44100) * 4;
    for (const Case& c : cases) {
        uint32_t length = 1, type = 1;
        DecodeMpegFrameHeader(c.header, &length, &type);
        EXPECT_EQ(type, c.type) << std::hex << c.header;
        if (c.type != 0) {
            EXPECT_EQ(length, c.length) << std::hex << c.header;
        }
    }
    const uint8_t big[10] = {'I', 'D', '3', 4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F};
    uint32_t length = 0;
    EXPECT_TRUE(ReadId3v2TagSize(big, 10, &length));
    EXPECT_EQ(length, 0x0FFFFFFFu + 10) << "any 28-bit size";
    const uint8_t bad[10] = {'I', 'D', '3', 4, 0, 0, 0x80, 0, 0, 0};
    EXPECT_FALSE(ReadId3v2TagSize(bad, 10, &length));
}

Bytes Frame(uint32_t header, uint32_t length)
{
    Bytes f(length, 0x55);
    f[0] = uint8_t(header >> 24);
    f[1] = uint8_t(header >> 16);
    f[2] = uint8_t(header >> 8);
    f[3] = uint8_t(header);
    return f;
}

TEST(MpegParser, TagPaddingFramesAndTheLastTag)
{
    Bytes file = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
    file.resize(30, 0);
    file.resize(130, 0);  // 100 bytes of padding
    for (int i = 0; i < 6; ++i) {
        const Bytes f = Frame(0xFFFB9000, 417);
        file.insert(file.end(), f.begin(), f.end());
    }
    const size_t frames = file.size();
    Bytes tag(128, 'x');
    std::memcpy(tag.data(), "TAG", 3);
    file.insert(file.end(), tag.begin(), tag.end());
    FeedResult r = ExpectSplitInvariant(MpegMaker, kMp3, Padded(file), 1, 20);
    EXPECT_EQ(r.answer, kFeedEndFound);
    EXPECT_EQ(r.fileSize, file.size());
    EXPECT_EQ(r.typeId, FileTypeId("PURE"));

    // A Layer II frame after Layer III ones ends the file after the last
    // good frame; within the first three blocks (a tag and a frame here) it
    // drops the file, and three frames without a tag are a short stream.
    Bytes mixed(file.begin(), file.begin() + frames);
    const Bytes layer2 = Frame(0xFFFD9000, 522);
    mixed.insert(mixed.end(), layer2.begin(), layer2.end());
    r = FeedSample(MpegMaker, kMp3, mixed, 0);
    EXPECT_EQ(r.answer, kFeedStop);
    EXPECT_EQ(r.fileSize, frames);
    EXPECT_EQ(r.typeId, FileTypeId("PURE"));
    Bytes early(file.begin(), file.begin() + 130 + 417);
    early.insert(early.end(), layer2.begin(), layer2.end());
    EXPECT_EQ(FeedSample(MpegMaker, kMp3, early, 0).typeId, 0u);
    Bytes shortStream(file.begin() + 130, file.begin() + 130 + 3 * 417);
    shortStream.insert(shortStream.end(), layer2.begin(), layer2.end());
    r = FeedSample(MpegMaker, kMp3, shortStream, 0);
    EXPECT_EQ(r.typeId, FileTypeId("PURE"));
    EXPECT_EQ(r.fileSize, 3u * 417);
}

TEST(MpegParser, LameFilesEndWhereTheyEnd)
{
    REQUIRE_SAMPLES();
    for (const char* name : {"tone.mp3", "cover.mp3", "low.mp3"}) {
        const Bytes file = Sample(name);
        const FeedResult r = ExpectSplitInvariant(MpegMaker, kMp3, Padded(file, 3), 1, 8);
        EXPECT_EQ(r.fileSize, file.size()) << name;
        EXPECT_EQ(r.typeId, FileTypeId("PURE")) << name;
    }
    EXPECT_GT(Sample("cover.mp3").size(), 200u * 1024) << "the cover makes a tag over 128 KiB";
}

}  // namespace
