// The prime search that sizes every hash map's bucket array.
#pragma once

#include <cstdint>

// True exactly for prime n; 0, 1 and negative numbers are not prime.
bool IsPrime(int64_t n) noexcept;

// The smallest prime not below the larger of n and 17; 0 when no such prime
// fits in 32 bits (n above 4294967291).
uint32_t NextPrime(uint32_t n) noexcept;
