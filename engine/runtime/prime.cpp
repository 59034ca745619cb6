#include "engine/runtime/prime.h"

bool IsPrime(int64_t n) noexcept
{
    if (n == 2 || n == 3 || n == 5 || n == 7) return true;
    if (n < 2 || n % 2 == 0) return false;
    // d <= n / d is d * d <= n without the overflow of d * d near 2^63.
    for (int64_t d = 3; d <= n / d; d += 2) {
        if (n % d == 0) return false;
    }
    return true;
}

uint32_t NextPrime(uint32_t n) noexcept
{
    // Testing upward in 64 bits, so the search ends instead of wrapping to
    // small numbers past the last 32-bit prime.
    for (uint64_t candidate = n < 17 ? 17 : n; candidate <= UINT32_MAX; ++candidate) {
        if (IsPrime(int64_t(candidate))) return uint32_t(candidate);
    }
    return 0;
}
