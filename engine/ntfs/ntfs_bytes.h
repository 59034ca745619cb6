// The NTFS readers' names for forms of the engine's byte readers and
// writers (engine/runtime/byte_order.h, which this header brings): loads of
// 48-bit and signed 64-bit fields and little-endian stores at byte addresses
// the caller has already bounds-checked; and the Adler-32 sum the record
// hashes use.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/runtime/byte_order.h"

inline int64_t LoadI64(const uint8_t* p) noexcept { return int64_t(Le64(p)); }
inline uint64_t LoadU48(const uint8_t* p) noexcept { return LeN(p, 6); }
inline void StoreU16(uint8_t* p, uint16_t v) noexcept { PutLeN(p, v, 2); }
inline void StoreU32(uint8_t* p, uint32_t v) noexcept { PutLe32(p, v); }
inline void StoreI64(uint8_t* p, int64_t v) noexcept { PutLe64(p, uint64_t(v)); }

// Adler-32 (RFC 1950) from the initial value 1.
uint32_t NtfsAdler32(const uint8_t* bytes, uint64_t length) noexcept;
