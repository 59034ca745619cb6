// Little-endian loads and stores at byte addresses the caller has already
// bounds-checked, and the Adler-32 sum the record hashes use.
#pragma once

#include <cstdint>
#include <cstring>

inline uint16_t LoadU16(const uint8_t* p) noexcept
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline uint32_t LoadU32(const uint8_t* p) noexcept
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint64_t LoadU64(const uint8_t* p) noexcept
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline int64_t LoadI64(const uint8_t* p) noexcept { return int64_t(LoadU64(p)); }
inline uint64_t LoadU48(const uint8_t* p) noexcept
{
    return uint64_t(LoadU32(p)) | uint64_t(LoadU16(p + 4)) << 32;  // layout: the value's high 16 bits
}
inline void StoreU16(uint8_t* p, uint16_t v) noexcept { std::memcpy(p, &v, 2); }
inline void StoreU32(uint8_t* p, uint32_t v) noexcept { std::memcpy(p, &v, 4); }
inline void StoreI64(uint8_t* p, int64_t v) noexcept { std::memcpy(p, &v, 8); }

// Adler-32 (RFC 1950) from the initial value 1.
uint32_t NtfsAdler32(const uint8_t* bytes, uint64_t length) noexcept;
