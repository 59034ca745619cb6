// RAID 6 arithmetic over GF(2^8) with the field polynomial 0x11D and the
// generator 2: P is the XOR of the data buffers, Q the sum of 2^i times
// data buffer i. Buffers are arrays of equal length L (a multiple of 8, not
// 0); a buffer list holds the data buffers in equation order, then P, then
// Q. Every routine answers false for a null list, a bad length or too few
// buffers, and then changes nothing.
#pragma once

#include <cstdint>

struct RaidGfTables {
    uint8_t mul[256][256];
    uint8_t exp[256];  // exp[i] = 2^i, exp[255] = 0
    uint8_t inv[256];  // inv[x] = x^254
    uint8_t exi[256];  // exi[x] = inv[exp[x] ^ 1]
};

// The process-wide tables, built on first use.
const RaidGfTables& GetRaidGfTables() noexcept;

// The recoveries multiply sixteen bytes at a time by byte shuffles where
// the processor has them, else byte by byte through the tables; the results
// are the same. Tests switch the shuffles off to check the table path.
void SetRaidGfShuffleAllowed(bool allowed) noexcept;
bool RaidGfShuffleInUse() noexcept;

// The last of the n buffers becomes the XOR of the others (n >= 2).
bool RaidXorParity(uint8_t* const* buffers, uint32_t count, uint32_t length) noexcept;
// P and Q from the n - 2 data buffers (n >= 4).
bool RaidGenSyndrome(uint8_t* const* buffers, uint32_t count, uint32_t length) noexcept;
// Data buffers a < b < n - 2 rebuilt from the rest and P and Q.
bool RaidRecoverTwoData(uint8_t* const* buffers, uint32_t count, uint32_t length, uint32_t a, uint32_t b) noexcept;
// Data buffer a < n - 2 and P rebuilt from the rest and Q.
bool RaidRecoverDataAndP(uint8_t* const* buffers, uint32_t count, uint32_t length, uint32_t a) noexcept;
