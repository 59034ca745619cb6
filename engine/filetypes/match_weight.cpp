/*
 * Arithmetic on weights packed into 16 bits, with no shared state besides a read-only factor
 * table. A pattern's weight starts neutral and is multiplied byte by byte, each product going
 * through Normalise, which drops low bits so the mantissa fits a byte again. Results are therefore
 * rounded down, and exponents stop at 255 instead of wrapping.
 */
#include "engine/filetypes/match_weight.h"

extern const uint16_t kByteFactorTable[256];

namespace {

uint32_t HighestBit(uint32_t value) noexcept
{
    uint32_t n = 0;
    while (value >>= 1) ++n;
    return n;
}

// A mantissa of up to 32 bits brought to 8 bits, the exponent raised by the
// bits dropped and held at 255.
MatchWeight Normalise(uint32_t product, uint32_t exponent) noexcept
{
    if (product >= 256) {
        // 0x1234 has its highest bit at 12, so 5 bits drop: the mantissa becomes 0x91 and the
        // exponent grows by 5.
        const uint32_t drop = HighestBit(product) - 7;
        product >>= drop;
        exponent += drop;
    }
    if (exponent > 255) exponent = 255;
    return MakeWeight(uint8_t(product), uint8_t(exponent));
}

// Exponents can differ by up to 255, and a shift of 32 or more is undefined, hence the explicit
// zero.
uint32_t ShiftMantissa(uint32_t mantissa, uint32_t places) noexcept { return places >= 8 ? 0 : mantissa >> places; }

}  // namespace

uint16_t ByteFactor(uint8_t byte) noexcept { return kByteFactorTable[byte]; }

MatchWeight MultiplyWeight(MatchWeight w, uint16_t factor) noexcept
{
    return Normalise(uint32_t(WeightMantissa(w)) * factor, WeightExponent(w));
}

MatchWeight WeightProduct(MatchWeight a, MatchWeight b) noexcept
{
    const MatchWeight product = MultiplyWeight(a, WeightMantissa(b));
    return AddWeightExponent(product, WeightExponent(b));
}

bool WeightGreater(MatchWeight a, MatchWeight b) noexcept
{
    const uint32_t ea = WeightExponent(a), eb = WeightExponent(b);
    if (ea > eb) return WeightMantissa(a) > ShiftMantissa(WeightMantissa(b), ea - eb);
    return ShiftMantissa(WeightMantissa(a), eb - ea) > WeightMantissa(b);
}

MatchWeight DivideWeight(MatchWeight w, uint16_t width) noexcept
{
    if (width <= 1) return w;
    // Sixteen extra bits of precision before dividing, then back to an
    // 8-bit mantissa; below 2^0 the mantissa loses bits instead.
    int32_t exponent = int32_t(WeightExponent(w)) - 16;
    // 128 * 2^4 over 3 gives 2796202 with exponent -12; 14 halvings leave 170 * 2^2, or 680 for
    // 682.67.
    uint32_t quotient = (uint32_t(WeightMantissa(w)) << 16) / width;
    while (quotient >= 256) {
        quotient >>= 1;
        ++exponent;
    }
    while (exponent < 0 && quotient != 0) {
        quotient >>= 1;
        ++exponent;
    }
    if (exponent < 0 || quotient == 0) return kNeutralWeight;
    return MakeWeight(uint8_t(quotient), uint8_t(exponent));
}

MatchWeight AddWeightExponent(MatchWeight w, uint32_t add) noexcept
{
    // The sum is compared in 64 bits, so a huge add cannot wrap to a small exponent.
    uint32_t exponent = WeightExponent(w) + uint64_t(add) > 255 ? 255 : WeightExponent(w) + add;
    return MakeWeight(WeightMantissa(w), uint8_t(exponent));
}

MatchWeight PatternWeight(const uint8_t* pattern, uint32_t length) noexcept
{
    MatchWeight w = kNeutralWeight;
    for (uint32_t i = 0; i < length; ++i) w = MultiplyWeight(w, ByteFactor(pattern[i]));
    return w;
}
