#include "engine/runtime/region_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Regions = std::vector<std::pair<int64_t, int64_t>>;

Regions Of(const RegionList& list)
{
    Regions out;
    for (uint32_t i = 0; i < list.Count(); ++i) out.emplace_back(list.At(i).start, list.At(i).length);
    return out;
}

RegionList& Fill(RegionList& list, const Regions& regions)
{
    for (const auto& r : regions) EXPECT_TRUE(list.Add(IoRegion{r.first, r.second}));
    return list;
}

TEST(RegionList, AddKeepsRegionsSortedAndJoinsTouchingOnes)
{
    const struct {
        Regions added;
        Regions expected;
    } cases[] = {
        {{{0, 10}, {10, 5}}, {{0, 15}}},
        {{{0, 10}, {20, 5}, {10, 10}}, {{0, 25}}},
        {{{0, 5}, {5, 0}}, {{0, 5}}},
        {{{30, 5}, {0, 5}, {10, 5}}, {{0, 5}, {10, 5}, {30, 5}}},
        {{{10, 5}, {0, 100}}, {{0, 100}}},
        {{{0, 5}, {10, 5}, {20, 5}, {3, 20}}, {{0, 25}}},
        {{{5, 5}, {0, 3}, {2, 1}}, {{0, 3}, {5, 5}}},
        {{{0, 5}, {-5, -3}}, {{0, 5}}},  // nothing of no length is stored
        {{{INT64_MAX - 10, 100}, {INT64_MAX - 20, 10}}, {{INT64_MAX - 20, 20}}},
    };
    for (const auto& c : cases) {
        RegionList list;
        Fill(list, c.added);
        EXPECT_EQ(Of(list), c.expected);
    }
}

TEST(RegionList, OverlapsNeedsASharedByte)
{
    RegionList list;
    Fill(list, {{0, 5}, {20, 10}});
    EXPECT_FALSE(list.Overlaps(IoRegion{5, 1}));
    EXPECT_FALSE(list.Overlaps(IoRegion{10, 10}));
    EXPECT_TRUE(list.Overlaps(IoRegion{4, 1}));
    EXPECT_TRUE(list.Overlaps(IoRegion{19, 2}));
    EXPECT_TRUE(list.Overlaps(IoRegion{-100, 1000}));
    EXPECT_FALSE(list.Overlaps(IoRegion{2, 0}));
}

TEST(RegionList, SubtractCutsSplitsAndRemoves)
{
    const struct {
        Regions start;
        IoRegion removed;
        Regions expected;
    } cases[] = {
        {{{0, 100}}, {10, 20}, {{0, 10}, {30, 70}}},
        {{{0, 10}, {20, 10}, {40, 10}}, {5, 40}, {{0, 5}, {45, 5}}},
        {{{0, 10}, {20, 10}}, {0, 30}, {}},
        {{{10, 10}}, {0, 15}, {{15, 5}}},
        {{{10, 10}}, {15, 100}, {{10, 5}}},
        {{{10, 10}}, {0, 10}, {{10, 10}}},
        {{{0, 10}, {20, 10}}, {12, 3}, {{0, 10}, {20, 10}}},
    };
    for (const auto& c : cases) {
        RegionList list;
        Fill(list, c.start);
        EXPECT_TRUE(list.Subtract(c.removed));
        EXPECT_EQ(Of(list), c.expected) << c.removed.start << "+" << c.removed.length;
    }
}

TEST(RegionList, UpperBoundFindsTheFirstLaterStart)
{
    RegionList list;
    EXPECT_EQ(list.UpperBound(IoRegion{5, 1}), 0u);
    Fill(list, {{0, 5}, {10, 5}, {20, 5}});
    EXPECT_EQ(list.UpperBound(IoRegion{-1, 1}), 0u);
    EXPECT_EQ(list.UpperBound(IoRegion{0, 1}), 1u);
    EXPECT_EQ(list.UpperBound(IoRegion{12, 1}), 2u);
    EXPECT_EQ(list.UpperBound(IoRegion{20, 1}), 3u);
    EXPECT_EQ(list.UpperBound(IoRegion{12, 1}, 0, 99), 2u);  // high clamped to count - 1
}

TEST(RegionList, AssignInsertAndRemoveAt)
{
    RegionList source;
    Fill(source, {{0, 5}, {10, 5}});
    RegionList copy;
    Fill(copy, {{100, 1}});
    ASSERT_TRUE(copy.Assign(source));
    EXPECT_EQ(Of(copy), Of(source));
    const IoRegion tail{50, 2};
    EXPECT_TRUE(copy.InsertAt(&tail, 99, 1));
    EXPECT_FALSE(copy.InsertAt(nullptr, 0, 1));
    EXPECT_TRUE(copy.RemoveAt(0, 1));
    EXPECT_EQ(Of(copy), (Regions{{10, 5}, {50, 2}}));
    EXPECT_TRUE(copy.RemoveAt(5, 5));
    EXPECT_EQ(copy.TotalLength(), 7);
}

TEST(IoRegionsByKind, AByteBelongsToTheKindItWasAddedUnderLast)
{
    IoRegionsByKind tracker;
    ASSERT_TRUE(tracker.Add(kIoRegionReadFirstAttempt, IoRegion{0, 200}));
    ASSERT_TRUE(tracker.Add(kIoRegionUnreadableFilled, IoRegion{100, 50}));
    ASSERT_EQ(tracker.Count(), 2u);
    EXPECT_EQ(tracker.KindAt(0), kIoRegionReadFirstAttempt);
    EXPECT_EQ(Of(tracker.ListAt(0)), (Regions{{0, 100}, {150, 50}}));
    EXPECT_EQ(tracker.KindAt(1), kIoRegionUnreadableFilled);
    EXPECT_EQ(Of(tracker.ListAt(1)), (Regions{{100, 50}}));

    // A retry that read part of the filled range moves it to kind 5.
    ASSERT_TRUE(tracker.Add(kIoRegionReadOnRetry, IoRegion{120, 10}));
    EXPECT_EQ(Of(*tracker.Find(kIoRegionUnreadableFilled)), (Regions{{100, 20}, {130, 20}}));
    EXPECT_EQ(Of(*tracker.Find(kIoRegionReadOnRetry)), (Regions{{120, 10}}));
    EXPECT_EQ(tracker.Find(kIoRegionUnreadable), nullptr);

    EXPECT_EQ(tracker.HighestKindIndex(), 1);
    EXPECT_TRUE(tracker.OverlapsHigherKind(kIoRegionReadOnRetry, IoRegion{125, 10}));
    EXPECT_FALSE(tracker.OverlapsHigherKind(kIoRegionUnreadableFilled, IoRegion{125, 10}));
}

}  // namespace
