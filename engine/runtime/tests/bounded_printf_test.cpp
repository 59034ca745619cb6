#include "engine/runtime/bounded_printf.h"

#include "platform/win32/code_pages.h"
#include "testsupport/allocation_count.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

std::u16string Widen(const std::string& text)
{
    std::u16string wide;
    for (unsigned char c : text) wide.push_back(c);
    return wide;
}

std::string Narrow(const std::u16string& text)
{
    std::string narrow;
    for (char16_t c : text) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return narrow;
}

// Formats through the va_list entry points into a large buffer; "<-1>" when
// the text did not fit.
std::string FormatA(const char* format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    const int n = VsnprintfA(buffer, sizeof buffer, format, args);
    va_end(args);
    return n < 0 ? "<-1>" : std::string(buffer, static_cast<size_t>(n));
}

std::u16string FormatW(const char16_t* format, ...)
{
    char16_t buffer[512];
    va_list args;
    va_start(args, format);
    const int n = VsnprintfW(buffer, sizeof buffer / sizeof buffer[0], format, args);
    va_end(args);
    return n < 0 ? u"<-1>" : std::u16string(buffer, static_cast<size_t>(n));
}

int MeasureA(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = VsnprintfA(nullptr, 0, format, args);
    va_end(args);
    return n;
}

// ---------------------------------------------------------------------------
// Results and truncation

TEST(BoundedPrintf, TruncationAnswersLikeWindows)
{
    const struct {
        int value;
        int result;
        const char* written;  // the first eight bytes afterwards
        bool terminated;
    } cases[] = {
        {1234567, 7, "1234567", true},
        {12345678, 8, "12345678", false},
        {123456789, -1, "12345678", false},
    };
    for (const auto& c : cases) {
        char buffer[10];
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(SnprintfA(buffer, 8, "%d", c.value), c.result) << c.value;
        const size_t length = std::strlen(c.written);
        EXPECT_EQ(std::string(buffer, length), c.written);
        if (c.terminated)
            EXPECT_EQ(buffer[length], '\0');
        else
            EXPECT_EQ(buffer[8], '#') << "nothing past the capacity";

        char16_t wide[10];
        for (char16_t& u : wide) u = u'#';
        EXPECT_EQ(SnprintfW(wide, 8, u"%d", c.value), c.result) << c.value;
        EXPECT_EQ(std::u16string(wide, length), Widen(c.written));
        if (c.terminated)
            EXPECT_EQ(wide[length], u'\0');
        else
            EXPECT_EQ(wide[8], u'#');
    }
}

TEST(BoundedPrintf, ZeroCapacityAndHugeCapacity)
{
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(SnprintfA(buffer, 0, ""), 0);
    EXPECT_EQ(SnprintfA(buffer, 0, "x"), -1);
    EXPECT_EQ(buffer[0], '#');

    // A capacity above 0x7FFFFFFF counts as 0x7FFFFFFF: a short text fits.
    EXPECT_EQ(SnprintfA(buffer, SIZE_MAX, "%s-%d", "ab", 42), 5);
    EXPECT_STREQ(buffer, "ab-42");
    char16_t wide[16];
    EXPECT_EQ(SnprintfW(wide, size_t{0x80000000}, u"%x", 255u), 2);
    EXPECT_EQ(std::u16string(wide), u"ff");
}

TEST(BoundedPrintf, NullArguments)
{
    char buffer[8] = "keep";
    char16_t wide[8] = u"keep";
    EXPECT_EQ(SnprintfW(wide, 8, nullptr), 0);
    EXPECT_EQ(std::u16string(wide), u"keep");
    EXPECT_EQ(SnprintfA(buffer, 8, nullptr), 0);
    EXPECT_EQ(SnprintfA(nullptr, 8, "%d", 5), 0);
    EXPECT_EQ(SnprintfW(nullptr, 8, u"%d", 5), 0);
    EXPECT_STREQ(buffer, "keep");

    // The unchecked forms: a null buffer with capacity 0 measures the text, a
    // null buffer with a capacity or a null format is an invalid parameter.
    EXPECT_EQ(MeasureA("%s=%d", "width", 1234), 10);
    EXPECT_EQ(SnprintfRawA(nullptr, 0, "%5d", 1), 5);
    EXPECT_EQ(SnprintfRawA(nullptr, 4, "%d", 1), -1);
    EXPECT_EQ(SnprintfRawA(buffer, 8, nullptr), -1);
    EXPECT_EQ(SnprintfRawW(wide, 8, nullptr), -1);
    EXPECT_STREQ(buffer, "keep");
    EXPECT_EQ(SnprintfRawW(wide, 8, u"%s", u"ok"), 2);
    EXPECT_EQ(std::u16string(wide), u"ok");
}

// A width far larger than the buffer ends as soon as the buffer is full.
TEST(BoundedPrintf, HugeWidthIsCutAtTheCapacity)
{
    char buffer[8];
    EXPECT_EQ(SnprintfA(buffer, sizeof buffer, "%2000000000d", 7), -1);
    EXPECT_EQ(std::string(buffer, 8), "        ");
    EXPECT_EQ(MeasureA("%2147483647d%d", 1, 2), -1) << "longer than 0x7FFFFFFF";
    EXPECT_EQ(MeasureA("%2147483646d", 1), 2147483646);
}

// ---------------------------------------------------------------------------
// Conversions: each table runs through the narrow and the UTF-16 form.

TEST(BoundedPrintf, IntegerConversions)
{
    const struct {
        const char* format;
        int32_t value;
        const char* expected;
    } cases[] = {
        {"%.8X", 0xBEEF, "0000BEEF"},
        {" Exception Code:      0x%.8x", static_cast<int32_t>(0xC0000005), " Exception Code:      0xc0000005"},
        {"%.4d", 7, "0007"},
        {"%.2X ", 0x0A, "0A "},
        {"%d", INT32_MIN, "-2147483648"},
        {"%i", -42, "-42"},
        {"%u", -1, "4294967295"},
        {"%5d|", 42, "   42|"},
        {"%-5d|", 42, "42   |"},
        {"%05d", -42, "-0042"},
        {"%+d", 5, "+5"},
        {"% d", 5, " 5"},
        {"%+ d", 5, "+5"},
        {"%+u", 5, "5"},
        {"%08.3d", 7, "     007"},
        {"%-08d|", 7, "7       |"},
        {"%.0d|", 0, "|"},
        {"%5.0d|", 0, "     |"},
        {"%o", 8, "10"},
        {"%#o", 8, "010"},
        {"%#o", 0, "0"},
        {"%#.3o", 8, "010"},
        {"%#x", 255, "0xff"},
        {"%#X", 255, "0XFF"},
        {"%#x", 0, "0"},
        {"%#08x", 255, "0x0000ff"},
        {"%x", -1, "ffffffff"},
        {"%hd", 70000, "4464"},
        {"%hu", -1, "65535"},
        {"%hx", 0x12345, "2345"},
        {"%ld", -7, "-7"},
        {"%lu", -1, "4294967295"},
        {"%lx", static_cast<int32_t>(0xDEADBEEF), "deadbeef"},
        {"%I32d", -3, "-3"},
        {"%I32X", 0xABC, "ABC"},
        {"\\\\.\\PhysicalDrive%i", 3, "\\\\.\\PhysicalDrive3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatA(c.format, c.value), c.expected) << c.format;
        EXPECT_EQ(FormatW(Widen(c.format).c_str(), c.value), Widen(c.expected)) << c.format;
    }
    EXPECT_EQ(FormatA("v%d.%d Build %d", 2, 0, 9721), "v2.0 Build 9721");
    EXPECT_EQ(FormatW(u"minidump_%.4d%.2d%.2d_%.2d%.2d%.2d.dmp", 2024, 6, 1, 9, 5, 0), u"minidump_20240601_090500.dmp");
}

TEST(BoundedPrintf, SixtyFourBitConversions)
{
    const struct {
        const char* format;
        int64_t value;
        const char* expected;
    } cases[] = {
        {"%I64d", INT64_MIN, "-9223372036854775808"},
        {"%I64u", -1, "18446744073709551615"},
        {"%I64X", 0x123456789ABCDEF0, "123456789ABCDEF0"},
        {"%lld", -1234567890123LL, "-1234567890123"},
        {"%llu", INT64_MAX, "9223372036854775807"},
        {"%Ix", 0x1122334455667788LL, "1122334455667788"},
        {"%Id", -5, "-5"},
        {"%020I64d", -1, "-0000000000000000001"},
        {"%.12I64x", 0xABCDEF, "000000abcdef"},
        {"%#I64o", 64, "0100"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatA(c.format, c.value), c.expected) << c.format;
        EXPECT_EQ(FormatW(Widen(c.format).c_str(), c.value), Widen(c.expected)) << c.format;
    }
}

TEST(BoundedPrintf, Pointers)
{
    void* pointer = reinterpret_cast<void*>(uintptr_t{0x7FFE1234ABCD});
    EXPECT_EQ(FormatA("%p", pointer), "00007FFE1234ABCD");
    EXPECT_EQ(FormatW(u"[%20p]", pointer), u"[    00007FFE1234ABCD]");
    EXPECT_EQ(FormatA("%-18p|", static_cast<void*>(nullptr)), "0000000000000000  |");
}

TEST(BoundedPrintf, FloatingPoint)
{
    const struct {
        const char* format;
        double value;
        const char* expected;
    } cases[] = {
        {"%f", 1.5, "1.500000"},
        {"%.2f", 2.675, "2.67"},
        {"%.0f", 2.5, "2"},
        {"%8.3f|", -3.14159, "  -3.142|"},
        {"%-8.1f|", 3.14159, "3.1     |"},
        {"%08.2f", -3.14159, "-0003.14"},
        {"%+.1f", 1.0, "+1.0"},
        {"% .1f", 1.0, " 1.0"},
        {"%e", 12345.678, "1.234568e+04"},
        {"%.3E", 0.00012345, "1.234E-04"},
        {"%10.2e|", 1e-300, " 1.00e-300|"},
        {"%g", 0.0001, "0.0001"},
        {"%g", 123456789.0, "1.23457e+08"},
        {"%G", 1e-20, "1E-20"},
        {"%#g", 1.0, "1.00000"},
        {"%.17g", 0.1, "0.10000000000000001"},
        {"%lf", 0.25, "0.250000"},  // l does not change a double
        {"%.30f", 0.1, "0.100000000000000005551115123126"},
        {"%5f|", HUGE_VAL, "  inf|"},
        {"%05f", -HUGE_VAL, " -inf"},
        {"%E", std::nan(""), "NAN"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatA(c.format, c.value), c.expected) << c.format;
        EXPECT_EQ(FormatW(Widen(c.format).c_str(), c.value), Widen(c.expected)) << c.format;
    }
    // Values and precision from the argument list.
    EXPECT_EQ(FormatA("%*.*f|", 9, 3, 2.0), "    2.000|");
    EXPECT_EQ(FormatA("%.*e", 1, 2.25), "2.2e+00");
}

TEST(BoundedPrintf, StarWidthAndPrecision)
{
    EXPECT_EQ(FormatA("[%*d]", 5, 42), "[   42]");
    EXPECT_EQ(FormatA("[%*d]", -5, 42), "[42   ]") << "a negative width left-aligns";
    EXPECT_EQ(FormatA("[%.*d]", 4, 42), "[0042]");
    EXPECT_EQ(FormatA("[%.*d]", -1, 42), "[42]") << "a negative precision is ignored";
    EXPECT_EQ(FormatA("[%-*.*s]", 6, 2, "abcdef"), "[ab    ]");
    EXPECT_EQ(FormatW(u"[%*s]", 4, u"ab"), u"[  ab]");
}

TEST(BoundedPrintf, TextArgumentsInTheNarrowForm)
{
    EXPECT_EQ(FormatA("%s|%S", "narrow", u"wide"), "narrow|wide");
    EXPECT_EQ(FormatA("%hs|%ls|%ws", "h", u"l", u"w"), "h|l|w");
    EXPECT_EQ(FormatA("%hS|%lS", "h", u"l"), "h|l");
    EXPECT_EQ(FormatA("%c%C%hc%lc%wc", 'a', u'b', 'c', u'd', u'e'), "abcde");
    EXPECT_EQ(FormatA("%s|%S", static_cast<const char*>(nullptr), static_cast<const char16_t*>(nullptr)),
              "(null)|(null)");
    // UTF-16 units below 0x100 become that byte, others '?'.
    EXPECT_EQ(FormatA("%S", u"caf\u00e9 \u20ac\U0001F600"), "caf\xe9 ???");
    EXPECT_EQ(FormatA("%C", u'\u4e2d'), "?");
    EXPECT_EQ(FormatA("[%6s][%-6s][%.2s][%06s]", "abc", "abc", "abc", "abc"), "[   abc][abc   ][ab][000abc]");
    EXPECT_EQ(FormatA("[%3c][%-3c]", 'x', 'y'), "[  x][y  ]");
}

TEST(BoundedPrintf, TextArgumentsInTheUtf16Form)
{
    EXPECT_EQ(FormatW(u"%s|%S", u"wide", "narrow"), u"wide|narrow");
    EXPECT_EQ(FormatW(u"%hs|%ls|%ws", "h", u"l", u"w"), u"h|l|w");
    EXPECT_EQ(FormatW(u"%hS|%lS", "h", u"l"), u"h|l");
    EXPECT_EQ(FormatW(u"%c%C%hc%lc%wc", u'a', 'b', 'c', u'd', u'e'), u"abcde");
    EXPECT_EQ(FormatW(u"%s|%S", static_cast<const char16_t*>(nullptr), static_cast<const char*>(nullptr)),
              u"(null)|(null)");
    // UTF-16 text passes unchanged; narrow bytes become units of the same value.
    EXPECT_EQ(FormatW(u"%s", u"\u20ac\U0001F600"), u"\u20ac\U0001F600");
    EXPECT_EQ(FormatW(u"%S", "caf\xe9"), u"caf\u00e9");
    EXPECT_EQ(FormatW(u"\\DosDevices\\%c:", u'E'), u"\\DosDevices\\E:");
    EXPECT_EQ(FormatW(u"%sPartition%d", u"\\Device\\Harddisk0\\", 1), u"\\Device\\Harddisk0\\Partition1");
    EXPECT_EQ(FormatW(u"[%-5.3s]", u"abcdef"), u"[abc  ]");
}

// Narrow text reaches UTF-16 output through the process's ANSI code page.
TEST(BoundedPrintf, NarrowTextInUtf16OutputUsesTheAnsiCodePage)
{
    EXPECT_EQ(FormatW(u"%S|%hc", "\x80 caf\xe9", '\x9c'), u"\u20ac caf\u00e9|\u0153") << "code page 1252";
    ASSERT_TRUE(SetProcessCodePages(1251, 437));
    const std::u16string cyrillic = FormatW(u"%S%C", "\xc0\xff", '\xe0');
    SetProcessCodePages(1252, 437);
    EXPECT_EQ(cyrillic, u"\u0410\u044f\u0430");
}

// A precision stops reading at that many characters: the text need not be
// terminated after them (AddressSanitizer would report a read past the array).
TEST(BoundedPrintf, PrecisionBoundsTheTextRead)
{
    const char narrow[3] = {'a', 'b', 'c'};
    const char16_t wide[2] = {u'x', u'y'};
    EXPECT_EQ(FormatA("%.3s|%.2S", narrow, wide), "abc|xy");
    EXPECT_EQ(FormatW(u"%.2s|%.3S", wide, narrow), u"xy|abc");
}

TEST(BoundedPrintf, OddDirectives)
{
    int count = 77;
    EXPECT_EQ(FormatA("a%nb%d", &count, 5), "ab5") << "%n skips its pointer and stores nothing";
    EXPECT_EQ(count, 77);
    EXPECT_EQ(FormatW(u"a%nb%d", &count, 6), u"ab6");
    EXPECT_EQ(count, 77);
    EXPECT_EQ(FormatA("100%%"), "100%");
    EXPECT_EQ(FormatA("%y%d", 3), "y3") << "no conversion: the letter itself, no argument taken";
    EXPECT_EQ(FormatA("abc%"), "abc");
    EXPECT_EQ(FormatA("abc%-08.3l"), "abc");
    EXPECT_EQ(Narrow(FormatW(u"%d\u00e9%s", 1, u"\u4e2d")), "1??");
}

// ---------------------------------------------------------------------------
// No heap: the formatter is used by crash handlers. The sanitizer runtimes call
// registered hooks for every allocation; the hook counts while armed, on this
// thread only, so threads of other tests cannot disturb the count.

TEST(BoundedPrintf, FormattingAllocatesNothing)
{
    if (!testsupport::AllocationCountingWorks()) GTEST_SKIP() << "allocation hooks exist only in sanitizer builds";

    char narrow[64];
    char16_t wide[64];
    char big[4096];
    int results[6];
    const int allocations = testsupport::AllocationsIn([&] {
        results[0] = SnprintfA(narrow, sizeof narrow, "%s %S %d %I64x %p %c", "a", u"b", 1, uint64_t{2},
                               static_cast<void*>(narrow), 'c');
        results[1] = SnprintfW(wide, 64, u"%s %S %.3e %g %10.4f", u"a", "b", 1e300, 0.1, -2.5);
        results[2] = SnprintfA(big, sizeof big, "%.1000f", 1e-300);
        results[3] = SnprintfA(big, sizeof big, "%.1100e|%f", 5e-324, 1.7976931348623157e308);
        results[4] = SnprintfA(narrow, 8, "%100000.90000f", 0.3);
        results[5] = SnprintfRawW(wide, 64, u"%#.40g", 2.0 / 3.0);
    });
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(results[2], 1002);
    EXPECT_EQ(results[4], -1);
    EXPECT_GT(results[0], 0);
    EXPECT_GT(results[1], 0);
    EXPECT_GT(results[3], 1100);
    EXPECT_EQ(results[5], 42);  // "0." and 40 digits
}

}  // namespace
