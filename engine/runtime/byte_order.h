// The byte readers and writers of the engine and the viewer: little- and
// big-endian numbers at unaligned bytes the caller has checked are there.
// Byte by byte, so any alignment and any host order read and write the same
// (the compilers make one load or store of each).
#pragma once

#include <cstdint>

inline uint16_t Le16(const uint8_t* p) noexcept { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t Le32(const uint8_t* p) noexcept
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t Le48(const uint8_t* p) noexcept { return Le32(p) | uint64_t(Le16(p + 4)) << 32; }
inline uint64_t Le64(const uint8_t* p) noexcept { return Le32(p) | uint64_t(Le32(p + 4)) << 32; }
// A signed field (a cluster number, a size, a journal position).
inline int64_t LeI64(const uint8_t* p) noexcept { return int64_t(Le64(p)); }
inline uint16_t Be16(const uint8_t* p) noexcept { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t Be24(const uint8_t* p) noexcept { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
inline uint32_t Be32(const uint8_t* p) noexcept
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint64_t Be64(const uint8_t* p) noexcept { return uint64_t(Be32(p)) << 32 | Be32(p + 4); }
// The same at a block and a field's offset into it, for records read at
// fixed offsets of a block whose length the caller has checked (directory
// slots, table sectors, superblocks).
inline uint16_t Le16(const uint8_t* b, uint32_t at) noexcept { return Le16(b + at); }
inline uint32_t Le32(const uint8_t* b, uint32_t at) noexcept { return Le32(b + at); }
inline uint64_t Le64(const uint8_t* b, uint32_t at) noexcept { return Le64(b + at); }
inline uint16_t Be16(const uint8_t* b, uint32_t at) noexcept { return Be16(b + at); }
inline uint32_t Be32(const uint8_t* b, uint32_t at) noexcept { return Be32(b + at); }
// The first n bytes (at most 8) as a little-endian number: the fields whose
// width a record states.
inline uint64_t LeN(const uint8_t* p, uint32_t n) noexcept
{
    uint64_t v = 0;
    for (uint32_t i = 0; i < n; ++i) v |= uint64_t(p[i]) << (8 * i);
    return v;
}

inline void PutLeN(uint8_t* p, uint64_t v, uint32_t n) noexcept
{
    for (uint32_t i = 0; i < n; ++i) p[i] = uint8_t(v >> (8 * i));
}
// The writers take unsigned values: a signed one is written as its bits
// (two's complement), so one name serves both, with no overload to make a
// literal argument ambiguous.
inline void PutLe16(uint8_t* p, uint16_t v) noexcept { PutLeN(p, v, 2); }
inline void PutLe32(uint8_t* p, uint32_t v) noexcept { PutLeN(p, v, 4); }
inline void PutLe64(uint8_t* p, uint64_t v) noexcept { PutLeN(p, v, 8); }
inline void PutBe32(uint8_t* p, uint32_t v) noexcept
{
    for (uint32_t i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}
