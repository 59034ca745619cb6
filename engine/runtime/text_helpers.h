// Small UTF-16 text helpers shared by the engine and the application core:
// a length that stops at a maximum and a bounded ordinal comparison.
// Both accept null pointers.
#pragma once

#include <cstdint>

// Units before the terminator, counting at most `maximum`; at most `maximum`
// units are read. 0 for null.
uint32_t SafeWideLengthMax(const char16_t* text, uint32_t maximum) noexcept;

// Ordinal comparison of at most n units. 1 when either text is null, 0 when
// n is 0. Otherwise it compares while fewer than n units were compared, the
// unit of `a` is not 0 and both units are equal, and answers the difference
// of the units where it stopped (negative, 0 or positive); units compare as
// unsigned 16-bit values.
int32_t StrNCmpW(const char16_t* a, const char16_t* b, uint32_t n) noexcept;
