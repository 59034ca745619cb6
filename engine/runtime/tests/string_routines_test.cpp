#include "engine/runtime/string_routines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// ASCII test texts are written once and run through both twins.
std::u16string Widen(const char* text)
{
    std::u16string wide;
    for (; *text; ++text) wide.push_back(static_cast<unsigned char>(*text));
    return wide;
}

TEST(StringLengthTest, CountsUpToTheTerminatorAndToleratesNull)
{
    EXPECT_EQ(SafeStrLen(nullptr), 0u);
    EXPECT_EQ(SafeStrLen(""), 0u);
    EXPECT_EQ(SafeStrLen("abc"), 3u);
    EXPECT_EQ(SafeWideLength(nullptr), 0u);
    EXPECT_EQ(SafeWideLength(u"h\u00E9llo"), 5u);
}

TEST(StringLengthTest, MaxFormReadsNoFurtherThanTheMaximum)
{
    const char unterminated[4] = {'a', 'b', 'c', 'd'};  // AddressSanitizer catches a fifth read
    EXPECT_EQ(SafeStrLenMax(unterminated, 4), 4u);
    EXPECT_EQ(SafeStrLenMax("abcdef", 3), 3u);
    EXPECT_EQ(SafeStrLenMax("ab", 10), 2u);
    EXPECT_EQ(SafeStrLenMax("ab", 0), 0u);
    EXPECT_EQ(SafeStrLenMax(nullptr, 10), 0u);
}

TEST(BoundedCopyTest, CopiesAtMostCapacityMinusOneAndAlwaysTerminates)
{
    const struct {
        const char* source;
        uint32_t capacity;
        const char* expected;
    } cases[] = {
        {"abcdef", 4, "abc"}, {"ab", 4, "ab"}, {"abc", 4, "abc"}, {"abcd", 4, "abc"}, {"abcdef", 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.source) + " cap " + std::to_string(c.capacity));
        char narrow[8];
        std::memset(narrow, 'x', sizeof narrow);
        EXPECT_EQ(SafeStrCopyN(narrow, c.source, c.capacity), narrow);
        EXPECT_STREQ(narrow, c.expected);
        // Nothing is written after the terminator or beyond the capacity.
        for (size_t i = std::strlen(c.expected) + 1; i < sizeof narrow; ++i) EXPECT_EQ(narrow[i], 'x') << i;

        char16_t wide[8];
        std::fill(std::begin(wide), std::end(wide), u'x');
        const std::u16string source = Widen(c.source);
        EXPECT_EQ(CopyWideStringN(wide, source.c_str(), c.capacity), wide);
        EXPECT_EQ(std::u16string(wide), Widen(c.expected));
        for (size_t i = std::strlen(c.expected) + 1; i < 8; ++i) EXPECT_EQ(wide[i], u'x') << i;
    }
}

TEST(BoundedCopyTest, CapacityZeroLeavesTargetAndNullAnswersNull)
{
    char narrow[4] = {'q', 'q', 'q', 0};
    EXPECT_EQ(SafeStrCopyN(narrow, "abc", 0), narrow);
    EXPECT_STREQ(narrow, "qqq");
    EXPECT_EQ(SafeStrCopyN(nullptr, "abc", 4), nullptr);
    EXPECT_EQ(SafeStrCopyN(narrow, nullptr, 4), nullptr);
    EXPECT_STREQ(narrow, "qqq");

    char16_t wide[4] = {u'q', 0, 0, 0};
    EXPECT_EQ(CopyWideStringN(wide, u"abc", 0), wide);
    EXPECT_EQ(wide[0], u'q');
    EXPECT_EQ(CopyWideStringN(wide, nullptr, 4), nullptr);
    EXPECT_EQ(CopyWideStringN(nullptr, u"abc", 4), nullptr);
}

TEST(BoundedAppendTest, AppendsWhileOnePlaceRemainsForTheTerminator)
{
    const struct {
        const char* target;
        const char* source;
        uint32_t capacity;
        const char* expected;
    } cases[] = {
        {"abc", "de", 5, "abcd"}, {"abc", "de", 6, "abcde"}, {"abc", "de", 8, "abcde"},
        {"abc", "de", 4, "abc"},  {"", "xyz", 3, "xy"},      {"abc", "", 8, "abc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.target) + "+" + c.source + " cap " + std::to_string(c.capacity));
        char narrow[8] = {};
        std::strcpy(narrow, c.target);
        EXPECT_EQ(StrCatNA(narrow, c.source, c.capacity), narrow);
        EXPECT_STREQ(narrow, c.expected);

        char16_t wide[8] = {};
        const std::u16string target = Widen(c.target), source = Widen(c.source);
        std::copy(target.begin(), target.end(), wide);
        EXPECT_EQ(StrCatNW(wide, source.c_str(), c.capacity), wide);
        EXPECT_EQ(std::u16string(wide), Widen(c.expected));
    }
}

TEST(BoundedAppendTest, TargetWithoutTerminatorWithinCapacityStaysUnchanged)
{
    char narrow[6] = {'a', 'b', 'c', 'd', 0, 0};
    EXPECT_EQ(StrCatNA(narrow, "xy", 4), narrow);
    EXPECT_EQ(std::memcmp(narrow, "abcd\0", 6), 0);

    char16_t wide[3] = {u'a', u'b', u'c'};  // no terminator at all
    EXPECT_EQ(StrCatNW(wide, u"xy", 3), wide);
    EXPECT_EQ(std::u16string(wide, 3), u"abc");

    EXPECT_EQ(StrCatNA(nullptr, "x", 4), nullptr);
    EXPECT_EQ(StrCatNA(narrow, nullptr, 4), nullptr);
    EXPECT_EQ(StrCatNW(wide, nullptr, 3), nullptr);
}

TEST(WholeCopyTest, CopiesOnlyWhenTheWholeTextFits)
{
    char16_t target[4];
    std::fill(std::begin(target), std::end(target), u'x');
    EXPECT_EQ(StrCopyW(target, u"abc", 4), target);
    EXPECT_EQ(std::u16string(target), u"abc");

    // One unit too long for its terminator: nothing is cut, the target is emptied.
    std::fill(std::begin(target), std::end(target), u'x');
    EXPECT_EQ(StrCopyW(target, u"abcd", 4), nullptr);
    EXPECT_EQ(target[0], 0);
    EXPECT_EQ(target[1], u'x');

    EXPECT_EQ(StrCopyW(target, u"a", 0), nullptr);
    EXPECT_EQ(StrCopyW(nullptr, u"a", 4), nullptr);
    EXPECT_EQ(StrCopyW(target, nullptr, 4), nullptr);
}

TEST(MemCopyTest, MovesATailDownWithinOneBlock)
{
    char block[] = "0123456789";
    EXPECT_EQ(MemCopy(block, block + 3, 8), block);  // overlapping ranges
    EXPECT_STREQ(block, "3456789");

    char up[] = "abcdef";
    MemCopy(up + 2, up, 3);
    EXPECT_STREQ(up, "ababcf");

    EXPECT_EQ(MemCopy(nullptr, up, 0), nullptr);
    EXPECT_EQ(MemCopy(nullptr, up, 3), nullptr);
}

TEST(OrdinalCompareTest, NarrowIsSignedAndWideIsUnsigned)
{
    EXPECT_EQ(StrCmpA("\x80", "A"), -1);  // 0x80 is -128 as a signed character
    EXPECT_EQ(StrCmpW(u"\u0080", u"A"), 1);

    const struct {
        const char* a;
        const char* b;
        int32_t expected;
    } cases[] = {
        {"abc", "abc", 0}, {"abc", "abd", -1}, {"b", "abc", 1}, {"ab", "abc", -1},
        {"abc", "ab", 1},  {"", "", 0},        {"A", "a", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(StrCmpA(c.a, c.b), c.expected);
        EXPECT_EQ(StrCmpW(Widen(c.a).c_str(), Widen(c.b).c_str()), c.expected);
    }
    EXPECT_EQ(StrCmpA(nullptr, "a"), 1);
    EXPECT_EQ(StrCmpA("a", nullptr), 1);
    EXPECT_EQ(StrCmpA(nullptr, nullptr), 1);
    EXPECT_EQ(StrCmpW(nullptr, u"a"), 1);
    EXPECT_EQ(StrCmpW(u"a", nullptr), 1);
}

TEST(CaselessCompareTest, AnswersTheDifferenceOfTheLoweredCharacters)
{
    const struct {
        const char* a;
        const char* b;
        uint32_t n;
        int32_t expected;
    } cases[] = {
        {"Hello", "hELLO", 5, 0},
        {"ABC", "abd", 3, 'c' - 'd'},
        {"a", "Z", 1, 'a' - 'z'},  // not clamped to -1
        {"abcX", "ABCy", 3, 0},    // stops after n characters
        {"abcX", "ABCy", 4, 'x' - 'y'},
        {"ab", "abc", 5, -'c'},    // the terminator takes part
        {"same", "SAME", 100, 0},  // stops at the terminator
        {"[", "{", 1, '[' - '{'},  // only letters fold
        {"x", "y", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b + " n " + std::to_string(c.n));
        EXPECT_EQ(StrNICmpA(c.a, c.b, c.n), c.expected);
        EXPECT_EQ(StrNICmpW(Widen(c.a).c_str(), Widen(c.b).c_str(), c.n), c.expected);
    }
    EXPECT_EQ(StrICmpA("Hello", "hELLO"), 0);
    EXPECT_EQ(StrICmpA("ABC", "abd"), 'c' - 'd');
    EXPECT_EQ(StrICmpA("abc", "AB"), 'c');

    EXPECT_EQ(StrNICmpA(nullptr, "a", 1), 1);
    EXPECT_EQ(StrNICmpW(u"a", nullptr, 1), 1);
    EXPECT_EQ(StrICmpA("a", nullptr), 1);
}

TEST(CaselessCompareTest, NarrowBytesAboveAsciiDoNotFoldWideUnitsFoldByTable)
{
    // Narrow text may be in any code page, so 0xC4 and 0xE4 stay distinct;
    // they compare as unsigned bytes.
    EXPECT_EQ(StrNICmpA("\xC4", "\xE4", 1), 0xC4 - 0xE4);
    EXPECT_EQ(StrICmpA("\xE4", "a"), 0xE4 - 'a');

    EXPECT_EQ(StrNICmpW(u"\u00C4\u0416\u0391\u0531", u"\u00E4\u0436\u03B1\u0561", 4), 0);
    EXPECT_EQ(StrNICmpW(u"\u00C4", u"\u00E5", 1), 0xE4 - 0xE5);
}

TEST(HexDigitTest, MapsTheSixteenDigitsAndNothingElse)
{
    const struct {
        char16_t c;
        uint8_t value;
    } cases[] = {{u'0', 0},    {u'9', 9},    {u'a', 10},     {u'f', 15},     {u'A', 10},          {u'F', 15},
                 {u'g', 0xFF}, {u'G', 0xFF}, {u'/', 0xFF},   {u':', 0xFF},   {u'@', 0xFF},        {u'`', 0xFF},
                 {0, 0xFF},    {u'x', 0xFF}, {0xFF10, 0xFF}, {0x0130, 0xFF}, {u'0' + 0x100, 0xFF}};
    for (const auto& c : cases) EXPECT_EQ(HexDigitValue(c.c), c.value) << int(c.c);
}

TEST(NumberParseTest, DecimalReadingTakesEveryDigitAndSkipsTheRest)
{
    const struct {
        const char* text;
        uint64_t value;
        int64_t signedValue;
    } cases[] = {
        {"1,234", 1234, 1234},
        {"12a3", 123, 123},
        {"-12x3", 123, -123},
        {"1-2", 12, 12},
        {" -5", 5, 5},  // the sign counts only as the very first character
        {"--5", 5, -5},
        {"", 0, 0},
        {"-", 0, 0},
        {"abc", 0, 0},
        {"18446744073709551615", UINT64_MAX, -1},
        {"18446744073709551616", 0, 0},  // wraps, no overflow check
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::u16string wide = Widen(c.text);
        EXPECT_EQ(ParseUInt64A(c.text), c.value);
        EXPECT_EQ(ParseUInt64W(wide.c_str()), c.value);
        EXPECT_EQ(ParseInt64A(c.text), c.signedValue);
        EXPECT_EQ(ParseInt64W(wide.c_str()), c.signedValue);
    }
    EXPECT_EQ(ParseUInt64A(nullptr), 0u);
    EXPECT_EQ(ParseUInt64W(nullptr), 0u);
    EXPECT_EQ(ParseInt64A(nullptr), 0);
    EXPECT_EQ(ParseInt64W(nullptr), 0);
}

TEST(NumberParseTest, HexReadingTakesEveryHexDigit)
{
    const struct {
        const char* text;
        uint64_t value;
    } cases[] = {
        {"0x1F", 0x1F},  // 'x' skipped, the leading 0 counts
        {"ff:FF", 0xFFFF},
        {"DEADbeef", 0xDEADBEEF},
        {"g1h2", 0x12},
        {"", 0},
        {"ffffffffffffffff", UINT64_MAX},
        {"1ffffffffffffffff", UINT64_MAX},  // high digits shift out
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseHexA(c.text), c.value);
        EXPECT_EQ(ParseHexW(Widen(c.text).c_str()), c.value);
    }
    EXPECT_EQ(ParseHexA(nullptr), 0u);
    EXPECT_EQ(ParseHexW(nullptr), 0u);
    // Bytes above ASCII are no digits, whatever their sign.
    EXPECT_EQ(ParseHexA("\xE1"
                        "1"),
              1u);
}

TEST(NumberParseTest, DecimalRunReadsExactlyCountDigits)
{
    EXPECT_EQ(ParseDecimalA("12345", 3), 123u);
    EXPECT_EQ(ParseDecimalW(u"12345", 5), 12345u);
    EXPECT_EQ(ParseDecimalA("12345", 0), 0u);
    EXPECT_EQ(ParseDecimalW(u"12345", -1), 0u);
    EXPECT_EQ(ParseDecimalA(nullptr, 3), 0u);
}

TEST(NumberParseTest, StrToIntReadsLikeStrtolInto32Bits)
{
    const struct {
        const char* text;
        int32_t value;
    } cases[] = {
        {"42", 42},
        {"  -42abc", -42},
        {"\t\n+7", 7},
        {"007", 7},
        {"abc", 0},
        {"- 5", 0},
        {"", 0},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-2147483649", INT32_MIN},
        {"99999999999999999999999", INT32_MAX},
        {"1,234", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StrToIntA(c.text), c.value);
        EXPECT_EQ(StrToIntW(Widen(c.text).c_str()), c.value);
    }
    EXPECT_EQ(StrToIntA(nullptr), 0);
    EXPECT_EQ(StrToIntW(nullptr), 0);
}

TEST(NumberTextTest, WritesDigitsInTheBase)
{
    const struct {
        uint64_t value;
        uint32_t base;
        const char* text;
    } cases[] = {
        {0, 10, "0"},
        {1234567890, 10, "1234567890"},
        {UINT64_MAX, 10, "-1"},
        {UINT64_MAX, 16, "ffffffffffffffff"},
        {0x8000000000000000ull, 10, "-9223372036854775808"},
        {0x7FFFFFFFFFFFFFFFull, 10, "9223372036854775807"},
        {0x8000000000000000ull, 8, "1000000000000000000000"},
        {UINT64_MAX, 2, "1111111111111111111111111111111111111111111111111111111111111111"},
        {255, 36, "73"},
        {35, 36, "z"},
        {0xBEEF, 16, "beef"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        char narrow[kUInt64TextCapacity];
        char16_t wide[kUInt64TextCapacity];
        EXPECT_EQ(UInt64ToTextA(c.value, narrow, c.base, kUInt64TextCapacity), narrow);
        EXPECT_STREQ(narrow, c.text);
        EXPECT_EQ(UInt64ToTextW(c.value, wide, c.base, kUInt64TextCapacity), wide);
        EXPECT_EQ(std::u16string(wide), Widen(c.text));
    }
}

TEST(NumberTextTest, TextThatDoesNotFitLeavesTheTargetEmptyAndAnswersNull)
{
    char narrow[8];
    // "-1" needs three places with its terminator.
    std::memset(narrow, 'x', sizeof narrow);
    EXPECT_EQ(UInt64ToTextA(UINT64_MAX, narrow, 10, 3), narrow);
    EXPECT_STREQ(narrow, "-1");

    std::memset(narrow, 'x', sizeof narrow);
    EXPECT_EQ(UInt64ToTextA(UINT64_MAX, narrow, 10, 2), nullptr);
    EXPECT_EQ(narrow[0], 0);
    EXPECT_EQ(narrow[1], 'x');  // nothing beyond the capacity

    char16_t wide[4];
    std::fill(std::begin(wide), std::end(wide), u'x');
    EXPECT_EQ(UInt64ToTextW(12345, wide, 10, 4), nullptr);
    EXPECT_EQ(wide[0], 0);
    EXPECT_EQ(wide[1], u'x');

    std::memset(narrow, 'x', sizeof narrow);
    EXPECT_EQ(UInt64ToTextA(5, narrow, 10, 0), nullptr);
    EXPECT_EQ(narrow[0], 'x');  // capacity 0: not touched
    EXPECT_EQ(UInt64ToTextA(5, nullptr, 10, 8), nullptr);
}

TEST(NumberTextTest, BaseOutside2To36IsRefused)
{
    for (uint32_t base : {0u, 1u, 37u, 1000u}) {
        char narrow[kUInt64TextCapacity] = "x";
        char16_t wide[kUInt64TextCapacity] = u"x";
        EXPECT_EQ(UInt64ToTextA(10, narrow, base, kUInt64TextCapacity), nullptr) << base;
        EXPECT_EQ(narrow[0], 0);
        EXPECT_EQ(UInt64ToTextW(10, wide, base, kUInt64TextCapacity), nullptr) << base;
        EXPECT_EQ(wide[0], 0);
    }
}

TEST(ByteOrderTest, ReadBE16TakesTheFirstByteAsMostSignificant)
{
    const uint8_t a[] = {0x12, 0x34};
    const uint8_t b[] = {0xFF, 0x01};
    EXPECT_EQ(ReadBE16(a), 0x1234);
    EXPECT_EQ(ReadBE16(b), 0xFF01);
    EXPECT_EQ(ReadBE16(nullptr), 0);
}

}  // namespace
