#include <gtest/gtest.h>

#include <vector>

#include "engine/scan/analyzer_votes.h"

namespace {

TEST(VoteMap, CountsKeepTheLargestAndIterateByBucketNewestFirst)
{
    CVoteMap votes(117);
    // Same bucket: (0x200 >> 9) ^ 512 = 513 and (0x400 >> 9) ^ 512 = 514
    // differ; 0x200 + 117 * 512 lands in the bucket of 0x200.
    const int64_t a = 0x200;
    const int64_t b = 0x200 + 117 * 512;
    ASSERT_EQ(CVoteMap::Bucket(a, 512, 117), CVoteMap::Bucket(b, 512, 117));
    EXPECT_TRUE(votes.Vote(a, 512, 5));
    EXPECT_TRUE(votes.Vote(b, 512, 2));
    EXPECT_TRUE(votes.Vote(a, 512, 3));
    EXPECT_TRUE(votes.Vote(a, 1024, 9));
    EXPECT_FALSE(votes.Vote(a, 1000, 1)) << "sizes are powers of two";
    std::vector<SVoteEntry> seen;
    votes.ForEach([&](const SVoteEntry& e) { seen.push_back(e); });
    ASSERT_EQ(seen.size(), 3u);
    // Bucket of (a, 1024) = (1 ^ 1024) % 117 = 1025 % 117 = 89; of a/b = 513 % 117 = 45.
    EXPECT_EQ(seen[0].position, b) << "newest first within a bucket";
    EXPECT_EQ(seen[1].position, a);
    EXPECT_EQ(seen[1].count, 2u);
    EXPECT_EQ(seen[1].largest, 5u);
    EXPECT_EQ(seen[2].size, 1024u);
}

TEST(ChooseWinner, NeedsAClearMajority)
{
    struct Case {
        std::vector<uint32_t> counts;
        uint32_t listed;
        int32_t winner;
    };
    const Case cases[] = {
        {{5, 0}, 5, 0},    {{1, 0}, 1, -1},   // sum below 2
        {{0, 3}, 10, -1},                     // sum below 5 and less than half the listed files
        {{0, 3}, 6, 1},    {{16, 2}, 18, 0},  // best is 8 times the second
        {{15, 2}, 17, -1}, {{4, 4}, 8, -1},   // a tie: the later takes over, the earlier is second
        {{6, 0, 0}, 6, 0}, {{}, 0, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(ChooseWinner(c.counts.data(), uint32_t(c.counts.size()), c.listed), c.winner);
}

}  // namespace
