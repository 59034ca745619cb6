// The pattern source of the wipe operation: it fills each write buffer of a
// wipe with the bytes of the chosen method's current pass.
//
// Methods: 0 one pass of zeros; 1 one random pass; 2 three passes (random,
// the complement of that same random stream, random); 3 seven passes (the
// bytes 0x35, 0xCA, 0x97, 0x68, 0xAC, 0x53, then random); 4 seven passes
// (zeros, 0xFF, five random); 5 the thirty-five passes of the Gutmann
// method. Another method counts one pass and cannot fill a buffer.
//
// Random bytes come from the 32-bit generator s' = s * 1664525 + 1013904223:
// each 32-bit word of a buffer is the current s (little-endian) before it
// advances; a tail of 1 to 3 bytes takes the low bytes of one more value.
#pragma once

#include <cstdint>

struct WipeState {
    uint32_t method = 0;
    uint32_t pass = 0;
    uint64_t position = 0;  // bytes filled in the current pass
    uint32_t startSeed = 0;
    uint32_t seed = 0;  // the running seed
};

// Pass 0, position 0, both seeds from MakeUniqueSeed32(20080420).
void InitWipe(WipeState* state, uint32_t method) noexcept;
// InitWipe with a chosen seed (tests and reproducible runs).
void InitWipeWithSeed(WipeState* state, uint32_t method, uint32_t seed) noexcept;

// The method's pass count; 1 for a method outside 0 to 5.
uint32_t WipePassCount(uint32_t method) noexcept;
// True for the methods the source has patterns for.
bool IsKnownWipeMethod(uint32_t method) noexcept;

// Next pass, position 0; method 2 leaving pass 0 restarts the running seed
// from the start seed, so that pass 1 complements pass 0's stream.
void NextWipePass(WipeState* state) noexcept;

// Fills `length` bytes for the current pass and advances the position.
// False for an unknown method, a pass beyond the method's passes, or a null
// buffer with a nonzero length; a zero length is true at once.
bool FillWipeBuffer(WipeState* state, void* buffer, uint32_t length) noexcept;
