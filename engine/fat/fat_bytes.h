// Field reads at fixed offsets of a block whose length the caller has
// already checked (directory slots, FAT sectors, superblocks): the engine's
// byte readers (engine/runtime/byte_order.h) at the block and an offset.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/runtime/byte_order.h"

namespace fat_bytes {

inline uint16_t Le16(const uint8_t* b, uint32_t at) noexcept { return ::Le16(b + at); }
inline uint32_t Le32(const uint8_t* b, uint32_t at) noexcept { return ::Le32(b + at); }
inline uint64_t Le64(const uint8_t* b, uint32_t at) noexcept { return ::Le64(b + at); }
inline uint16_t Be16(const uint8_t* b, uint32_t at) noexcept { return ::Be16(b + at); }
inline uint32_t Be32(const uint8_t* b, uint32_t at) noexcept { return ::Be32(b + at); }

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
