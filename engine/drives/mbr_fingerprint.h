// Two fingerprints of a master boot record sector, used by the partition
// scanners: whether every used partition entry has one type (0xEE: a GPT
// protective MBR, 0x42: a dynamic disk) and where the furthest of them ends,
// and a CRC-32 of the boot code area with the number of distinct byte values
// in it (filler has few, real code many).
#pragma once

#include <cstdint>

// The common type of the used entries of the table at byte 446, or 0 when
// two used entries differ, none is used, or the sector is null or shorter
// than 512 bytes. `end` gets the largest first sector + sector count (32-bit
// sum) of the used entries seen, 0 for a sector that cannot be read.
uint8_t MbrSingleType(const uint8_t* sector, uint32_t length, uint32_t* end) noexcept;

// CRC-32 (reflected 0xEDB88320) and distinct byte values of the first
// min(length, 440) bytes; false for null data or a length of 0.
bool BootCodeCrc(const uint8_t* data, uint32_t length, uint32_t* checksum, uint32_t* distinct) noexcept;
