/*
 * Supplies timeGetTime from the monotonic clock; the cast to 32 bits makes it wrap.
 */
#include "platform/media/async_stream.h"

#include <time.h>

DWORD timeGetTime() noexcept
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<DWORD>(ms);
}
