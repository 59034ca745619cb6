/*
 * Checks the parts of the image builder that work without building an image: the progress counters
 * and their info queries, the cancel signal from a progress object to its I/O controls, the choice
 * of block size and unit grid, and the merge of layout regions with the head. The progress figures
 * form one running sequence, so each depends on the calls before it. The layout and merge tests
 * compare returned values with fixed figures.
 */
#include "engine/images/image_builder_parts.h"

#include <thread>

#include <gtest/gtest.h>

#include "engine/objects/info_id.h"

namespace {

TEST(ImageBuilderProgress, ObjectAndOverallFiguresMoveTogether)
{
    CKsiImageBuilderProgress progress(nullptr);
    progress.Start(0x42410002, 0);
    EXPECT_EQ(progress.GetOpProgress(), 0) << "no object total yet";
    progress.AddTotal(1000);  // the amounts of two objects
    progress.BeginObject(0x42410001, 1, 7, 0);
    // The overall total moves by the change of the object's total: 1000 + (400 - 0) = 1400 here,
    // then 1400 + (300 - 400) = 1300 further down.
    progress.SetTotal(400);
    EXPECT_EQ(progress.GetOpCode(), 0x42410001u);
    EXPECT_EQ(progress.GetTotal(), 1400) << "the overall total moved by the object's new total";
    progress.AddDone(100);
    EXPECT_EQ(progress.GetDone(), 100);
    // Progress is a fraction of 65536: 16384 for the object, and 4681 overall after integer
    // division.
    EXPECT_EQ(progress.GetOpProgress(), 100 * 65536 / 400);
    EXPECT_EQ(progress.GetTotalProgress(), 100 * 65536 / 1400);
    progress.SetTotal(300);
    EXPECT_EQ(progress.GetTotal(), 1300);
    // Done is now 350 of 300, which unclamped would give 76458.
    progress.AddDone(250);
    EXPECT_EQ(progress.GetOpProgress(), 0xFFFF) << "done beyond the total ends at 65535";
    progress.BeginObject(0x42410002, 2, 8, 50);
    EXPECT_EQ(progress.GetDone(), 0);

    uint32_t value = 0;
    EXPECT_EQ(progress.GetInfoSize(DI_OP_IDX), 4u);
    ASSERT_TRUE(progress.GetInfo(DI_OP_IDX, CBufRef(&value, 4)));
    EXPECT_EQ(value, 2u);
    ASSERT_TRUE(progress.GetInfo(DI_ARR_IDX, CBufRef(&value, 4)));
    EXPECT_EQ(value, 8u);
    EXPECT_FALSE(progress.GetInfo(DI_ARR_IDX, CBufRef(&value, 3)));
    EXPECT_EQ(progress.GetInfoSize(DI_REAL_TOTAL_DUR), kInfoSizeAbsent) << "no build has started";
    progress.SetTicks(1000, 0);
    progress.SetEndTick(3500);
    ASSERT_TRUE(progress.GetInfo(DI_REAL_TOTAL_DUR, CBufRef(&value, 4)));
    EXPECT_EQ(value, 2500u);
}

TEST(ImageBuilderProgress, CancelReachesLiveIoControlsAndLaterOnesStartCanceled)
{
    CKsiImageBuilderProgress progress(nullptr);
    progress.Start(0x42410002, 0);
    {
        CKsiImageBuilderIoCtrl first(&progress);
        CKsiImageBuilderIoCtrl second(&progress);
        EXPECT_FALSE(CRIoStatus::IsCancelRequested(&first.status));
        // Joining before the checks means the cancel from the other thread has completed when the
        // flags are read.
        std::thread canceler([&] { progress.Cancel(); });
        canceler.join();
        EXPECT_TRUE(progress.IsCanceled());
        EXPECT_TRUE(CRIoStatus::IsCancelRequested(&first.status));
        EXPECT_TRUE(CRIoStatus::IsCancelRequested(&second.status));
    }
    CKsiImageBuilderIoCtrl later(&progress);
    EXPECT_TRUE(CRIoStatus::IsCancelRequested(&later.status));
    // A gone control is no longer touched (ASan would see the use).
    progress.Cancel();
}

TEST(FullObjectLayout, BlockSizeGrowsWithTheObjectAndUnitsFollowTheMap)
{
    constexpr uint64_t GiB = 1ull << 30;
    struct Case {
        const char* what;
        uint64_t size;
        bool macs;
        uint32_t mapBlock;
        int64_t mapTotal;
        uint32_t block, unit;
        int64_t start;
    } cases[] = {
        {"100 GiB", 100 * GiB, false, 0, 0, 256 * 1024, 0, 0},
        {"4 TiB", 4096 * GiB, false, 0, 0, 512 * 1024, 0, 0},
        {"4 TiB with MACs", 4096 * GiB, true, 0, 0, 512 * 1024, 0, 0},
        {"5 TiB with MACs", 5120 * GiB, true, 0, 0, 1024 * 1024, 0, 0},
        {"used map ending off its grid", 8 * GiB, false, 4096, 4096 * 1000 + 1808, 256 * 1024, 4096, 1808 - 4096},
        {"used map on its grid", 8 * GiB, false, 4096, 4096 * 1000, 256 * 1024, 4096, 0},
        {"unit not dividing the block", GiB, false, 3 * 1024, 3 * 1024 * 5, 258 * 1024, 3 * 1024, 0},
        {"larger than any block", ~0ull, false, 0, 0, 16 * 1024 * 1024, 0, 0},
    };
    // For the map ending off its grid, 4096 * 1000 + 1808 leaves 1808 over, so start is 1808 -
    // 4096 = -2288 and the map's end falls on a unit boundary. With a unit of 3 KiB the block is
    // 258 KiB, the first multiple of the unit not below 256 KiB.
    for (const Case& c : cases) {
        const FramedObjectLayout layout = FullObjectLayout(c.size, c.macs, c.mapBlock, c.mapTotal);
        // The low 32 bits of sizes hold the block, the high 32 bits the unit.
        EXPECT_EQ(uint32_t(layout.sizes), c.block) << c.what;
        EXPECT_EQ(uint32_t(layout.sizes >> 32), c.unit) << c.what;
        EXPECT_EQ(layout.start, c.start) << c.what;
        EXPECT_EQ(layout.objectSize, c.size) << c.what;
    }
}

TEST(MergeHeadRegion, OnlyTheHeadAbsorbsWhatTouchesIt)
{
    // The second region starts exactly where the head ends, so touching is enough to merge: 32256
    // + 4096 = 36352.
    std::vector<LayoutRegion> regions = {{16384, 512}, {32256, 4096}, {1048576, 512}};
    MergeHeadRegion(&regions, 32256);
    EXPECT_EQ(regions, (std::vector<LayoutRegion>{{0, 36352}, {1048576, 512}}));
    std::vector<LayoutRegion> apart = {{40000, 10}, {40005, 10}};
    MergeHeadRegion(&apart, 512);
    EXPECT_EQ(apart, (std::vector<LayoutRegion>{{0, 512}, {40000, 10}, {40005, 10}}))
        << "later regions are not merged with each other";
    std::vector<LayoutRegion> none;
    MergeHeadRegion(&none, 1 << 20);
    EXPECT_EQ(none, (std::vector<LayoutRegion>{{0, 1 << 20}}));
}

}  // namespace
