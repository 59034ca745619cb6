/*
 * Checks text formatting in which %1, %2 and so on pick arguments by position, for UTF-16 and for
 * narrow output. Small builders make CAFmtArg values, and Run formats them into a fresh buffer and
 * hands back the result code with the text. The later tests climb through the layers:
 * FormatToBufferW, which cuts or measures, then CAFmtBuffer with its growth and ownership rules,
 * and finally CAFmtString, which appends across calls and falls back to its earlier text when a
 * call fails.
 */
#include "engine/runtime/positional_format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Code and text are kept side by side because a failed call can still leave the text written
// before the failure.
template <class Ch>
struct OutputOf {
    int result;
    std::basic_string<Ch> text;
};
using Output = OutputOf<char16_t>;
using OutputA = OutputOf<char>;

// Formats into a fresh growable buffer and returns the result and the text.
template <class Ch, class Format>
OutputOf<Ch> Run(Format format, const Ch* templ, std::initializer_list<const CAFmtArg*> args)
{
    CAFmtBufferT<Ch> b;
    b.Start(nullptr, 0, 0, 0);
    // An empty list goes in as a null array with count 0, which the formatter accepts; null with a
    // larger count is an error.
    const int r = format(&b, templ, args.size() ? args.begin() : nullptr, static_cast<int32_t>(args.size()));
    // Built from the count, not up to a terminator, so a stray NUL inside the output would make
    // the comparison fail.
    return {r, std::basic_string<Ch>(b.chars, b.chars + b.count)};
}

Output RunW(const char16_t* templ, std::initializer_list<const CAFmtArg*> args)
{
    return Run(FormatPositional, templ, args);
}

OutputA RunA(const char* templ, std::initializer_list<const CAFmtArg*> args)
{
    return Run(FormatPositionalA, templ, args);
}

CAFmtArg W(const char16_t* text, int32_t width = 0, uint32_t flags = 0)
{
    CAFmtArg a;
    a.SetWStr(text, width, flags, 256);
    return a;
}

// With the default flags a negative value prints as unsigned; signed output needs 0x0C, as in
// Int(-12, 0, 0x0C).
CAFmtArg Int(int32_t v, int32_t width = 0, uint32_t flags = 0)
{
    CAFmtArg a;
    a.SetInt(v, width, flags);
    return a;
}

TEST(PositionalFormat, TemplateReferencesAndEscapes)
{
    const CAFmtArg a = W(u"a"), b = W(u"b");
    const struct {
        const char16_t* templ;
        const char16_t* expected;
    } cases[] = {
        {u"%2-%1", u"b-a"},     {u"%1%2%1", u"aba"}, {u"%3", u""},  // beyond the count: nothing
        {u"[%0]", u"[]"},                                           // %0 is never an argument
        {u"%12", u""},                                              // digits are greedy: argument 12, not 1 then '2'
        {u"%01", u"a"},                                             // leading zeros still read as 1
        {u"%99999999999", u""},  // a run that large names no argument and does not wrap
        {u"%4294967297", u""},   // 2^32 + 1 must not wrap to argument 1
        {u"100%%", u"100%"},    {u"%q", u"q"},       {u"%%1", u"%1"}, {u"plain", u"plain"}, {u"", u""},
    };
    for (const auto& c : cases) {
        const Output out = RunW(c.templ, {&a, &b});
        // A reference to an argument that was not passed is no error: it writes nothing and the
        // result is still kFmtDone.
        EXPECT_EQ(out.result, kFmtDone);
        EXPECT_EQ(out.text, c.expected) << std::string(c.templ, c.templ + std::char_traits<char16_t>::length(c.templ));
    }
}

// A lone "%" at the very end is written as itself; no NUL enters the text.
TEST(PositionalFormat, TrailingPercentIsWrittenLiterally)
{
    const CAFmtArg a = W(u"7");
    EXPECT_EQ(RunW(u"%1%", {&a}).text, u"7%");
    EXPECT_EQ(RunW(u"%", {}).text, u"%");

    char16_t out[16];
    // The '#' filling makes a missing terminator visible, since the comparison would then run on
    // into it.
    std::fill(std::begin(out), std::end(out), u'#');
    // The argument is never referenced, which is allowed; the 3 counts the percent sign but not
    // the terminator.
    EXPECT_EQ(FormatArgsW(out, 16, u"50%", a), 3);
    EXPECT_EQ(std::u16string(out), u"50%");
    EXPECT_EQ(FormatToBufferW(nullptr, 0, false, u"50%", nullptr, 0), 3);

    CAFmtStringA s;
    EXPECT_EQ(s.Format0("x%"), 2);
    EXPECT_STREQ(s.GetText(), "x%");
    EXPECT_EQ(s.GetLength(), 2);
}

TEST(PositionalFormat, NullTemplateOrArrayFails)
{
    CAFmtBuffer b;
    b.Start(nullptr, 0, 0, 0);
    const CAFmtArg a = W(u"a");
    const CAFmtArg* list[] = {&a};
    EXPECT_EQ(FormatPositional(&b, nullptr, list, 1), kFmtBadArgument);
    // Fails even though the template refers to no argument: the array is checked against the
    // count, not against the references.
    EXPECT_EQ(FormatPositional(&b, u"x", nullptr, 1), kFmtBadArgument);
    EXPECT_EQ(FormatPositional(&b, u"%1", nullptr, 0), kFmtDone);  // no arguments asked for: fine
    const CAFmtArg* holes[] = {nullptr};
    // A null entry inside a valid array is refused as well, once the template refers to it.
    EXPECT_EQ(FormatPositional(&b, u"%1", holes, 1), kFmtBadArgument);
}

// The rows show how the flags combine: 0x01 and 0x02 pick lower and upper case hexadecimal, 0x10
// fills with zeros, 0x100 aligns left, and 0x0C as a whole makes the value signed, since 0x04
// alone prints -5 as 4294967291. The sign counts towards the width: -5 in width 5 has two
// characters, so three zeros go in front and give 000-5. Zeros also fill on the right: 42 in width
// 5 with 0x110 becomes 42000.
TEST(PositionalFormat, Integers)
{
    const struct {
        bool wide64;
        int64_t value;
        int32_t width;
        uint32_t flags;
        const char16_t* expected;
    } cases[] = {
        {false, 255, 0, 0x01, u"ff"},
        {false, 255, 0, 0x02, u"FF"},
        {false, 255, 0, 0x03, u"FF"},
        {false, 255, 4, 0x12, u"00FF"},
        {false, -5, 0, 0x0C, u"-5"},
        {false, -5, 0, 0x04, u"4294967291"},
        {false, -5, 0, 0x00, u"4294967291"},
        {false, -5, 5, 0x1C, u"000-5"},  // fill comes before the sign
        {false, 5, 0, 0x4C, u"+5"},
        {false, 5, 0, 0x6C, u" 5"},  // blank wins over "+"
        {false, -5, 0, 0x6C, u"-5"},
        {false, 255, 0, 0x21, u" ff"},      // the blank applies in hexadecimal too
        {false, -1, 0, 0x0D, u"ffffffff"},  // the negative mark counts only in base 10
        {false, -1, 0, 0x0E, u"FFFFFFFF"},
        {false, 42, 6, 0x100, u"42    "},
        {false, 42, 6, 0x000, u"    42"},
        {false, 42, 5, 0x110, u"42000"},
        {false, 42, 1, 0x000, u"42"},
        {false, 42, -3, 0x000, u"42"},  // negative widths are stored as 0
        {false, 0, 0, 0x00, u"0"},
        {false, INT32_MIN, 0, 0x0C, u"-2147483648"},
        {true, -1, 0, 0x0C, u"-1"},
        {true, -1, 0, 0x04, u"18446744073709551615"},
        {true, INT64_MIN, 0, 0x0C, u"-9223372036854775808"},
        {true, 0x123456789ABCDEFLL, 0, 0x01, u"123456789abcdef"},
        {true, 7, 3, 0x10, u"007"},
    };
    for (const auto& c : cases) {
        CAFmtArg a;
        // The setter fixes how many bits are printed: an unsigned -1 has 20 digits through
        // SetInt64, while SetInt shows it as eight hexadecimal digits. The rows with wide64 false
        // all fit in 32 bits, so the cast loses nothing.
        if (c.wide64)
            a.SetInt64(c.value, c.width, c.flags);
        else
            a.SetInt(static_cast<int32_t>(c.value), c.width, c.flags);
        const Output out = RunW(u"%1", {&a});
        EXPECT_EQ(out.result, kFmtDone);
        EXPECT_EQ(out.text, c.expected) << c.value << " flags " << c.flags;
    }
}

TEST(PositionalFormat, SettersStoreTypeWidthAndNegativeMark)
{
    CAFmtArg a;
    a.SetInt(-5, -2, 0x0C);
    EXPECT_EQ(a.width, 0);
    // The negative mark is worked out when the value is stored, not when it is printed, and needs
    // both a value below zero and signed flags; the next call, with 0x04, does not get it.
    EXPECT_EQ(a.flags, 0x0C | FmtTypeFlags(kFmtTypeInt32) | kFmtNegative);
    a.SetInt(-5, 0, 0x04);
    EXPECT_EQ(a.flags, 0x04 | FmtTypeFlags(kFmtTypeInt32));
    a.SetInt64(5, 3, 0x0C);
    EXPECT_EQ(a.flags, 0x0C | FmtTypeFlags(kFmtTypeInt64));
    a.SetWStr(u"x", 0, 0, 256);
    EXPECT_EQ(a.flags, FmtTypeFlags(kFmtTypeWStr));
    // Texts left at -1 run up to their terminator. Tests that want an explicit count overwrite
    // length after the setter, because the setter takes none.
    EXPECT_EQ(a.length, -1);
    EXPECT_EQ(a.codePageFlags, 256);
    a.SetStr("x", 0, 0x100, 0x400);
    EXPECT_EQ(a.flags, 0x100 | FmtTypeFlags(kFmtTypeStr));
    EXPECT_EQ(a.codePageFlags, 0x400);
}

// The default width and flags of SetPtr give zero-filled hexadecimal. The case with all bits set
// yields sixteen digits only where pointers have 64 bits.
TEST(PositionalFormat, PointersAreSixteenUpperCaseDigits)
{
    CAFmtArg a;
    a.SetPtr(reinterpret_cast<const void*>(uintptr_t{0x1234abcd}));
    EXPECT_EQ(RunW(u"%1", {&a}).text, u"000000001234ABCD");
    a.SetPtr(nullptr);
    EXPECT_EQ(RunW(u"%1", {&a}).text, u"0000000000000000");
    a.SetPtr(reinterpret_cast<const void*>(~uintptr_t{0}));
    EXPECT_EQ(RunW(u"%1", {&a}).text, u"FFFFFFFFFFFFFFFF");
    // Never signed, even when asked for a signed decimal.
    a.SetPtr(reinterpret_cast<const void*>(~uintptr_t{0}), 0, 0x0C);
    EXPECT_EQ(RunW(u"%1", {&a}).text, u"18446744073709551615");
}

// Each text is printed between brackets, so the fill on either side shows, and so does the place
// where a failure stops: the closing bracket is then absent.
TEST(PositionalFormat, Texts)
{
    static const char16_t abNul[] = {u'a', u'b', 0};
    static const char16_t nuls[] = {0, 0, 0};
    CAFmtArg len3;
    len3.SetWStr(abNul, 0, 0, 256);
    len3.length = 3;
    // Dropping the trailing NULs leaves nothing of a text that claimed three characters, and this
    // is refused. An explicit length of 0 is different: it is a valid empty text and still gets
    // its fill.
    CAFmtArg allNul;
    allNul.SetWStr(nuls, 0, 0, 256);
    allNul.length = 3;
    CAFmtArg cut;
    cut.SetWStr(u"abcdef", 0, 0, 256);
    cut.length = 2;
    CAFmtArg zero;
    zero.SetWStr(u"abc", 3, 0, 256);
    zero.length = 0;
    CAFmtArg narrowA;
    narrowA.SetStr("A", 0, 0, 256);
    CAFmtArg narrowUtf8;
    // Five bytes become four characters, as C3 A9 is a single character in UTF-8.
    narrowUtf8.SetStr("caf\xC3\xA9", 0, 0, 0x400);
    CAFmtArg nullText;
    nullText.SetWStr(nullptr, 0, 0, 256);
    const CAFmtArg right = W(u"abc", 5), left = W(u"abc", 5, 0x100), zeroFill = W(u"ab", 4, 0x10);
    const CAFmtArg empty = W(u"", 3);

    const struct {
        const CAFmtArg* arg;
        int result;
        const char16_t* expected;
    } cases[] = {
        {&right, kFmtDone, u"[  abc]"},     {&left, kFmtDone, u"[abc  ]"},
        {&zeroFill, kFmtDone, u"[  ab]"},                                 // texts always fill with blanks
        {&empty, kFmtDone, u"[   ]"},       {&len3, kFmtDone, u"[ab]"},   // trailing NULs dropped
        {&cut, kFmtDone, u"[ab]"},          {&zero, kFmtDone, u"[   ]"},  // length 0: nothing but the fill
        {&narrowA, kFmtDone, u"[A]"},       {&narrowUtf8, kFmtDone, u"[caf\u00E9]"},
        {&allNul, kFmtBadArgument, u"["},  // stops at the argument
        {&nullText, kFmtBadArgument, u"["},
    };
    for (const auto& c : cases) {
        const Output out = RunW(u"[%1]", {c.arg});
        EXPECT_EQ(out.result, c.result);
        EXPECT_EQ(out.text, c.expected);
    }
}

TEST(PositionalFormat, NarrowOutput)
{
    CAFmtArg a, b, wide, nul;
    a.SetStr("a", 0, 0, 256);
    // Width 3 puts two blanks before the b, so "%2-%1" yields "  b-a".
    b.SetStr("b", 3, 0, 256);
    wide.SetWStr(u"\u00DF!", 0, 0, 0x400);  // UTF-16 text converted to UTF-8
    nul.SetStr("", 0, 0, 256);
    EXPECT_EQ(RunA("%2-%1", {&a, &b}).text, "  b-a");
    EXPECT_EQ(RunA("<%1>", {&wide}).text, "<\xC3\x9F!>");
    // An empty text prints nothing and does not stop the formatting, unlike a text made up of
    // NULs.
    EXPECT_EQ(RunA("<%1>", {&nul}).text, "<>");
    const CAFmtArg n = Int(-12, 0, 0x0C);
    EXPECT_EQ(RunA("%1%%", {&n}).text, "-12%");
    EXPECT_EQ(RunA("50%", {}).text, "50%");
}

// These arguments are filled field by field: the type goes into the flags and the character itself
// into value.
TEST(PositionalFormat, Characters)
{
    CAFmtArg narrow, wide, nul, wideToNarrow;
    narrow.flags = FmtTypeFlags(kFmtTypeChar);
    narrow.value = 'x';
    narrow.codePageFlags = 256;
    narrow.width = 3;
    // Left alignment puts the blank after the character; the bar in the template makes it visible.
    wide.flags = FmtTypeFlags(kFmtTypeWideChar) | kFmtLeftAlign;
    wide.value = u'\u00E9';
    wide.width = 2;
    nul.flags = FmtTypeFlags(kFmtTypeWideChar);
    nul.value = 0;
    wideToNarrow.flags = FmtTypeFlags(kFmtTypeWideChar);
    wideToNarrow.value = u'\u00E9';
    wideToNarrow.codePageFlags = 0x400;

    EXPECT_EQ(RunW(u"%1", {&narrow}).text, u"  x");
    EXPECT_EQ(RunW(u"%1|", {&wide}).text, u"\u00E9 |");
    // A NUL character is an error and not an empty text, so it cannot end the output early.
    EXPECT_EQ(RunW(u"%1", {&nul}).result, kFmtBadArgument);
    EXPECT_EQ(RunA("%1", {&wideToNarrow}).text, "\xC3\xA9");
}

CAFmtArg Double(double v, int32_t precision, int32_t width, uint32_t flags)
{
    CAFmtArg a;
    a.flags = FmtTypeFlags(kFmtTypeDouble) | flags;
    // Copies the bit pattern; a plain assignment would convert the number and turn 2.5 into 2.
    std::memcpy(&a.value, &v, sizeof v);
    a.length = precision;
    a.width = width;
    return a;
}

CAFmtArg Float(float v, int32_t precision, int32_t width, uint32_t flags)
{
    CAFmtArg a;
    a.flags = FmtTypeFlags(kFmtTypeFloat) | flags;
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    // A float shares value with its precision: the float's bits lie in the low half and the
    // precision in the high half, while a double keeps its precision in length. 2.5f with
    // precision 3 gives 0x0000000340200000. The unsigned casts keep the shift well defined for
    // negative precisions too.
    a.value = bits | (static_cast<uint64_t>(static_cast<uint32_t>(precision)) << 32);
    a.width = width;
    return a;
}

// The low flags choose the printf letter: 0 is f, 1 is e, 2 is E, 4 is g and 8 is G. The g row
// tells them apart, since f with precision 3 would print 0.0001 as 0.000. Two limits cause
// failures: a specification such as %123456.1f has 10 characters, one too many, and 1e300 with two
// decimals would need 304 characters of output.
TEST(PositionalFormat, FloatingPoint)
{
    const struct {
        CAFmtArg arg;
        int result;
        const char16_t* expected;
        const char* expectedA;
    } cases[] = {
        {Double(3.14159, 2, 0, 0), kFmtDone, u"3.14", "3.14"},
        {Double(3.14159, 2, 0, 1), kFmtDone, u"3.14e+00", "3.14e+00"},
        {Double(31415.9, 1, 0, 2), kFmtDone, u"3.1E+04", "3.1E+04"},
        {Double(0.0001, 3, 0, 4), kFmtDone, u"0.0001", "0.0001"},
        {Double(1e-10, 2, 0, 8), kFmtDone, u"1E-10", "1E-10"},
        {Double(2.5, 1, 0, 7), kFmtDone, u"2.5", "2.5"},  // unknown letter: "f"
        {Double(-2.5, 1, 7, 0), kFmtDone, u"   -2.5", "   -2.5"},
        {Double(2.5, 1, 7, 0x10), kFmtDone, u"00002.5", "00002.5"},
        {Double(2.5, 1, 7, 0x100), kFmtDone, u"2.5    ", "2.5    "},
        {Float(2.5f, 3, 0, 0), kFmtDone, u"2.500", "2.500"},
        {Float(0.1f, 9, 0, 0), kFmtDone, u"0.100000001", "0.100000001"},  // printed as the float it is
        {Double(2.5, 1, 123456, 0), kFmtBadArgument, u"", ""},            // format longer than 9 characters
        {Double(1e300, 2, 0, 0), kFmtBadArgument, u"", ""},               // more than 32 characters
        {Double(2.5, -1, 0, 0), kFmtBadArgument, u"", ""},
    };
    for (const auto& c : cases) {
        const Output out = RunW(u"%1", {&c.arg});
        EXPECT_EQ(out.result, c.result) << c.expectedA;
        EXPECT_EQ(out.text, c.expected) << c.expectedA;
        // The same argument is formatted a second time, so the first run must leave it unchanged.
        const OutputA outA = RunA("%1", {&c.arg});
        EXPECT_EQ(outA.result, c.result);
        EXPECT_EQ(outA.text, c.expectedA);
    }
}

TEST(PositionalFormat, UnknownTypeStopsWithResult6)
{
    CAFmtArg bad;
    bad.flags = FmtTypeFlags(0x05);
    const CAFmtArg good = W(u"g");
    const Output out = RunW(u"a%2b%1c%2", {&bad, &good});
    EXPECT_EQ(out.result, kFmtBadType);
    // "a", the second argument and "b" are written before %1 fails; the "c" and the last %2 are
    // never reached.
    EXPECT_EQ(out.text, u"agb");
}

TEST(FormatToBufferW, CutsSilentlyAndMeasures)
{
    const CAFmtArg text = W(u"abcdefgh");
    const CAFmtArg* list[] = {&text};

    // One element more than the capacity passed below, so the sixth shows whether anything is
    // written past the end.
    char16_t five[6];
    std::fill(std::begin(five), std::end(five), u'#');
    // Capacity 5 holds four characters and the terminator. The answer is the number written, not
    // the 8 that were needed, so a cut cannot be told from a text that just fits.
    EXPECT_EQ(FormatToBufferW(five, 5, false, u"%1", list, 1), 4);
    EXPECT_EQ(std::u16string(five), u"abcd");
    EXPECT_EQ(five[5], u'#');

    // No array, or a capacity of 0: the length the text needs.
    EXPECT_EQ(FormatToBufferW(nullptr, 0, false, u"%1", list, 1), 8);
    // A null array switches to measuring even when a capacity is given.
    EXPECT_EQ(FormatToBufferW(nullptr, 5, false, u"%1", list, 1), 8);
    std::fill(std::begin(five), std::end(five), u'#');
    EXPECT_EQ(FormatToBufferW(five, 0, false, u"%1", list, 1), 8);
    EXPECT_EQ(five[0], u'#');

    // Without a terminator the count still stays below the capacity.
    std::fill(std::begin(five), std::end(five), u'#');
    // The flag suppresses only the terminator and does not free its place: the fifth element keeps
    // its '#'.
    EXPECT_EQ(FormatToBufferW(five, 5, true, u"%1", list, 1), 4);
    EXPECT_EQ(std::u16string(five, 5), u"abcd#");

    char16_t one[1] = {u'#'};
    // There is room for the terminator alone, so 0 comes back here without any failure.
    EXPECT_EQ(FormatToBufferW(one, 1, false, u"%1", list, 1), 0);
    EXPECT_EQ(one[0], 0);

    // A long text measured past the first heap block (260 characters).
    std::u16string longText(1000, u'z');
    const CAFmtArg big = W(longText.c_str());
    const CAFmtArg* bigList[] = {&big};
    EXPECT_EQ(FormatToBufferW(nullptr, 0, false, u"<%1>", bigList, 1), 1002);

    // A failing argument leaves an empty text and answers 0.
    CAFmtArg bad;
    bad.flags = FmtTypeFlags(0x0A);
    const CAFmtArg* badList[] = {&bad};
    char16_t out[16];
    std::fill(std::begin(out), std::end(out), u'#');
    // "abc" was already written when the argument failed; the zero in the first element takes it
    // back, so callers never see half a message.
    EXPECT_EQ(FormatToBufferW(out, 16, false, u"abc%1", badList, 1), 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(FormatToBufferW(nullptr, 0, false, u"abc%1", badList, 1), 0);
}

TEST(FormatToBufferW, ArgsForms)
{
    char16_t out[64];
    const CAFmtArg t = W(u"Read"), d = Int(0x1F, 0, 0x02), e = Int(3, 0, 0x02);
    EXPECT_EQ(FormatArgsW(out, 64, u"<%1>", t), 6);
    EXPECT_EQ(std::u16string(out), u"<Read>");
    // Counts leave out the terminator: 4 for "Read", 9 for " (error #", 2 for "1F" and 1 for the
    // bracket make 16.
    EXPECT_EQ(FormatArgs2W(out, 64, u"%1 (error #%2)", t, d), 16);
    EXPECT_EQ(std::u16string(out), u"Read (error #1F)");
    EXPECT_EQ(FormatArgs3W(out, 64, u"%1 (error #%2:%3)", t, d, e), 18);
    EXPECT_EQ(std::u16string(out), u"Read (error #1F:3)");
}

// Zero and negative requests fall back to 260, and 1 is raised to 2, leaving room for a character
// and the terminator. The top is 2^30, the largest power of two that an int32_t holds; doubling it
// would overflow.
TEST(CAFmtBuffer, DefaultCapacity)
{
    const struct {
        int32_t in, out;
    } cases[] = {{0, 260},
                 {1, 2},
                 {2, 2},
                 {100, 100},
                 {-7, 260},
                 {0x40000000, 0x40000000},
                 {0x40000001, 0x40000000},
                 {INT32_MAX, 0x40000000}};
    for (const auto& c : cases) EXPECT_EQ(DefaultFormatCapacity(c.in), c.out) << c.in;
}

TEST(CAFmtBuffer, HeapBufferDoublesAsItFills)
{
    CAFmtBuffer b;
    b.Start(nullptr, 0, 0, 0);
    EXPECT_EQ(b.capacity, 260);
    EXPECT_EQ(b.flags, kFmtBufGrowable | kFmtBufOwned);
    std::vector<int32_t> capacities;
    for (int i = 0; i < 2000; ++i) {
        ASSERT_TRUE(b.Append(static_cast<char16_t>(u'a' + i % 26)));
        // One place must stay free at all times, because Detach writes the terminator at index
        // count.
        ASSERT_LT(b.count, b.capacity);
        if (capacities.empty() || capacities.back() != b.capacity) capacities.push_back(b.capacity);
    }
    // Each step doubles the last, and 2080 is the first capacity above 2000.
    EXPECT_EQ(capacities, (std::vector<int32_t>{260, 520, 1040, 2080}));
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(b.chars[i], static_cast<char16_t>(u'a' + i % 26));

    int32_t len = -1;
    // Detach passes the block to the caller and leaves the buffer empty but ready to grow again,
    // so the destructor does not free the block a second time.
    char16_t* text = b.Detach(&len);
    EXPECT_EQ(len, 2000);
    EXPECT_EQ(text[2000], 0);
    EXPECT_EQ(b.chars, nullptr);
    EXPECT_EQ(b.flags, kFmtBufGrowable | kFmtBufOwned);
    std::free(text);
}

// Doubling past 0x40000000 characters is refused: the overflow flag is set,
// the growable flag cleared and formatting stops with result 1.
TEST(CAFmtBuffer, GrowthBeyondTheLimitSetsOverflow)
{
    CAFmtBuffer b;
    char16_t* block = static_cast<char16_t*>(std::malloc(16 * sizeof(char16_t)));
    // Pretend the block is at the limit; no character beyond the first few is touched.
    b.chars = block;
    b.capacity = kFmtMaxCapacity;
    // With count + 1 equal to the capacity, the next Append has to grow before it can write. The
    // refusal therefore comes before the 16-character block is touched far beyond its end.
    b.count = kFmtMaxCapacity - 1;
    b.flags = kFmtBufGrowable;
    EXPECT_FALSE(b.Append(u'x'));
    EXPECT_EQ(b.flags, kFmtBufOverflow);
    EXPECT_EQ(b.chars, block);
    EXPECT_EQ(b.capacity, kFmtMaxCapacity);

    b.count = 0;
    b.flags = kFmtBufOverflow;
    // Plain template text lost to an earlier overflow does not change the result, so kFmtDone
    // alone does not prove that all was written; the overflow flag does.
    EXPECT_EQ(FormatPositional(&b, u"abc", nullptr, 0), kFmtDone);  // overflow already set: nothing written
    EXPECT_EQ(b.count, 0);

    // An argument whose first character needs the refused growth gives result 1.
    b.count = kFmtMaxCapacity - 1;
    b.flags = kFmtBufGrowable;
    const CAFmtArg text = W(u"abc");
    const CAFmtArg* list[] = {&text};
    // Here the growth is refused while an argument is being written, and that is reported as a
    // cut.
    EXPECT_EQ(FormatPositional(&b, u"%1", list, 1), kFmtCut);
    EXPECT_EQ(b.count, kFmtMaxCapacity - 1);
    // Cleared so that the buffer's destructor finds no block; the test allocated it and frees it
    // itself.
    b.chars = nullptr;
    std::free(block);
}

TEST(CAFmtBuffer, ExternalStartArrayMovesToTheHeapOnce)
{
    char16_t stack[4] = {u'p', u'q', u'#', u'#'};
    CAFmtBuffer b;
    // Start position 2 keeps the "pq" already in the array and appends behind it.
    b.Start(stack, 4, 2, kFmtBufExternal);
    EXPECT_EQ(b.count, 2);
    EXPECT_TRUE(b.Append(u'r'));
    EXPECT_EQ(b.chars, stack);
    EXPECT_TRUE(b.Append(u's'));  // count + 1 reached the capacity: copied to the heap
    EXPECT_NE(b.chars, stack);
    EXPECT_EQ(b.capacity, 8);
    EXPECT_EQ(b.flags, kFmtBufGrowable | kFmtBufOwned);
    EXPECT_EQ(std::u16string(b.chars, b.count), u"pqrs");
    // The array was copied before the fourth character was stored, so its last element is
    // unchanged.
    EXPECT_EQ(stack[3], u'#');
    // Start is called again on the same buffer below, so the heap block has to be released first.
    b.Destroy();

    // Position clamped to capacity - 1; a fixed array refuses without a flag.
    char16_t fixed[3];
    b.Start(fixed, 3, 10, 0);
    EXPECT_EQ(b.count, 2);
    // Of three elements the last is kept for the terminator, so nothing fits at position 2. The
    // false return is the only sign, as no overflow flag is set.
    EXPECT_FALSE(b.Append(u'x'));
    EXPECT_EQ(b.flags, 0u);
}

TEST(CAFmtBuffer, ReallocatedInPlaceWhenAllowed)
{
    // The block must come from malloc, because the buffer may reallocate and later free it. After
    // the first growth this pointer may be stale, so the test neither uses nor frees it again.
    char16_t* heap = static_cast<char16_t*>(std::malloc(4 * sizeof(char16_t)));
    CAFmtBuffer b;
    b.Start(heap, 4, 0, kFmtBufExternal | kFmtBufReallocOk);
    for (char16_t c : std::u16string(u"abcdefghij")) ASSERT_TRUE(b.Append(c));
    // Two doublings, 4 to 8 to 16, since ten characters and the terminator need 11 places.
    EXPECT_EQ(b.capacity, 16);
    EXPECT_EQ(b.flags, kFmtBufGrowable | kFmtBufOwned);
    EXPECT_EQ(std::u16string(b.chars, b.count), u"abcdefghij");
    // The buffer owns the reallocated block now; its destructor frees it.
}

TEST(CAFmtString, AccumulatesAndGrowsFromAZeroedRecord)
{
    CAFmtString s;
    // A string that has never been formatted still answers with an empty text and not with null.
    EXPECT_EQ(s.GetText()[0], 0);
    const CAFmtArg n = Int(42);
    EXPECT_EQ(s.Format1(u"n=%1", n), 4);
    EXPECT_EQ(std::u16string(s.GetText()), u"n=42");
    // Appends after the current length, far past the first 260-character block.
    std::u16string chunk(200, u'x');
    const CAFmtArg c = W(chunk.c_str());
    EXPECT_EQ(s.Format1(u"%1", c), 200);
    // Each call returns the characters it added, while GetLength gives the total: 4 + 200 + 200 =
    // 404.
    EXPECT_EQ(s.Format1(u"%1", c), 200);
    EXPECT_EQ(s.GetLength(), 404);
    EXPECT_EQ(std::u16string(s.GetText()), u"n=42" + chunk + chunk);

    s.Clear();
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_EQ(s.GetText()[0], 0);
    EXPECT_EQ(s.Format2(u"%2%1", W(u"a"), W(u"b")), 2);
    EXPECT_EQ(std::u16string(s.GetText()), u"ba");

    s.Free();
    EXPECT_EQ(s.text, nullptr);
    // Only the permission to grow remains after Free, so the next call allocates a new block and
    // the string can be used again.
    EXPECT_EQ(s.flags, kFmtStrMayGrow);
    EXPECT_EQ(s.GetLength(), 0);
    EXPECT_EQ(s.Format7(u"%7%6%5%4%3%2%1", W(u"1"), W(u"2"), W(u"3"), W(u"4"), W(u"5"), W(u"6"), W(u"7")), 7);
    EXPECT_EQ(std::u16string(s.GetText()), u"7654321");
    // The failed call answers 0 and leaves the seven characters from the call before.
    EXPECT_EQ(s.FormatV(u"x", nullptr, 1), 0);
    EXPECT_EQ(s.GetLength(), 7);
}

// The log dispatcher's pattern: a stack array that may grow and is not owned.
TEST(CAFmtString, StackStartMovesToTheHeapOnlyWhenNeeded)
{
    char16_t stack[8];
    CAFmtString s;
    // The fields are set by hand to lend the array to the string; without kFmtStrNotOwned the
    // string would treat stack memory as its own.
    s.text = stack;
    s.capacity = 8;
    s.flags = kFmtStrMayGrow | kFmtStrNotOwned;

    EXPECT_EQ(s.Format1(u"ab%1", W(u"c")), 3);
    EXPECT_EQ(s.text, stack);
    EXPECT_EQ(std::u16string(s.GetText()), u"abc");

    EXPECT_EQ(s.Format1(u"%1", W(u"defghijkl")), 9);
    EXPECT_NE(s.text, stack);
    EXPECT_EQ(s.flags & kFmtStrNotOwned, 0u);  // the heap copy belongs to the string
    // 3 + 9 characters and the terminator need 13 places, so 8 is doubled once.
    EXPECT_EQ(s.capacity, 16);
    EXPECT_EQ(std::u16string(s.GetText()), u"abcdefghijkl");
}

TEST(CAFmtString, FixedArrayIsCutSilently)
{
    char16_t fixed[6];
    CAFmtString s;
    s.text = fixed;
    s.capacity = 6;
    s.flags = kFmtStrNotOwned;
    // Without kFmtStrMayGrow the string stays in its six elements: five characters and the
    // terminator. The call reports the five it stored, not the eight it was given.
    EXPECT_EQ(s.Format1(u"%1", W(u"abcdefgh")), 5);
    EXPECT_EQ(s.text, fixed);
    EXPECT_EQ(std::u16string(fixed), u"abcde");
}

TEST(CAFmtString, FailureKeepsThePreviousText)
{
    CAFmtArg bad;
    bad.flags = FmtTypeFlags(0x0B);
    std::u16string longText(300, u'y');

    // Own heap block that has to grow before the failing argument: the string
    // keeps the reallocated block and its previous length.
    CAFmtString owned;
    EXPECT_EQ(owned.Format1(u"%1", W(u"keep")), 4);
    // 4 + 300 characters exceed the first 260, so the block has already moved when the second
    // argument fails. The old pointer would be stale, which is why the string has to take over the
    // new block.
    EXPECT_EQ(owned.Format2(u"%1%2", W(longText.c_str()), bad), 0);
    EXPECT_EQ(owned.GetLength(), 4);
    EXPECT_EQ(std::u16string(owned.GetText()), u"keep");
    // Appending goes on right after "keep", which shows that the length was restored along with
    // the text.
    EXPECT_EQ(owned.Format1(u"!%1", W(u"z")), 2);
    EXPECT_EQ(std::u16string(owned.GetText()), u"keep!z");

    // Caller's array that grew into a heap block: the block is released and
    // the array keeps its text.
    char16_t stack[8] = {u'o', u'l', u'd', 0};
    CAFmtString borrowed;
    borrowed.text = stack;
    borrowed.capacity = 8;
    borrowed.length = 3;
    borrowed.flags = kFmtStrMayGrow | kFmtStrNotOwned;
    // Here the roles are reversed: the string still points at the caller's array, so the grown
    // copy has no owner and must be freed by the failing call.
    EXPECT_EQ(borrowed.Format2(u"%1%2", W(longText.c_str()), bad), 0);
    EXPECT_EQ(borrowed.text, stack);
    EXPECT_EQ(borrowed.GetLength(), 3);
    EXPECT_EQ(std::u16string(stack), u"old");

    // No growth at all.
    EXPECT_EQ(borrowed.Format1(u"ab%1", bad), 0);
    // "ab" fits behind "old" and was written into the array itself, so the terminator has to be
    // put back at index 3.
    EXPECT_EQ(std::u16string(stack), u"old");
}

TEST(CAFmtString, NarrowTwin)
{
    CAFmtStringA s;
    CAFmtArg a, w;
    a.SetStr("one", 0, 0, 256);
    w.SetWStr(u"two", 4, 0x100, 256);
    // The UTF-16 argument is converted and padded to "two "; with the bar and "one" that makes 8.
    EXPECT_EQ(s.Format2("%2|%1", a, w), 8);
    EXPECT_STREQ(s.GetText(), "two |one");
}

}  // namespace
