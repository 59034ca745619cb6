/*
 * Checks two item groups of the scan library through their public calls. CSGRegions holds the
 * scanned ranges as kind 0 regions, in position order and joined where they touch, and at most one
 * region of another kind, the range in progress, which comes last. CSGFilesRecParts maps a pair of
 * group id and item index to a relation number, and several threads set entries at once. Both
 * groups are also read back from stored bytes, which go in through Import.
 */
#include "engine/scan/scan_regions.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "engine/scan/file_part_relations.h"

namespace {

struct Region {
    int64_t position;
    int64_t length;
    uint32_t kind;
    bool operator==(const Region&) const = default;
};

// Copies the group out in its own index order, so comparing the result with an expected list
// checks the order of the regions as well as their values. The kind comes from GetItemInfo as a
// 4-byte value, position and length from their own getters.
std::vector<Region> Regions(CSGRegions& group)
{
    std::vector<Region> out;
    for (uint32_t i = 0; i < group.GetCount(); ++i) {
        uint32_t kind = 0;
        group.GetItemInfo(i, CBufRef(&kind, 4));
        out.push_back({group.GetItemOffset(i), group.GetItemSize(i), kind});
    }
    return out;
}

struct AddCase {
    const char* what;
    std::vector<Region> before;  // added in order with discardMarker true
    uint32_t kind;
    // With false, a region in progress survives the adding of a scanned range, unless it has the
    // same range: 300+10 added as kind 0 keeps a marker at 0+1000 but drops one at 300+10.
    bool discardMarker;
    int64_t position;
    int64_t length;
    bool ok;
    std::vector<Region> after;
};

TEST(ScanRegions, AddRegionMergesAndKeepsTheRegionInProgressLast)
{
    // Ranges are half-open, so 100+50 touches both 0+100 and 150+50 and the three become 0+200. In
    // the overlap case 5+40 ends at 45, inside the region 40+10, so the joined region runs on to
    // 50. Regions of kind 1 are not joined: the second marker takes the place of the first. A
    // refused add, for a negative position or an empty length, leaves the group as it was.
    const AddCase cases[] = {
        {"touching regions merge", {{0, 100, 0}, {150, 50, 0}}, 0, true, 100, 50, true, {{0, 200, 0}}},
        {"disjoint stays apart", {{0, 100, 0}}, 0, true, 200, 10, true, {{0, 100, 0}, {200, 10, 0}}},
        {"inserted in order", {{500, 10, 0}}, 0, true, 100, 10, true, {{100, 10, 0}, {500, 10, 0}}},
        {"overlap joins several", {{0, 10, 0}, {20, 10, 0}, {40, 10, 0}}, 0, true, 5, 40, true, {{0, 50, 0}}},
        {"scanned range ends the run", {{0, 1000, 1}}, 0, true, 300, 10, true, {{300, 10, 0}}},
        {"marker kept", {{0, 1000, 1}}, 0, false, 300, 10, true, {{300, 10, 0}, {0, 1000, 1}}},
        {"same marker not kept", {{300, 10, 1}}, 0, false, 300, 10, true, {{300, 10, 0}}},
        {"second marker replaces", {{0, 100, 1}}, 1, true, 50, 100, true, {{50, 100, 1}}},
        {"negative position", {{0, 10, 0}}, 0, true, -1, 10, false, {{0, 10, 0}}},
        {"empty length", {{0, 10, 0}}, 0, true, 20, 0, false, {{0, 10, 0}}},
    };
    for (const AddCase& c : cases) {
        CSGRegions group;
        for (const Region& r : c.before) ASSERT_TRUE(group.AddRegion(r.kind, true, r.position, r.length));
        EXPECT_EQ(group.AddRegion(c.kind, c.discardMarker, c.position, c.length), c.ok) << c.what;
        EXPECT_EQ(Regions(group), c.after) << c.what;
    }
}

struct RemoveCase {
    int64_t position;
    int64_t length;
    std::vector<Region> after;
};

TEST(ScanRegions, RemoveRangeCutsTheScannedRegions)
{
    // Each case starts from one scanned region covering 100 to 200. Removing 120+10 from its
    // middle splits it into 100+20 and 130+70. Removing 300+10 misses it, yet the region in
    // progress is gone there too.
    const RemoveCase cases[] = {
        {120, 10, {{100, 20, 0}, {130, 70, 0}}},
        {50, 100, {{150, 50, 0}}},
        {100, 100, {}},
        {0, 1000, {}},
        {300, 10, {{100, 100, 0}}},
        {150, 100, {{100, 50, 0}}},
    };
    for (const RemoveCase& c : cases) {
        CSGRegions group;
        group.AddRegion(0, true, 100, 100);
        group.AddRegion(7, true, 0, 5000);  // the in-progress region always goes
        group.RemoveRange(c.position, c.length);
        EXPECT_EQ(Regions(group), c.after) << c.position << "+" << c.length;
    }
    CSGRegions two;
    two.AddRegion(0, true, 0, 10);
    two.AddRegion(0, true, 20, 10);
    // The removed range 5 to 25 ends in the second region, so one call trims the tail of the first
    // and the head of the second.
    two.RemoveRange(5, 20);
    EXPECT_EQ(Regions(two), (std::vector<Region>{{0, 5, 0}, {25, 5, 0}}));
}

TEST(ScanRegions, StoredFormsAndDumps)
{
    CSGRegions group;
    EXPECT_EQ(group.GetId(), 0x46540002u);
    EXPECT_EQ(group.GetName(), nullptr);
    EXPECT_EQ(group.GetInfoSize(), 4u);
    group.AddRegion(0, true, 0, 4096);
    group.AddRegion(1, true, 4096, 8192);
    std::vector<uint8_t> stream(64);
    SExportState state;
    CBufRef ref(stream.data(), 64);
    // Each of the two regions takes 24 bytes in the stream. Export returns the 48 bytes written
    // and also cuts ref.size from the buffer's 64 down to that.
    EXPECT_EQ(group.Export(&ref, &state), 48u);
    EXPECT_EQ(ref.size, 48u);
    CSGRegions loaded;
    // The last argument is a base added to each stored position: 0 becomes 1000 and 4096 becomes
    // 5096.
    EXPECT_EQ(loaded.Import(CBufRef(stream.data(), 48), kRegionsGroupId, 1000), 48u);
    EXPECT_EQ(Regions(loaded), (std::vector<Region>{{1000, 4096, 0}, {5096, 8192, 1}}));
    // One 16-byte item: position and length, kind 0.
    CSGRegions shortForm;
    const int64_t shortItem[2] = {512, 100};
    EXPECT_EQ(shortForm.Import(CBufRef(shortItem, 16), kRegionsGroupId, 0), 16u);
    EXPECT_EQ(Regions(shortForm), (std::vector<Region>{{512, 100, 0}}));
    // 20 bytes are neither form.
    uint8_t twenty[20] = {};
    CSGRegions broken;
    EXPECT_EQ(broken.Import(CBufRef(twenty, 20), kRegionsGroupId, 0), 0u);
    char16_t text[64];
    ASSERT_TRUE(group.DumpItem(1, text, 64));
    EXPECT_EQ(std::u16string(text), u"Type=1");
    // The text with its terminator needs 7 characters, but a buffer of 10 is still refused.
    EXPECT_FALSE(group.DumpItem(1, text, 10));
}

TEST(FilePartRelations, RelationsAreSetFromManyThreadsAndDroppedByClear)
{
    CSGFilesRecParts group;
    EXPECT_EQ(group.GetId(), 0x46540010u);
    EXPECT_EQ(group.GetItemRelation(0x46410006, 3), kNoRelation);
    group.SetItemRelation(0x46410006, 3, 5);
    group.SetItemRelation(0x46410006, 3, 7);
    EXPECT_EQ(group.GetItemRelation(0x46410006, 3), 7);
    EXPECT_EQ(group.GetItemRelation(0x4E540009, 3), kNoRelation);  // same index, other group
    constexpr uint32_t kPerThread = 50000;
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 4; ++t)
        threads.emplace_back([&group, t] {
            // Threads 0 and 2 share one group id, 1 and 3 the other, and t / 2 gives the two
            // sharers separate index ranges, 0 to 49999 and 50000 to 99999. No key is written by
            // two threads, so each can expect to read back its own value.
            const uint32_t groupId = t % 2 == 0 ? 0x46410006 : 0x4E540009;
            for (uint32_t i = 0; i < kPerThread; ++i) {
                group.SetItemRelation(groupId, t / 2 * kPerThread + i, int32_t(i % 1000));
                if (group.GetItemRelation(groupId, t / 2 * kPerThread + i) != int32_t(i % 1000))
                    ADD_FAILURE() << "lost relation";
            }
        });
    for (std::thread& thread : threads) thread.join();
    // The entry set for index 3 before the threads ran is overwritten by thread 0, so it adds
    // nothing to the 200000.
    EXPECT_EQ(group.GetRelationCount(), 4 * kPerThread);
    EXPECT_GT(group.GetRelationBucketCount(), 4 * kPerThread / 4);  // the map grew with its content
    EXPECT_EQ(group.GetItemRelation(0x4E540009, kPerThread + 999), 999);
    // Any relation is dropped here, although the range given is a single byte and the relations
    // carry no positions.
    group.RemoveRange(0, 1);
    EXPECT_EQ(group.GetRelationCount(), 0u);
    group.SetItemRelation(1, 1, 1);
    group.Clear();
    EXPECT_EQ(group.GetItemRelation(1, 1), kNoRelation);
    // The positions-only stored form.
    const int64_t positions[2] = {100, 50};
    // Each 8-byte value is one item with a position and no size. The items end up sorted, so 50
    // comes before 100.
    EXPECT_EQ(group.Import(CBufRef(positions, 16), kFilePartRelationsGroupId, 0), 16u);
    EXPECT_EQ(group.GetCount(), 2u);
    EXPECT_EQ(group.GetItemOffset(0), 50);
    EXPECT_EQ(group.GetItemSize(0), 0);
    uint8_t record[16];
    EXPECT_FALSE(group.GetItemInfo(0, CBufRef(record, 16)));
    char16_t text[64];
    EXPECT_FALSE(group.DumpItem(0, text, 64));
}

}  // namespace
