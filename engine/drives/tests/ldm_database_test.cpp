// The dynamic-disk database parsers over databases written by the test
// generator: records of every type, records spread over several blocks,
// and the hostile cases (repeated, resized and out-of-range blocks).
#include "engine/drives/ldm_database.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/drives/tests/ldm_test_support.h"

namespace {

using ldm_test::Bytes;

struct Recorder final : LdmRecordSink {
    void OnRecord(const LdmRecord& record) noexcept override { records.push_back(record); }
    void OnMessage(uint32_t textId, uint32_t, uint32_t number) noexcept override
    {
        messages.push_back({textId, number});
    }
    std::vector<LdmRecord> records;
    std::vector<std::pair<uint32_t, uint32_t>> messages;
};

std::u16string Name(const LdmRecord& r) { return std::u16string(r.name); }

const uint8_t kVolumeGuid[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

TEST(ParseGuidText, TextOrderEitherCaseAndRefusals)
{
    uint8_t guid[16];
    const std::string good = "5808c8aa-7E8F-42E0-85d2-e1e90434cfb3";
    ASSERT_TRUE(ParseGuidText(reinterpret_cast<const uint8_t*>(good.data()), good.size(), guid));
    const uint8_t expected[16] = {0x58, 0x08, 0xC8, 0xAA, 0x7E, 0x8F, 0x42, 0xE0,
                                  0x85, 0xD2, 0xE1, 0xE9, 0x04, 0x34, 0xCF, 0xB3};
    EXPECT_EQ(0, memcmp(guid, expected, 16));
    for (const std::string& bad : {good.substr(0, 35), std::string("5808c8aa_7E8F-42E0-85d2-e1e90434cfb3"),
                                   std::string("5808c8ag-7E8F-42E0-85d2-e1e90434cfb3")})
        EXPECT_FALSE(ParseGuidText(reinterpret_cast<const uint8_t*>(bad.data()), bad.size(), guid)) << bad;
}

TEST(ParseVblkRecord, EveryRecordType)
{
    Recorder sink;
    const std::vector<Bytes> records = {
        ldm_test::Partition(7, "Disk1-01", 63, 0, 2048, 9, 4, 1),
        ldm_test::Component(9, "Volume1-01", 2, 1, 11),
        ldm_test::Disk(4, "Disk1", "01234567-89ab-cdef-0123-456789ABCDEF", "alt"),
        ldm_test::Volume(11, "Volume1", 2048, kVolumeGuid, "C:"),
        ldm_test::Record(0x35, 0, 2, "Group", {}),
        ldm_test::Record(0x77, 0, 3, "Odd", {}),
    };
    for (const Bytes& r : records) EXPECT_TRUE(ParseVblkRecord(r.data(), uint32_t(r.size()), &sink));
    ASSERT_EQ(sink.records.size(), 4u);
    const LdmRecord& p = sink.records[0];
    EXPECT_EQ(Name(p), u"Disk1-01");
    EXPECT_EQ(p.objectId, 7u);
    EXPECT_EQ(p.start, 63u);
    EXPECT_EQ(p.size, 2048u);
    EXPECT_EQ(p.componentId, 9u);
    EXPECT_EQ(p.diskId, 4u);
    EXPECT_TRUE(p.hasPartitionIndex);
    EXPECT_EQ(p.partitionIndex, 1u);
    EXPECT_EQ(sink.records[1].componentType, 2);
    EXPECT_EQ(sink.records[1].volumeId, 11u);
    EXPECT_EQ(sink.records[2].guid[0], 0x01);
    EXPECT_EQ(sink.records[2].guid[15], 0xEF);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sink.records[2].extra), sink.records[2].extraLength), "alt");
    EXPECT_EQ(sink.records[3].size, 2048u);
    EXPECT_EQ(0, memcmp(sink.records[3].guid, kVolumeGuid, 16));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sink.records[3].extra), sink.records[3].extraLength), "C:");
    ASSERT_EQ(sink.messages.size(), 1u);
    EXPECT_EQ(sink.messages[0].first, kTextLdmUnknownEntry);
    EXPECT_EQ(sink.messages[0].second, 0x77u);
}

TEST(ParseVblkRecord, ComponentTypesAndStripes)
{
    const struct {
        Bytes record;
        bool made;
        uint8_t type;
        uint32_t children;
        uint32_t message;
    } cases[] = {
        // Stripe fields in a concatenated component with 2 columns: RAID 0.
        {ldm_test::Component(1, "c", 2, 1, 5, true, 128, 2), true, 1, 2, kTextLdmComponentMismatch},
        // Without columns it stays a volume set.
        {ldm_test::Component(1, "c", 2, 3, 5, true, 128, 0), true, 2, 3, kTextLdmComponentMismatch},
        {ldm_test::Component(1, "c", 3, 3, 5, true, 128, 3), true, 3, 3, 0},
        {ldm_test::Component(1, "c", 4, 3, 5), false, 0, 0, kTextLdmUnknownComponent},
    };
    for (const auto& c : cases) {
        Recorder sink;
        EXPECT_TRUE(ParseVblkRecord(c.record.data(), uint32_t(c.record.size()), &sink));
        ASSERT_EQ(sink.records.size(), c.made ? 1u : 0u);
        if (c.made) {
            EXPECT_EQ(sink.records[0].componentType, c.type);
            EXPECT_EQ(sink.records[0].children, c.children);
        }
        EXPECT_EQ(sink.messages.empty() ? 0u : sink.messages[0].first, c.message);
    }
}

TEST(ParseVblkRecord, ShortAndNamelessRecordsAreDropped)
{
    const Bytes partition = ldm_test::Partition(7, "p", 63, 0, 2048, 9, 4);
    for (size_t cut = 0; cut + 1 < partition.size(); ++cut) {
        Recorder sink;
        ParseVblkRecord(partition.data(), uint32_t(cut), &sink);
        EXPECT_TRUE(sink.records.empty()) << cut;
    }
    // A data length shorter than the bytes given limits the record.
    Bytes limited = partition;
    ldm_test::PutBEAt(limited, 4, 6, 4);
    Recorder sink;
    EXPECT_FALSE(ParseVblkRecord(limited.data(), uint32_t(limited.size()), &sink) && !sink.records.empty());
    const Bytes nameless = ldm_test::Record(0x33, 0, 1, "", Bytes(40, 0));
    EXPECT_FALSE(ParseVblkRecord(nameless.data(), uint32_t(nameless.size()), &sink));
    const Bytes badGuid = ldm_test::Disk(4, "d", "not a guid at all, not a guid at all", "");
    EXPECT_TRUE(ParseVblkRecord(badGuid.data(), uint32_t(badGuid.size()), &sink));
    EXPECT_TRUE(sink.records.empty());
}

TEST(LdmDatabase, ARecordOverThreeBlocksIsParsedOnceAfterItsThird)
{
    const Bytes volume = ldm_test::Volume(11, "Volume1", 4096, kVolumeGuid, "E:");
    const std::vector<Bytes> blocks = ldm_test::Blocks(volume, 5, 128, 3);
    ASSERT_EQ(blocks.size(), 3u);
    LdmDatabase db;
    Recorder sink;
    EXPECT_FALSE(db.AssembleVblk(blocks[2].data(), 128, 0x100000, &sink));
    EXPECT_FALSE(db.AssembleVblk(blocks[2].data(), 128, 0x100000, &sink));  // the same block again
    EXPECT_FALSE(db.AssembleVblk(blocks[0].data(), 128, 0x100000, &sink));
    EXPECT_TRUE(sink.records.empty());
    // A block of the group under another block size is refused.
    Bytes resized = blocks[1];
    resized.resize(112);
    EXPECT_FALSE(db.AssembleVblk(resized.data(), 112, 0x100000, &sink));
    // Record number 3 in a group of 3.
    Bytes beyond = blocks[1];
    ldm_test::PutBEAt(beyond, 12, 3, 2);
    EXPECT_FALSE(db.AssembleVblk(beyond.data(), 128, 0x100000, &sink));
    EXPECT_TRUE(db.AssembleVblk(blocks[1].data(), 128, 0x100000, &sink));
    ASSERT_EQ(sink.records.size(), 1u);
    EXPECT_EQ(Name(sink.records[0]), u"Volume1");
    EXPECT_EQ(sink.records[0].size, 4096u);
    EXPECT_EQ(db.PendingGroups(), 0u);

    // A free block finds nothing; pending groups end with the scan.
    Bytes free = blocks[0];
    ldm_test::PutBEAt(free, 8, 0, 4);
    EXPECT_FALSE(db.AssembleVblk(free.data(), 128, 0x100000, &sink));
    EXPECT_FALSE(db.AssembleVblk(blocks[0].data(), 128, 0x100000, &sink));
    EXPECT_EQ(db.PendingGroups(), 1u);
    db.Reset();
    EXPECT_EQ(db.PendingGroups(), 0u);
}

TEST(LdmDatabase, TheWalkStepsFromTheVmdbHeaderToTheLastWholeBlock)
{
    std::vector<Bytes> blocks;
    for (uint32_t i = 0; i < 4; ++i) {
        const Bytes part = ldm_test::Partition(20 + i, "p" + std::to_string(i), 100 * i, 0, 50, 9, 4);
        blocks.push_back(ldm_test::Blocks(part, 30 + i, 128)[0]);
    }
    // 512 + 4 x 128 = 1024: the fourth block is the last whole one.
    Bytes area = ldm_test::ConfigArea(1024 + 127, blocks);
    // The walk looks at 384 (inside the VMDB header, nothing there), then
    // 512, 640, 768 and 896.
    LdmDatabase db;
    Recorder sink;
    EXPECT_TRUE(db.WalkConfiguration(area.data(), area.size(), &sink));
    ASSERT_EQ(sink.records.size(), 4u);
    EXPECT_EQ(sink.records[3].objectId, 23u);

    // Out-of-range VMDB sizes are ignored with their messages.
    ldm_test::PutBEAt(area, 8, 300, 4);
    ldm_test::PutBEAt(area, 12, 100, 4);
    LdmDatabase again;
    Recorder logged;
    EXPECT_TRUE(again.WalkConfiguration(area.data(), area.size(), &logged));
    EXPECT_EQ(logged.records.size(), 4u);
    ASSERT_GE(logged.messages.size(), 2u);
    EXPECT_EQ(logged.messages[0].first, kTextLdmBlockSize);
    EXPECT_EQ(logged.messages[1].first, kTextLdmHeaderSize);
}

// A database whose VMDB counts its records and record slots: a slot that
// holds no VBLK block of its place (spoiled, or a stale block of another
// sequence number), a record short of one of its blocks and records of a
// kind fewer than the VMDB counts are told as what the walk lost, while
// the records it could read are still given; an intact one loses nothing.
TEST(LdmDatabase, TheWalkTellsWhatADatabaseDamagedInPartLost)
{
    // Slots 4..8 after a 512-byte header of 128-byte blocks: a volume, a
    // component, two partitions and a disk record over two blocks.
    std::vector<Bytes> records = {ldm_test::Volume(11, "Volume1", 2048, kVolumeGuid, ""),
                                  ldm_test::Component(9, "Volume1-01", 1, 2, 11, true, 128, 2),
                                  ldm_test::Partition(7, "Disk1-01", 63, 0, 1024, 9, 4),
                                  ldm_test::Partition(8, "Disk2-01", 63, 0, 1024, 9, 5)};
    std::vector<Bytes> blocks;
    for (uint32_t i = 0; i < records.size(); ++i) blocks.push_back(ldm_test::Blocks(records[i], 20 + i, 128)[0]);
    for (const Bytes& b :
         ldm_test::Blocks(ldm_test::Disk(4, "Disk1", "01234567-89ab-cdef-0123-456789abcdef", ""), 30, 128, 2))
        blocks.push_back(b);
    for (uint32_t i = 0; i < blocks.size(); ++i) ldm_test::PutBEAt(blocks[i], kLdmVblkSequence, 4 + i, 4);
    const Bytes intact = ldm_test::ConfigArea(512 + 128 * 8, blocks);
    auto counted = [](Bytes area) {
        ldm_test::PutBEAt(area, kLdmVmdbSlotCount, 4 + 6, 4);
        ldm_test::PutBEAt(area, kLdmVmdbVolumeCount, 1, 4);
        ldm_test::PutBEAt(area, kLdmVmdbComponentCount, 1, 4);
        ldm_test::PutBEAt(area, kLdmVmdbPartitionCount, 2, 4);
        ldm_test::PutBEAt(area, kLdmVmdbDiskCount, 1, 4);
        return area;
    };
    auto spoiled = [&](uint32_t slot, bool stale) {
        Bytes area = counted(intact);
        if (stale)
            ldm_test::PutBEAt(area, 512 + 128 * slot + kLdmVblkSequence, 99, 4);
        else
            std::fill(area.begin() + 512 + 128 * slot, area.begin() + 512 + 128 * (slot + 1), uint8_t(0xA5));
        return area;
    };
    const struct {
        const char* what;
        Bytes area;
        size_t records;
        uint32_t lost[kLdmKinds];
        uint32_t unreadable;
        uint32_t unfinished;
    } cases[] = {
        {"intact", counted(intact), 5, {0, 0, 0, 0}, 0, 0},
        {"no counts in the VMDB", intact, 5, {0, 0, 0, 0}, 0, 0},
        {"a partition's block spoiled", spoiled(3, false), 4, {0, 0, 1, 0}, 1, 0},
        {"the volume's block spoiled", spoiled(0, false), 4, {1, 0, 0, 0}, 1, 0},
        {"a disk record's second block spoiled", spoiled(5, false), 4, {0, 0, 0, 1}, 1, 1},
        // A stale block of another sequence number still parses: it is not
        // the block of its place, though what it gives is kept.
        {"a stale block", spoiled(2, true), 5, {0, 0, 0, 0}, 1, 0},
    };
    for (const auto& c : cases) {
        LdmDatabase db;
        Recorder sink;
        EXPECT_TRUE(db.WalkConfiguration(c.area.data(), c.area.size(), &sink)) << c.what;
        EXPECT_EQ(sink.records.size(), c.records) << c.what;
        const LdmDatabaseLoss& loss = db.Loss();
        for (uint32_t kind = 0; kind < kLdmKinds; ++kind) EXPECT_EQ(loss.Lost(kind), c.lost[kind]) << c.what << kind;
        EXPECT_EQ(loss.unreadableBlocks, c.unreadable) << c.what;
        EXPECT_EQ(loss.unfinishedRecords, c.unfinished) << c.what;
        const bool any = c.unreadable != 0 || c.unfinished != 0 || c.lost[0] + c.lost[1] + c.lost[2] + c.lost[3] != 0;
        EXPECT_EQ(loss.Any(), any) << c.what;
    }
}

TEST(LdmDatabase, PrivateHeaderFields)
{
    const Bytes sector =
        ldm_test::PrivateHeader("01234567-89ab-cdef-0123-456789abcdef", "h", "g", 63, 1000, 1063, 2048);
    LdmPrivateHeader header;
    ASSERT_TRUE(ParseLdmPrivateHeader(sector.data(), sector.size(), &header));
    EXPECT_EQ(header.logicalStart, 63u);
    EXPECT_EQ(header.logicalSize, 1000u);
    EXPECT_EQ(header.configStart, 1063u);
    EXPECT_EQ(header.configSize, 2048u);
    EXPECT_FALSE(ParseLdmPrivateHeader(sector.data(), 314, &header));
    Bytes wrong = sector;
    wrong[0] = 'X';
    EXPECT_FALSE(ParseLdmPrivateHeader(wrong.data(), wrong.size(), &header));
}

}  // namespace

// The RAID-5 volume record of a disk group written by Windows Server 2008
// R2 (testdata/ldm): its volume type 4 sets bit 26 of the flags word, and
// no number follows its GUID, only the drive hint. The volume is kept, with
// its size, GUID and hint; a plain volume with bit 26 and its number keeps
// reading the number before the hint.
TEST(ParseVblkRecord, ARaid5VolumeOfWindows2008IsKeptWithItsHint)
{
    const Bytes windows = {0x05, 'r',  'a',  'i',  'd',  '5',  0x00, 'A',  'C',  'T',  'I',  'V',  'E',  0x00, 0x00,
                           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x01, 0x04, 0x00, 0x00, 0x00, 0x11, 0x01, 0x01,
                           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x23, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                           0x00, 0x03, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x06, 0x49, 0x5a, 0xc0, 0xfb,
                           0xfd, 0x11, 0xe1, 0x8c, 0xf9, 0x52, 0x54, 0x00, 0x61, 0xf5, 0xdb, 0x02, 'H',  ':'};
    Bytes numbered;
    ldm_test::PutString(numbered, "gen");
    numbered.resize(numbered.size() + 15, 0);
    ldm_test::PutBE(numbered, 1u << 26, 4);
    numbered.resize(numbered.size() + 21, 0);
    ldm_test::PutVar(numbered, 4096);
    numbered.resize(numbered.size() + 5, 0);
    numbered.insert(numbered.end(), kVolumeGuid, kVolumeGuid + 16);
    ldm_test::PutVar(numbered, 77);
    ldm_test::PutString(numbered, "F:");
    Recorder sink;
    for (const Bytes& r : {ldm_test::Record(0x51, 0x02, 0x18, "Volume4", windows),
                           ldm_test::Record(0x51, 0x02, 0x19, "Volume9", numbered)})
        EXPECT_TRUE(ParseVblkRecord(r.data(), uint32_t(r.size()), &sink));
    ASSERT_EQ(sink.records.size(), 2u);
    EXPECT_EQ(Name(sink.records[0]), u"Volume4");
    EXPECT_EQ(sink.records[0].size, 65536u);
    EXPECT_EQ(sink.records[0].guid[0], 0x06);
    EXPECT_EQ(sink.records[0].guid[15], 0xdb);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sink.records[0].extra), sink.records[0].extraLength), "H:");
    EXPECT_EQ(sink.records[1].size, 4096u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sink.records[1].extra), sink.records[1].extraLength), "F:");
}
