// Plausibility of a master boot record (or extended boot record) sector:
// CheckMbrSector counts the used entries and adds error points for every
// entry field that a real partition table would not hold; MbrSectorVerdict
// judges the points. Free functions over a buffer, so the raw checks of
// file-system structures can call them on any sector-sized block.
#pragma once

#include <cstdint>

struct MbrCheckResult {
    uint32_t flags;       // kMbrHasSignature | kMbrHasDiskSignature
    uint32_t entryCount;  // entries with any non-zero byte
    uint32_t errorPoints;
};

constexpr uint32_t kMbrHasSignature = 0x1;      // 0xAA55 at 0x1FE
constexpr uint32_t kMbrHasDiskSignature = 0x2;  // non-zero 32-bit value at 0x1B8

// False only for null data or fewer than 512 bytes (the result is then all
// zero). `diskSectors` bounds the entries' ends; 0xFFFFFFFF for no bound.
bool CheckMbrSector(const uint8_t* data, uint32_t size, uint32_t diskSectors, MbrCheckResult* result) noexcept;

// Without entries: whether the signature is there. Otherwise the points
// (plus 1 without the signature; doubled when strict) must not pass 9 nor
// 9 per entry.
bool MbrSectorVerdict(const MbrCheckResult& result, bool strict) noexcept;
