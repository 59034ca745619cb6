/*
 * Searches blocks of bytes with two kinds of context: CBMSearchContext finds a pattern at any
 * offset, CStepSearchContext only at a fixed offset within each unit. Both are loaded with init
 * and then asked for the leftmost match (forward) or the rightmost (backward). Results are offsets
 * from the start of the block, or -1 when nothing matches. Fixed tables cover the edge cases, and
 * a random comparison with a plain scan covers the rest.
 */
#include "gui/hexview/pattern_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> bytes(std::initializer_list<int> list)
{
    std::vector<uint8_t> out;
    for (int b : list) out.push_back(static_cast<uint8_t>(b));
    return out;
}

struct BmCase {
    std::vector<uint8_t> pattern;
    std::vector<uint8_t> text;
    // A backward result is the start of the rightmost match, not its end: for 61 62 63 in the
    // first case it is 5, although that match ends at 7.
    int forward, backward, forwardNoCase, backwardNoCase;
};

TEST(PatternSearch, BoyerMooreRoutinesFindLeftmostAndRightmost)
{
    // Matches may overlap: 61 61 in four bytes of 61 is found at 0 going forward and at 2 going
    // backward.
    const BmCase cases[] = {
        {bytes({0x61, 0x62, 0x63}), bytes({0x78, 0x78, 0x61, 0x62, 0x63, 0x61, 0x62, 0x63}), 2, 5, 2, 5},
        {bytes({0x61, 0x61}), bytes({0x61, 0x61, 0x61, 0x61}), 0, 2, 0, 2},
        {bytes({0x41, 0x62}), bytes({0x61, 0x62}), -1, -1, 0, 0},
        {bytes({0x41, 0x62}), bytes({0x41, 0x42}), -1, -1, 0, 0},
        {bytes({0x41, 0x62}), bytes({0x61, 0x42}), -1, -1, 0, 0},
        {bytes({0xC0}), bytes({0xE0, 0xC0}), 1, 1, 1, 1},  // only ASCII letters fold
        {bytes({0xC0}), bytes({0xE0}), -1, -1, -1, -1},
        {bytes({1, 2, 3}), bytes({1, 2}), -1, -1, -1, -1},  // block shorter than the pattern
        {bytes({1}), bytes({}), -1, -1, -1, -1},
    };
    for (const BmCase& c : cases) {
        CBMSearchContext context;
        ASSERT_TRUE(context.init(c.pattern.data(), static_cast<int32_t>(c.pattern.size())));
        const int32_t n = static_cast<int32_t>(c.text.size());
        EXPECT_EQ(context.findForward(c.text.data(), n), c.forward);
        EXPECT_EQ(context.findBackward(c.text.data(), n), c.backward);
        EXPECT_EQ(context.findForwardNoCase(c.text.data(), n), c.forwardNoCase);
        EXPECT_EQ(context.findBackwardNoCase(c.text.data(), n), c.backwardNoCase);
    }
    CBMSearchContext empty;
    // The temporary vector lives until the end of the full expression, so the pointer is valid
    // during init; it is the zero length that is refused.
    EXPECT_FALSE(empty.init(bytes({1}).data(), 0));
}

TEST(PatternSearch, UnicodePatternFoldsLowBytesAndMatchesAtOddOffsets)
{
    CBMSearchContext context;
    const char16_t unit[] = {u'a'};
    // The unit is searched as the bytes 61 00. Without case the text matches at 1 (41 00) and at 3
    // (61 00); with case only at 3.
    ASSERT_TRUE(context.initUnicode(unit, 1));
    const auto text = bytes({0x00, 0x41, 0x00, 0x61, 0x00});
    EXPECT_EQ(context.findForwardNoCase(text.data(), 5), 1);
    EXPECT_EQ(context.findBackwardNoCase(text.data(), 5), 3);
    EXPECT_EQ(context.findForward(text.data(), 5), 3);
}

TEST(PatternSearch, UnitAlignedSearchTriesOnlyTheOffsetWithinEachUnit)
{
    std::vector<uint8_t> block(2048, 0);
    block[1025] = 'x';
    CStepSearchContext context;
    const uint8_t x = 'x';
    ASSERT_TRUE(context.init(&x, 1, 0));
    EXPECT_EQ(context.findForward(0, 512, block.data(), 2048), -1);  // 1025 is not at offset 0
    block[1024] = 'x';
    EXPECT_EQ(context.findForward(0, 512, block.data(), 2048), 1024);
    // For a backward search the first argument is the absolute position of the block's last byte;
    // for a forward search it is that of the first.
    EXPECT_EQ(context.findBackward(2047, 512, block.data(), 2048), 1024);
    ASSERT_TRUE(context.init(&x, 1, 3));
    block.assign(2048, 0);
    // With offset 3 the candidates are 3, 515, 1027 and 1539. The byte at 1028 matches too but is
    // no candidate, so the backward search must answer 1027.
    block[3] = block[515] = block[1027] = block[1028] = 'x';
    EXPECT_EQ(context.findForward(0, 512, block.data(), 2048), 3);
    EXPECT_EQ(context.findBackward(2047, 512, block.data(), 2048), 1027);
    // A block starting at absolute 1000: the first candidate is 1027, i.e. 27.
    EXPECT_EQ(context.findForward(1000, 512, block.data() + 1000, 1048), 27);
}

TEST(PatternSearch, UnitAlignedBackwardKeepsWindowsInsideTheBlock)
{
    // A pattern longer than the unit: the last candidate window must end
    // inside the block.
    std::vector<uint8_t> block(64, 'a');
    const std::vector<uint8_t> pattern(20, 'a');
    CStepSearchContext context;
    ASSERT_TRUE(context.init(pattern.data(), pattern.size(), 0));
    // The 20 bytes fit at starts up to 44. Of the multiples of 16, 48 would read up to byte 67, so
    // 32 is the last candidate.
    EXPECT_EQ(context.findBackward(63, 16, block.data(), 64), 32);
    EXPECT_EQ(context.findForward(0, 16, block.data(), 64), 0);
}

TEST(PatternSearch, StorageIsReusedForShorterPatternsAndGrownForLonger)
{
    CBMSearchContext context;
    std::vector<uint8_t> pattern(100, 7);
    ASSERT_TRUE(context.init(pattern.data(), 100));
    const void* block = context.storage();
    EXPECT_EQ(context.storageSize(), 23u * 100 + 4096);
    ASSERT_TRUE(context.init(pattern.data(), 10));
    EXPECT_EQ(context.storage(), block);
    ASSERT_TRUE(context.init(pattern.data(), 50));
    // This is 5246 bytes against 6396 for the first pattern: the size follows the 50-byte pattern,
    // not the longest one seen.
    EXPECT_EQ(context.storageSize(), 23u * 50 + 4096);
}

// Random patterns over a small alphabet, so matches and near-matches are
// common, against a plain scan.
TEST(PatternSearch, EveryRoutineEqualsANaiveSearch)
{
    // The fixed seed gives the same patterns and texts on each run, so a failing round can be
    // repeated.
    std::mt19937 random(48);
    for (int round = 0; round < 3000; ++round) {
        const size_t n = 1 + random() % 6;
        // Texts have 0 to 39 bytes and patterns 1 to 6, so empty texts and texts shorter than the
        // pattern occur as well.
        std::vector<uint8_t> pattern(n), text(random() % 40);
        for (auto& b : pattern) b = "aAbB"[random() % 4];
        for (auto& b : text) b = "aAbB"[random() % 4];
        // Forward stops at the first match; backward runs on and keeps the last. Folding by
        // setting bit 0x20 is right only because the alphabet is aAbB. With other bytes it would
        // equate 0xC0 and 0xE0, which the searched routines keep apart.
        auto naive = [&](bool noCase, bool backward) {
            if (n > text.size()) return -1;
            int found = -1;
            for (size_t p = 0; p + n <= text.size(); ++p) {
                bool equal = true;
                for (size_t k = 0; k < n && equal; ++k)
                    equal = noCase ? (text[p + k] | 0x20) == (pattern[k] | 0x20) : text[p + k] == pattern[k];
                if (equal) {
                    found = static_cast<int>(p);
                    if (!backward) break;
                }
            }
            return found;
        };
        CBMSearchContext context;
        ASSERT_TRUE(context.init(pattern.data(), static_cast<int32_t>(n)));
        const int32_t length = static_cast<int32_t>(text.size());
        // ASSERT ends the test at the first mismatch, so a broken routine does not report
        // thousands of rounds.
        ASSERT_EQ(context.findForward(text.data(), length), naive(false, false));
        ASSERT_EQ(context.findBackward(text.data(), length), naive(false, true));
        ASSERT_EQ(context.findForwardNoCase(text.data(), length), naive(true, false));
        ASSERT_EQ(context.findBackwardNoCase(text.data(), length), naive(true, true));
    }
}

}  // namespace
