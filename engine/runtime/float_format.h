// Decimal text of a double for the printf conversions e, E, f, g and G,
// built on the stack: no heap, no locale (the decimal point is always '.').
//
// The conversion is exact: the binary value is expanded to all of its decimal
// digits (at most 767 significant ones) and rounded half-to-even at the
// requested precision, so every precision gives the digits of the exact value
// and a precision beyond those digits continues with zeros. Exponents have at
// least two digits ("1.5e+00", "1e-300"). Infinity and NaN give "inf"/"nan"
// ("INF"/"NAN" for E and G).
//
// The text is described as a few pieces (zeros, characters, zeros) instead of
// one string, so a precision of millions of digits needs no buffer of that size.
#pragma once

#include <cstdint>

// Digits a double can have in its exact decimal expansion, with room to spare.
constexpr int kFloatMaxDigits = 800;

struct FloatText {
    // lead '0's, then length characters of text, then trail '0's.
    struct Piece {
        uint64_t lead;
        const char* text;
        uint32_t length;
        uint64_t trail;
    };

    bool negative = false;  // sign bit of the value (also for -0.0 and NaN)
    bool finite = true;     // false for infinity and NaN
    int count = 0;
    Piece pieces[4] = {};

    // Characters of all pieces; the sign is not part of the text.
    uint64_t Length() const noexcept;

    FloatText() = default;
    FloatText(const FloatText&) = delete;
    FloatText& operator=(const FloatText&) = delete;

    // Storage the pieces point into.
    char digits[kFloatMaxDigits];
    char exponent[8];
};

// Formats value for conversion ('e', 'E', 'f', 'g' or 'G'; any other letter
// is taken as 'f') with precision digits (below 0: the default of 6) and the
// '#' flag (alternate: keep the decimal point, and for g the trailing zeros).
void FormatFloat(double value, char conversion, int32_t precision, bool alternate, FloatText& out) noexcept;
