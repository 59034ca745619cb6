/*
 * Checks FormatFloat, which describes a formatted double as a sign flag and a few pieces of text
 * with runs of zeros around them. Render joins the pieces into a string, and Reference gets the
 * same text from the C library. The tests compare Render with fixed texts or with Reference, over
 * chosen, random and extreme values. The last test reads the pieces directly, because joining them
 * would build a string of two billion characters.
 */
#include "engine/runtime/float_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

namespace {

// A piece stands for lead zeros, then its text, then trail zeros. The sign is kept apart from the
// pieces, so Length does not include it and the check below adds one for a negative value.
std::string Render(double value, char conversion, int precision, bool alternate)
{
    FloatText text;
    FormatFloat(value, conversion, precision, alternate, text);
    std::string s = text.negative ? "-" : "";
    for (int i = 0; i < text.count; ++i) {
        const FloatText::Piece& p = text.pieces[i];
        s.append(p.lead, '0');
        // A piece may consist of zeros alone and have a null text; the empty string takes its
        // place, so that append is not handed a null pointer.
        s.append(p.text ? p.text : "", p.length);
        s.append(p.trail, '0');
    }
    EXPECT_EQ(text.Length() + (text.negative ? 1 : 0), s.size());
    return s;
}

// The C library's printf, as an independent reference for exact conversion.
std::string Reference(double value, char conversion, int precision, bool alternate)
{
    // One array serves both forms: without the alternate flag, slot 1 holds a second percent sign
    // and reading starts there.
    const char format[] = {'%', alternate ? '#' : '%', '.', '*', conversion, 0};
    const char* start = alternate ? format : format + 1;  // "%#.*f" or "%.*f"
    // The longest text comes from -DBL_MAX with 1100 decimals: a sign, 309 digits, the point and
    // 1100 digits make 1411 characters and the terminator.
    char text[2048];
    std::snprintf(text, sizeof text, start, precision, value);
    return text;
}

TEST(FloatFormat, KnownTexts)
{
    // Precision -1 means six digits, and for g a precision of 0 counts as 1. With g the exponent
    // after rounding picks the notation: 999999.5 rounds to 1000000 at six digits, its exponent 6
    // is no longer below the precision, and the text is 1e+06. At the small end 0.0001 stays fixed
    // and 0.00001 does not. The alternate form keeps the point and the trailing zeros.
    const struct {
        double value;
        char conversion;
        int precision;
        bool alternate;
        const char* expected;
    } cases[] = {
        {0.1, 'f', 20, false, "0.10000000000000000555"},
        {0.1, 'f', 60, false, "0.100000000000000005551115123125782702118158340454101562500000"},
        {3.14159, 'f', -1, false, "3.141590"},
        // Ties round to even on the exact binary value.
        {0.5, 'f', 0, false, "0"},
        {1.5, 'f', 0, false, "2"},
        {2.5, 'f', 0, false, "2"},
        {-0.5, 'f', 0, false, "-0"},
        {0.125, 'f', 2, false, "0.12"},
        {0.375, 'f', 2, false, "0.38"},
        {2.675, 'f', 2, false, "2.67"},  // 2.67499999... in binary
        {9.9999, 'f', 2, false, "10.00"},
        {0.001, 'f', 2, false, "0.00"},
        {-0.001, 'f', 2, false, "-0.00"},
        {-0.0, 'f', 1, false, "-0.0"},
        {1e22, 'f', 0, false, "10000000000000000000000"},
        {3.0, 'f', 0, true, "3."},
        {0.0, 'e', -1, false, "0.000000e+00"},
        {9.99999e9, 'e', 2, false, "1.00e+10"},
        {1e300, 'e', -1, false, "1.000000e+300"},
        {1.5e-7, 'E', 1, false, "1.5E-07"},
        {5e-324, 'e', 3, false, "4.941e-324"},
        {DBL_MAX, 'e', 16, false, "1.7976931348623157e+308"},
        {123.456, 'e', 0, false, "1e+02"},
        {123.456, 'e', 0, true, "1.e+02"},
        {0.0, 'g', -1, false, "0"},
        {0.0, 'g', -1, true, "0.00000"},
        {100000.0, 'g', -1, false, "100000"},
        {1000000.0, 'g', -1, false, "1e+06"},
        {999999.5, 'g', -1, false, "1e+06"},
        {0.0001, 'g', -1, false, "0.0001"},
        {0.00001, 'g', -1, false, "1e-05"},
        {1.5, 'g', 0, false, "2"},
        {1.25, 'g', 10, false, "1.25"},
        {1.25, 'g', 4, true, "1.250"},
        {1e-10, 'G', -1, false, "1E-10"},
        {0.1, 'g', 17, false, "0.10000000000000001"},
        {HUGE_VAL, 'f', -1, false, "inf"},
        {-HUGE_VAL, 'e', 3, false, "-inf"},
        {HUGE_VAL, 'E', -1, false, "INF"},
        {std::nan(""), 'g', -1, false, "nan"},
        {std::nan(""), 'G', -1, false, "NAN"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Render(c.value, c.conversion, c.precision, c.alternate), c.expected)
            << c.value << " %" << (c.alternate ? "#" : "") << "." << c.precision << c.conversion;
    }
}

// Every finite double in every conversion gives the C library's digits: random
// bit patterns reach all exponents, including subnormals; short decimals and
// halves reach the rounding ties. 600 values, each in 200 forms, are 120,000
// comparisons with the C library.
TEST(FloatFormat, MatchesCLibraryForAllPrecisionsUpTo17AndBeyond)
{
    // The fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937_64 random(20240611);
    const char conversions[] = {'e', 'f', 'g', 'E', 'G'};
    const int precisions[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 25, 40};
    int failures = 0;
    // The limit is tested between values, so the value that reaches ten failures still goes
    // through the rest of its 200 forms.
    for (int i = 0; i < 600 && failures < 10; ++i) {
        double value;
        switch (i % 3) {
        case 0:
            // Random bits can also form an infinity or a NaN; those are drawn again.
            do value = std::bit_cast<double>(random());
            while (!std::isfinite(value));
            break;
        case 1:
            // Gives -1000 to 1000 in steps of a thousandth, short decimals that mostly have no
            // exact binary form.
            value = static_cast<double>(static_cast<int64_t>(random() % 2000001) - 1000000) / 1000.0;
            break;
        default:
            // A half divided by a power of two up to 2^11 is exact in binary, and its decimal
            // digits end in 5. Cut just before that digit, it is a true tie: 0.5 / 4 = 0.125 at
            // two decimals.
            value =
                (static_cast<double>(random() % 100000) + 0.5) / static_cast<double>(uint64_t{1} << (random() % 12));
            break;
        }
        for (char conversion : conversions) {
            for (int precision : precisions) {
                for (bool alternate : {false, true}) {
                    const std::string expected = Reference(value, conversion, precision, alternate);
                    const std::string actual = Render(value, conversion, precision, alternate);
                    if (actual != expected) {
                        ADD_FAILURE() << std::hexfloat << value << " %" << (alternate ? "#" : "") << "." << precision
                                      << conversion << ": " << actual << " != " << expected;
                        ++failures;
                    }
                }
            }
        }
    }
}

TEST(FloatFormat, ExtremeMagnitudesInFixedNotation)
{
    for (double value : {DBL_MAX, -DBL_MAX, DBL_MIN, 5e-324, 0x1.fffffffffffffp-1023}) {
        EXPECT_EQ(Render(value, 'f', 0, false), Reference(value, 'f', 0, false));
        // 5e-324 is 2^-1074 and has 1074 decimals, so 1100 shows its digits to the end and some
        // padding zeros after them.
        EXPECT_EQ(Render(value, 'f', 1100, false), Reference(value, 'f', 1100, false));
    }
}

// A precision of two billion digits is described, not stored: the exact
// digits of 0.1 followed by a run of zeros.
TEST(FloatFormat, HugePrecisionNeedsNoBuffer)
{
    FloatText text;
    FormatFloat(0.1, 'f', 2000000000, false, text);
    // The 2 is for "0." in front of the decimals.
    EXPECT_EQ(text.Length(), uint64_t{2} + 2000000000);
    ASSERT_EQ(text.count, 3);
    const FloatText::Piece& fraction = text.pieces[2];
    // 0.1 is stored as a multiple of 2^-55, so its exact value ends after 55 decimals. The other
    // 1999999945 are zeros, which the piece holds as a number and not as text.
    EXPECT_EQ(std::string(fraction.text, fraction.length), "1000000000000000055511151231257827021181583404541015625");
    EXPECT_EQ(fraction.lead + fraction.length + fraction.trail, uint64_t{2000000000});
}

}  // namespace
