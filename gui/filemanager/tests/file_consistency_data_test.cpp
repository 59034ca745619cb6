/*
 * Exercises the counters and the shared record behind the file map without a thread or a model.
 * Sector states are counted in a SectorStateCounts, which gives them back as ordered pairs of
 * state and count, and the blocks of CFileConsistencyData are such counters for runs of sectors.
 * init sets the capacity and the number of sectors; resetWindow and resetBlocks then prepare the
 * two stores before states are added.
 */
#include "gui/filemanager/file_consistency_data.h"

#include <gtest/gtest.h>

namespace {

TEST(SectorStateCounts, PairsComeInTheOrderOfAMixedCell)
{
    SectorStateCounts counts;
    EXPECT_TRUE(counts.isEmpty());
    // 99 and 42 are not named states: the pairs put them last and in ascending order, although 99
    // was added first.
    for (SectorState s : {kSectorOkWithRetries, kSectorOk, kSectorOk, 99u, kSectorBadIgnored, kSectorSkipped,
                          kSectorBad, kSectorUnstable, kSectorNotProcessed, 42u})
        counts.add(s);
    SectorStatePairs pairs;
    counts.pairs(&pairs);
    const SectorStatePairs expected{{0, 1}, {8, 1}, {16, 1}, {1, 1}, {17, 1}, {4, 2}, {5, 1}, {42, 1}, {99, 1}};
    EXPECT_EQ(pairs, expected);

    SectorStateCounts other;
    other.add(kSectorOk, 10);
    other.add(kSectorBad);
    SectorStateCounts merged;
    merged.add(kSectorOkWithRetries);
    merged.merge(other);
    merged.merge(other);
    // The vector still holds the nine pairs from above, so the comparison also shows that pairs
    // replaces old contents.
    merged.pairs(&pairs);
    EXPECT_EQ(pairs, (SectorStatePairs{{16, 2}, {4, 20}, {5, 1}}));
    merged.clear();
    EXPECT_TRUE(merged.isEmpty());
}

TEST(FileConsistencyData, SectorStatesAndBlocks)
{
    CFileConsistencyData data;
    QMutexLocker lock(&data.mutex());
    EXPECT_EQ(data.fileSize, -1);
    EXPECT_EQ(data.sectorSize, -1);
    // Outside any capacity nothing is stored.
    data.setSectorState(0, kSectorOk);
    EXPECT_TRUE(data.sectorStates.empty());

    data.init(4, 10);
    data.resetWindow();
    data.setSectorState(0, kSectorOk);
    data.setSectorState(1, kSectorBad);
    data.setSectorState(0, kSectorUnstable);  // overwrites
    // Index 2 was not set, so the state of sector 3 lands there: the vector grows by one and
    // leaves no gap.
    data.setSectorState(3, kSectorSkipped);   // past the end: appended
    data.setSectorState(4, kSectorOk);        // not below the capacity
    data.setSectorState(-1, kSectorOk);
    EXPECT_EQ(data.sectorStates, (std::vector<SectorState>{kSectorUnstable, kSectorBad, kSectorSkipped}));

    // 10 sectors in 4 blocks: 3 sectors each.
    data.resetBlocks();
    ASSERT_EQ(data.blocks.size(), 4u);
    EXPECT_EQ(data.sectorsPerBlock(), 3);
    // Sector 5 falls in block 5 / 3 = 1, which gets two good sectors and the bad one; sector 9 is
    // alone in block 3.
    for (int64_t s = 0; s < 10; ++s) data.addBlockState(s, s == 5 ? kSectorBad : kSectorOk);
    data.addBlockState(12, kSectorOk);  // block 4 does not exist
    data.addBlockState(-1, kSectorOk);
    EXPECT_EQ(data.blocks[0].count(kSectorOk), 3);
    EXPECT_EQ(data.blocks[1].count(kSectorOk), 2);
    EXPECT_EQ(data.blocks[1].count(kSectorBad), 1);
    EXPECT_EQ(data.blocks[3].count(kSectorOk), 1);

    // A smaller capacity shortens the blocks and clears them.
    data.init(2, 10);
    data.resetBlocks();
    EXPECT_EQ(data.blocks.size(), 2u);
    EXPECT_TRUE(data.blocks[0].isEmpty());
    EXPECT_EQ(data.fileChecked, 0);
    data.runChecked = 5;
    data.resetWindow();
    EXPECT_EQ(data.runChecked, 0);
    EXPECT_TRUE(data.sectorStates.empty());
    // Without a capacity one block holds every sector.
    data.init(0, 10);
    EXPECT_EQ(data.sectorsPerBlock(), 10);
}

}  // namespace
