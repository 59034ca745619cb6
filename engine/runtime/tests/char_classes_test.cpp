#include "engine/runtime/char_classes.h"

#include <gtest/gtest.h>

#include <ctype.h>
#include <locale.h>

#include "engine/runtime/case_tables.h"

namespace {

// One bit per class, in the order of the header.
constexpr uint32_t Lower = 1u << 0;
constexpr uint32_t Upper = 1u << 1;
constexpr uint32_t Space = 1u << 2;
constexpr uint32_t Digit = 1u << 3;
constexpr uint32_t XDigit = 1u << 4;
constexpr uint32_t Alpha = 1u << 5;
constexpr uint32_t Alnum = 1u << 6;
constexpr uint32_t Print = 1u << 7;
constexpr uint32_t Punct = 1u << 8;
constexpr uint32_t Graph = 1u << 9;
constexpr uint32_t Cntrl = 1u << 10;

uint32_t NarrowClasses(char c)
{
    return (IsLowerA(c) ? Lower : 0) | (IsUpperA(c) ? Upper : 0) | (IsSpaceA(c) ? Space : 0) |
           (IsDigitA(c) ? Digit : 0) | (IsXDigitA(c) ? XDigit : 0) | (IsAlphaA(c) ? Alpha : 0) |
           (IsAlnumA(c) ? Alnum : 0) | (IsPrintA(c) ? Print : 0) | (IsPunctA(c) ? Punct : 0) |
           (IsGraphA(c) ? Graph : 0) | (IsCntrlA(c) ? Cntrl : 0);
}

uint32_t WideClasses(char16_t c)
{
    return (IsLowerW(c) ? Lower : 0) | (IsUpperW(c) ? Upper : 0) | (IsSpaceW(c) ? Space : 0) |
           (IsDigitW(c) ? Digit : 0) | (IsXDigitW(c) ? XDigit : 0) | (IsAlphaW(c) ? Alpha : 0) |
           (IsAlnumW(c) ? Alnum : 0) | (IsPrintW(c) ? Print : 0) | (IsPunctW(c) ? Punct : 0) |
           (IsGraphW(c) ? Graph : 0) | (IsCntrlW(c) ? Cntrl : 0);
}

// The "C" rules as the C library's fixed "C" locale object gives them,
// independent of the process locale.
class NarrowClassTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_c = newlocale(LC_ALL_MASK, "C", locale_t(0));
        ASSERT_NE(m_c, locale_t(0));
    }
    void TearDown() override
    {
        if (m_c) freelocale(m_c);
    }
    uint32_t CLocaleClasses(int b) const
    {
        return (islower_l(b, m_c) ? Lower : 0) | (isupper_l(b, m_c) ? Upper : 0) | (isspace_l(b, m_c) ? Space : 0) |
               (isdigit_l(b, m_c) ? Digit : 0) | (isxdigit_l(b, m_c) ? XDigit : 0) | (isalpha_l(b, m_c) ? Alpha : 0) |
               (isalnum_l(b, m_c) ? Alnum : 0) | (isprint_l(b, m_c) ? Print : 0) | (ispunct_l(b, m_c) ? Punct : 0) |
               (isgraph_l(b, m_c) ? Graph : 0) | (iscntrl_l(b, m_c) ? Cntrl : 0);
    }
    locale_t m_c = locale_t(0);
};

TEST_F(NarrowClassTest, EveryByteFollowsTheCRules)
{
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        EXPECT_EQ(NarrowClasses(c), CLocaleClasses(b)) << "byte " << b;
        EXPECT_EQ(static_cast<unsigned char>(ToUpperA(c)), toupper_l(b, m_c)) << "byte " << b;
        EXPECT_EQ(static_cast<unsigned char>(ToLowerA(c)), tolower_l(b, m_c)) << "byte " << b;
        EXPECT_EQ(IsAsciiA(c), b < 0x80) << "byte " << b;
    }
}

TEST(WideClassTest, AsciiUnitsAgreeWithTheNarrowRules)
{
    for (char16_t u = 0; u < 0x80; ++u) {
        const char c = static_cast<char>(u);
        EXPECT_EQ(WideClasses(u), NarrowClasses(c)) << "unit " << int(u);
        EXPECT_EQ(ToUpperW(u), static_cast<char16_t>(ToUpperA(c))) << "unit " << int(u);
        EXPECT_EQ(ToLowerW(u), static_cast<char16_t>(ToLowerA(c))) << "unit " << int(u);
        EXPECT_TRUE(IsAsciiW(u));
    }
    EXPECT_FALSE(IsAsciiW(0x80));
    EXPECT_FALSE(IsAsciiW(0xFFFF));
}

TEST(WideClassTest, UnitsBeyondAsciiFollowTheBuiltInRules)
{
    const uint32_t letter = Alpha | Alnum | Print | Graph;
    const struct {
        char16_t unit;
        uint32_t classes;
    } cases[] = {
        {0x0085, Cntrl},  // C1 control
        {0x009F, Cntrl},
        {0x00A0, Print},  // no-break space
        {0x202F, Print},
        {0x00E4, letter | Lower},  // a with diaeresis
        {0x00C4, letter | Upper},
        {0x00DF, letter},                 // sharp s has no simple upper case
        {0x00AA, letter},                 // feminine ordinal indicator
        {0x00D7, Punct | Print | Graph},  // multiplication sign
        {0x00A9, Punct | Print | Graph},  // copyright sign
        {0x20AC, Punct | Print | Graph},  // euro sign
        {0x2014, Punct | Print | Graph},  // em dash
        {0x3001, Punct | Print | Graph},  // ideographic comma
        {0xFF01, Punct | Print | Graph},  // fullwidth exclamation mark
        {0x03A9, letter | Upper},         // Greek capital omega
        {0x0436, letter | Lower},         // Cyrillic small zhe
        {0x24B6, letter | Upper},         // circled Latin capital A
        {0x2460, Punct | Print | Graph},  // circled digit one
        {0x4E2D, letter},                 // CJK ideograph
        {0xAC00, letter},                 // Hangul syllable
        {0x05D0, letter},                 // Hebrew alef
        {0x0660, letter},                 // Arabic-Indic digit zero: no decimal digit here
        {0xFF10, letter},                 // fullwidth digit zero, likewise
        {0x3000, Space | Print},          // ideographic space
        {0x2003, Space | Print},          // em space
        {0x2028, Space | Print},          // line separator
        {0x200B, 0},                      // zero-width space
        {0xFEFF, 0},                      // byte-order mark
        {0xD800, 0},                      // surrogates
        {0xDFFF, 0},
        {0xE000, 0},  // private use
        {0xFFFE, 0},
        {0xFFFF, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(WideClasses(c.unit), c.classes) << std::hex << "unit 0x" << int(c.unit);
}

TEST(WideClassTest, CaseChangeGoesThroughTheTables)
{
    EXPECT_EQ(ToUpperW(0x00E4), 0x00C4);
    EXPECT_EQ(ToLowerW(0x0416), 0x0436);
    EXPECT_EQ(ToUpperW(0x00DF), 0x00DF);
    // One-way mappings are not in the tables.
    EXPECT_EQ(ToLowerW(0x0130), 0x0130);
    EXPECT_EQ(ToUpperW(0x0131), 0x0131);
    EXPECT_EQ(ToUpperW(0x017F), 0x017F);
}

TEST(TableCaseTest, MapsTheDocumentedRanges)
{
    const struct {
        char16_t unit;
        char16_t upper;
    } toUpper[] = {
        {0x0061, 0x0041}, {0x007A, 0x005A}, {0x0041, 0x0041}, {0x00E0, 0x00C0}, {0x00F6, 0x00D6}, {0x00F7, 0x00F7},
        {0x00F8, 0x00D8}, {0x00FF, 0x0178}, {0x0101, 0x0100}, {0x0100, 0x0100}, {0x012F, 0x012E}, {0x0102, 0x0102},
        {0x03B1, 0x0391}, {0x03C1, 0x03A1}, {0x03C2, 0x03C2}, {0x0430, 0x0410}, {0x044F, 0x042F}, {0x0450, 0x0400},
        {0x045F, 0x040F}, {0x0561, 0x0531}, {0x0586, 0x0556}, {0x1E01, 0x1E00}, {0x1E95, 0x1E94}, {0x1E02, 0x1E02},
        {0x1E96, 0x1E96}, {0x24D0, 0x24B6}, {0x24E9, 0x24CF}, {0xFF41, 0xFF21}, {0xFF5A, 0xFF3A}, {0xFF5B, 0xFF5B},
        {0x0000, 0x0000}, {0x0031, 0x0031}, {0xFFFF, 0xFFFF},
    };
    for (const auto& c : toUpper) EXPECT_EQ(ToUpperByTable(c.unit), c.upper) << std::hex << "0x" << int(c.unit);

    const struct {
        char16_t unit;
        char16_t lower;
    } toLower[] = {
        {0x0041, 0x0061}, {0x005A, 0x007A}, {0x0061, 0x0061}, {0x0178, 0x00FF}, {0x0100, 0x0101},
        {0x012E, 0x012F}, {0x0101, 0x0101}, {0x10A0, 0x2D00}, {0x10C5, 0x2D25}, {0x0391, 0x03B1},
        {0x0410, 0x0430}, {0x0400, 0x0450}, {0x1E00, 0x1E01}, {0x24B6, 0x24D0}, {0xFF21, 0xFF41},
    };
    for (const auto& c : toLower) EXPECT_EQ(ToLowerByTable(c.unit), c.lower) << std::hex << "0x" << int(c.unit);

    EXPECT_TRUE(IsLowerByTable(0x0101));
    EXPECT_FALSE(IsLowerByTable(0x0100));
    EXPECT_TRUE(IsUpperByTable(0x0100));
    EXPECT_FALSE(IsUpperByTable(0x0101));
    EXPECT_FALSE(IsLowerByTable(u'1'));
    EXPECT_FALSE(IsUpperByTable(u'1'));
}

bool HasRange(const CaseRange* table, uint32_t count, CaseRange row)
{
    for (uint32_t i = 0; i < count; ++i)
        if (table[i].first == row.first && table[i].firstMapped == row.firstMapped && table[i].length == row.length &&
            (table[i].alternating != 0) == (row.alternating != 0))
            return true;
    return false;
}

TEST(CaseTablesTest, HoldTheNamedRowsExactly)
{
    const CaseRange upper[] = {
        {0x0061, 0x0041, 26, 0},  {0x00E0, 0x00C0, 23, 0}, {0x00FF, 0x0178, 1, 0},  {0x0101, 0x0100, 47, 1},
        {0x03B1, 0x0391, 17, 0},  {0x0430, 0x0410, 32, 0}, {0x0450, 0x0400, 16, 0}, {0x0561, 0x0531, 38, 0},
        {0x1E01, 0x1E00, 149, 1}, {0x24D0, 0x24B6, 26, 0}, {0xFF41, 0xFF21, 26, 0},
    };
    for (const auto& row : upper)
        EXPECT_TRUE(HasRange(kUpperCaseRanges, kUpperCaseRangeCount, row)) << std::hex << "0x" << row.first;
    const CaseRange lower[] = {
        {0x0041, 0x0061, 26, 0}, {0x0178, 0x00FF, 1, 0},   {0x10A0, 0x2D00, 38, 0},
        {0x0100, 0x0101, 47, 1}, {0x1E00, 0x1E01, 149, 1},
    };
    for (const auto& row : lower)
        EXPECT_TRUE(HasRange(kLowerCaseRanges, kLowerCaseRangeCount, row)) << std::hex << "0x" << row.first;
}

struct CaseTable {
    const CaseRange* ranges;
    uint32_t count;
};
struct ClassTable {
    const UnitRange* ranges;
    uint32_t count;
};

TEST(CaseTablesTest, AreSortedWithoutOverlapsSoTheSearchFindsEveryRange)
{
    for (const CaseTable& t :
         {CaseTable{kUpperCaseRanges, kUpperCaseRangeCount}, CaseTable{kLowerCaseRanges, kLowerCaseRangeCount}}) {
        ASSERT_GT(t.count, 0u);
        for (uint32_t i = 0; i < t.count; ++i) {
            const CaseRange& r = t.ranges[i];
            EXPECT_GT(r.length, 0u) << i;
            EXPECT_LE(uint32_t(r.first) + r.length, 0x10000u) << i;
            if (i + 1 < t.count) {
                EXPECT_LE(uint32_t(r.first) + r.length, t.ranges[i + 1].first) << i;
            }
        }
    }
    for (const ClassTable& t :
         {ClassTable{kPunctuationRanges, kPunctuationRangeCount}, ClassTable{kWideSpaceRanges, kWideSpaceRangeCount},
          ClassTable{kNoBreakSpaceRanges, kNoBreakSpaceRangeCount},
          ClassTable{kUnclassifiedRanges, kUnclassifiedRangeCount}}) {
        for (uint32_t i = 0; i < t.count; ++i) {
            const UnitRange& r = t.ranges[i];
            EXPECT_GE(r.first, 0xA0) << i;
            EXPECT_LE(r.first, r.last) << i;
            if (i + 1 < t.count) {
                EXPECT_LT(r.last, t.ranges[i + 1].first) << i;
            }
        }
    }
}

TEST(CaseTablesTest, UpperAndLowerAreInversePairs)
{
    for (uint32_t u = 0; u < 0x10000; ++u) {
        const auto c = static_cast<char16_t>(u);
        const char16_t upper = ToUpperByTable(c);
        if (upper != c) {
            EXPECT_EQ(ToLowerByTable(upper), c) << std::hex << "0x" << u;
        }
        const char16_t lower = ToLowerByTable(c);
        if (lower != c) {
            EXPECT_EQ(ToUpperByTable(lower), c) << std::hex << "0x" << u;
        }
        // A unit is never both lower and upper case.
        EXPECT_FALSE(upper != c && lower != c) << std::hex << "0x" << u;
    }
}

}  // namespace
