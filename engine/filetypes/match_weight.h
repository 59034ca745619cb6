// MatchWeight: how unlikely a chance match of a signature is, as an 8-bit
// mantissa (low byte) and an 8-bit exponent (high byte), value m * 2^e. The
// neutral weight is 0x0001. Every byte of a signature multiplies the weight
// by a factor from a fixed table: rare bytes weigh more.
#pragma once

#include <cstdint>

using MatchWeight = uint16_t;

constexpr MatchWeight kNeutralWeight = 0x0001;

constexpr uint8_t WeightMantissa(MatchWeight w) noexcept { return uint8_t(w & 0xFF); }
constexpr uint8_t WeightExponent(MatchWeight w) noexcept { return uint8_t(w >> 8); }
constexpr MatchWeight MakeWeight(uint8_t mantissa, uint8_t exponent) noexcept
{
    return MatchWeight(uint32_t(exponent) << 8 | mantissa);
}

// The factor of one signature byte.
uint16_t ByteFactor(uint8_t byte) noexcept;

// w * f: the product is kept in 8 significant bits, the exponent held at 255.
MatchWeight MultiplyWeight(MatchWeight w, uint16_t factor) noexcept;

// a * b (all-of lists): a times b's mantissa, then b's exponent added (held
// at 255).
MatchWeight WeightProduct(MatchWeight a, MatchWeight b) noexcept;

// a > b, comparing the mantissas after shifting the one with the smaller
// exponent right by the difference (bits shifted out are ignored).
bool WeightGreater(MatchWeight a, MatchWeight b) noexcept;

// w / width, of the same form; the weight of a signature that may lie at
// any of `width` positions. A width of 0 or 1 leaves the weight unchanged;
// the result is never below the neutral weight.
MatchWeight DivideWeight(MatchWeight w, uint16_t width) noexcept;

// Adds to the exponent, held at 255.
MatchWeight AddWeightExponent(MatchWeight w, uint32_t add) noexcept;

// The weight of a byte pattern: the neutral weight multiplied by the factor
// of each byte.
MatchWeight PatternWeight(const uint8_t* pattern, uint32_t length) noexcept;
