// Little-endian field reads at fixed offsets of a block whose length the
// caller has already checked (directory slots, FAT sectors, superblocks).
// Byte by byte, so any alignment and any host order read the same.
#pragma once

#include <cstdint>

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

}  // namespace fat_bytes
