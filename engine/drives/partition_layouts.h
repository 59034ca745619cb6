// The on-disk layouts of the partition-table records the drive library
// reads: the master (or extended) boot record sector and its entries, and
// the GUID partition table's header and entries. Each field is named once
// with its offset in the record (all little-endian); the readers reach the
// bytes only through these names and a bounds-checked ByteReader.
#pragma once

#include <cstdint>

// Master boot record / extended boot record sector.
constexpr uint32_t kMbrSectorSize = 512;
constexpr uint32_t kMbrBootCodeSize = 440;      // code before the disk signature
constexpr uint32_t kMbrDiskSignature = 0x1B8;   // u32 disk signature
constexpr uint32_t kMbrTable = 0x1BE;           // the four entries
constexpr uint32_t kMbrEntryCount = 4;
constexpr uint32_t kMbrEntrySize = 16;
constexpr uint32_t kMbrTableSize = kMbrEntryCount * kMbrEntrySize;
constexpr uint32_t kMbrBootSignature = 0x1FE;   // u16 kMbrBootSignatureValue
constexpr uint16_t kMbrBootSignatureValue = 0xAA55;

// One entry of the MBR table, offsets inside the entry.
constexpr uint32_t kMbrEntryBoot = 0;           // u8 boot indicator: 0 or 0x80
constexpr uint32_t kMbrEntryStartHead = 1;      // u8 CHS head of the first sector
constexpr uint32_t kMbrEntryStartSector = 2;    // u8 sector (bits 0-5), cylinder bits 8-9 (bits 6-7)
constexpr uint32_t kMbrEntryStartCylinder = 3;  // u8 cylinder bits 0-7
constexpr uint32_t kMbrEntryType = 4;           // u8 partition type
constexpr uint32_t kMbrEntryEndHead = 5;        // u8 CHS of the last sector, as at 1-3
constexpr uint32_t kMbrEntryEndSector = 6;
constexpr uint32_t kMbrEntryEndCylinder = 7;
constexpr uint32_t kMbrEntryFirstLba = 8;       // u32 first sector, relative to the table's base
constexpr uint32_t kMbrEntrySectorCount = 12;   // u32 number of sectors

// GUID partition table header (at LBA 1, its backup at the last LBA).
constexpr uint32_t kGptHeaderSignature = 0;     // 8 bytes "EFI PART"
constexpr uint32_t kGptHeaderSignatureSize = 8;
constexpr uint32_t kGptHeaderRevision = 8;      // u32
constexpr uint32_t kGptHeaderSize = 12;         // u32 bytes the CRC covers
constexpr uint32_t kGptHeaderCrc = 16;          // u32 CRC-32 of the header, this field taken as 0
constexpr uint32_t kGptHeaderMyLba = 24;        // u64 this header's LBA
constexpr uint32_t kGptHeaderAlternateLba = 32; // u64 the other header's LBA
constexpr uint32_t kGptHeaderFirstUsableLba = 40;  // u64
constexpr uint32_t kGptHeaderLastUsableLba = 48;   // u64
constexpr uint32_t kGptHeaderDiskGuid = 56;     // 16 bytes
constexpr uint32_t kGptHeaderEntriesLba = 72;   // u64 first LBA of the entry array
constexpr uint32_t kGptHeaderEntryCount = 80;   // u32 entries in the array
constexpr uint32_t kGptHeaderEntrySize = 84;    // u32 bytes per entry
constexpr uint32_t kGptHeaderEntriesCrc = 88;   // u32 CRC-32 of the entry array
constexpr uint32_t kGptHeaderMinSize = 92;      // the fields above
constexpr uint32_t kGptHeaderMaxSize = 512;     // the largest header this reader keeps

// One GPT entry.
constexpr uint32_t kGptEntryTypeGuid = 0;       // 16 bytes; all zero: unused
constexpr uint32_t kGptEntryUniqueGuid = 16;    // 16 bytes
constexpr uint32_t kGptEntryFirstLba = 32;      // u64
constexpr uint32_t kGptEntryLastLba = 40;       // u64, inclusive
constexpr uint32_t kGptEntryAttributes = 48;    // u64
constexpr uint32_t kGptEntryName = 56;          // 36 UTF-16 units
constexpr uint32_t kGptEntryNameUnits = 36;
constexpr uint32_t kGptEntryMinSize = 128;      // the fields above
constexpr uint32_t kGptEntryMaxSize = 512;      // the largest entry this reader takes
constexpr uint32_t kGuidSize = 16;
