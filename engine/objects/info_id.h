// Info ids: the 64-bit keys of info-set values.
//
// The high 32 bits are a tag of four ASCII characters, the first in the most
// significant byte ('BASE' is 0x42415345; a shorter tag is padded with a
// blank, "UFS "); the low 32 bits are an index within the tag. Id 0 is never
// stored.
#pragma once

#include <cstdint>

using InfoId = uint64_t;

// The 32-bit tag of four characters, first character highest.
constexpr uint32_t MakeInfoTag(const char (&tag)[5]) noexcept
{
    return (uint32_t(uint8_t(tag[0])) << 24) | (uint32_t(uint8_t(tag[1])) << 16) |
           (uint32_t(uint8_t(tag[2])) << 8) | uint32_t(uint8_t(tag[3]));
}

constexpr InfoId MakeInfoId(uint32_t tag, uint32_t index) noexcept
{
    return (InfoId(tag) << 32) | index;
}

constexpr InfoId MakeInfoId(const char (&tag)[5], uint32_t index) noexcept
{
    return MakeInfoId(MakeInfoTag(tag), index);
}

constexpr uint32_t InfoIdTag(InfoId id) noexcept { return uint32_t(id >> 32); }
constexpr uint32_t InfoIdIndex(InfoId id) noexcept { return uint32_t(id); }

// The pseudo tag by which every info set enumerates itself; never stored.
constexpr uint32_t kInfoTagDesc = MakeInfoTag("DESC");
static_assert(kInfoTagDesc == 0x44455343);
constexpr InfoId kInfoDescCounter = MakeInfoId(kInfoTagDesc, 0);     // 8 bytes: the change counter
constexpr InfoId kInfoDescIds = MakeInfoId(kInfoTagDesc, 1);         // 8 per value: id
constexpr InfoId kInfoDescIdsFlags = MakeInfoId(kInfoTagDesc, 2);   // 12 per value: id, flags
constexpr InfoId kInfoDescIdsFlagsSizes = MakeInfoId(kInfoTagDesc, 3);  // 16 per value: id, flags, size

// Basic properties of every engine object.
constexpr InfoId DI_FLAGS = MakeInfoId("BASE", 1);
constexpr InfoId DI_OBJ_TYPE = MakeInfoId("BASE", 8);
constexpr InfoId DI_NAME = MakeInfoId("BASE", 0x20);

// Progress of drive operations.
constexpr InfoId DI_OP_CODE = MakeInfoId("ROPI", 0x10);
constexpr InfoId DI_OP_PROGRESS = MakeInfoId("ROPI", 0x28);
constexpr InfoId DI_TOTAL_PROGRESS = MakeInfoId("ROPI", 0x29);
constexpr InfoId DI_OP_STATUS = MakeInfoId("ROPI", 0x30);
constexpr InfoId DI_OP_STATUS_TXT = MakeInfoId("ROPI", 0x31);
