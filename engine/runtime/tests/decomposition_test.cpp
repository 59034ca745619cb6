/*
 * Checks the decomposition table, the lookups in both directions and the conversion that uses
 * them. DecomposeChar turns a character into up to four units packed in one value, and
 * ComposeSequence goes back from such a value. ConvertCodePage applies either step to whole
 * strings, depending on its flags. The lookup maps are built on first use, which the last test
 * does from many threads at once.
 */
#include "engine/runtime/decomposition.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/runtime/text_conversion.h"

namespace {

// Units are filled from the front and ended by a zero, except in a row that uses all four.
int32_t UnitCount(const DecompositionEntry& e)
{
    int32_t n = 0;
    while (n < 4 && e.units[n] != 0) ++n;
    return n;
}

std::u16string Convert(const std::u16string& text, uint32_t flags)
{
    // With no target the call only answers the length needed. The second call must then write
    // exactly that many units, which ties the measuring and the writing pass together.
    const int32_t n = ConvertCodePage(text.data(), int32_t(text.size()), nullptr, 0, flags);
    std::u16string out(size_t(n), u'\0');
    EXPECT_EQ(ConvertCodePage(text.data(), int32_t(text.size()), out.data(), n, flags), n);
    return out;
}

TEST(DecompositionTableTest, HasTheShapeOfTheHfsPlusSet)
{
    int32_t byLength[5] = {};
    for (int32_t i = 0; i < kDecompositionTableSize; ++i) {
        const DecompositionEntry& e = kDecompositionTable[i];
        if (i > 0) {
            // Strictly rising characters also rule out duplicates.
            ASSERT_LT(kDecompositionTable[i - 1].character, e.character) << i;
        }
        // Neither Hangul syllables nor, in the next check, the CJK compatibility ideographs from
        // U+F900 to U+FAFF have rows.
        EXPECT_FALSE(e.character >= 0xAC00 && e.character <= 0xD7A3) << std::hex << e.character;
        EXPECT_FALSE(e.character >= 0xF900 && e.character <= 0xFAFF) << std::hex << e.character;
        const int32_t n = UnitCount(e);
        ASSERT_GE(n, 1) << std::hex << e.character;
        // Unused places must be zero, or UnitCount and the packed form would disagree about the
        // length.
        for (int32_t k = n; k < 4; ++k) EXPECT_EQ(e.units[k], 0) << std::hex << e.character;
        ++byLength[n];
    }
    EXPECT_EQ(kDecompositionTable[0].character, 0x00C0);
    EXPECT_EQ(kDecompositionTable[kDecompositionTableSize - 1].character, 0xFB4E);
    // The four counts add up to 942 rows, so a lost, added or shortened row changes at least one
    // of them.
    EXPECT_EQ(byLength[1], 17);
    EXPECT_EQ(byLength[2], 674);
    EXPECT_EQ(byLength[3], 215);
    EXPECT_EQ(byLength[4], 36);
}

TEST(DecompositionTest, DecomposesToTheTableRows)
{
    struct Case {
        char16_t character;
        std::u16string units;
    };
    const Case cases[] = {
        {0x00C0, u"\u0041\u0300"}, {0x1E08, u"\u0043\u0327\u0301"},
        {0x0386, u"\u0391\u030D"},  // the tonos as U+030D
        {0x1F71, u"\u03B1\u0301"},  // the oxia stays U+0301
        {0x04DA, u"\u018F\u0308"}, {0x0E33, u"\u0E4D\u0E32"},
        {0x0340, u"\u0300"},       {0x1F82, u"\u03B1\u0345\u0313\u0300"},
        {0x30D7, u"\u30D5\u309A"}, {0xFB2C, u"\u05E9\u05BC\u05C1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << uint32_t(c.character));
        EXPECT_EQ(DecomposeChar(c.character), PackUnits(c.units.data(), int32_t(c.units.size())));
    }
    // Zero stands for "no decomposition". U+AC00 and U+F900 come from the ranges that the table
    // leaves out, and U+0000 must not be mistaken for a row.
    for (char16_t none : {u'A', u'\u00C6', u'\uAC00', u'\uF900', u'\u212B', u'\uFFFF', u'\0'})
        EXPECT_EQ(DecomposeChar(none), 0u) << std::hex << uint32_t(none);
}

TEST(DecompositionTest, EveryMultiUnitRowComposesBack)
{
    for (int32_t i = 0; i < kDecompositionTableSize; ++i) {
        const DecompositionEntry& e = kDecompositionTable[i];
        const int32_t n = UnitCount(e);
        // Rows with one unit work in one direction only: U+0340 becomes U+0300, but a single unit
        // never composes.
        if (n < 2) continue;
        int32_t count = n;
        ASSERT_EQ(ComposeSequence(DecomposeChar(e.character), &count), e.character) << std::hex << e.character;
        // The count goes in as the units on offer and comes back as the units used; here the whole
        // row must be used.
        EXPECT_EQ(count, n);
    }
}

TEST(DecompositionTest, ComposeSequencePrefersTheLongestRun)
{
    struct Case {
        std::u16string units;
        // Limits how many of the packed units may be used. With all three units, C, U+0327 and
        // U+0301 give U+1E08; with two on offer the same units give U+00C7.
        int32_t available;
        char16_t expected;
        int32_t used;
    };
    // In the row with 'x' all three units match nothing, so the search falls back to two, finds
    // U+00C1 and reports 2, leaving the 'x' for the caller.
    const Case cases[] = {
        {u"e\u0301", 2, 0x00E9, 2},
        {u"C\u0327\u0301", 3, 0x1E08, 3},
        {u"C\u0327\u0301", 2, 0x00C7, 2},
        {u"A\u0301x", 3, 0x00C1, 2},
        {u"\u03B1\u0345\u0313\u0300", 4, 0x1F82, 4},
        {u"q\u0301", 2, 0, 2},  // no such character: count unchanged
        {u"e\u0301", 1, 0, 1},  // a single unit never composes
        {u"\u0300", 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << uint32_t(c.units[0]) << " " << c.available);
        int32_t count = c.available;
        EXPECT_EQ(ComposeSequence(PackUnits(c.units.data(), int32_t(c.units.size())), &count), c.expected);
        EXPECT_EQ(count, c.used);
    }
}

TEST(DecompositionTest, ConvertCodePageAppliesTheSteps)
{
    struct Case {
        const char* what;
        std::u16string in;
        uint32_t flags;
        std::u16string out;
    };
    const Case cases[] = {
        {"compose acute", u"e\u0301", kCodePageCompose, u"\u00E9"},
        {"compose two marks", u"C\u0327\u0301", kCodePageCompose, u"\u1E08"},
        {"compose inside text",
         u"Caf"
         u"e\u0301 au lait",
         kCodePageCompose, u"Caf\u00E9 au lait"},
        {"decompose", u"Caf\u00E9", kCodePageDecompose, u"Cafe\u0301"},
        {"decompose fully", u"\u1E08", kCodePageDecompose, u"C\u0327\u0301"},
        {"no bits: copy", u"e\u0301\u00E9", kCodePageAnsi, u"e\u0301\u00E9"},
        {"pairs pass whole", u"\U0001F600e\u0301", kCodePageCompose, u"\U0001F600\u00E9"},
        // A terminator is never composed away: U+037E decomposes to ';', but
        // ';' followed by the terminator stays as it is.
        {"terminator kept", std::u16string(u";\0", 2), kCodePageCompose, std::u16string(u";\0", 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Convert(c.in, c.flags), c.out);
    }

    // -1 includes the terminator; a target too small ends at a whole step.
    char16_t out[4] = {u'x', u'x', u'x', u'x'};
    // Three units go in, counting the terminator; the first two merge, so two come out.
    EXPECT_EQ(ConvertCodePage(u"e\u0301", -1, out, 4, kCodePageCompose), 2);
    EXPECT_EQ(out[0], u'\u00E9');
    EXPECT_EQ(out[1], u'\0');
    // The 'a' takes one of three places and U+1E08 needs three more. It isn't split, so the answer
    // is 1.
    EXPECT_EQ(ConvertCodePage(u"a\u1E08", -1, out, 3, kCodePageDecompose), 1);
    const char16_t pair[] = {0xD83D, 0xDE00};
    // A surrogate pair moves as one step. One place is too few for it, so nothing is written.
    EXPECT_EQ(ConvertCodePage(pair, 2, out, 1, 0), 0);
}

TEST(DecompositionTest, ConcurrentFirstUseBuildsTheMapsOnce)
{
    for (int round = 0; round < 20; ++round) {
        ResetDecompositionMapsForTest();
        // The build counter is compared with its value just before the round, since earlier rounds
        // have already raised it.
        const uint32_t before = DecompositionMapBuildCount();
        std::atomic<bool> go{false};
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            // Each thread waits for go, so that the first lookups fall together as closely as
            // possible. Even threads decompose and odd ones compose, and both must share a single
            // build.
            threads.emplace_back([&, t] {
                while (!go.load()) std::this_thread::yield();
                const char16_t units[] = {u'e', 0x0301};
                // Local to each thread, because ComposeSequence writes the used length back into
                // it.
                int32_t count = 2;
                if ((t % 2 == 0 ? DecomposeChar(0x00E9) != PackUnits(units, 2)
                                : ComposeSequence(PackUnits(units, 2), &count) != 0x00E9))
                    wrong.fetch_add(1);
            });
        }
        go.store(true);
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(wrong.load(), 0);
        EXPECT_EQ(DecompositionMapBuildCount(), before + 1);
    }
}

}  // namespace
