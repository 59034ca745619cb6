// Composition and decomposition of accented characters through the built-in
// decomposition table (the set HFS Plus uses for file names, which it stores
// decomposed).
//
// A decomposition is kept packed into 64 bits: unit i in bits 16i..16i+15,
// trailing units 0. Two lookup maps are built from the table on first use and
// kept for the process: character -> packed decomposition and packed
// sequence -> character. They are built once under a spin lock and read
// without locks afterwards, so every routine here is re-entrant.
#pragma once

#include <cstdint>

struct DecompositionEntry {
    uint16_t character;
    uint16_t units[4];  // the decomposition, trailing units 0
};
static_assert(sizeof(DecompositionEntry) == 10);

constexpr int32_t kDecompositionTableSize = 942;

// Sorted by character; defined in decomposition_table.cpp.
extern const DecompositionEntry kDecompositionTable[kDecompositionTableSize];

// Packs up to four units (count 0..4) into the 64-bit form.
uint64_t PackUnits(const char16_t* units, int32_t count) noexcept;

// The packed decomposition of character, or 0 when it has none.
uint64_t DecomposeChar(char16_t character) noexcept;

// Looks for a precomposed character for the first units of packed. *count
// gives the number of units available in packed (at most 4 are used); the
// longest sequence of 4, 3 or 2 units that has a precomposed character wins.
// Answers the character and stores the units it replaces in *count, or answers
// 0 and leaves *count alone.
char16_t ComposeSequence(uint64_t packed, int32_t* count) noexcept;

// One step of a compose/decompose conversion over units[0 .. available):
//  1. compose (0x1000000) with at least 2 units: the longest run of the first
//     4, 3 or 2 units that has a precomposed character is replaced by it;
//  2. decompose (0x2000000): a first unit that has a decomposition is
//     replaced by its units;
//  3. otherwise one unit is copied; a high surrogate followed by a low one is
//     copied as the pair, so a step never splits a pair.
// Writes to target (room units) and stores the source units consumed in
// *consumed. Answers the units written, or 0 (nothing written or consumed)
// when the room is too small for the whole step or available is 0.
int32_t ConvertUnitStep(const char16_t* units, int32_t available, char16_t* target, int32_t room, uint32_t flags,
                        int32_t* consumed) noexcept;

// Test hooks: forget the lookup maps so the next use builds them again (only
// while no other thread uses them), and the number of builds so far.
void ResetDecompositionMapsForTest() noexcept;
uint32_t DecompositionMapBuildCount() noexcept;
