#include "engine/scan/scan_group_std.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "engine/scan/tests/test_group.h"

namespace {

std::vector<uint8_t> ExportAll(CTestGroup& group, SExportState state, uint32_t chunk)
{
    std::vector<uint8_t> out;
    std::vector<uint8_t> buffer(chunk);
    for (;;) {
        CBufRef ref(buffer.data(), chunk);
        const uint32_t needed = group.Export(&ref, &state);
        if (needed == 0) break;
        EXPECT_GT(ref.size, 0u) << "chunk too small for one item";
        if (ref.size == 0) break;
        out.insert(out.end(), buffer.begin(), buffer.begin() + ref.size);
    }
    return out;
}

std::vector<STestItem> Items(CTestGroup& group)
{
    std::vector<STestItem> items;
    for (uint32_t i = 0; i < group.GetCount(); ++i) items.push_back(group.At(i));
    return items;
}

std::vector<int64_t> Positions(CTestGroup& group)
{
    std::vector<int64_t> positions;
    for (const STestItem& item : Items(group)) positions.push_back(item.position);
    return positions;
}

TEST(ScanGroupStd, EmptyGroupAnswersNothing)
{
    CTestGroup group;
    EXPECT_EQ(group.GetId(), kTestGroupId);
    EXPECT_EQ(group.GetName(), nullptr);
    EXPECT_EQ(group.GetCount(), 0u);
    EXPECT_EQ(group.GetItemOffset(0), 0);
    EXPECT_EQ(group.GetItemSize(0), 0);
    EXPECT_EQ(group.FindItem(0), kNoIndex);
    EXPECT_EQ(group.FindFirstAtOrAfter(0, false), kNoIndex);
    EXPECT_EQ(group.FindFirstAtOrAfter(0, true), kNoIndex);
    uint8_t record[64];
    EXPECT_EQ(group.GetItems(0, 1, CBufRef(record, sizeof record)), 0u);
    uint32_t indices[4];
    uint32_t count = 4;
    EXPECT_EQ(group.FindItemsInRange(0, 100, indices, &count), 0u);
    EXPECT_EQ(count, 0u);
    SExportState state;
    CBufRef buffer(record, sizeof record);
    EXPECT_EQ(group.Export(&buffer, &state), 0u);
    EXPECT_EQ(buffer.size, 0u);
    char16_t text[64];
    EXPECT_FALSE(group.DumpItem(0, text, 64));
    EXPECT_FALSE(group.GetItemInfo(0, CBufRef(record, 4)));
}

TEST(ScanGroupStd, ReadersAnswerTheItems)
{
    CTestGroup group;
    group.Add(512, 100, 7);
    group.Add(1024, 50, 8);
    uint32_t value = 0;
    EXPECT_FALSE(group.GetItemInfo(0, CBufRef(&value, 3)));
    EXPECT_TRUE(group.GetItemInfo(1, CBufRef(&value, 4)));
    EXPECT_EQ(value, 8u);
    EXPECT_EQ(group.GetItemOffset(1), 1024);
    EXPECT_EQ(group.GetItemSize(1), 50);
    EXPECT_EQ(group.GetItemOffset(2), 0);
    // GetItems cuts to the buffer: 20-byte records, 45 bytes hold two.
    uint8_t records[45];
    EXPECT_EQ(group.GetItems(0, 5, CBufRef(records, sizeof records)), 2u);
    EXPECT_EQ(group.GetItems(1, 5, CBufRef(records, sizeof records)), 1u);
    EXPECT_EQ(group.GetItems(0, 0, CBufRef(records, sizeof records)), 0u);
    char16_t text[64];
    EXPECT_FALSE(group.DumpItem(0, text, 63));
    ASSERT_TRUE(group.DumpItem(0, text, 64));
    EXPECT_EQ(std::u16string(text), u"V=7");
    EXPECT_EQ(group.FindItem(-1), kNoIndex);
    EXPECT_EQ(group.FindItem(1024), 1u);
    EXPECT_EQ(group.FindItem(1000), kNoIndex);
}

TEST(ScanGroupStd, ImportQuestionsAndBrokenStreams)
{
    CTestGroup group;
    EXPECT_EQ(group.Import(CBufRef(), kTestGroupId, 0), 1u);
    EXPECT_EQ(group.Import(CBufRef(), kTestGroupId + 1, 0), 0u);
    uint8_t stream[24] = {};
    stream[0] = 0x00;
    stream[1] = 0x02;  // position 512
    stream[8] = 10;    // length 10
    EXPECT_EQ(group.Import(CBufRef(stream, 24), 0, 0), 0u);
    EXPECT_EQ(group.Import(CBufRef(stream, 0), kTestGroupId, 0), 0u);
    EXPECT_EQ(group.GetCount(), 0u);
    // One and a half items: the first is added, the import answers 0.
    EXPECT_EQ(group.Import(CBufRef(stream, 24), kTestGroupId, 1000), 0u);
    ASSERT_EQ(group.GetCount(), 1u);
    EXPECT_EQ(group.GetItemOffset(0), 1512);  // base offset added
}

TEST(ScanGroupStd, ImportedItemsReplaceAndRemoveByPosition)
{
    CTestGroup source;
    source.Add(100, 10, 1);
    source.Add(300, 10, 2);
    source.Add(200, 10, 3);  // out of order: placed between
    source.Add(300, 20, 4);  // the same position again: replaces
    source.Add(250, 0, 0);   // a removal of nothing
    source.Add(900, 0, 0);   // a removal beyond the last item
    source.Add(100, 0, 0);   // removes the item at 100
    std::vector<uint8_t> stream;
    for (const STestItem& item : Items(source)) {
        uint8_t bytes[16];
        std::memcpy(bytes, &item.position, 8);
        std::memcpy(bytes + 8, &item.length, 4);
        std::memcpy(bytes + 12, &item.value, 4);
        stream.insert(stream.end(), bytes, bytes + 16);
    }
    CTestGroup group;
    EXPECT_EQ(group.Import(CBufRef(stream.data(), uint32_t(stream.size())), kTestGroupId, 0), stream.size());
    const std::vector<STestItem> items = Items(group);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].position, 200);
    EXPECT_EQ(items[0].value, 3u);
    EXPECT_EQ(items[1].position, 300);
    EXPECT_EQ(items[1].length, 20u);
    EXPECT_EQ(items[1].value, 4u);
}

struct RangeCase {
    int64_t offset;
    int64_t size;
    std::vector<uint32_t> expected;
};

TEST(ScanGroupStd, RangeSearchesIncludeBothEdgesButNotItemsEndingAtTheStart)
{
    CTestGroup group;
    group.Add(50, 50);   // 0: ends exactly at 100
    group.Add(100, 0);   // 1: zero length at 100
    group.Add(120, 10);  // 2: inside
    group.Add(150, 10);  // 3: starts at offset + size
    group.Add(151, 10);  // 4: after
    const RangeCase cases[] = {
        {100, 50, {1, 2, 3}}, {0, 50, {0}},  {0, 49, {}},
        {99, 1, {0, 1}},      {200, 10, {}}, {0, INT64_MAX, {0, 1, 2, 3, 4}},
        {-1, 10, {}},         {10, -1, {}},
    };
    for (const RangeCase& c : cases) {
        uint32_t indices[8] = {};
        uint32_t count = 8;
        const uint32_t found = group.FindItemsInRange(c.offset, c.size, indices, &count);
        EXPECT_EQ(found, c.expected.size()) << c.offset << "+" << c.size;
        if (c.offset < 0 || c.size < 0) {
            EXPECT_EQ(count, 8u) << "a refused range writes nothing";
            continue;
        }
        EXPECT_EQ(std::vector<uint32_t>(indices, indices + count), c.expected) << c.offset << "+" << c.size;
    }
    // The answer counts every item whatever the capacity.
    uint32_t one[1];
    uint32_t count = 1;
    EXPECT_EQ(group.FindItemsInRange(100, 50, one, &count), 3u);
    EXPECT_EQ(count, 1u);
    count = 5;
    EXPECT_EQ(group.FindItemsInRange(100, 50, nullptr, &count), 3u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(group.FindFirstAtOrAfter(101, false), 2u);
    EXPECT_EQ(group.FindFirstAtOrAfter(100, false), 1u);
    EXPECT_EQ(group.FindFirstAtOrAfter(152, false), kNoIndex);
}

TEST(ScanGroupStd, RemoveRangeKeepsItemsTouchingItsEdges)
{
    CTestGroup group;
    group.Add(50, 50);    // ends at 100: kept
    group.Add(100, 0);    // zero length at 100: kept
    group.Add(110, 0);    // zero length inside: removed
    group.Add(120, 100);  // overlaps: removed
    group.Add(150, 10);   // starts at the end: kept
    group.RemoveRange(100, 50);
    EXPECT_EQ(Positions(group), (std::vector<int64_t>{50, 100, 150}));
    group.Clear();
    EXPECT_EQ(group.GetCount(), 0u);
}

struct MergeCase {
    const char* name;
    std::vector<int64_t> first;
    std::vector<int64_t> second;
};

TEST(ScanGroupStd, SecondRunsStaySortedAndFoundAfterTheMerge)
{
    const MergeCase cases[] = {
        {"before", {1000, 2000, 3000}, {10, 20, 30}},
        {"after", {10, 20, 30}, {1000, 2000}},
        {"inside", {10, 20, 3000, 4000}, {100, 200, 300}},
        {"across", {100, 200, 300, 400}, {50, 150, 250, 350, 450}},
        {"equal positions", {100, 200, 300}, {100, 200, 300}},
        {"empty first run", {}, {5, 6}},
        {"empty second run", {5, 6}, {}},
    };
    for (const MergeCase& c : cases) {
        CTestGroup group;
        for (int64_t p : c.first) group.Add(p, 1, 1);  // value 1: first run
        group.SetRunBoundary(true);
        EXPECT_EQ(group.GetRunBoundary(), int32_t(c.first.size())) << c.name;
        for (int64_t p : c.second) group.Add(p, 1, 2);
        // While the runs are apart every item is found in its run.
        for (int64_t p : c.second) {
            const uint32_t index = group.FindItem(p);
            ASSERT_NE(index, kNoIndex) << c.name << " " << p;
            EXPECT_EQ(group.GetItemOffset(index), p);
        }
        EXPECT_EQ(group.FindFirstAtOrAfter(0, true), c.second.empty() ? kNoIndex : uint32_t(c.first.size())) << c.name;
        group.SetRunBoundary(false);
        EXPECT_EQ(group.GetRunBoundary(), -1);
        const std::vector<STestItem> items = Items(group);
        ASSERT_EQ(items.size(), c.first.size() + c.second.size()) << c.name;
        for (size_t i = 1; i < items.size(); ++i) {
            ASSERT_LE(items[i - 1].position, items[i].position) << c.name << " at " << i;
            if (items[i - 1].position == items[i].position) {
                EXPECT_LT(items[i - 1].value, items[i].value) << c.name << ": first run first";
            }
        }
        for (int64_t p : c.first) EXPECT_NE(group.FindItem(p), kNoIndex) << c.name;
        for (int64_t p : c.second) EXPECT_NE(group.FindItem(p), kNoIndex) << c.name;
        uint32_t count = 0;
        EXPECT_EQ(group.FindItemsInRange(0, INT64_MAX, nullptr, &count), items.size()) << c.name;
    }
}

TEST(ScanGroupStd, RunBoundaryEdges)
{
    CTestGroup group;
    group.Add(100, 1);
    group.SetRunBoundary(true);
    group.Add(50, 1);
    group.SetRunBoundary(true);  // merges the first scan's run, opens a new one
    EXPECT_EQ(group.GetRunBoundary(), 2);
    EXPECT_EQ(Positions(group), (std::vector<int64_t>{50, 100}));
    group.SetRunBoundary(false);  // boundary at the count: nothing moves
    EXPECT_EQ(Positions(group), (std::vector<int64_t>{50, 100}));

    CTestGroup fromStart;
    fromStart.SetRunBoundary(true);  // boundary 0
    fromStart.Add(20, 1);
    fromStart.Add(30, 1);
    fromStart.SetRunBoundary(false);
    EXPECT_EQ(Positions(fromStart), (std::vector<int64_t>{20, 30}));

    // Clear during a run leaves the boundary above the count: the first run
    // is the whole array, the second empty, and the merge moves nothing.
    CTestGroup cleared;
    cleared.Add(10, 1);
    cleared.Add(20, 1);
    cleared.SetRunBoundary(true);
    cleared.Clear();
    cleared.Add(5, 1);
    EXPECT_EQ(cleared.GetRunBoundary(), 2);
    EXPECT_EQ(cleared.FindItem(5), 0u);
    EXPECT_EQ(cleared.FindFirstAtOrAfter(0, true), kNoIndex);
    cleared.SetRunBoundary(false);
    EXPECT_EQ(Positions(cleared), (std::vector<int64_t>{5}));
}

TEST(ScanGroupStd, ExportInSmallBuffersContinuesWithoutRepeats)
{
    CTestGroup group;
    for (int i = 0; i < 5; ++i) group.Add(i * 512, 10, uint32_t(i));
    SExportState state;
    uint8_t buffer[40];
    CBufRef tiny(buffer, 15);
    EXPECT_EQ(group.Export(&tiny, &state), kTestItemStoredSize);  // the size of the item that did not fit
    EXPECT_EQ(tiny.size, 0u);
    CBufRef two(buffer, 40);
    EXPECT_EQ(group.Export(&two, &state), 2 * kTestItemStoredSize + kTestItemStoredSize);
    EXPECT_EQ(two.size, 32u);
    EXPECT_EQ(state.lastOffset, 512);
    int64_t firstPosition;
    std::memcpy(&firstPosition, buffer, 8);
    EXPECT_EQ(firstPosition, 0);
    // The last item written, grown afterwards, is written again.
    group.Grow(1, 99);
    two = CBufRef(buffer, 40);
    group.Export(&two, &state);
    std::memcpy(&firstPosition, buffer, 8);
    EXPECT_EQ(firstPosition, 512);
    EXPECT_EQ(state.lastOffset, 1024);
    // Unchanged, it is not.
    two = CBufRef(buffer, 40);
    EXPECT_EQ(group.Export(&two, &state), 2 * kTestItemStoredSize);  // the last two fit
    std::memcpy(&firstPosition, buffer, 8);
    EXPECT_EQ(firstPosition, 1536);
    two = CBufRef(buffer, 40);
    EXPECT_EQ(group.Export(&two, &state), 0u);
    EXPECT_EQ(two.size, 0u);
}

// A full pass during a scan, broken by a small buffer, with items of the
// second run grown and removed behind the cursor and new ones found: the
// chunks, imported into an empty group, give the final items.
TEST(ScanGroupStd, ExportPassWithChangesBehindTheCursorImportsAsTheFinalItems)
{
    CTestGroup group;
    for (int i = 0; i < 6; ++i) group.Add(i * 512, 100, uint32_t(i));
    group.SetRunBoundary(true);
    for (int i = 0; i < 6; ++i) group.Add(10000 + i * 512, 100, uint32_t(100 + i));
    SExportState state;
    std::vector<uint8_t> stream;
    std::vector<uint8_t> buffer(3 * kTestItemStoredSize);
    auto call = [&] {
        CBufRef ref(buffer.data(), uint32_t(buffer.size()));
        const uint32_t needed = group.Export(&ref, &state);
        stream.insert(stream.end(), buffer.begin(), buffer.begin() + ref.size);
        return needed;
    };
    call();
    call();  // first run done
    call();  // second phase: three items of the second run
    ASSERT_TRUE(state.secondPhase);
    EXPECT_EQ(group.GetExportCursor(), 10000 + 2 * 512);
    group.Grow(7, 300);  // behind the cursor: kind 1
    group.Remove(6);     // behind the cursor: kind 2
    EXPECT_EQ(group.GetChangeKind(10000), kScanChangeRemoved);
    EXPECT_EQ(group.GetChangeKind(10512), kScanChangeChanged);
    group.Grow(9, 400);  // ahead of the cursor: not recorded
    EXPECT_EQ(group.GetChangeCount(), 2u);
    group.Add(20000, 5, 999);
    while (call() != 0) {
    }
    EXPECT_EQ(group.GetChangeCount(), 0u);
    CTestGroup loaded;
    ASSERT_EQ(loaded.Import(CBufRef(stream.data(), uint32_t(stream.size())), kTestGroupId, 0), stream.size());
    group.SetRunBoundary(false);
    const std::vector<STestItem> expected = Items(group);
    const std::vector<STestItem> got = Items(loaded);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].position, expected[i].position) << i;
        EXPECT_EQ(got[i].length, expected[i].length) << i;
        EXPECT_EQ(got[i].value, expected[i].value) << i;
    }
}

TEST(ScanGroupStd, ChangesBeyondTheLastExportedItemAreDropped)
{
    CTestGroup group;
    group.SetRunBoundary(true);
    for (int i = 0; i < 4; ++i) group.Add(i * 512, 10, uint32_t(i));
    SExportState state{true, -1, -1};
    uint8_t buffer[2 * kTestItemStoredSize];
    CBufRef ref(buffer, sizeof buffer);
    group.Export(&ref, &state);  // items 0 and 1
    EXPECT_EQ(state.lastOffset, 512);
    group.Grow(0, 77);
    EXPECT_EQ(group.GetChangeCount(), 1u);
    // A pass over the second run only, started afresh, has not passed the
    // change: the entry is dropped and the item comes in its turn.
    SExportState fresh{true, -1, -1};
    const std::vector<uint8_t> stream = ExportAll(group, fresh, 64);
    EXPECT_EQ(stream.size(), 4 * kTestItemStoredSize);
    EXPECT_EQ(group.GetChangeCount(), 0u);
    // A pass over the second run when no boundary is set writes nothing.
    group.SetRunBoundary(false);
    EXPECT_TRUE(ExportAll(group, SExportState{true, -1, -1}, 64).empty());
    EXPECT_EQ(ExportAll(group, SExportState{}, 64).size(), 4 * kTestItemStoredSize);
}

// Readers loop over the group while its writer appends, changes items in
// place and merges runs: every record read is whole and every run sorted.
// A million items take the array through some thirty growths and a merge
// that moves half a million items, as ten million did at ten times the cost.
TEST(ScanGroupStd, ReadersNeverSeeTornItemsOrUnsortedRuns)
{
    constexpr uint32_t kItems = 1000000;
    CTestGroup group;
    auto lengthOf = [](int64_t position) { return uint32_t(512 * (1 + (position / 512) % 7)); };
    auto valueOf = [](int64_t position) { return uint32_t(uint64_t(position) * 2654435761u >> 9); };
    std::atomic<bool> done{false};
    std::atomic<uint64_t> checked{0};
    std::atomic<uint32_t> faults{0};
    auto reader = [&] {
        std::vector<uint8_t> records(20 * 256);
        uint32_t indices[64];
        uint64_t seed = 1;
        while (!done.load()) {
            const uint32_t count = group.GetCount();
            if (count == 0) continue;
            seed = seed * 6364136223846793005ull + 1442695040888963407ull;
            const uint32_t first = uint32_t(seed >> 33) % count;
            const uint32_t got = group.GetItems(first, 256, CBufRef(records.data(), uint32_t(records.size())));
            int descents = 0;
            int64_t previous = INT64_MIN;
            for (uint32_t i = 0; i < got; ++i) {
                int64_t position, length;
                uint32_t value;
                std::memcpy(&position, &records[i * 20], 8);
                std::memcpy(&length, &records[i * 20 + 8], 8);
                std::memcpy(&value, &records[i * 20 + 16], 4);
                const bool plain = length == lengthOf(position) && value == valueOf(position);
                const bool changed = length == lengthOf(position) + 1 && value == ~valueOf(position);
                if (!plain && !changed) faults.fetch_add(1);
                if (position < previous) ++descents;
                previous = position;
            }
            if (descents > 1)  // at most the step from the first run into the second
                faults.fetch_add(1);
            const int64_t probe = int64_t(uint32_t(seed >> 20) % kItems) * 512;
            uint32_t n = 64;
            group.FindItemsInRange(probe, 4096, indices, &n);
            checked.fetch_add(got);
        }
    };
    std::thread r1(reader), r2(reader);
    // Writer: the first scan covers the upper half, the second the lower
    // half, so the merge has to move the whole second run to the front.
    auto add = [&](int64_t position) {
        ScopedSpinLock writers(group.WritersLock());
        ASSERT_TRUE(group.AppendItem(STestItem{position, lengthOf(position), valueOf(position)}));
    };
    for (uint32_t i = kItems / 2; i < kItems; ++i) add(int64_t(i) * 512);
    // The readers have read the first run before the second starts, however
    // late they were scheduled: the rest of the writing meets them.
    while (checked.load() == 0) std::this_thread::yield();
    group.SetRunBoundary(true);
    for (uint32_t i = 0; i < kItems / 2; ++i) {
        add(int64_t(i) * 512);
        if (i % 1000 == 0) {
            ScopedSpinLock writers(group.WritersLock());
            ScopedExclusiveLock exclusive(group.RWLock());
            STestItem* item = group.WriterItem(i % 977 * 3);
            if (item->length == lengthOf(item->position)) {
                item->length += 1;
                item->value = ~item->value;
            }
        }
    }
    group.SetRunBoundary(false);
    done.store(true);
    r1.join();
    r2.join();
    EXPECT_EQ(faults.load(), 0u);
    EXPECT_GT(checked.load(), 0u);
    ASSERT_EQ(group.GetCount(), kItems);
    for (uint32_t i = 0; i < kItems; i += 99991) EXPECT_EQ(group.GetItemOffset(i), int64_t(i) * 512);
    EXPECT_EQ(group.FindItem(int64_t(kItems - 1) * 512), kItems - 1);
}

}  // namespace
