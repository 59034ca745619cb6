// The NTFS boot-sector test: recognises an NTFS boot sector and fills all
// seven fields of the parameter record from it. The sector is outside data:
// every product is checked, and a sector whose MFT positions or volume size
// do not fit 64 bits is refused.
#pragma once

#include <cstdint>

#include "engine/ntfs/ntfs_params.h"

// The NTFS boot sector: offsets in the sector, all little-endian.
constexpr uint32_t kNbsSectorSize = 512;          // the bytes of the boot sector read and written
constexpr uint32_t kNbsOemName = 0x03;            // 8 bytes "NTFS    "
constexpr uint32_t kNbsOemNameSize = 8;           // the name's bytes
constexpr uint32_t kNbsOemNtfs = 0x5346544E;      // "NTFS", the name's first four bytes as a u32
constexpr uint32_t kNbsBytesPerSector = 0x0B;     // u16
constexpr uint32_t kNbsSectorsPerCluster = 0x0D;  // u8
constexpr uint32_t kNbsSectorsPerTrack = 0x18;    // u16 geometry
constexpr uint32_t kNbsHeads = 0x1A;              // u16 geometry
constexpr uint32_t kNbsHiddenSectors = 0x1C;      // u32 sectors before the volume
constexpr uint32_t kNbsTotalSectors = 0x28;       // u64 sectors of the volume; then the two below, in order
constexpr uint32_t kNbsMftCluster = 0x30;         // i64 first cluster of $MFT
constexpr uint32_t kNbsMirrorCluster = 0x38;      // i64 first cluster of $MFTMirr
constexpr uint32_t kNbsRecordSize = 0x40;         // i8 clusters per file record; negative: 2^-n bytes
constexpr uint32_t kNbsIndexSize = 0x44;          // i8 clusters per index block; negative: 2^-n bytes
constexpr uint32_t kNbsEndSignature = 0x1FE;      // u16 kNbsEndSignatureValue
constexpr uint16_t kNbsEndSignatureValue = 0xAA55;

// The boot geometry record a caller reads or writes the geometry fields
// through (host order, as the FAT library's SBootGeometry).
constexpr uint32_t kBootGeometryHeads = 0;            // u16 kNbsHeads
constexpr uint32_t kBootGeometrySectorsPerTrack = 2;  // u16 kNbsSectorsPerTrack
constexpr uint32_t kBootGeometryHiddenSectors = 4;    // u32 kNbsHiddenSectors
constexpr uint32_t kBootGeometrySize = 8;

bool TestNtfsBootSector(const uint8_t* bytes, uint64_t length, SNtfsParams* params) noexcept;
