// Little-endian field reads at fixed offsets of a block whose length the
// caller has already checked (directory slots, FAT sectors, superblocks).
// Byte by byte, so any alignment and any host order read the same.
#pragma once

#include <cstdint>
#include <cstring>

namespace fat_bytes {

inline uint16_t Le16(const uint8_t* b, uint32_t at) noexcept { return uint16_t(b[at] | b[at + 1] << 8); }
inline uint32_t Le32(const uint8_t* b, uint32_t at) noexcept
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
inline uint64_t Le64(const uint8_t* b, uint32_t at) noexcept
{
    return uint64_t(Le32(b, at)) | uint64_t(Le32(b, at + 4)) << 32;  // layout: the value's high word
}
inline uint16_t Be16(const uint8_t* b, uint32_t at) noexcept { return uint16_t(b[at] << 8 | b[at + 1]); }
inline uint32_t Be32(const uint8_t* b, uint32_t at) noexcept
{
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 3]);
}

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
