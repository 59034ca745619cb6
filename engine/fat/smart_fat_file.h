// The FAT file: one FAT copy's worth of bytes, each 512-byte sector read
// from the copy that looks best for it. A copy map (one byte per sector)
// records the choice: 0-251 a copy, 252 not evaluated yet, 253 all copies
// equal and plausible, 254 all equal and none plausible (both read copy 0),
// 255 copies differ and none is plausible (the sector reads as zeros).
// Sectors are evaluated lazily, up to 128 at a time, by comparing the
// copies' CRC-32 and running the FAT-piece test on each.
//
// The map covers at most what the width can address (FAT12 6 KiB, FAT16
// 128 KiB, FAT32 and exFAT 4 x 0x0FFFFFF0 bytes) whatever size a boot
// sector claims; beyond it the file reads nothing. Only the first 252
// copies are ever read. The map is an IRIO of its own (interfaces 0x11004
// and 0x11201 of the FAT file), through which the chain repair switches
// single sectors to another copy.
#pragma once

#include <cstdint>

#include "engine/fat/fat_params.h"

class IRIO;

constexpr uint8_t kFatCopyNotEvaluated = 252;
constexpr uint8_t kFatCopyAllEqualGood = 253;
constexpr uint8_t kFatCopyAllEqualBad = 254;
constexpr uint8_t kFatCopyUnreadable = 255;
constexpr uint32_t kFatMaxCopies = 252;

// Bytes of a FAT that the width can address.
int64_t FatAddressableBytes(uint32_t bits) noexcept;

// Active FAT below 2: the copy-choosing FAT file; 2 or more: a plain window
// onto copy (active - 2). Null for parameters that describe no FAT.
IRIO* CreateFatFile(IRIO* volume, const SFatParams& params) noexcept;
