// The built-in character data of UTF-16 units, kept in case_tables.cpp:
// - the two case-mapping tables, the simple one-to-one case pairs of the
//   Basic Multilingual Plane's Latin, Greek, Coptic, Cyrillic, Armenian,
//   Georgian, Glagolitic, enclosed and fullwidth letters, each a list of
//   ranges sorted by first unit;
// - the ranges behind the locale-free UTF-16 classes of char_classes.h.
#pragma once

#include <cstdint>

struct CaseRange {
    uint16_t first;        // first unit of the range
    uint16_t firstMapped;  // what the first unit maps to
    uint16_t length;       // number of units in the range
    uint16_t alternating;  // non-zero: only even offsets map, odd ones stay
};
static_assert(sizeof(CaseRange) == 8);

// Lower case to upper case.
extern const CaseRange kUpperCaseRanges[];
extern const uint32_t kUpperCaseRangeCount;

// Upper case to lower case.
extern const CaseRange kLowerCaseRanges[];
extern const uint32_t kLowerCaseRangeCount;

// Inclusive ranges of UTF-16 units for the locale-free classes of
// char_classes.h (units from 0xA0 on; ASCII and the C1 controls are ruled
// there). Sorted, not overlapping.
struct UnitRange {
    uint16_t first;
    uint16_t last;
};
static_assert(sizeof(UnitRange) == 4);

// Punctuation and symbols: Latin-1 signs, general punctuation, currency,
// arrows, mathematical and technical signs, enclosed numbers, box drawing,
// shapes, dingbats, CJK symbols and punctuation, small, vertical and
// fullwidth punctuation.
extern const UnitRange kPunctuationRanges[];
extern const uint32_t kPunctuationRangeCount;

// White space (the no-break spaces are not in it).
extern const UnitRange kWideSpaceRanges[];
extern const uint32_t kWideSpaceRangeCount;

// Printable but neither graphic nor white space: the no-break spaces.
extern const UnitRange kNoBreakSpaceRanges[];
extern const uint32_t kNoBreakSpaceRangeCount;

// In no class at all: invisible format characters, surrogates, private use
// and the non-characters 0xFFFE and 0xFFFF.
extern const UnitRange kUnclassifiedRanges[];
extern const uint32_t kUnclassifiedRangeCount;
