// The zero test of a block the FAT readers use to pass over empty sectors.
// Their fields are read with the engine's byte readers
// (engine/runtime/byte_order.h).
#pragma once

#include <cstdint>
#include <cstring>

namespace fat_bytes {

// Whether the bytes are all zero: the first word alone for most data, then
// 64 bytes at a time, so that a zero sector costs a few compares.
inline bool AllZero(const uint8_t* b, uint64_t length) noexcept
{
    uint64_t word = 0;
    if (length >= 8) {
        std::memcpy(&word, b, 8);
        if (word != 0) return false;
    }
    uint64_t i = 0;
    for (; i + 64 <= length; i += 64) {
        uint64_t any = 0;
        for (uint32_t k = 0; k < 64; k += 8) {
            std::memcpy(&word, b + i + k, 8);
            any |= word;
        }
        if (any != 0) return false;
    }
    for (; i < length; ++i)
        if (b[i] != 0) return false;
    return true;
}

}  // namespace fat_bytes
