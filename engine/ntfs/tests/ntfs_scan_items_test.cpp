// The collection of records and blocks into the NTFS groups, the groups'
// stored forms under every format id read, and their dumps.
#include "engine/ntfs/ntfs_scan_items.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ntfs/ntfs_scanner.h"
#include "engine/ntfs/tests/ntfs_record_builder.h"

using namespace ntfs_tests;

namespace {

struct ScannerPtr {
    CRNtfsScanner* scanner = CreateNtfsScanner(nullptr, nullptr, u"NTFS");
    ~ScannerPtr() { scanner->Destroy(); }
    CRNtfsScanner* operator->() const { return scanner; }
};

std::vector<uint8_t> Numbered(int64_t number, bool empty = false, uint32_t size = 1024)
{
    RecordBuilder b(size, 0x30, number);
    if (!empty) b.Resident(0x30, FileNameValue(5, u"f" + std::u16string(1, char16_t('a' + number % 26))));
    return b.Build();
}

struct Disk {
    std::vector<uint8_t> bytes;
    void Add(const std::vector<uint8_t>& r) { AppendBytes(bytes, r); }
};

SSENtfsFiles RunAt(CSGNtfsFiles& g, uint32_t i)
{
    SSENtfsFiles run{};
    EXPECT_TRUE(g.ItemAt(i, &run));
    return run;
}

TEST(MftCollection, RunsFollowNumbersAndTakeOverEmptyRecords)
{
    ScannerPtr scanner;
    Disk d;
    for (int64_t n = 10; n < 14; ++n) d.Add(Numbered(n));
    d.Add(Numbered(99));         // a jump: a new run
    d.Add(Numbered(100, true));  // empty records that continue a run extend it
    d.Add(Numbered(101, true));
    d.Add(Numbered(102));
    d.bytes.resize(d.bytes.size() + 4096, 0);
    ASSERT_TRUE(scanner->Scan(4096, d.bytes.data(), uint32_t(d.bytes.size()), 0));
    CSGNtfsFiles& g = scanner->Files();
    ASSERT_EQ(g.GetCount(), 2u);
    const SSENtfsFiles first = RunAt(g, 0), second = RunAt(g, 1);
    EXPECT_EQ(first.position, 4096);
    EXPECT_EQ(first.size, 4096u);
    EXPECT_EQ(first.firstNumber, 10);
    EXPECT_EQ(first.HashCount(), 4u);
    // 99, the empty records, then 102.
    EXPECT_EQ(second.position, 4096 + 4 * 1024);
    EXPECT_EQ(second.firstNumber, 99);
    EXPECT_EQ(second.size, 4u * 1024);
    ASSERT_EQ(second.HashCount(), 4u);
    EXPECT_EQ(second.hashes->Items()[1], 0u);
    EXPECT_EQ(second.hashes->Items()[2], 0u);
    EXPECT_EQ(g.Stats().jumps, 1u);
}

TEST(MftCollection, PendingEmptyRecordsBeforeARun)
{
    ScannerPtr scanner;
    Disk d;
    d.Add(Numbered(0, true));
    d.Add(Numbered(0, true));
    d.Add(Numbered(7));
    d.Add(Numbered(1, true, 4096));  // another size: its own pending stretch
    ASSERT_TRUE(scanner->Scan(0, d.bytes.data(), uint32_t(d.bytes.size()), 0));
    CSGNtfsFiles& g = scanner->Files();
    ASSERT_EQ(g.GetCount(), 1u);
    const SSENtfsFiles run = RunAt(g, 0);
    EXPECT_EQ(run.position, 0);
    EXPECT_EQ(run.size, 3072u);
    EXPECT_EQ(run.firstNumber, 5);
    EXPECT_EQ(run.HashCount(), 3u);
}

TEST(MftCollection, RecordsWithoutNumbersTakeTheFirstNumberedOne)
{
    ScannerPtr scanner;
    Disk d;
    for (int i = 0; i < 3; ++i) d.Add(RecordBuilder(1024, 0x2A).Resident(0x10, std::vector<uint8_t>(48, 1)).Build());
    d.Add(Numbered(20));
    ASSERT_TRUE(scanner->Scan(0, d.bytes.data(), uint32_t(d.bytes.size()), 0));
    ASSERT_EQ(scanner->Files().GetCount(), 1u);
    EXPECT_EQ(RunAt(scanner->Files(), 0).firstNumber, 17);
}

std::vector<uint8_t> IndexBlock(uint16_t count, int64_t vcn, uint64_t directory, bool lastEntry = false)
{
    std::vector<uint8_t> b((count - 1) * 512, 0);
    std::memcpy(b.data(), "INDX", 4);
    PutLe16(&b[4], 0x28);
    PutLe16(&b[6], count);
    PutLe64(&b[0x10], vcn);
    PutLe32(&b[0x18], 0x40);
    uint8_t* e = &b[0x58];
    PutLe16(e + 8, 0x68);
    PutLe16(e + 10, 0x50);
    e[12] = lastEntry ? 2 : 0;
    std::memcpy(e + 16, &directory, 6);
    return b;
}

TEST(IndexCollection, ConsecutiveBlocksJoinAndStrayHeadersConsumeNothing)
{
    struct Case {
        const char* what;
        std::vector<std::vector<uint8_t>> blocks;
        uint32_t items;
        uint32_t firstSize;
    };
    std::vector<uint8_t> huge = IndexBlock(9, 0, 5);
    PutLe16(&huge[6], 65535);  // would claim 32 MiB
    std::vector<uint8_t> odd = IndexBlock(9, 0, 5);
    PutLe16(&odd[6], 4);  // 1536 bytes: not a block size
    std::vector<uint8_t> outside = IndexBlock(9, 0, 5);
    PutLe32(&outside[0x18], 0xFFFFFFF0);  // the first entry's offset wraps in 32 bits
    const Case cases[] = {
        {"VCNs 0 and 1", {IndexBlock(9, 0, 40), IndexBlock(9, 1, 40)}, 1, 8192},
        {"VCNs 0 and 8", {IndexBlock(9, 0, 40), IndexBlock(9, 8, 40)}, 2, 4096},
        {"last entry first", {IndexBlock(9, 0, 40, true)}, 0, 0},
        {"count 65535", {huge}, 0, 0},
        {"1536-byte block", {odd}, 0, 0},
        {"entry offset past 4 GiB", {outside}, 0, 0},
    };
    for (const Case& c : cases) {
        ScannerPtr scanner;
        Disk d;
        for (const auto& b : c.blocks) d.Add(b);
        d.bytes.resize(d.bytes.size() + 8192, 0);
        ASSERT_TRUE(scanner->Scan(0, d.bytes.data(), uint32_t(d.bytes.size()), 0));
        CSGNtfsDiskIdxAllocs& g = scanner->IndexBlocks();
        EXPECT_EQ(g.GetCount(), c.items) << c.what;
        if (c.items > 0) {
            CSENtfsDiskIdxAlloc item;
            g.ItemAt(0, &item);
            EXPECT_EQ(item.size, c.firstSize) << c.what;
            EXPECT_EQ(item.directory, 40) << c.what;
        }
    }
}

TEST(NtfsScanner, CarryAndReserve)
{
    ScannerPtr scanner;
    std::vector<uint8_t> block(16384, 0);
    const std::vector<uint8_t> record = Numbered(3, false, 4096);
    // A 4096-byte record 1024 bytes before the end of the examined part.
    std::memcpy(&block[8192 - 1024], record.data(), 4096);
    EXPECT_FALSE(scanner->Scan(0, block.data(), 100, 200));
    EXPECT_TRUE(scanner->Scan(0, block.data(), 8192, 8192));
    EXPECT_EQ(scanner->Files().GetCount(), 0u);
    ASSERT_TRUE(scanner->Scan(0, block.data(), 16384, 8192));
    EXPECT_EQ(scanner->Files().GetCount(), 1u);
    EXPECT_EQ(scanner->GetCarryPosition(), 8192);
    EXPECT_EQ(scanner->GetCarryLength(), 3072u);
    scanner->RequestStop();
    EXPECT_TRUE(scanner->Scan(1 << 20, block.data(), 16384, 0));
    EXPECT_EQ(scanner->Files().GetCount(), 1u);
}

std::vector<uint8_t> Bytes(std::initializer_list<std::pair<uint64_t, int>> fields)
{
    std::vector<uint8_t> out;
    for (auto [v, w] : fields)
        for (int i = 0; i < w; ++i) out.push_back(uint8_t(v >> (8 * i)));
    return out;
}

TEST(NtfsScanItems, StoredFormsUnderEveryIdRead)
{
    // An MFT run under the current id round-trips with all its arrays.
    ScannerPtr scanner;
    Disk d;
    d.Add(RecordBuilder(1024, 0x30, 3).Resident(0x60, Utf16(u"LABEL")).Build());
    d.Add(RecordBuilder(1024, 0x30, 4).NonResident(0x80, {0x11, 0x02, 0x30, 0}, 1, 8192, 8000).Build());
    d.Add(
        RecordBuilder(1024, 0x30, 5, 3).NonResident(0xA0, {0x11, 0x01, 0x40, 0}, 0, 4096, 4096, 0, 0, u"$I30").Build());
    ASSERT_TRUE(scanner->Scan(0, d.bytes.data(), uint32_t(d.bytes.size()), 0));
    std::vector<uint8_t> stored(4096);
    SExportState state;
    CBufRef buffer(stored.data(), uint32_t(stored.size()));
    EXPECT_EQ(scanner->Files().Export(&buffer, &state), buffer.size);
    stored.resize(buffer.size);
    char16_t dumped[512], again[512];
    ASSERT_TRUE(scanner->Files().DumpItem(0, dumped, 512));
    EXPECT_EQ(std::u16string(dumped).substr(0, 64).find(u"MftNum=3, MftRecSize=1024, MaxClust=64, Idxs=1, Clusters=1"),
              0u);
    CSGNtfsFiles copy;
    EXPECT_EQ(copy.Import(CBufRef(stored.data(), uint32_t(stored.size())), kNtfsFilesGroupId, 100), stored.size());
    ASSERT_EQ(copy.GetCount(), 1u);
    EXPECT_EQ(copy.GetItemOffset(0), 100);
    ASSERT_TRUE(copy.DumpItem(0, again, 512));
    EXPECT_EQ(std::u16string(dumped), std::u16string(again));
    EXPECT_NE(std::u16string(dumped).find(u"Label: LABEL"), std::u16string::npos);

    // The older ids: fields they lack stay empty.
    struct Case {
        uint32_t id;
        std::vector<uint8_t> bytes;
        uint32_t clusters, hashes;
        int64_t first;
    };
    const Case cases[] = {
        {0x4E540001, Bytes({{0, 4}, {512, 8}, {1024, 4}, {0, 4}, {1024, 4}, {0xFFFFFFFF, 4}, {9, 8}}), 0, 0,
         0xFFFFFFFF},
        {0x4E540005, Bytes({{0, 4}, {1, 4}, {512, 8}, {1024, 4}, {0, 4}, {1024, 4}, {7, 4}, {9, 8}, {33, 4}}), 1, 0, 7},
        {0x4E540006, Bytes({{0, 4}, {0, 4}, {1, 4}, {512, 8}, {1024, 4}, {0, 4}, {1024, 4}, {7, 4}, {9, 8}, {0xAB, 4}}),
         0, 1, 7},
        {0x4E540008, Bytes({{0, 4}, {0, 4}, {0, 4}, {0, 4}, {512, 8}, {1024, 4}, {0, 4}, {1024, 4}, {7, 4}, {9, 8}}), 0,
         0, 7},
    };
    for (const Case& c : cases) {
        CSGNtfsFiles g;
        EXPECT_EQ(g.Import(CBufRef(), c.id, 0), 1u);
        EXPECT_EQ(g.Import(CBufRef(const_cast<uint8_t*>(c.bytes.data()), uint32_t(c.bytes.size())), c.id, 0),
                  c.bytes.size())
            << std::hex << c.id;
        ASSERT_EQ(g.GetCount(), 1u);
        SSENtfsFiles run = RunAt(g, 0);
        EXPECT_EQ(run.ClusterCount(), c.clusters);
        EXPECT_EQ(run.HashCount(), c.hashes);
        EXPECT_EQ(run.firstNumber, c.first);
    }
    // A count beyond the bytes left fails the item before anything is made.
    const std::vector<uint8_t> lying =
        Bytes({{0xFFFFFFFF, 4}, {0, 4}, {0, 4}, {0, 4}, {512, 8}, {1024, 4}, {0, 4}, {1024, 4}, {7, 8}, {9, 8}});
    CSGNtfsFiles g;
    EXPECT_EQ(g.Import(CBufRef(const_cast<uint8_t*>(lying.data()), uint32_t(lying.size())), kNtfsFilesGroupId, 0), 0u);
    EXPECT_EQ(g.GetCount(), 0u);

    // Index-block runs.
    CSGNtfsDiskIdxAllocs idx;
    const std::vector<uint8_t> old2 = Bytes({{4096, 8}, {77, 4}, {0, 4}});
    const std::vector<uint8_t> old7 = Bytes({{8192, 8}, {78, 4}, {8192, 4}, {3, 8}});
    const std::vector<uint8_t> cur = Bytes({{16384, 8}, {79, 8}, {4096, 4}, {5, 8}});
    EXPECT_EQ(idx.Import(CBufRef(), 0x4E540007, 0), 1u);
    EXPECT_EQ(idx.Import(CBufRef(), 0x4E540001, 0), 0u);
    EXPECT_EQ(idx.Import(CBufRef(const_cast<uint8_t*>(old2.data()), 16), 0x4E540002, 0), 16u);
    EXPECT_EQ(idx.Import(CBufRef(const_cast<uint8_t*>(old7.data()), 24), 0x4E540007, 0), 24u);
    EXPECT_EQ(idx.Import(CBufRef(const_cast<uint8_t*>(cur.data()), 28), kNtfsIdxAllocsGroupId, 0), 28u);
    ASSERT_EQ(idx.GetCount(), 3u);
    CSENtfsDiskIdxAlloc item;
    idx.ItemAt(0, &item);
    EXPECT_EQ(item.vcn, 0);
    EXPECT_EQ(item.size, 512u);
    idx.ItemAt(2, &item);
    EXPECT_EQ(item.directory, 79);
    EXPECT_EQ(item.vcn, 5);
    ASSERT_TRUE(idx.DumpItem(2, dumped, 512));
    EXPECT_EQ(std::u16string(dumped), u"MftNum=79, StartVcn=5");

    // Boot sectors: 48 bytes, no removal.
    CSGNtfsParts parts;
    const std::vector<uint8_t> boot =
        Bytes({{4096, 4}, {1024, 4}, {16384, 8}, {65536, 8}, {4096, 4}, {512, 4}, {10 << 20, 8}, {0, 8}});
    EXPECT_EQ(parts.Import(CBufRef(const_cast<uint8_t*>(boot.data()), 48), kNtfsPartsGroupId, 512), 48u);
    EXPECT_EQ(parts.GetItemSize(0), 512);
    ASSERT_TRUE(parts.DumpItem(0, dumped, 512));
    EXPECT_EQ(std::u16string(dumped),
              u"ClustSize=4096, MftRecSize=1024, MftPos=16384, MirrPos=65536, SecSize=512, VolSize=10240KB");
    EXPECT_FALSE(parts.DumpItem(0, dumped, 63));
}

// A stored position that the importer's base moves past 2^63 (a scan file
// is outside data) makes no item.
TEST(NtfsScanItems, PositionsTheBaseMovesPast64BitsAreNoItems)
{
    const int64_t nearEnd = INT64_MAX - 100;
    CSGNtfsParts parts;
    const std::vector<uint8_t> boot = Bytes(
        {{4096, 4}, {1024, 4}, {16384, 8}, {65536, 8}, {4096, 4}, {512, 4}, {10 << 20, 8}, {uint64_t(nearEnd), 8}});
    parts.Import(CBufRef(const_cast<uint8_t*>(boot.data()), 48), kNtfsPartsGroupId, 512);
    EXPECT_EQ(parts.GetCount(), 0u);
    parts.Import(CBufRef(const_cast<uint8_t*>(boot.data()), 48), kNtfsPartsGroupId, 0);
    EXPECT_EQ(parts.GetCount(), 1u) << "without a base it fits";
    CSGNtfsDiskIdxAllocs idx;
    const std::vector<uint8_t> run = Bytes({{uint64_t(nearEnd), 8}, {79, 8}, {4096, 4}, {5, 8}});
    idx.Import(CBufRef(const_cast<uint8_t*>(run.data()), 28), kNtfsIdxAllocsGroupId, 4096);
    EXPECT_EQ(idx.GetCount(), 0u);
}

TEST(NtfsScanItems, DumpShowsTheFirstTenClustersAndTheLast)
{
    SSENtfsFiles run{};
    run.recordSize = 1024;
    run.firstNumber = -1;
    run.fileClusters = new CClusterList;
    for (uint32_t i = 0; i < 30; ++i) run.fileClusters->Append(100 + i);
    char16_t text[1024];
    ASSERT_TRUE(run.Dump(text, 1024));
    const std::u16string t(text);
    EXPECT_EQ(t.find(u"MftNum=18446744073709551615"), 0u);
    EXPECT_NE(t.find(u" [100] [101] [102] [103] [104] [105] [106] [107] [108] [109] [129]"), std::u16string::npos);
    run.Release();
}

}  // namespace

namespace {

// A run two records short of 4 GiB takes one more record; the next starts
// a new run whose numbering continues, instead of wrapping the 32-bit size.
TEST(MftCollection, ARunStopsGrowingBeforeItsSizeWouldWrap)
{
    const uint32_t nearlyFull = 0xFFFFF800;  // 4194302 records of 1024 bytes: room for one more
    const std::vector<uint8_t> stored =
        Bytes({{0, 4}, {0, 4}, {0, 4}, {0, 4}, {1 << 20, 8}, {nearlyFull, 4}, {0, 4}, {1024, 4}, {100, 8}, {-1, 8}});
    ScannerPtr scanner;
    CSGNtfsFiles& g = scanner->Files();
    ASSERT_EQ(g.Import(CBufRef(const_cast<uint8_t*>(stored.data()), uint32_t(stored.size())), kNtfsFilesGroupId, 0),
              stored.size());
    const int64_t next = (1 << 20) + int64_t(nearlyFull);
    const std::vector<uint8_t> records[] = {Numbered(100 + nearlyFull / 1024), Numbered(101 + nearlyFull / 1024)};
    for (uint32_t i = 0; i < 2; ++i) EXPECT_EQ(CollectMftRecord(&g, next + 1024 * i, records[i].data(), 1024), 1024u);
    ASSERT_EQ(g.GetCount(), 2u);
    EXPECT_EQ(RunAt(g, 0).size, nearlyFull + 1024);
    const SSENtfsFiles second = RunAt(g, 1);
    EXPECT_EQ(second.position, next + 1024);
    EXPECT_EQ(second.firstNumber, 101 + nearlyFull / 1024);
    EXPECT_EQ(second.size, 1024u);
}

}  // namespace
