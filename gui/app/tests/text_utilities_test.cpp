/*
 * Pins down the text helpers of namespace common: character classes, number formatting and
 * parsing, bounded copies and prints, conversions, searching and replacing. Most tests walk a
 * table of cases and run each row through the char and the char16_t overload, which must give the
 * same text. Guarded puts marker bytes behind a narrow buffer, so a write just past the stated
 * size shows up even when the text itself looks right. Edge calls with null pointers, sizes one
 * short and out-of-range bases follow the tables.
 */
#include "gui/app/text_utilities.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

using namespace common;

namespace {

// No expected text in these tests contains this character, so finding it in a result means that
// the text was not terminated where it should be.
constexpr char kCanary = '#';

// A buffer of `size` characters followed by canaries that must survive.
struct Guarded {
    // Eight marker bytes follow the usable part, which is itself filled with the marker, so a
    // terminator seen in it was written by the code under test.
    explicit Guarded(int size) : size(size), bytes(static_cast<size_t>(size) + 8, kCanary) {}
    char* data() { return bytes.data(); }
    bool canariesIntact() const
    {
        // The search starts at index `size`, the first byte the helper must not touch; npos means
        // that the bytes from there on still hold the marker.
        return bytes.find_first_not_of(kCanary, static_cast<size_t>(size)) == std::string::npos;
    }
    // Reads up to the first null. If a helper wrote no terminator, the marker bytes join the
    // result and the comparison with the expected text fails.
    std::string text() const { return std::string(bytes.c_str()); }
    int size;
    std::string bytes;
};

// Widens unit by unit, which is right for ASCII only: a negative char would turn into a different
// UTF-16 unit.
std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

}  // namespace

TEST(TextUtilities, CharacterClassesInBothWidths)
{
    struct Case {
        char16_t c;
        bool space, digit, hex, letter, print, punct, control, lower, upper, ascii;
    };
    const Case cases[] = {
        {u'a', false, false, true, true, true, false, false, true, false, true},
        {u'Z', false, false, false, true, true, false, false, false, true, true},
        {u'7', false, true, true, false, true, false, false, false, false, true},
        {u' ', true, false, false, false, true, false, false, false, false, true},
        {u'\t', true, false, false, false, false, false, true, false, false, true},
        {u'!', false, false, false, false, true, true, false, false, false, true},
        {0x7F, false, false, false, false, false, false, true, false, false, true},
    };
    for (const Case& c : cases) {
        for (const bool wide : {false, true}) {
            const char narrow = static_cast<char>(c.c);
            // The two parameter types choose the overloads: the same function name passed twice
            // resolves to its char version for `a` and its char16_t version for `w`. With auto
            // parameters an overloaded name could not be passed.
            auto pick = [&](bool (*a)(char), bool (*w)(char16_t)) { return wide ? w(c.c) : a(narrow); };
            SCOPED_TRACE(testing::Message() << "unit " << static_cast<int>(c.c) << (wide ? " wide" : " narrow"));
            EXPECT_EQ(pick(isSpaceChar, isSpaceChar), c.space);
            EXPECT_EQ(pick(isDigitChar, isDigitChar), c.digit);
            EXPECT_EQ(pick(isHexDigitChar, isHexDigitChar), c.hex);
            EXPECT_EQ(pick(isLetterChar, isLetterChar), c.letter);
            EXPECT_EQ(pick(isLetterOrDigitChar, isLetterOrDigitChar), c.letter || c.digit);
            EXPECT_EQ(pick(isPrintableChar, isPrintableChar), c.print);
            // Graphic is derived from two columns: printable but not a space. So '!' is graphic,
            // the blank is printable but not graphic, and the tab is neither.
            EXPECT_EQ(pick(isGraphicChar, isGraphicChar), c.print && !c.space);
            EXPECT_EQ(pick(isPunctuationChar, isPunctuationChar), c.punct);
            EXPECT_EQ(pick(isControlChar, isControlChar), c.control);
            EXPECT_EQ(pick(isLowerChar, isLowerChar), c.lower);
            EXPECT_EQ(pick(isUpperChar, isUpperChar), c.upper);
            EXPECT_EQ(pick(isAsciiChar, isAsciiChar), c.ascii);
        }
    }
    EXPECT_EQ(toUpperChar('q'), 'Q');
    EXPECT_EQ(toLowerChar('Q'), 'q');
    // The wide versions map case beyond ASCII, here in Latin-1 and Cyrillic, which the narrow
    // versions do not.
    EXPECT_EQ(toUpperChar(u'\u00E9'), u'\u00C9');
    EXPECT_EQ(toLowerChar(u'\u0416'), u'\u0436');
    // A byte of 0x80 or above is taken as 128-255, never as a negative index:
    // it is in no class and keeps its case.
    const char high = static_cast<char>(0xE9);
    EXPECT_FALSE(isLetterChar(high));
    EXPECT_FALSE(isAsciiChar(high));
    EXPECT_FALSE(isSpaceChar(static_cast<char>(0xA0)));
    EXPECT_EQ(toUpperChar(high), high);
    EXPECT_TRUE(isLetterChar(u'\u00E9'));
    EXPECT_FALSE(isAsciiChar(u'\u0080'));
}

TEST(TextUtilities, IntegerTexts)
{
    // One value, three renderings. The unsigned text reads the 64 bits as they are, the signed
    // text puts a minus sign in base 10 only, and the integer text does the same with upper-case
    // digits. For example -255 in base 16 is 2^64 - 255, written ffffffffffffff01 without a sign,
    // while in base 10 the value -1 gives \"-1\" signed and 18446744073709551615 unsigned.
    struct Case {
        i64 value;
        int base;
        const char* unsignedText;
        const char* signedText;
        const char* integerText;
    };
    const Case cases[] = {
        {0, 10, "0", "0", "0"},
        {255, 16, "ff", "ff", "FF"},
        {-1, 10, "18446744073709551615", "-1", "-1"},
        {-1, 16, "ffffffffffffffff", "ffffffffffffffff", "FFFFFFFFFFFFFFFF"},
        {-255, 16, "ffffffffffffff01", "ffffffffffffff01", "FFFFFFFFFFFFFF01"},
        {std::numeric_limits<i64>::min(), 10, "9223372036854775808", "-9223372036854775808", "-9223372036854775808"},
        {35, 36, "z", "z", "Z"},
        {5, 2, "101", "101", "101"},
    };
    for (const Case& c : cases) {
        // 80 units leave room for the longest possible number, 64 binary digits and a terminator.
        char narrow[80];
        char16_t wide[80];
        EXPECT_STREQ(unsignedToText(static_cast<u64>(c.value), narrow, 80, c.base), c.unsignedText);
        EXPECT_EQ(std::u16string(unsignedToText(static_cast<u64>(c.value), wide, 80, c.base)), Wide(c.unsignedText));
        EXPECT_STREQ(signedToText(c.value, narrow, 80, c.base), c.signedText);
        EXPECT_EQ(std::u16string(signedToText(c.value, wide, 80, c.base)), Wide(c.signedText));
        // A failed conversion ends the test here, because the next line reads the buffer as a
        // finished string.
        ASSERT_TRUE(integerToText(c.value, narrow, 80, c.base));
        EXPECT_STREQ(narrow, c.integerText);
        ASSERT_TRUE(integerToText(c.value, wide, 80, c.base));
        EXPECT_EQ(std::u16string(wide), Wide(c.integerText));
    }

    // 64 binary digits need 65 characters; one fewer is refused, the buffer
    // emptied and nothing written behind it.
    Guarded exact(65);
    ASSERT_NE(unsignedToText(~u64{0}, exact.data(), 65, 2), nullptr);
    EXPECT_EQ(exact.text(), std::string(64, '1'));
    EXPECT_TRUE(exact.canariesIntact());
    Guarded small(64);
    EXPECT_EQ(unsignedToText(~u64{0}, small.data(), 64, 2), nullptr);
    EXPECT_EQ(small.text(), "");
    EXPECT_TRUE(small.canariesIntact());
    char buffer[8];
    EXPECT_EQ(signedToText(-100, buffer, 4, 10), nullptr);  // "-100" needs 5
    // Bases 1 and 37 lie just outside the accepted range; its ends, 2 and 36, are used in the
    // table above.
    EXPECT_FALSE(integerToText(1, buffer, 8, 1));
    EXPECT_FALSE(integerToText(1, buffer, 8, 37));
    EXPECT_FALSE(integerToText(1, static_cast<char*>(nullptr), 8, 10));
}

TEST(TextUtilities, LengthsAndBoundedCopies)
{
    EXPECT_EQ(textLength("abc"), 3);
    EXPECT_EQ(textLength(u"abcd"), 4);
    EXPECT_EQ(textLength(static_cast<const char*>(nullptr)), 0);
    // The result is the smaller of the text's length and the maximum: 4 of six characters here, 2
    // for the shorter wide text below.
    EXPECT_EQ(boundedLength("abcdef", 4), 4);
    EXPECT_EQ(boundedLength(u"ab", 4), 2);
    EXPECT_EQ(boundedLength("abc", 0), 0);
    EXPECT_EQ(boundedLength(static_cast<const char16_t*>(nullptr), 5), 0);
    // A maximum stops the walk: text without a terminator is never read past.
    const char unterminated[3] = {'x', 'y', 'z'};
    EXPECT_EQ(boundedLength(unterminated, 3), 3);

    Guarded copy(3);
    // The size counts the terminator but the result does not: three units hold \"he\" and the
    // null, so 2 is returned.
    EXPECT_EQ(copyBounded(copy.data(), 3, "hello"), 2);
    EXPECT_EQ(copy.text(), "he");
    EXPECT_TRUE(copy.canariesIntact());
    char16_t wide[8];
    EXPECT_EQ(copyBounded(wide, 8, u"hello"), 5);
    EXPECT_EQ(std::u16string(wide), u"hello");
    // With size 0 there is no room even for a terminator, so the answer is 0; a null source gives
    // 0 as well.
    EXPECT_EQ(copyBounded(wide, 0, u"x"), 0);
    EXPECT_EQ(copyBounded(wide, 8, static_cast<const char16_t*>(nullptr)), 0);

    // `size` is the whole buffer, not the room left. With size 5, \"ab\" leaves two free units
    // before the terminator, so \"cdef\" is cut to \"cd\"; with size 3 nothing can be added and
    // \"ab\" stays.
    struct Append {
        const char* start;
        const char* text;
        int size;
        const char* result;
    };
    const Append appends[] = {
        {"ab", "cd", 8, "abcd"},
        {"ab", "cdef", 5, "abcd"},
        {"ab", "cd", 3, "ab"},
        {"", "xyz", 4, "xyz"},
    };
    for (const Append& a : appends) {
        Guarded buffer(a.size);
        // strcpy does not check the size, so a row's start text and its terminator must fit into
        // `size`; \"ab\" in 3 units is the tightest row.
        std::strcpy(buffer.data(), a.start);
        EXPECT_EQ(appendBounded(buffer.data(), a.size, a.text), buffer.data());
        EXPECT_EQ(buffer.text(), a.result) << a.start << "+" << a.text;
        EXPECT_TRUE(buffer.canariesIntact());
    }
    // Content without a terminator within the size is left alone.
    char full[4] = {'a', 'b', 'c', 'd'};
    appendBounded(full, 4, "x");
    EXPECT_EQ(std::string(full, 4), "abcd");
    EXPECT_EQ(appendBounded(static_cast<char*>(nullptr), 4, "x"), nullptr);
    char16_t wideAppend[6] = u"ab";
    EXPECT_EQ(std::u16string(appendBounded(wideAppend, 6, u"cdefg")), u"abcde");
}

TEST(TextUtilities, BoundedPrintsCutAndTerminate)
{
    Guarded fits(8);
    // The result is the number of characters written without the terminator, or -1 when the text
    // was cut.
    EXPECT_EQ(printBounded(fits.data(), 8, "x=%d", 5), 3);
    EXPECT_EQ(fits.text(), "x=5");
    // Exactly filling without room for the terminator is a cut.
    Guarded exact(4);
    EXPECT_EQ(printBounded(exact.data(), 4, "%s", "abcd"), -1);
    EXPECT_EQ(exact.text(), "abc");
    EXPECT_TRUE(exact.canariesIntact());
    char16_t wide[6];
    EXPECT_EQ(printBounded(wide, 6, u"%s-%d", u"ab", 42), 5);
    EXPECT_EQ(std::u16string(wide), u"ab-42");
    // Three units keep the first two digits and the terminator, so a cut print still leaves a
    // readable string.
    EXPECT_EQ(printBounded(wide, 3, u"%d", 12345), -1);
    EXPECT_EQ(std::u16string(wide), u"12");

    char buffer[4] = "abc";
    // Size 0 counts as a cut and gives -1 with the buffer untouched, whereas a null buffer or
    // format gives 0.
    EXPECT_EQ(printBounded(buffer, 0, "x"), -1);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(printBounded(static_cast<char*>(nullptr), 4, "x"), 0);
    EXPECT_EQ(printBounded(buffer, 4, static_cast<const char*>(nullptr)), 0);

    // Cleared first, because library calls set errno on failure but do not reset it, and an old
    // value would spoil the checks below.
    errno = 0;
    EXPECT_EQ(printBoundedChecked(buffer, 0, "x"), 0);
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(printBoundedChecked(buffer, 4, "%d", 7), 1);
    // errno is ERANGE here although the text fits, so it is the result that tells a fit from a
    // cut: 1 here, -1 in the next call.
    EXPECT_EQ(errno, ERANGE);
    EXPECT_STREQ(buffer, "7");
    EXPECT_EQ(printBoundedChecked(wide, 3, u"%d", 12345), -1);
    EXPECT_EQ(std::u16string(wide), u"12");
}

TEST(TextUtilities, ParseDoubleText)
{
    const double inf = std::numeric_limits<double>::infinity();
    // `value` counts only for accepted rows. Digits are required before the point but not after
    // it, so \"+7.\" passes and \".5\" fails. The exponent letter may be e or d in either case,
    // and one without digits is ignored: \"1e\" is 1. Too large an exponent gives infinity, too
    // small a one gives 0, and a zero mantissa stays 0 even with e400.
    struct Case {
        const char* text;
        bool accepted;
        double value;
    };
    const Case cases[] = {
        {"1.5e3", true, 1500},
        {" -2 ", true, -2},
        {"1e", true, 1},
        {"3d2", true, 300},
        {"3D-2", true, 0.03},
        {"+7.", true, 7},
        {"0.25", true, 0.25},
        {"\t12 ", true, 12},
        // The pattern allows blanks after the sign and before the exponent:
        // they are part of the number, not the end of it.
        {"- 2", true, -2},
        {"1 e5", true, 1e5},
        {"1E+2", true, 100},
        {"1e999", true, inf},
        {"-1e999", true, -inf},
        {"1e-999", true, 0},
        {"0.0000000000e400", true, 0},
        {"00012.5000", true, 12.5},
        {".5", false, 0},
        {"0x10", false, 0},
        {"1.5.2", false, 0},
        {"", false, 0},
        {"  ", false, 0},
        {"abc", false, 0},
        {"1,5", false, 0},
        {"e5", false, 0},
        {"1e5e", false, 0},
        // A sign or digits after the number without an exponent letter make
        // no number.
        {"1-5", false, 0},
        {"1 5", false, 0},
    };
    for (const Case& c : cases) {
        // No row parses to -99, so finding it afterwards proves that a rejected text left the
        // caller's variable alone.
        double narrow = -99;
        double wide = -99;
        EXPECT_EQ(parseDoubleText(c.text, &narrow), c.accepted) << c.text;
        EXPECT_EQ(parseDoubleText(Wide(c.text).c_str(), &wide), c.accepted) << c.text;
        if (c.accepted) {
            // This comparison allows a few units in the last place and takes equal infinities as
            // equal; the exact reading of the largest double is checked separately below.
            EXPECT_DOUBLE_EQ(narrow, c.value) << c.text;
            EXPECT_DOUBLE_EQ(wide, c.value) << c.text;
        } else {
            EXPECT_EQ(narrow, -99) << c.text;
            EXPECT_EQ(wide, -99) << c.text;
        }
    }
    double value = 0;
    EXPECT_FALSE(parseDoubleText(static_cast<const char*>(nullptr), &value));
    EXPECT_FALSE(parseDoubleText("1", nullptr));
    // A UTF-16 digit outside ASCII is no digit.
    EXPECT_FALSE(parseDoubleText(u"\u0661", &value));
    // Negative zero keeps its sign; the largest double is read exactly.
    ASSERT_TRUE(parseDoubleText("-0", &value));
    // The sign bit has to be asked for, since -0.0 == 0.0 is true and an ordinary comparison would
    // miss a lost sign.
    EXPECT_TRUE(std::signbit(value));
    ASSERT_TRUE(parseDoubleText("1.7976931348623157e308", &value));
    EXPECT_EQ(value, std::numeric_limits<double>::max());
}

TEST(TextUtilities, DoubleTexts)
{
    // `digits` counts significant digits, not decimals: 2/3 with 4 gives 0.6667 and -2.26 with 2
    // gives -2.3. Trailing zeros are dropped, 1234567 with 3 digits turns to exponent form as
    // 1.23e+06, and 0 digits still writes one, as in \"5\".
    struct Case {
        double value;
        int digits;
        const char* text;
    };
    const Case cases[] = {
        {1.5, 6, "1.5"},       {100.0, 6, "100"},  {0.1, 17, "0.10000000000000001"}, {1234567.0, 3, "1.23e+06"},
        {0.0001, 3, "0.0001"}, {-2.26, 2, "-2.3"}, {2.0 / 3.0, 4, "0.6667"},         {5.0, 0, "5"},
    };
    for (const Case& c : cases) {
        char narrow[32];
        char16_t wide[32];
        ASSERT_TRUE(doubleToText(c.value, narrow, 32, c.digits)) << c.text;
        EXPECT_STREQ(narrow, c.text);
        ASSERT_TRUE(doubleToWideText(c.value, wide, 32, c.digits)) << c.text;
        EXPECT_EQ(std::u16string(wide), Wide(c.text));
    }
    // \"1.5\" and its terminator fill these four units exactly. \"1.25\" needs five, so it is
    // refused and the buffer emptied rather than the number shortened.
    char small[4];
    EXPECT_TRUE(doubleToText(1.5, small, 4, 6));
    EXPECT_FALSE(doubleToText(1.25, small, 4, 6));
    EXPECT_STREQ(small, "");
    char16_t wideSmall[3];
    EXPECT_FALSE(doubleToWideText(1.5, wideSmall, 3, 6));
    EXPECT_FALSE(doubleToText(1.5, static_cast<char*>(nullptr), 4, 6));
}

TEST(TextUtilities, GroupDigits)
{
    // Groups are counted from the right and the sign is not part of them: -1234 becomes -1,234,
    // and 123456 gets no separator in front. A group of 0 turns grouping off.
    struct Case {
        i64 value;
        int base;
        char separator;
        int group;
        std::string text;
    };
    const Case cases[] = {
        {1234567, 10, ',', 3, "1,234,567"},
        {-1234, 10, ',', 3, "-1,234"},
        {123, 10, ',', 3, "123"},
        {123456, 10, ',', 3, "123,456"},
        {0, 10, ',', 3, "0"},
        {-1234567, 10, '.', 0, "-1234567"},
        {0xABCDEF, 16, ' ', 2, "ab cd ef"},
        {std::numeric_limits<i64>::min(), 10, ',', 3, "-9,223,372,036,854,775,808"},
        // Bases other than 10 write no sign: the 64-bit two's complement,
        // all 64 binary digits (more than a 60-character work buffer holds).
        {-1, 2, ' ', 8, "11111111 11111111 11111111 11111111 11111111 11111111 11111111 11111111"},
        {-1, 2, ',', 0, std::string(64, '1')},
        {std::numeric_limits<i64>::min(), 2, '_', 32, "1" + std::string(31, '0') + "_" + std::string(32, '0')},
    };
    for (const Case& c : cases) {
        // The expected text sets the tightest size that must work: \"1,234,567\" has 9 characters,
        // so 10 with the terminator.
        const int size = static_cast<int>(c.text.size()) + 1;
        Guarded exact(size);
        ASSERT_TRUE(groupDigits(c.value, exact.data(), size, c.base, c.separator, c.group)) << c.text;
        EXPECT_EQ(exact.text(), c.text);
        EXPECT_TRUE(exact.canariesIntact()) << c.text;
        // One character less does not fit: refused, emptied, nothing beyond.
        Guarded short_(size - 1);
        EXPECT_FALSE(groupDigits(c.value, short_.data(), size - 1, c.base, c.separator, c.group)) << c.text;
        EXPECT_EQ(short_.text(), "");
        EXPECT_TRUE(short_.canariesIntact()) << c.text;

        // The longest row takes 64 digits, 7 separators and the terminator, 72 units in all.
        char16_t wide[100];
        ASSERT_TRUE(groupDigits(c.value, wide, 100, c.base, static_cast<char16_t>(c.separator), c.group));
        EXPECT_EQ(std::u16string(wide), Wide(c.text));
    }
    char buffer[8];
    EXPECT_FALSE(groupDigits(5, buffer, 8, 37, ',', 3));
    EXPECT_FALSE(groupDigits(5, static_cast<char*>(nullptr), 8, 10, ',', 3));
    EXPECT_FALSE(groupDigits(5, buffer, 0, 10, ',', 3));
}

TEST(TextUtilities, ByteSizeText)
{
    // Whole multiples of the unit print without a decimal, others with one: 1536 / 1024 gives 1.5
    // KB and 1025 / 1024 gives 1.0 KB. The unit is chosen before rounding, so 1048575 stays in KB
    // and prints as 1024.0. Zero has no unit. The smallest i64 is in the table because its
    // magnitude, 2^63, does not fit into an i64.
    struct Case {
        i64 value;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"},
        {1, "1 B"},
        {512, "512 B"},
        {-512, "-512 B"},
        {1023, "1023 B"},
        {1024, "1 KB"},
        {1025, "1.0 KB"},
        {1536, "1.5 KB"},
        {2048, "2 KB"},
        {-2048, "-2 KB"},
        {1048575, "1024.0 KB"},
        {1048576, "1 MB"},
        {i64{3} << 30, "3 GB"},
        {(i64{5} << 40) + (i64{1} << 39), "5.5 TB"},
        {i64{1} << 50, "1 EB"},
        {i64{1} << 60, "1024 EB"},
        {i64{1} << 61, "2048 EB"},
        {std::numeric_limits<i64>::max(), "8192 EB"},
        {std::numeric_limits<i64>::min(), "-8192 EB"},
    };
    for (const Case& c : cases) {
        char narrow[32];
        char16_t wide[32];
        ASSERT_TRUE(byteSizeText(c.value, narrow, 32)) << c.text;
        EXPECT_STREQ(narrow, c.text);
        ASSERT_TRUE(byteSizeText(c.value, wide, 32)) << c.text;
        EXPECT_EQ(std::u16string(wide), Wide(c.text));
    }
    char buffer[8];
    // \"0\" needs two units with its terminator, so size 1 is refused and size 2 is enough.
    EXPECT_FALSE(byteSizeText(0, buffer, 1));
    EXPECT_TRUE(byteSizeText(0, buffer, 2));
    EXPECT_STREQ(buffer, "0");
    // \"1.5 KB\" is six characters, so 7 is the smallest size that works; with 6 the text is
    // refused as a whole and the buffer emptied.
    Guarded exact(7);
    EXPECT_TRUE(byteSizeText(1536, exact.data(), 7));
    EXPECT_EQ(exact.text(), "1.5 KB");
    Guarded small(6);
    EXPECT_FALSE(byteSizeText(1536, small.data(), 6));
    EXPECT_EQ(small.text(), "");
    EXPECT_TRUE(small.canariesIntact());
    EXPECT_FALSE(byteSizeText(1, static_cast<char16_t*>(nullptr), 8));
}

TEST(TextUtilities, AssignsAndAnsiConversions)
{
    // A length of -1 means up to the terminator, and a negative maximum means no limit. When both
    // are given the smaller one wins: length 4 with maximum 2 leaves \"ab\".
    struct Narrow {
        const char* text;
        int length;
        int maximum;
        QString result;
    };
    const Narrow narrows[] = {
        {"abc", -1, -1, "abc"},
        {"abcdef", -1, 3, "abc"},
        {"abcdef", 2, -1, "ab"},
        {"abcdef", 4, 2, "ab"},
        {"abcdef", -1, -7, "abcdef"},  // below -1: no limit
        {"abc", -1, 0, ""},
        {"", -1, -1, ""},
        {"\x80 \xE9", -1, -1, QString::fromUtf16(u"\u20AC \u00E9")},  // code page 1252
    };
    for (const Narrow& n : narrows) {
        // Starting from \"old\" shows that the text replaces the former content instead of being
        // added to it, also where the result is empty.
        RString target("old");
        assignNarrow(target, n.text, n.length, n.maximum);
        EXPECT_EQ(target, n.result) << n.text << " " << n.length << " " << n.maximum;
    }
    RString target("old");
    assignNarrow(target, nullptr, -1, -1);
    EXPECT_TRUE(target.isEmpty());

    struct Wider {
        const char16_t* text;
        int maximum;
        QString result;
    };
    const Wider wides[] = {
        {u"abcdef", 4, "abcd"},
        {u"abcdef", -1, "abcdef"},
        {u"abc", 0, ""},
        {u"ab", 10, "ab"},
    };
    for (const Wider& w : wides) {
        RString wideTarget("old");
        // The third argument does not steer the result: 12345 is far beyond these texts, and the
        // call further down passes 0 for 12000 units. The terminator and the maximum decide.
        assignWide(wideTarget, w.text, 12345, w.maximum);
        EXPECT_EQ(wideTarget, w.result);
    }
    // RString's own limit of 10240 units holds.
    const std::u16string longText(12000, u'x');
    assignWide(target, longText.c_str(), 0, -1);
    EXPECT_EQ(target.length(), 10240);

    int count = 0;
    // The literal is split because a hex escape takes as many hex digits as follow, and a, b and c
    // are hex digits. Joined, it would be one oversized escape instead of the byte 0x80 and three
    // letters.
    char16_t* wide = narrowToNewWideAnsi(
        "\x80"
        "abc",
        -1, &count, -1);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::u16string(wide), u"\u20ACabc");
    // The count includes the terminator: four characters and the null make 5, and likewise the two
    // characters converted below make 3.
    EXPECT_EQ(count, 5);
    // The new buffer belongs to the caller and is given back through freeBuffer, which also
    // accepts null, as the last line shows.
    freeBuffer(wide);
    char* narrow = wideToNewNarrowAnsi(u"\u20AC\u00FC", -1, &count, -1);
    ASSERT_NE(narrow, nullptr);
    EXPECT_STREQ(narrow, "\x80\xFC");
    EXPECT_EQ(count, 3);
    freeBuffer(narrow);
    wide = narrowToNewWideAnsi("abcdef", -1, &count, 2);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::u16string(wide), u"ab");
    freeBuffer(wide);
    EXPECT_EQ(narrowToNewWideAnsi(nullptr, -1, &count, -1), nullptr);
    freeBuffer(static_cast<char*>(nullptr));
}

TEST(TextUtilities, CopyKeepingEnd)
{
    const std::string twenty = "abcdefghijklmnopqrst";
    // A text that does not fit keeps its end behind three dots, with size - 5 characters of it:
    // size 10 keeps \"pqrst\" and size 6 keeps \"t\". At size 5 nothing would be left of the end,
    // so the beginning is copied instead. A given length cuts the source first: 12 letters end in
    // l, hence \"...hijkl\".
    struct Case {
        std::string text;
        int length;
        int size;
        std::string result;
    };
    const Case cases[] = {
        {twenty, -1, 10, "...pqrst"}, {twenty, -1, 21, twenty},     {twenty, -1, 20, "...fghijklmnopqrst"},
        {twenty, -1, 6, "...t"},      {twenty, -1, 5, "abcd"},      {twenty, -1, 1, ""},
        {twenty, 4, 10, "abcd"},      {twenty, 12, 10, "...hijkl"}, {"", -1, 3, ""},
    };
    for (const Case& c : cases) {
        Guarded narrow(c.size);
        EXPECT_EQ(copyKeepingEnd(narrow.data(), c.size, c.text.c_str(), c.length), narrow.data());
        EXPECT_EQ(narrow.text(), c.result) << c.text << " " << c.size;
        EXPECT_TRUE(narrow.canariesIntact()) << c.size;
        // Filled with markers to exactly the stated size, so the terminator that ends the
        // comparison must come from the function.
        std::u16string wide(static_cast<size_t>(c.size), u'#');
        copyKeepingEnd(wide.data(), c.size, Wide(c.text).c_str(), c.length);
        EXPECT_EQ(std::u16string(wide.c_str()), Wide(c.result));
    }
    // A measured length stops at 10240 characters.
    const std::string longText = std::string(10240, 'a') + "TAIL";
    char buffer[12];
    // \"TAIL\" lies beyond the measured 10240 characters, so the end that is kept consists of the
    // letters before it: 12 - 5 = 7 of them.
    copyKeepingEnd(buffer, 12, longText.c_str(), -1);
    EXPECT_STREQ(buffer, "...aaaaaaa");
    char untouched[4] = "abc";
    copyKeepingEnd(untouched, 0, "xyz", -1);
    EXPECT_STREQ(untouched, "abc");
    EXPECT_EQ(copyKeepingEnd(untouched, 4, static_cast<const char*>(nullptr), -1), nullptr);
}

TEST(TextUtilities, SearchingAndComparing)
{
    const char* text = "one two one";
    EXPECT_EQ(findText(text, "two"), text + 4);
    // An empty needle is found at the very start, while a null text or needle finds nothing.
    EXPECT_EQ(findText(text, ""), text);
    EXPECT_EQ(findText(text, "three"), nullptr);
    EXPECT_EQ(findText(static_cast<const char*>(nullptr), "a"), nullptr);
    EXPECT_EQ(findText(text, static_cast<const char*>(nullptr)), nullptr);
    const char16_t* wide = u"ab\u00E9cd";
    EXPECT_EQ(findText(wide, u"\u00E9c"), wide + 2);

    // `index` counts from the beginning of the text, not from `start`: searching from 1 finds the
    // second \"one\" at 8. The text has 11 characters, so start 11 is still valid and finds the
    // empty needle there, whereas 12 and -1 are refused with -1.
    struct Find {
        const char* needle;
        int start;
        int index;
    };
    const Find finds[] = {
        {"one", 0, 0}, {"one", 1, 8}, {"one", 8, 8},   {"one", 9, -1},
        {"", 11, 11},  {"x", 0, -1},  {"one", 12, -1}, {"one", -1, -1},
    };
    for (const Find& f : finds) {
        EXPECT_EQ(findFrom(text, f.needle, f.start), f.index) << f.needle << " " << f.start;
        EXPECT_EQ(findFrom(Wide(text).c_str(), Wide(f.needle).c_str(), f.start), f.index);
    }
    EXPECT_EQ(findFrom(static_cast<const char*>(nullptr), "a", 0), -1);

    // The result is the difference of the first two units that differ within `n`, with the end of
    // a text counting as 0: \"ab\" against \"abc\" gives 0 - 'c'. Units compare as unsigned, so
    // U+FFFF is above 'a'. A null on either side gives 1, so the sign then tells no order.
    struct Compare {
        const char16_t* a;
        const char16_t* b;
        int n;
        int result;
    };
    const Compare compares[] = {
        {u"abc", u"abd", 2, 0},   {u"abc", u"abd", 3, u'c' - u'd'},
        {u"abd", u"abc", 9, 1},   {u"ab", u"abc", 5, -u'c'},
        {u"abc", u"ab", 5, u'c'}, {u"abc", u"abc", 100, 0},
        {u"a", u"b", 0, 0},       {nullptr, u"b", 1, 1},
        {u"a", nullptr, 1, 1},    {u"\uFFFF", u"a", 1, 0xFFFF - u'a'},
    };
    for (const Compare& c : compares) EXPECT_EQ(wideCompareN(c.a, c.b, c.n), c.result);
}

TEST(TextUtilities, ReplaceAll)
{
    // `capacity` is the whole buffer with the terminator, and the replacement is all or nothing.
    // \"a.a.a\" grows by two to 7 characters and needs 8 units: capacity 8 makes both
    // replacements, capacity 7 makes none and returns 0.
    struct Case {
        std::string text;
        int capacity;
        const char* needle;
        const char* replacement;
        int count;
        std::string result;
    };
    const Case cases[] = {
        {"a-b-c", 32, "-", "--", 2, "a--b--c"},
        {"aXXbXXc", 32, "XX", "", 2, "abc"},
        {"aXXbXX", 7, "XX", "Y", 2, "aYbY"},
        {"xyz", 32, "q", "r", 0, "xyz"},
        {"xyz", 32, "", "r", 0, "xyz"},
        // Each search goes on behind the replacement: "aaa" holds "aa" once.
        {"aaa", 32, "aa", "b", 1, "ba"},
        {"aa", 32, "a", "aa", 2, "aaaa"},
        // The result and its terminator exactly fill the buffer.
        {"ab", 4, "b", "bc", 1, "abc"},
        // One unit short for the terminator: refused, nothing changed.
        {"ab", 3, "b", "bc", 0, "ab"},
        {"a.a.a", 7, ".", "::", 0, "a.a.a"},
        {"a.a.a", 8, ".", "::", 2, "a::a::a"},
    };
    for (const Case& c : cases) {
        Guarded buffer(c.capacity);
        // The + 1 copies the terminator too, so each row's capacity must be at least the text's
        // length plus one.
        std::memcpy(buffer.data(), c.text.c_str(), c.text.size() + 1);
        EXPECT_EQ(replaceAll(buffer.data(), c.capacity, c.needle, c.replacement), c.count) << c.text << " " << c.needle;
        EXPECT_EQ(buffer.text(), c.result) << c.text << " " << c.needle;
        EXPECT_TRUE(buffer.canariesIntact()) << c.text;

        // The null is added before the padding. Without it the markers that resize appends would
        // count as part of the text to search.
        std::u16string wide = Wide(c.text) + u'\0';
        wide.resize(static_cast<size_t>(c.capacity), u'#');
        EXPECT_EQ(replaceAll(wide.data(), c.capacity, Wide(c.needle).c_str(), Wide(c.replacement).c_str()), c.count);
        EXPECT_EQ(std::u16string(wide.c_str()), Wide(c.result));
    }
    // No terminator within the capacity: nothing is read beyond it.
    char full[3] = {'a', 'a', 'a'};
    EXPECT_EQ(replaceAll(full, 3, "a", ""), 0);
    EXPECT_EQ(replaceAll(static_cast<char*>(nullptr), 3, "a", "b"), 0);
    char text[4] = "abc";
    // A null replacement is refused with 0, unlike an empty one, which deletes the matches as in
    // the \"XX\" row.
    EXPECT_EQ(replaceAll(text, 4, "b", static_cast<const char*>(nullptr)), 0);
}
