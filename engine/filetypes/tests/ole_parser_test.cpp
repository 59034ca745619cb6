#include "engine/filetypes/ole_parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "feed_support.h"
#include "tool_support.h"

namespace {

constexpr uint32_t kOle = FileTypeId("OLE");

struct Stream {
    std::string name;
    uint32_t size;
};

void Put32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
void Put16(Bytes& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// A compound file of version 3 (512-byte sectors) or 4 (4096), streams in
// the regular FAT (all at least 4096 bytes, so no mini stream), laid out as
// DIFAT sectors, FAT sectors, the streams, the directory, or with the
// directory and the FAT before the streams (as some writers save them: the
// streams' tails are known from the FAT alone).
Bytes MakeCfb(int version, const std::vector<Stream>& streams, bool directoryFirst = false)
{
    const uint32_t ss = version == 3 ? 512 : 4096, perSector = ss / 4;
    uint32_t data = 0;
    for (const Stream& s : streams) data += (s.size + ss - 1) / ss;
    const uint32_t dirSectors = uint32_t((streams.size() + 1) * 128 + ss - 1) / ss;
    uint32_t fat = 1, difat = 0;
    for (;;) {
        const uint32_t total = difat + fat + data + dirSectors;
        const uint32_t needFat = (total + perSector - 1) / perSector;
        const uint32_t needDifat = needFat > 109 ? (needFat - 109 + perSector - 2) / (perSector - 1) : 0;
        if (needFat == fat && needDifat == difat) break;
        fat = needFat;
        difat = needDifat;
    }
    const uint32_t total = difat + fat + data + dirSectors;
    Bytes file(size_t(total + 1) * ss, 0);
    auto sector = [&](uint32_t s) { return size_t(s + 1) * ss; };
    // Header.
    const uint8_t magic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(file.data(), magic, 8);
    Put16(file, 0x18, 0x3E);
    Put16(file, 0x1A, uint16_t(version));
    Put16(file, 0x1C, 0xFFFE);
    Put16(file, 0x1E, version == 3 ? 9 : 12);
    Put16(file, 0x20, 6);
    Put32(file, 0x28, version == 3 ? 0 : dirSectors);
    Put32(file, 0x2C, fat);
    const uint32_t fatBase = directoryFirst ? difat + dirSectors : difat;
    const uint32_t dataBase = fatBase + fat;
    const uint32_t firstDir = directoryFirst ? difat : dataBase + data;
    Put32(file, 0x30, firstDir);
    Put32(file, 0x38, 4096);
    Put32(file, 0x3C, 0xFFFFFFFE);
    Put32(file, 0x44, difat != 0 ? 0 : 0xFFFFFFFE);
    Put32(file, 0x48, difat);
    for (uint32_t i = 0; i < 109; ++i) Put32(file, 0x4C + 4 * i, i < fat ? fatBase + i : 0xFFFFFFFF);
    // DIFAT sectors: the FAT sectors after the first 109, then the next link.
    for (uint32_t d = 0; d < difat; ++d) {
        for (uint32_t i = 0; i + 1 < perSector; ++i) {
            const uint32_t index = 109 + d * (perSector - 1) + i;
            Put32(file, sector(d) + 4 * i, index < fat ? fatBase + index : 0xFFFFFFFF);
        }
        Put32(file, sector(d) + 4 * (perSector - 1), d + 1 < difat ? d + 1 : 0xFFFFFFFE);
    }
    // FAT.
    std::vector<uint32_t> next(size_t(fat) * perSector, 0xFFFFFFFF);
    for (uint32_t d = 0; d < difat; ++d) next[d] = 0xFFFFFFFC;
    for (uint32_t f = 0; f < fat; ++f) next[fatBase + f] = 0xFFFFFFFD;
    uint32_t at = dataBase;
    std::vector<uint32_t> starts;
    auto chain = [&](uint32_t first, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) next[first + i] = i + 1 < count ? first + i + 1 : 0xFFFFFFFE;
    };
    uint32_t seed = 1;
    for (const Stream& s : streams) {
        const uint32_t count = (s.size + ss - 1) / ss;
        starts.push_back(at);
        chain(at, count);
        const Bytes content = RandomBytes(s.size, seed++);
        std::memcpy(&file[sector(at)], content.data(), s.size);
        at += count;
    }
    chain(firstDir, dirSectors);
    for (uint32_t i = 0; i < next.size(); ++i)
        Put32(file, sector(fatBase + i / perSector) + 4 * (i % perSector), next[i]);
    // Directory: the root, then the streams as a chain of right siblings.
    const size_t dir = sector(firstDir);
    for (size_t e = 0; e < size_t(dirSectors) * ss / 128; ++e)
        for (int link = 0; link < 3; ++link) Put32(file, dir + e * 128 + 68 + 4 * link, 0xFFFFFFFF);
    auto entry = [&](size_t e, const std::string& name, uint8_t kind, uint32_t start, uint32_t size) {
        const size_t p = dir + e * 128;
        for (size_t i = 0; i < name.size(); ++i) Put16(file, p + 2 * i, uint8_t(name[i]));
        Put16(file, p + 64, uint16_t(2 * name.size() + 2));
        file[p + 66] = kind;
        file[p + 67] = 1;
        Put32(file, p + 116, start);
        Put32(file, p + 120, size);
    };
    entry(0, "Root Entry", 5, 0xFFFFFFFE, 0);
    Put32(file, dir + 76, 1);
    for (size_t i = 0; i < streams.size(); ++i) {
        entry(i + 1, streams[i].name, 2, starts[i], streams[i].size);
        if (i + 1 < streams.size()) Put32(file, dir + (i + 1) * 128 + 72, uint32_t(i + 2));
    }
    return file;
}

const ParserMaker OleMaker = [] { return new CRFTParserOLE(); };

TEST(OleParser, VersionsAndTheDifatChainGiveTheWholeSize)
{
    struct Case {
        const char* what;
        int version;
        std::vector<Stream> streams;
        uint32_t type;
        bool directoryFirst = false;
    } cases[] = {
        {"v3 word",
         3,
         {{"WordDocument", 20000}, {"1Table", 6000}, {"\x05SummaryInformation", 4096}},
         FileTypeId("WORD")},
        {"v4 workbook", 4, {{"Workbook", 70000}, {"Other", 9000}}, FileTypeId("MXLS")},
        {"v3 past 109 FAT sectors",
         3,
         {{"PowerPoint Document", 9 * 1024 * 1024}, {"Pictures", 5000}},
         FileTypeId("MPPT")},
        {"v3, the directory and the FAT before the streams",
         3,
         {{"PowerPoint Document", 30000}, {"Pictures", 9000}},
         FileTypeId("MPPT"),
         true},
        {"v4, the directory and the FAT before the streams", 4, {{"Workbook", 70000}}, FileTypeId("MXLS"), true},
    };
    for (const Case& c : cases) {
        const Bytes file = MakeCfb(c.version, c.streams, c.directoryFirst);
        const FeedResult r = ExpectSplitInvariant(OleMaker, kOle, file, 512, 6);
        EXPECT_EQ(r.answer, kFeedEndFound) << c.what;
        EXPECT_EQ(r.fileSize, file.size()) << c.what;
        EXPECT_EQ(r.typeId, c.type) << c.what;
        EXPECT_LE(r.verifiedEnd, r.fileSize) << c.what;
        // Padded with random data, the size stays.
        Bytes padded = file;
        const Bytes tail = RandomBytes(100000, 5);
        padded.insert(padded.end(), tail.begin(), tail.end());
        EXPECT_EQ(FeedSample(OleMaker, kOle, padded, 0).fileSize, file.size()) << c.what;
    }
}

TEST(OleParser, IndependentReaderAcceptsTheFileCutAtTheParsedSize)
{
    REQUIRE_TOOL("/usr/bin/python3 -c 'import olefile'", "python3-olefile");
    const Bytes file = MakeCfb(3, {{"PowerPoint Document", 8 * 1024 * 1024}, {"Current User", 4096}});
    Bytes padded = file;
    padded.resize(file.size() + 65536, 0x5A);
    const FeedResult r = FeedSample(OleMaker, kOle, padded, 4242, 512);
    ASSERT_EQ(r.fileSize, file.size());
    const std::string path = TestTmpDir() + "cut.ppt";
    WriteFileBytes(path, padded, size_t(r.fileSize));
    const std::string out = RunCommand(
        "/usr/bin/python3 -c \"import olefile,sys; o=olefile.OleFileIO(sys.argv[1]); "
        "print(sorted('/'.join(e) for e in o.listdir())); print(o.get_size('PowerPoint Document'))\" " +
        path);
    EXPECT_NE(out.find("'Current User', 'PowerPoint Document'"), std::string::npos) << out;
    EXPECT_NE(out.find("8388608"), std::string::npos) << out;
    for (int version : {3, 4}) {
        const Bytes small = MakeCfb(version, {{"Workbook", 30000}});
        WriteFileBytes(path, small);
        EXPECT_NE(
            RunCommand("/usr/bin/python3 -c \"import olefile,sys; print(olefile.OleFileIO(sys.argv[1]).listdir())\" " +
                       path)
                .find("Workbook"),
            std::string::npos);
    }
}

TEST(OleParser, HeaderAndDirectoryRules)
{
    Bytes file = MakeCfb(3, {{"Data", 8192}});
    EXPECT_EQ(FeedSample(OleMaker, kOle, Bytes(file.begin(), file.begin() + 511), 0).answer, kFeedStop);
    Bytes badShift = file;
    badShift[0x1E] = 10;
    EXPECT_EQ(FeedSample(OleMaker, kOle, badShift, 0).answer, kFeedStop);

    // A FAT naming sector 99 as a chain target: at least (99 + 2) * 512.
    Bytes high = file;
    Put32(high, 512 + 4 * 3, 99);
    EXPECT_GE(FeedSample(OleMaker, kOle, high, 0).fileSize, 51712u);

    // The first empty directory entry ends the document; names of 33 bytes
    // or more are not plausible, so a full sector of them does not end it.
    const FeedResult r = FeedSample(OleMaker, kOle, file, 0);
    EXPECT_EQ(r.answer, kFeedEndFound);
    const uint64_t dir = file.size() - 512;
    EXPECT_EQ(r.verifiedEnd, dir + 3 * 128) << "root, stream, then the empty entry";
    EXPECT_EQ(r.typeId, kOle);

    // A stream below the mini-stream cutoff starts at a mini sector (64-byte
    // units): its start says nothing about the file's size. At the cutoff it
    // is a regular stream and its start does.
    Bytes mini = file;
    const size_t streamEntry = file.size() - 512 + 128;
    Put32(mini, streamEntry + 116, 90);
    Put32(mini, streamEntry + 120, 4095);
    EXPECT_EQ(FeedSample(OleMaker, kOle, mini, 0).fileSize, file.size());
    Put32(mini, streamEntry + 120, 4096);
    EXPECT_EQ(FeedSample(OleMaker, kOle, mini, 0).fileSize, (90u + 2) * 512);

    // A header listing more than 109 FAT sectors without a DIFAT uses 109.
    Bytes many = file;
    Put32(many, 0x2C, 500);
    EXPECT_EQ(FeedSample(OleMaker, kOle, many, 0).fileSize, file.size());
}

TEST(OleParser, ADifatChainThatLoopsBackEndsWhereItTurns)
{
    // The header starts a DIFAT chain of 2^32 - 1 sectors whose sector's last
    // entry links to itself or to a sector before it: the link goes back over
    // bytes already passed, so the chain ends there and the document is read
    // on as if it had ended. A DIFAT sector at 0 is the FAT sector: its link
    // is the FAT's last entry, which then allocates sector 127.
    const Bytes file = MakeCfb(3, {{"Data", 8192}});
    const struct {
        uint32_t start, link;
        uint64_t size;
    } cases[] = {{0, 0, (127 + 2) * 512}, {1, 1, file.size()}, {1, 0, file.size()}};
    for (const auto& c : cases) {
        Bytes looped = file;
        Put32(looped, 0x44, c.start);
        Put32(looped, 0x48, 0xFFFFFFFF);
        Put32(looped, (c.start + 1) * 512 + 508, c.link);
        const FeedResult r = ExpectSplitInvariant(OleMaker, kOle, looped, 512, 4);
        EXPECT_EQ(r.answer, kFeedEndFound) << c.start << " -> " << c.link;
        EXPECT_EQ(r.fileSize, c.size) << c.start << " -> " << c.link;
    }
}

TEST(OleParser, NameLengthsThatRefineTheType)
{
    struct Case {
        std::string name;
        uint16_t length;
        uint32_t type;
    } cases[] = {
        {"Workbook", 18, FileTypeId("MXLS")},
        {"WordDocument", 24, FileTypeId("WORD")},
        {"WordDocument", 26, FileTypeId("WORD")},
        {"WordDocument", 28, kOle},
        {"Workbooks", 20, kOle},
    };
    for (const Case& c : cases) {
        Bytes file = MakeCfb(3, {{c.name, 8192}});
        const size_t entry = file.size() - 512 + 128;
        file[entry + 64] = uint8_t(c.length);
        EXPECT_EQ(FeedSample(OleMaker, kOle, file, 0).typeId, c.type) << c.name << " " << c.length;
    }
}

}  // namespace
