/*
 * Checks the FAT and exFAT directory code at three levels: decoding one 32-byte record, scoring a
 * buffer of records, and walking a whole directory with a parser. Small builders make the raw
 * records byte by byte, Join lays them end to end with zero padding, and the tests compare what
 * comes out with names, clusters and flags worked out by hand. The parser tests go through
 * Directory, whose bytes are filled first, then opened, then read forward with Next. Several also
 * capture the log, because whether damage is reported is part of the expected behaviour.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/fat/fat_dir_entry.h"
#include "engine/fat/fat_dir_parser.h"
#include "engine/fat/fat_dir_quality.h"
#include "engine/fat/tests/fat_fixtures.h"
#include "engine/fat/tests/log_capture.h"

namespace {

using namespace fat_tests;

// One day in the 100-nanosecond units of a file time: 86,400 seconds times 10,000,000.
constexpr int64_t kDay = 864000000000LL;

TEST(FatDirEntry, TimesToFileTime)
{
    // Dates are packed as (year - 1980) << 9 | month << 5 | day, times as hour << 11 | minute << 5
    // | seconds / 2. So (1 << 11) | (2 << 5) | 3 is 01:02:06, or 3,726 seconds, and 150 hundredths
    // add another 1.5 seconds. An impossible field gives 0 for the whole stamp, not a clamped
    // value: 60 << 5 is minute 60, 0xC000 is hour 24, and 200 hundredths is one past the two
    // seconds that the field refines.
    struct Case {
        uint16_t date, time;
        uint8_t hundredths;
        int64_t expected;
    } cases[] = {
        // 1980-01-01 00:00:00: 379 years after 1601-01-01, 91 leap days.
        {(0 << 9) | (1 << 5) | 1, 0, 0, (379LL * 365 + 91) * kDay},
        {(0 << 9) | (1 << 5) | 1, (1 << 11) | (2 << 5) | 3, 150,
         (379LL * 365 + 91) * kDay + 3726LL * 10000000 + 150LL * 100000},
        {(20 << 9) | (2 << 5) | 29, 0, 0, (379LL * 365 + 91 + 20 * 365 + 5 + 31 + 28) * kDay},  // 2000-02-29
        {(21 << 9) | (2 << 5) | 29, 0, 0, 0},                                                   // 2001-02-29
        {(0 << 9) | (0 << 5) | 1, 0, 0, 0},                                                     // month 0
        {(0 << 9) | (13 << 5) | 1, 0, 0, 0},                                                    // month 13
        {(0 << 9) | (1 << 5) | 0, 0, 0, 0},                                                     // day 0
        {(0 << 9) | (1 << 5) | 1, 30, 0, 0},                                                    // 60 seconds
        {(0 << 9) | (1 << 5) | 1, 60 << 5, 0, 0},
        {(0 << 9) | (1 << 5) | 1, 0xC000, 0, 0},
        {(0 << 9) | (1 << 5) | 1, 0, 200, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FatTimeToFileTime(c.date, c.time, c.hundredths), c.expected) << c.date << " " << c.time;
}

// Builds a raw 8.3 entry. name11 must hold 11 bytes already padded with spaces, since the copy
// takes exactly 11 and does not stop at a zero byte; one test relies on that to plant zeros in a
// name.
std::vector<uint8_t> Short(const char* name11, uint8_t attributes, uint32_t cluster, uint32_t size,
                           uint8_t caseBits = 0)
{
    std::vector<uint8_t> e(32, 0);
    std::memcpy(e.data(), name11, 11);
    e[11] = attributes;
    e[12] = caseBits;
    // The cluster number is stored in two halves: 0x12345 puts 0x2345 at offset 26 and 1 at offset
    // 20. Copying the integers directly gives the on-disk little-endian order only on a
    // little-endian host.
    const uint16_t lo = uint16_t(cluster), hi = uint16_t(cluster >> 16);
    std::memcpy(&e[26], &lo, 2);
    std::memcpy(&e[20], &hi, 2);
    std::memcpy(&e[28], &size, 4);
    // 2025-06-15 12:30:20; the seconds field counts in twos. The creation time at offset 14 stays
    // zero, only its date is set.
    const uint16_t date = (45 << 9) | (6 << 5) | 15, time = (12 << 11) | (30 << 5) | 10;
    std::memcpy(&e[24], &date, 2);
    std::memcpy(&e[22], &time, 2);
    std::memcpy(&e[16], &date, 2);
    std::memcpy(&e[18], &date, 2);
    return e;
}

// Builds a long-name slot. order is written as given, so a caller can set the 0x40 last flag,
// leave it out, or pass 0xE5 for a deleted slot. Units past the thirteenth are ignored.
std::vector<uint8_t> Lfn(uint8_t order, uint8_t checksum, const std::u16string& units13)
{
    std::vector<uint8_t> e(32, 0xFF);
    e[0] = order;
    e[11] = 0x0F;
    e[12] = 0;
    e[13] = checksum;
    // The cluster field of a slot has to be zero; DecodeLfnSlot refuses the record otherwise, as
    // ShortEntries checks.
    e[26] = e[27] = 0;
    // Byte offsets of the 13 UTF-16 units. The gaps step over the attribute, type and checksum
    // bytes at 11 to 13 and the cluster field at 26.
    static const uint8_t at[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    for (size_t i = 0; i < 13; ++i) {
        // A short piece gets one zero unit and then 0xFFFF filler: "name.txt" fills units 0 to 7,
        // unit 8 is 0 and units 9 to 12 are 0xFFFF. A piece of exactly 13 units has no terminator.
        const char16_t u = i < units13.size() ? units13[i] : (i == units13.size() ? 0 : 0xFFFF);
        e[at[i]] = uint8_t(u), e[at[i] + 1] = uint8_t(u >> 8);
    }
    return e;
}

// Takes the length from the entry instead of looking for a terminator, because a deleted entry's
// name begins with a zero byte.
std::string Name(const SFatShortEntry& e) { return std::string(reinterpret_cast<const char*>(e.name), e.nameLength); }

// Case bit 0x08 lowers the base name and 0x10 the extension. A first byte of 0x05 stands for a
// real 0xE5, which would otherwise mark the entry deleted. A label's 11 bytes are read as one run,
// with no dot put in.
TEST(FatDirEntry, ShortEntries)
{
    struct Case {
        const char* raw;
        uint8_t attributes, caseBits;
        const char* name;
    } cases[] = {
        {"README  TXT", 0x20, 0x00, "README.TXT"},
        {"README  TXT", 0x20, 0x18, "readme.txt"},
        {"README  TXT", 0x20, 0x08, "readme.TXT"},
        {"NOEXT      ", 0x20, 0x00, "NOEXT"},
        {"\xE5"
         "ELETED TXT",
         0x20, 0x00, ""},
        {"\x05"
         "ANJI   TXT",
         0x20, 0x00,
         "\xE5"
         "ANJI.TXT"},
        {"MY LABEL   ", 0x08, 0x00, "MY LABEL"},
    };
    for (const Case& c : cases) {
        SFatShortEntry e;
        DecodeShortEntry(Short(c.raw, c.attributes, 0x12345, 10, c.caseBits).data(), &e, true);
        // The lost first character of a deleted name decodes to a zero byte. The table's C string
        // cannot carry that, so the expected name is built here with an explicit length of 11.
        const std::string expected = c.raw[0] == '\xE5' ? std::string("\0ELETED.TXT", 11) : std::string(c.name);
        EXPECT_EQ(Name(e), expected) << c.raw;
    }
    SFatShortEntry e;
    DecodeShortEntry(Short("A       B  ", 0x20, 0x12345, 10).data(), &e, true);
    EXPECT_EQ(e.firstCluster, 0x12345u);
    // With false as the last argument the high half of the cluster is ignored, so 0x12345 reads as
    // 0x2345.
    DecodeShortEntry(Short("A       B  ", 0x20, 0x12345, 10).data(), &e, false);
    EXPECT_EQ(e.firstCluster, 0x2345u);
    EXPECT_EQ(e.modified, FatTimeToFileTime((45 << 9) | (6 << 5) | 15, (12 << 11) | (30 << 5) | 10, 0));
    // The checksum covers the 11 raw bytes with their padding, not the dotted name.
    EXPECT_EQ(e.checksum, FatShortNameChecksum(reinterpret_cast<const uint8_t*>("A       B  ")));

    SFatLfnSlot slot;
    EXPECT_TRUE(DecodeLfnSlot(Lfn(0x41, 7, u"name.txt").data(), &slot));
    EXPECT_EQ(slot.count, 8u);
    // 0x41 is slot number 1 with the 0x40 last flag; the decoder hands the byte on unsplit.
    EXPECT_EQ(slot.order, 0x41);
    EXPECT_EQ(std::u16string(slot.units, slot.count), u"name.txt");
    std::vector<uint8_t> notSlot = Lfn(0x41, 7, u"x");
    notSlot[26] = 1;
    EXPECT_FALSE(DecodeLfnSlot(notSlot.data(), &slot));

    SFatDirEntry entry;
    entry.firstCluster = 0x12345678;
    entry.size = 0x1122334455667788ULL;
    entry.nameLength = 5;
    EXPECT_EQ(FatEntryHash(entry), 0x209a0388u);  // zlib's adler32 of the same bytes
    SFatDirEntry unnamed;
    unnamed.firstCluster = 7;
    // Adler-32 starts its low half at 1, so a 7 followed by twelve zero bytes gives 8 there, and
    // thirteen running sums of 8 give 104, or 0x68, in the high half.
    EXPECT_EQ(FatEntryHash(unnamed), 0x680008u);
}

// pad is the number of zero bytes to append, not the final size: callers subtract what the records
// take, as in 512 - 8 * 32.
std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts, size_t pad = 0)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    out.resize(out.size() + pad, 0);
    return out;
}

TEST(FatDirQuality, Scores)
{
    // One object scores several buffers in turn, so the counters and the score have to be read
    // before the next Evaluate.
    CFatDirQuality fat(32, 1000, false);
    std::vector<uint8_t> zeros(512, 0);
    fat.Evaluate(zeros.data(), 512, false, nullptr, nullptr, 0, nullptr, 0);
    EXPECT_EQ(fat.Counters().entries, 0u);
    EXPECT_EQ(fat.Quality(), -300);
    // One short entry with its long name: fewer than two real entries.
    const std::vector<uint8_t> one = Join({Lfn(0x41, 1, u"x"), Short("X          ", 0x20, 5, 10)}, 448);
    fat.Evaluate(one.data(), 512, false, nullptr, nullptr, 0, nullptr, 0);
    EXPECT_EQ(fat.Quality(), -300);
    // A subdirectory's first sector: both dots count, the entries' clusters
    // are listed when they have data.
    const std::vector<uint8_t> sub =
        Join({Short(".          ", 0x10, 50, 0), Short("..         ", 0x10, 0, 0), Short("A       TXT", 0x20, 60, 100),
              Short("B       TXT", 0x20, 70, 0), Short("C       TXT", 0x20, 5000, 1)},
             352);
    // With a limit of 1000, cluster 5000 is the one fault and is kept out of both the maximum and
    // the list. Cluster 70 raises the maximum but is not listed, since B has size 0; that leaves
    // only 60.
    CClusterList files;
    fat.Evaluate(sub.data(), 512, false, nullptr, &files, 256, nullptr, 0);
    EXPECT_EQ(fat.Counters().dotsInPlace, 2u);
    EXPECT_EQ(fat.Counters().dotCluster, 50u);
    EXPECT_EQ(fat.Counters().clusterFaults, 1u);
    EXPECT_EQ(fat.Counters().maxCluster, 70u);
    ASSERT_EQ(files.Count(), 1u);
    EXPECT_EQ(files[0], 60u);
    EXPECT_GT(fat.Quality(), 100);
    // Names with forbidden characters and bad dates score low.
    std::vector<uint8_t> bad = Join({Short("A*?     T:T", 0x20, 60, 100), Short("B|<     TXT", 0xC0, 70, 5)}, 448);
    fat.Evaluate(bad.data(), 512, false, nullptr, nullptr, 0, nullptr, 0);
    EXPECT_LT(fat.Quality(), -100);
    // An exFAT buffer of impossible type bytes is refused at once in fast
    // mode.
    CFatDirQuality fast(64, 1000, true);
    std::vector<uint8_t> junk(512, 0x3F);
    fast.Evaluate(junk.data(), 512, false, nullptr, nullptr, 0, nullptr, 0);
    // No slot was counted, which tells an early refusal from a full scan that merely ends with the
    // same -300.
    EXPECT_EQ(fast.Counters().slotCount, 0u);
    EXPECT_EQ(fast.Quality(), -300);
}

// A directory over memory records.
struct Directory {
    // Fill this before Open, which passes on the address and size the vector has at that moment;
    // growing it later could move the storage. Members are destroyed in reverse order, so the
    // parser goes first and the bytes last.
    std::vector<uint8_t> bytes;
    if_ptr<IRIO> io;
    std::unique_ptr<CRFatDirParserBase> parser;
    // first is the score the first window must reach. The default of -1000 lies far below the -300
    // of an empty sector, so tests of damaged data still get a parser.
    bool Open(uint32_t bits, int32_t first = -1000)
    {
        io.attach(CreateMemRefIo(CBufRef(bytes.data(), uint32_t(bytes.size())), false));
        // 42 is the directory id that the expected log messages quote.
        parser.reset(CreateFatDirParser(io.get(), bits, 0x0FFFFFFF, first, -100, 42));
        return parser != nullptr;
    }
    // Runs the parser to its end, so it serves once per Open. Tests that also need live, dotEntry
    // or clusters step through Next themselves.
    std::vector<std::u16string> Names()
    {
        std::vector<std::u16string> out;
        while (parser->Next()) out.emplace_back(parser->Entry().name, parser->Entry().nameLength);
        return out;
    }
};

// Joins the messages one per line, so comparing the whole text also proves that nothing else was
// logged.
std::string Log(LogCapture& log)
{
    std::string out;
    for (const LoggedMessage& m : log.Messages()) out += Utf8(m.text.data(), uint32_t(m.text.size())) + "\n";
    return out;
}

TEST(FatDirParser, DeletedEntriesAndDamagedChains)
{
    // Both sets carry the checksum of the intact short name. In the deleted set the order bytes
    // are overwritten too, so the pieces can be joined only by position: the slot nearest the
    // short entry holds the start of the name.
    const uint8_t sum = FatShortNameChecksum(reinterpret_cast<const uint8_t*>("LONGNA~1TXT"));
    Directory d;
    d.bytes =
        Join({Short("FIRST   TXT", 0x20, 10, 100),
              // Deleted: slots and short entry all marked 0xE5.
              Lfn(0xE5, sum, u"ext.txt"), Lfn(0xE5, sum, u"A long name.t"), Short("\xE5ONGNA~1TXT", 0x20, 20, 200),
              // The last slot without its 0x40 flag: logged, assembled.
              Lfn(0x02, sum, u"ext.txt"), Lfn(0x01, sum, u"A long name.t"), Short("LONGNA~1TXT", 0x20, 30, 300),
              Short("\xE5"
                    "ONE    BIN",
                    0x20, 40, 400)},
             512 - 8 * 32);
    // Created before Open so that messages from opening the parser are captured as well.
    LogCapture log;
    ASSERT_TRUE(d.Open(32));
    std::vector<uint8_t> live;
    std::vector<std::u16string> names;
    while (d.parser->Next()) {
        names.emplace_back(d.parser->Entry().name, d.parser->Entry().nameLength);
        live.push_back(d.parser->Entry().live);
    }
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0], u"FIRST.TXT");
    EXPECT_EQ(names[1], u"A long name.text.txt");
    EXPECT_EQ(names[2], u"A long name.text.txt");
    EXPECT_EQ(names[3], std::u16string(u"\0ONE.BIN", 8));
    EXPECT_EQ(live, (std::vector<uint8_t>{1, 0, 1, 0}));
    EXPECT_EQ(Log(log), "Last lfn slot haven't last flag set while parsing directory id: 42\n");
}

TEST(FatDirParser, ThousandsOfDeletedSlotsWithOneChecksum)
{
    Directory d;
    d.bytes = Join({Short("FIRST   TXT", 0x20, 10, 100), Short("SECOND  TXT", 0x20, 11, 100)});
    for (int i = 0; i < 5000; ++i) {
        const std::vector<uint8_t> slot = Lfn(0xE5, 0x77, u"abcdefghijklm");
        d.bytes.insert(d.bytes.end(), slot.begin(), slot.end());
    }
    const std::vector<uint8_t> tail = Short(
        "\xE5"
        "AST    TXT",
        0x20, 12, 100);
    d.bytes.insert(d.bytes.end(), tail.begin(), tail.end());
    // Rounds up to whole 512-byte sectors: 5,003 records take 160,096 bytes and become 160,256,
    // leaving five zero records at the end.
    d.bytes.resize((d.bytes.size() + 511) / 512 * 512, 0);
    LogCapture log;
    ASSERT_TRUE(d.Open(32));
    const std::vector<std::u16string> names = d.Names();
    // The slots are the region the windows score as long names; the last
    // entry takes the last 20 of them.
    ASSERT_GE(names.size(), 2u);
    // Twenty slots of 13 units would make 260, so the name is cut at 255. The deleted entry may
    // also be missing from the listing, hence the condition.
    if (names.size() == 3) {
        EXPECT_EQ(names[2].size(), 255u);
    }
    for (const LoggedMessage& m : log.Messages()) EXPECT_NE(m.text.find(u"directory id: 42"), std::u16string::npos);
}

TEST(FatDirParser, GarbageRegions)
{
    Directory d;
    std::vector<uint8_t> good;
    for (int i = 0; i < 256; ++i) {
        char name[12];
        // The text is exactly 11 characters, such as "F000255 TXT", and fills the array with its
        // terminator.
        snprintf(name, sizeof name, "F%06d TXT", i);
        const std::vector<uint8_t> e = Short(name, 0x20, uint32_t(100 + i), 10);
        good.insert(good.end(), e.begin(), e.end());
    }
    std::vector<uint8_t> garbage(16 * 32);
    // The pattern repeats every 256 bytes, that is every eight records. Their first bytes are 11,
    // 171, 75, 235, 139, 43, 203 and 107, so none looks like the 0 end mark or the 0xE5 deleted
    // mark, and the parser has to judge the garbage by its content.
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 37 + 11);
    // 16 entries of garbage inside a good directory are skipped.
    d.bytes.assign(good.begin(), good.begin() + 128 * 32);
    d.bytes.insert(d.bytes.end(), garbage.begin(), garbage.end());
    d.bytes.insert(d.bytes.end(), good.begin() + 128 * 32, good.end());
    ASSERT_TRUE(d.Open(32));
    const std::vector<std::u16string> names = d.Names();
    // The 256 real entries must survive; up to 16 garbage records may slip through as names.
    EXPECT_GE(names.size(), 256u);
    EXPECT_LE(names.size(), 256u + 16);
    EXPECT_EQ(names.back(), u"F000255.TXT");
    // Garbage running far past the last good window ends the listing.
    Directory far;
    far.bytes = std::vector<uint8_t>(good.begin(), good.begin() + 128 * 32);
    std::vector<uint8_t> lots(3000 * 32);
    for (size_t i = 0; i < lots.size(); ++i) lots[i] = uint8_t(i * 37 + 11);
    far.bytes.insert(far.bytes.end(), lots.begin(), lots.end());
    far.bytes.insert(far.bytes.end(), good.begin(), good.end());
    ASSERT_TRUE(far.Open(32));
    // Reading on into the second good copy would give at least 128 + 256 names. The bound of 256
    // rules that out while leaving room for some garbage records.
    EXPECT_LE(far.Names().size(), 128u + 128);
    // A first window below the threshold gives no parser.
    Directory none;
    none.bytes = lots;
    EXPECT_FALSE(none.Open(32, -30));
}

// A folder's own "." and ".." are told by their 8.3 names alone: a long
// name that reads "." or ".." names an ordinary folder. A short entry
// whose name is broken is left out alone, in a folder cluster (the first
// window, threshold -30) that scores too low with it: the entries around
// it are read as if it were not there.
TEST(FatDirParser, DotEntriesAndBrokenShortNamesCostOnlyThemselves)
{
    // The slot must carry the checksum of "PICTURES   " to belong to that entry; its name then
    // reads "." while dotEntry stays 0.
    const uint8_t pictures = FatShortNameChecksum(reinterpret_cast<const uint8_t*>("PICTURES   "));
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::vector<std::u16string> names;
        std::vector<uint8_t> dots;
    } cases[] = {
        {"dot entries and a folder named by a dot",
         Join({Short(".          ", 0x10, 5, 0), Short("..         ", 0x10, 0, 0), Lfn(0x41, pictures, u"."),
               Short("PICTURES   ", 0x10, 6, 0)},
              512),
         {u".", u"..", u"."},
         {1, 1, 0}},
        {"a broken short name after an intact entry",
         Join({Short(".          ", 0x10, 5, 0), Short("..         ", 0x10, 0, 0), Short("PHOTO1  JPG", 0x20, 7, 3000),
               Short("AN\0\0\0\0\0\0\0\0\0", 0x20, 9, 2500)},
              512),
         {u".", u"..", u"PHOTO1.JPG"},
         {1, 1, 0}},
        {"a free slot holding a stray byte",
         [] {
             std::vector<uint8_t> b = Join({Short(".          ", 0x10, 5, 0), Short("..         ", 0x10, 0, 0),
                                            Short("A       TXT", 0x20, 7, 40)},
                                           512);
             // Record 4 is the second one of the zero padding. Its first byte is still 0, so the
             // slot remains free despite the stray byte.
             b[4 * 32 + 14] = 0x80;
             return b;
         }(),
         {u".", u"..", u"A.TXT"},
         {1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Directory d;
        d.bytes = c.bytes;
        ASSERT_TRUE(d.Open(32, -30));
        std::vector<std::u16string> names;
        std::vector<uint8_t> dots;
        while (d.parser->Next()) {
            names.emplace_back(d.parser->Entry().name, d.parser->Entry().nameLength);
            dots.push_back(d.parser->Entry().dotEntry);
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(dots, c.dots);
    }
}

// Builds the primary entry of an exFAT set. Bit 0x80 of the type marks it in use, so a deleted one
// is 0x05. secondaries and checksum are stored unchecked, which lets tests announce entries that
// are not there or a sum that does not match.
std::vector<uint8_t> ExFatFile(uint8_t secondaries, bool inUse, uint16_t checksum)
{
    std::vector<uint8_t> e(32, 0);
    e[0] = inUse ? 0x85 : 0x05;
    e[1] = secondaries;
    std::memcpy(&e[2], &checksum, 2);
    e[4] = 0x20;
    const uint16_t date = (45 << 9) | (6 << 5) | 15, time = (12 << 11) | (30 << 5);
    // Each exFAT timestamp is one 32-bit value with the time in its low half and the date in its
    // high half.
    for (uint32_t at : {8u, 12u, 16u}) std::memcpy(&e[at], &time, 2);
    for (uint32_t at : {10u, 14u, 18u}) std::memcpy(&e[at], &date, 2);
    // Zone bytes: 0x80 marks the offset as valid and the rest counts quarter hours, so 0x84 is
    // +1:00 and 0x88 is +2:00; the third stamp has no zone.
    e[22] = 0x80 | 4, e[23] = 0x80 | 8, e[24] = 0;
    return e;
}

// nameLength is independent of the name entries that follow, so a set can promise a name it does
// not hold. Valid length and data length get the same size.
std::vector<uint8_t> ExFatStream(uint8_t nameLength, uint32_t cluster, uint64_t size, bool inUse)
{
    std::vector<uint8_t> e(32, 0);
    e[0] = inUse ? 0xC0 : 0x40;
    e[1] = 1;
    e[3] = nameLength;
    std::memcpy(&e[20], &cluster, 4);
    std::memcpy(&e[24], &size, 8);
    std::memcpy(&e[8], &size, 8);
    return e;
}

std::vector<uint8_t> ExFatName(const std::u16string& units, bool inUse)
{
    std::vector<uint8_t> e(32, 0);
    e[0] = inUse ? 0xC1 : 0x41;
    // A name entry holds 15 units; longer text is cut, so a longer name has to be split by the
    // caller.
    for (size_t i = 0; i < units.size() && i < 15; ++i)
        e[2 + 2 * i] = uint8_t(units[i]), e[3 + 2 * i] = uint8_t(units[i] >> 8);
    return e;
}

// Takes the whole set with its file entry first. Bytes 2 and 3, where the sum itself is kept, are
// skipped, so the result does not depend on what they hold.
uint16_t SetChecksum(const std::vector<uint8_t>& set)
{
    uint16_t sum = ExFatChecksumAdd(0, set.data(), 0, 2);
    sum = ExFatChecksumAdd(sum, set.data(), 4, uint32_t(set.size()));
    return sum;
}

// A file entry that counts no secondaries takes the stream extension after
// it and the name entries its name needs; one with none after it is no
// entry, and the set after it is read whole.
TEST(FatDirParser, AnExFatFileEntryWithoutSecondariesTakesTheOnesAfterIt)
{
    // The stream gives the name 22 units, which needs two name entries, 15 + 7. The second file
    // entry is followed directly by another file entry, so it has nothing to take.
    Directory d;
    d.bytes = Join({ExFatFile(0, true, 0), ExFatStream(22, 10, 1000, true), ExFatName(u"a name of twent", true),
                    ExFatName(u"y units", true), ExFatFile(0, true, 0), ExFatFile(2, true, 0),
                    ExFatStream(4, 12, 50, true), ExFatName(u"next", true)},
                   256);
    ASSERT_TRUE(d.Open(64));
    ASSERT_TRUE(d.parser->Next());
    EXPECT_EQ(std::u16string(d.parser->Entry().name, d.parser->Entry().nameLength), u"a name of twenty units");
    EXPECT_EQ(d.parser->Entry().firstCluster, 10u);
    EXPECT_EQ(d.parser->Entry().size, 1000u);
    ASSERT_TRUE(d.parser->Next());
    EXPECT_EQ(std::u16string(d.parser->Entry().name, d.parser->Entry().nameLength), u"next");
    EXPECT_EQ(d.parser->Entry().firstCluster, 12u);
}

TEST(FatDirParser, ExFatSets)
{
    std::vector<uint8_t> good =
        Join({ExFatFile(2, true, 0), ExFatStream(5, 10, 1000, true), ExFatName(u"hello", true)});
    const uint16_t sum = SetChecksum(good);
    std::memcpy(&good[2], &sum, 2);
    Directory d;
    d.bytes = Join({good,
                    // Three secondaries announced, one given: logged, and
                    // delivered before the next set.
                    ExFatFile(3, true, 0), ExFatStream(4, 20, 10, true), good,
                    // A bad checksum on a deleted set is not logged.
                    ExFatFile(2, false, 1), ExFatStream(3, 30, 10, false), ExFatName(u"del", false)},
                   512 - 11 * 32);
    LogCapture log;
    ASSERT_TRUE(d.Open(64));
    std::vector<std::u16string> names;
    std::vector<uint32_t> clusters;
    while (d.parser->Next()) {
        names.emplace_back(d.parser->Entry().name, d.parser->Entry().nameLength);
        clusters.push_back(d.parser->Entry().firstCluster);
        if (names.size() == 1) {
            EXPECT_EQ(d.parser->Entry().utcOffsets[0], 0x84);
            EXPECT_EQ(d.parser->Entry().utcOffsets[1], 0x88);
            EXPECT_EQ(d.parser->Entry().size, 1000u);
            EXPECT_EQ(d.parser->Entry().exFatType, 0x85);
        }
    }
    // The incomplete set still comes out, with its cluster 20 and an empty name because no name
    // entry followed. Its zero checksum draws no second message.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"hello", u"", u"hello", u"del"}));
    EXPECT_EQ(clusters, (std::vector<uint32_t>{10, 20, 10, 30}));
    EXPECT_EQ(Log(log), "File name was not fully discovered while parsing directory id: 42\n");
    // The same deleted set in use: its checksum mismatch is logged.
    Directory used;
    used.bytes =
        Join({good, ExFatFile(2, true, 1), ExFatStream(3, 30, 10, true), ExFatName(u"use", true)}, 512 - 6 * 32);
    LogCapture log2;
    ASSERT_TRUE(used.Open(64));
    // A checksum mismatch is only reported; the set is still delivered.
    EXPECT_EQ(used.Names().size(), 2u);
    EXPECT_EQ(Log(log2), "File entries checksum mismatch while parsing directory id: 42\n");
}

}  // namespace
