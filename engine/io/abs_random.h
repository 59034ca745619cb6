// Small pseudo-random numbers of the OS file-system layer (the linear
// congruential steps seed * 214013 + 2531011 with 32-bit wrap-around).
#pragma once

#include <cstdint>

// One step; answers bits 16 to 30 of the new seed.
uint32_t NextRandom15(uint32_t* seed) noexcept;

// Three steps a, b, c; answers ((a * 256) ^ b) * 512 ^ c as 32 bits.
uint32_t NextRandom32(uint32_t* seed) noexcept;
