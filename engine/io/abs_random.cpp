#include "engine/io/abs_random.h"

uint32_t NextRandom15(uint32_t* seed) noexcept
{
    *seed = *seed * 214013u + 2531011u;
    return (*seed >> 16) & 0x7FFFu;
}

uint32_t NextRandom32(uint32_t* seed) noexcept
{
    const uint32_t first = NextRandom15(seed);
    const uint32_t second = NextRandom15(seed);
    const uint32_t third = NextRandom15(seed);
    return (((first << 8) ^ second) << 9) ^ third;
}
