// Reading back a two-form text ("<bytes> (<sectors>)") after an edit, and
// the typed entry points over it.
#include "gui/app/formatter.h"

#include <gtest/gtest.h>

#include <cstdint>

using qstring_helper::CFormatter;

namespace {

constexpr i64 kSectorUnit = 6;  // after the six byte units
constexpr i64 kHexUnit = 7;

struct DualCase {
    const char* what;
    const char* text;
    // The value in bytes that the field held before the edit; a form that still shows it counts as
    // unedited.
    i64 current;
    bool ok;
    i64 value;
    // Units count from 0 for bytes: 1 is KB, 2 MB and 3 GB, and -1 means that none was typed.
    i64 unit;
    int precision;
};

TEST(FormatterDualValue, ChoosesTheEditedForm)
{
    const CFormatter formatter(512, 7);
    // With sectors of 512 bytes, 4 Sectors is 2048. In the second case 1.00 KB still shows the
    // current 1024, so the sector form is the edited one and wins. When both differ from the
    // current value, more decimals win and a tie goes to the first: 0.01 MB beats 3 KB and gives
    // 10485.76, cut to 10485.
    const DualCase cases[] = {
        {"both forms give one value: the first form's unit and precision", "1.00 KB (2 Sectors)", 0, true, 1024, 1, 2},
        {"only the sector form changed", "1.00 KB (4 Sectors)", 1024, true, 2048, kSectorUnit, 0},
        {"only the byte form changed", "3.00 KB (2 Sectors)", 1024, true, 3072, 1, 2},
        {"the sector form changed below the byte form's precision", "0.98 KB (3 Sectors)", 1000, true, 1536,
         kSectorUnit, 0},
        {"neither form edited, the bytes rounded: the current value", "58.87 GB (123456789 Sectors)", 63209875968, true,
         63209875968, 3, 2},
        {"both changed, the first with more decimals", "2.50 KB (7 Sectors)", 1024, true, 2560, 1, 2},
        {"both changed, equal decimals: the first", "3 KB (7 Sectors)", 1024, true, 3072, 1, 0},
        {"both changed, the second with more decimals", "3 KB (0.01 MB)", 1024, true, 10485, 2, 2},
        {"only the parenthesised form", " (4 Sectors)", 0, true, 2048, kSectorUnit, 0},
        {"nothing in the parentheses", "5 KB ()", 0, true, 5120, 1, 0},
        {"a plain number without a unit", "  77  ", 0, true, 77, -1, 0},
        {"hexadecimal", "0x10", 0, true, 16, kHexUnit, 0},
        {"a second form that does not parse counts as absent", "1 KB (many)", 0, true, 1024, 1, 0},
        {"an empty text", "", 0, false, 0, 0, 0},
        {"white space only", "   \t ", 0, false, 0, 0, 0},
        {"an opening parenthesis without its end", "1 KB (2 Sectors", 0, false, 0, 0, 0},
        {"a closing parenthesis without its start", "1 KB 2 Sectors)", 0, false, 0, 0, 0},
        {"neither form parses", "abc (def)", 0, false, 0, 0, 0},
    };
    for (const DualCase& c : cases) {
        // No case expects -99, so an output that was not written stands out.
        i64 value = -99, unit = -99;
        int precision = -99;
        ASSERT_EQ(formatter.parseDualValue(QString::fromUtf8(c.text), c.current, &value, &unit, &precision), c.ok)
            << c.what;
        if (!c.ok) {
            // A refused text must leave the caller's value as it was.
            EXPECT_EQ(value, -99) << c.what;
            continue;
        }
        EXPECT_EQ(value, c.value) << c.what;
        EXPECT_EQ(unit, c.unit) << c.what;
        EXPECT_EQ(precision, c.precision) << c.what;
    }
}

TEST(FormatterDualValue, WhatTheFormatterWritesReadsBackAsTheValue)
{
    const CFormatter formatter(512, 7);
    // All are multiples of 512, so the sector form is exact even where the byte form is rounded.
    // The casts to i64 keep 5 << 30 and the product from overflowing int.
    for (i64 v : {i64(512), i64(1536), i64(1048576), i64(5) << 30, i64(123456789) * 512}) {
        i64 back = 0;
        const QString text = formatter.formatValue(v, 2, true);
        ASSERT_TRUE(formatter.parseDualInt64(text, v, &back)) << text.toStdString();
        // The byte form may be rounded ("58.87 GB"): an unedited text still
        // reads as the exact current value, not as the rounded bytes.
        EXPECT_EQ(back, v) << text.toStdString();
    }
}

TEST(FormatterDualValue, MatchesCurrentComparesAtTheShownPrecision)
{
    const CFormatter formatter(512, 7);
    EXPECT_TRUE(formatter.matchesCurrent(1000, 1000, 1, 2));
    EXPECT_TRUE(formatter.matchesCurrent(1003, 1000, 1, 2)) << "both read 0.98 KB";
    EXPECT_FALSE(formatter.matchesCurrent(1003, 1000, 0, 0)) << "bytes show every byte";
    // 1536 is exactly 3 sectors, while 1000 is just under 2.
    EXPECT_FALSE(formatter.matchesCurrent(1536, 1000, kSectorUnit, 0));
    EXPECT_TRUE(formatter.matchesCurrent(1025, 1024, -1, 2)) << "no unit typed: the best unit, 1.00 KB and 1 KB";
    EXPECT_FALSE(formatter.matchesCurrent(1040, 1024, -1, 2)) << "1.02 KB and 1 KB";
}

TEST(FormatterDualValue, TypedEntryPointsKeepTheFieldOnRefusal)
{
    const CFormatter formatter(512, 7);
    struct Case {
        const char* text;
        bool ok32;
        qint32 value32;
        bool ok64;
        i64 value64;
    };
    // The same texts go through both widths, with the limits tried from both sides: 2147483648 is
    // one too many for 32 bits and -2147483649 one too few, yet both fit 64. 9223372036854775808
    // is one past the 64-bit range and is refused by both.
    const Case cases[] = {
        {"1 GB", true, 1073741824, true, 1073741824},
        {"3 GB", false, 7, true, i64(3) << 30},
        {"-2147483648", true, INT32_MIN, true, INT32_MIN},
        {"2147483648", false, 7, true, 2147483648LL},
        {"-2147483649", false, 7, true, -2147483649LL},
        {"8 EB", false, 7, true, i64(8) << 50},
        {"9223372036854775808", false, 7, false, 7},
        {"   ", false, 7, false, 7},
        {"(", false, 7, false, 7},
    };
    for (const Case& c : cases) {
        // Starting at 7 makes a refusal visible, since the field must still hold it afterwards.
        qint32 v32 = 7;
        i64 v64 = 7;
        EXPECT_EQ(formatter.parseDualInt32(QString::fromUtf8(c.text), 0, &v32), c.ok32) << c.text;
        EXPECT_EQ(v32, c.value32) << c.text;
        EXPECT_EQ(formatter.parseDualInt64(QString::fromUtf8(c.text), 0, &v64), c.ok64) << c.text;
        EXPECT_EQ(v64, c.value64) << c.text;
    }
}

}  // namespace
