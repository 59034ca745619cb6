#include "engine/runtime/text_helpers.h"

#include <gtest/gtest.h>

namespace {

TEST(SafeWideLengthMax, CountsUpToTheTerminatorOrTheMaximum)
{
    struct Case {
        const char16_t* text;
        uint32_t maximum;
        uint32_t expected;
    };
    const Case cases[] = {
        {nullptr, 10, 0}, {u"", 10, 0}, {u"abc", 10, 3}, {u"abc", 3, 3}, {u"abcdef", 4, 4}, {u"abc", 0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(SafeWideLengthMax(c.text, c.maximum), c.expected) << c.maximum;
}

TEST(SafeWideLengthMax, ReadsNoUnitBeyondTheMaximum)
{
    // No terminator in the array: reading past 4 units would run off it
    // (AddressSanitizer reports that).
    const char16_t unterminated[4] = {u'a', u'b', u'c', u'd'};
    EXPECT_EQ(SafeWideLengthMax(unterminated, 4), 4u);
}

TEST(StrNCmpW, AnswersTheDifferenceWhereTheComparisonStopped)
{
    struct Case {
        const char16_t* a;
        const char16_t* b;
        uint32_t n;
        int32_t expected;
    };
    const Case cases[] = {
        {nullptr, u"a", 3, 1},
        {u"a", nullptr, 3, 1},
        {nullptr, nullptr, 0, 1},
        {u"abc", u"xyz", 0, 0},
        {u"abc", u"abc", 3, 0},
        {u"abc", u"abc", 10, 0},
        {u"abc", u"abd", 2, 0},               // only two units compared
        {u"abc", u"abd", 3, u'c' - u'd'},     // differs at the third
        {u"ab", u"abc", 5, -u'c'},            // a ends first
        {u"abc", u"ab", 5, u'c'},             // b ends first
        {u"\xFFFF", u"a", 1, 0xFFFF - u'a'},  // units are unsigned
    };
    for (const Case& c : cases) EXPECT_EQ(StrNCmpW(c.a, c.b, c.n), c.expected);
}

TEST(StrNCmpW, CaseCounts)
{
    EXPECT_NE(StrNCmpW(u"/Data", u"/data", 5), 0);
    EXPECT_LT(StrNCmpW(u"A", u"a", 1), 0);
}

}  // namespace
