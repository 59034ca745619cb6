/*
 * Drives CRScanItemsAutoExport with an in-memory item list and saver, then checks which records
 * were written and when. A test passes Notify step 0 first, then step 1 with a growing position,
 * and step 2 at the end. The exporter hands blocks to CSaver, whose Records method parses the kept
 * ones back into kind, group and payload size. Exports asked for at step 1 finish in the
 * background, so tests poll GetExportCount before relying on them, while the result of step 2 is
 * checked directly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/scan/auto_export.h"
#include "engine/scan/scan_interfaces.h"
#include "test_group.h"

namespace {

// Holds plain pointers and does not own the groups, so they must outlive it. Groups are reached by
// index, and lookup by id finds nothing.
class CItems final : public CTRObjWithIfs<IRScanItemsInt> {
public:
    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        return id == IID_IRScanItems ? PartOf<IRScanItemsInt>() : CRObj::GetInterface(id);
    }
    uint32_t GetGroupCount() noexcept override { return uint32_t(groups.size()); }
    CScanGroupInt* GetGroup(uint32_t index) noexcept override
    {
        return index < groups.size() ? groups[index] : nullptr;
    }
    CScanGroupInt* FindGroup(uint32_t) noexcept override { return nullptr; }
    bool AddGroup(CScanGroupInt* group) noexcept override
    {
        groups.push_back(group);
        return true;
    }
    std::vector<CScanGroupInt*> groups;
};

struct Record {
    uint32_t kind;
    uint32_t group;
    // Payload size in bytes, without the 16-byte record header.
    uint32_t payload;
};

// Keeps every block; refuses the blocks whose number is in `refuse`.
class CSaver final : public CTRObjWithIfs<IRScanInfoSaver> {
public:
    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        return id == IID_IRScanInfoSaver ? PartOf<IRScanInfoSaver>() : CRObj::GetInterface(id);
    }
    bool Save(uint32_t step, CBufRef block) noexcept override
    {
        // Recorded before any refusal, so steps lists refused calls too.
        steps.push_back(step);
        // Just step 1 blocks are kept and numbered; the calls for steps 0 and 2 succeed whatever
        // refuse holds.
        if (step != 1) return true;
        // Refused blocks use up a number as well, so with refuse = {0} the first attempt fails and
        // the same data sent again arrives as number 1 and is kept.
        const uint32_t number = blockCount++;
        for (uint32_t r : refuse)
            if (r == number) return false;
        blocks.emplace_back(static_cast<const uint8_t*>(block.data),
                            static_cast<const uint8_t*>(block.data) + block.size);
        return true;
    }
    // The records of every kept block, in order; false for a block that is
    // not a run of whole records with good CRCs.
    bool Records(std::vector<Record>* out) const
    {
        for (const auto& block : blocks) {
            size_t at = 0;
            while (at < block.size()) {
                if (block.size() - at < 16) return false;
                // The header is four 32-bit words: whole record size including the header, kind,
                // group id, and the CRC of the payload.
                uint32_t head[4];
                std::memcpy(head, block.data() + at, 16);
                // The size is tested before the CRC reads the payload. A size below 16 would make
                // head[0] - 16 wrap, and a size of 0 would also keep the loop from advancing.
                if (head[0] < 16 || head[0] > block.size() - at ||
                    head[3] != ScanRecordCrc(block.data() + at + 16, head[0] - 16))
                    return false;
                out->push_back(Record{head[1], head[2], head[0] - 16});
                at += head[0];
            }
        }
        return true;
    }
    std::vector<uint32_t> steps;
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<uint32_t> refuse;
    uint32_t blockCount = 0;
};

class AutoExport : public ::testing::Test {
protected:
    void SetUp() override
    {
        items = new CItems;
        items->AddGroup(&first);
        items->AddGroup(&second);
        saver = new CSaver;
    }
    void TearDown() override
    {
        // The exporters are locals of the test bodies, so they are destroyed before these
        // references are dropped.
        saver->Release();
        items->Release();
    }
    CTestGroup first;
    CTestGroup second;
    CItems* items = nullptr;
    CSaver* saver = nullptr;
};

TEST_F(AutoExport, ThrottleByProgressAndNewItems)
{
    CRScanItemsAutoExport exporter(items);
    exporter.Notify(saver, 0, 0);
    for (uint32_t i = 0; i < 10; ++i) first.Add(512 * i, 512);
    exporter.Notify(saver, 1, 900000);   // below 1 MiB
    exporter.Notify(saver, 1, 5 << 20);  // 10 new items after 5 MiB: too few
    // Wait long enough for an export the thread would have run.
    SleepMs(250);
    EXPECT_EQ(exporter.GetExportCount(), 0u);
    exporter.Notify(saver, 1, 33 << 20);  // after 32 MiB: always
    // Waits up to 200 * 5 ms = 1 s. Export 1 must be done before the second group is filled, or
    // its 40 items could land in that export and change the expected records.
    for (int i = 0; i < 200 && exporter.GetExportCount() == 0; ++i) SleepMs(5);
    EXPECT_EQ(exporter.GetExportCount(), 1u);
    for (uint32_t i = 0; i < 40; ++i) second.Add(1000000 + 512 * i, 512);
    exporter.Notify(saver, 1, (33 << 20) + (2 << 20));  // 2 MiB and 40 new items
    EXPECT_TRUE(exporter.Notify(saver, 2, 40 << 20));
    // The three are those asked for at 33 MiB, at 35 MiB and at the end; the 35 MiB one was not
    // waited for, so this shows that the end does not replace it.
    EXPECT_EQ(exporter.GetExportCount(), 3u);
    EXPECT_EQ(saver->steps.front(), 0u);
    EXPECT_EQ(saver->steps.back(), 2u);

    std::vector<Record> records;
    ASSERT_TRUE(saver->Records(&records));
    // Export 1: range and the first group's 10 items; export 2: the second
    // group's 40; export 3 (the end): the range alone.
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {kRangeRecordKind, 16}, {kGroupRecordKind, 10 * kTestItemStoredSize},
        {kRangeRecordKind, 16}, {kGroupRecordKind, 40 * kTestItemStoredSize},
        {kRangeRecordKind, 16},
    };
    // Stops the test on a mismatch, since the loop below indexes expected by the position in
    // records.
    ASSERT_EQ(records.size(), expected.size());
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].kind, expected[i].first) << i;
        EXPECT_EQ(records[i].payload, expected[i].second) << i;
    }
    EXPECT_EQ(records[1].group, kTestGroupId);
}

TEST_F(AutoExport, AShortScanWritesOneExportAtItsEnd)
{
    CRScanItemsAutoExport exporter(items);
    exporter.Notify(saver, 0, 0);
    first.Add(0, 512);
    // Less than 1 MiB of progress, so the single export counted below is the one made at step 2.
    exporter.Notify(saver, 1, 500000);
    EXPECT_TRUE(exporter.Notify(saver, 2, 600000));
    EXPECT_EQ(exporter.GetExportCount(), 1u);
    std::vector<Record> records;
    ASSERT_TRUE(saver->Records(&records));
    // One range record and one group record.
    ASSERT_EQ(records.size(), 2u);
}

TEST_F(AutoExport, LargeGroupsSpanSeveralChunksAndNeverOverrunThem)
{
    // 20000 items need 320000 bytes: several records in several chunks. The
    // first group leaves room near the limit to test the signed room.
    for (uint32_t i = 0; i < 8190; ++i) first.Add(int64_t(i) * 512, 512);
    // With the 8190 * 16 = 131040 bytes of the first group, the payload comes to 451040 bytes.
    for (uint32_t i = 0; i < 20000; ++i) second.Add(int64_t(i) * 512, 512);
    CRScanItemsAutoExport exporter(items);
    exporter.Notify(saver, 0, 0);
    EXPECT_TRUE(exporter.Notify(saver, 2, 1));
    std::vector<Record> records;
    ASSERT_TRUE(saver->Records(&records));
    uint64_t bytes = 0;
    uint32_t groupRecords = 0;
    for (const Record& r : records) {
        if (r.kind == kGroupRecordKind) {
            bytes += r.payload;
            ++groupRecords;
        }
    }
    // An exact sum shows that no item was lost or written twice where a group is split between
    // records.
    EXPECT_EQ(bytes, uint64_t(8190 + 20000) * kTestItemStoredSize);
    EXPECT_GE(groupRecords, 4u);
    EXPECT_GT(saver->blocks.size(), 2u);
    // The largest block accepted is 131072 + 16 = 131088 bytes, headers included.
    for (const auto& block : saver->blocks) EXPECT_LE(block.size(), 131072u + 16);
}

TEST_F(AutoExport, ARefusedChunkIsWrittenAgainByTheNextExport)
{
    CRScanItemsAutoExport exporter(items);
    exporter.SetThrottleForTest(1, 2, 1);
    saver->refuse = {0};
    exporter.Notify(saver, 0, 0);
    for (uint32_t i = 0; i < 5; ++i) first.Add(512 * i, 512);
    exporter.Notify(saver, 1, 10);  // refused
    for (int i = 0; i < 200 && exporter.GetExportCount() == 0; ++i) SleepMs(5);
    EXPECT_TRUE(exporter.Notify(saver, 2, 20)) << "the end's export wrote the refused items";
    std::vector<Record> records;
    ASSERT_TRUE(saver->Records(&records));
    uint32_t bytes = 0;
    for (const Record& r : records)
        if (r.kind == kGroupRecordKind) bytes += r.payload;
    // 5 items of 16 bytes make 80: a lost chunk would give less and a repeated one more.
    EXPECT_EQ(bytes, 5 * kTestItemStoredSize);

    // When the last export is refused too, the end says so.
    CRScanItemsAutoExport again(items);
    CSaver* refusing = new CSaver;
    // Covers more blocks than this small export needs, so retries are refused as well.
    refusing->refuse = {0, 1, 2, 3, 4, 5};
    again.Notify(refusing, 0, 0);
    first.Add(100000, 512);
    EXPECT_FALSE(again.Notify(refusing, 2, 30));
    refusing->Release();
}

}  // namespace
