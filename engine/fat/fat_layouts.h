// The on-disk layouts of the FAT-family records the FAT library reads: the
// FAT12/16/32 boot sector (BPB and its two extensions), the FAT32 FSInfo
// sector, the BitLocker field read at the BPB's place, the exFAT boot
// sector and boot region, the 32-byte short directory entry and long-name
// slot, and the exFAT directory entry kinds. Each field is named once with
// its offset in the record (all little-endian); the parsers reach the
// bytes through these names after their own length checks.
#pragma once

#include <cstdint>

// ---- FAT12 / FAT16 / FAT32 boot sector ----
constexpr uint32_t kBsOemName = 0x03;  // 8 bytes OEM name ("NTFS    ", "EXFAT   ", "-FVE-FS-" tell others)
// BIOS parameter block, common part.
constexpr uint32_t kBpbBytesPerSector = 0x0B;     // u16
constexpr uint32_t kBpbSectorsPerCluster = 0x0D;  // u8
constexpr uint32_t kBpbReservedSectors = 0x0E;    // u16 sectors before the first FAT
constexpr uint32_t kBpbFatCount = 0x10;           // u8 copies of the FAT
constexpr uint32_t kBpbRootEntryCount = 0x11;     // u16 root directory slots (FAT12/16; 0 on FAT32)
constexpr uint32_t kBpbTotalSectors16 = 0x13;     // u16 sectors of the volume; 0: see kBpbTotalSectors32
constexpr uint32_t kBpbMedia = 0x15;              // u8 media descriptor, repeated in each FAT's first entry
constexpr uint32_t kBpbSectorsPerFat16 = 0x16;    // u16 sectors of one FAT (FAT12/16; 0 on FAT32)
constexpr uint32_t kBpbSectorsPerTrack = 0x18;    // u16 geometry
constexpr uint32_t kBpbHeads = 0x1A;              // u16 geometry
constexpr uint32_t kBpbHiddenSectors = 0x1C;      // u32 sectors before the volume
constexpr uint32_t kBpbTotalSectors32 = 0x20;     // u32 sectors of the volume when the 16-bit count is 0
constexpr uint32_t kBpbCommonSize = 0x24;         // the common part: the least a boot sector is read with
// FAT12/16 extension.
constexpr uint32_t kBpb16BootSignature = 0x26;  // u8 kBpbExtBootSignature when the extension is there
constexpr uint32_t kBpb16FsType = 0x36;         // 8 bytes "FAT12   ", "FAT16   ", ...
// FAT32 extension.
constexpr uint32_t kBpb32SectorsPerFat = 0x24;     // u32 sectors of one FAT
constexpr uint32_t kBpb32VersionMinor = 0x2A;      // u8
constexpr uint32_t kBpb32VersionMajor = 0x2B;      // u8
constexpr uint32_t kBpb32RootCluster = 0x2C;       // u32 first cluster of the root directory
constexpr uint32_t kBpb32FsInfoSector = 0x30;      // u16 sector of the FSInfo record
constexpr uint32_t kBpb32BackupBootSector = 0x32;  // u16 sector of the boot sector's copy; 0 or 0xFFFF: none
constexpr uint32_t kBpb32BootSignature = 0x42;     // u8 kBpbExtBootSignature when the extension is there
constexpr uint32_t kBpb32FsType = 0x52;            // 8 bytes "FAT32   "
constexpr uint32_t kBpbFsTypeSize = 8;
constexpr uint32_t kBpbParsedSize = kBpb32FsType + kBpbFsTypeSize;  // the bytes the BPB parse reads (90)
constexpr uint8_t kBpbExtBootSignature = 0x29;
// BitLocker's volume header keeps the BPB; its sector count lies at the
// hidden-sectors place.
constexpr uint32_t kFveSectorCount = 0x1C;  // u32 sectors of the volume
// The FAT32 FSInfo sector (at kBpb32FsInfoSector).
constexpr uint32_t kFsiLeadSignature = 0x000;    // u32 0x41615252 "RRaA"
constexpr uint32_t kFsiStructSignature = 0x1E4;  // u32 0x61417272 "rrAa"
constexpr uint32_t kFsiFreeCount = 0x1E8;        // u32 free clusters; 0xFFFFFFFF unknown
constexpr uint32_t kFsiNextFree = 0x1EC;         // u32 where to look for a free cluster
constexpr uint32_t kFsiTrailSignature = 0x1FC;   // u32 0xAA550000
// Backup boot sectors a recognition looks at when sector 0 fails.
constexpr uint32_t kFat32BackupBootSector = 6;   // the usual kBpb32BackupBootSector
constexpr uint32_t kExFatBackupBootSector = 12;  // the exFAT backup boot region's first sector

// ---- exFAT boot sector ----
constexpr uint32_t kExBsVolumeLength = 0x48;                 // u64 sectors of the volume
constexpr uint32_t kExBsFatOffset = 0x50;                    // u32 first sector of the FAT
constexpr uint32_t kExBsFatLength = 0x54;                    // u32 sectors of the FAT
constexpr uint32_t kExBsClusterHeapOffset = 0x58;            // u32 first sector of cluster 2
constexpr uint32_t kExBsClusterCount = 0x5C;                 // u32
constexpr uint32_t kExBsRootCluster = 0x60;                  // u32 first cluster of the root directory
constexpr uint32_t kExBsFatCount = 0x6E;                     // u8 FATs between FatOffset and the heap: 1 or 2
constexpr uint32_t kExBsVolumeFlags = 0x6A;                  // u16 left out of the boot checksum
constexpr uint32_t kExBsBytesPerSectorShift = 0x6C;          // u8 sector size = 1 << shift
constexpr uint32_t kExBsSectorsPerClusterShift = 0x6D;       // u8 cluster size = sector size << shift
constexpr uint32_t kExBsPercentInUse = 0x70;                 // u8 left out of the boot checksum
constexpr uint32_t kExBsParsedSize = kExBsPercentInUse + 1;  // the bytes the exFAT parse reads (113)
// The boot region: 12 sectors, the backup region repeats it after them.
constexpr uint32_t kExBootRegionSectors = 12;
constexpr uint32_t kExBootChecksumSector = 11;  // u32 words, each the checksum of sectors 0-10

// ---- the first entry of a FAT ----
constexpr uint32_t kFatMediaByte = 0;  // u8 the media descriptor, 0xF0 and up
constexpr uint32_t kFatMediaFill = 1;  // u8 0xFF: the entry's other bits are all set
constexpr uint32_t kFatHeadSize = 2;   // the bytes that tell a FAT's start
// Entry 1, an end-of-chain mark (FAT16 and FAT32 may clear their top two
// bits: the volume was not unmounted clean, an I/O error was met).
constexpr uint32_t kFat12Entry1 = 1;                // u16 whose high 12 bits are the entry
constexpr uint32_t kFat16Entry1 = 2;                // u16
constexpr uint32_t kFat32Entry1 = 4;                // u32, its high 4 bits reserved
constexpr uint32_t kFat32EntryBits = 0x0FFFFFFF;    // a FAT32 entry's bits below the reserved ones
constexpr uint32_t kFat16Entry1Flags = 0xC000;      // clean unmount, no I/O error
constexpr uint32_t kFat32Entry1Flags = 0x0C000000;  // the same

// ---- 32-byte FAT directory entry (short name) ----
constexpr uint32_t kFatDirEntrySize = 32;  // also every long-name slot and exFAT entry
constexpr uint32_t kDeName = 0;            // 11 bytes: 8 of base, 3 of extension, space padded
constexpr uint32_t kDeNameSize = 11;
constexpr uint32_t kDeBaseSize = 8;
constexpr uint32_t kDeExtension = 8;           // the 3 extension bytes
constexpr uint32_t kDeAttributes = 11;         // u8 kDeAttr* bits below
constexpr uint32_t kDeCaseFlags = 12;          // u8 kDeCase* bits below
constexpr uint32_t kDeCreatedHundredths = 13;  // u8 0-199
constexpr uint32_t kDeCreatedTime = 14;        // u16
constexpr uint32_t kDeCreatedDate = 16;        // u16
constexpr uint32_t kDeAccessedDate = 18;       // u16
constexpr uint32_t kDeClusterHigh = 20;        // u16 high half of the first cluster (FAT32)
constexpr uint32_t kDeModifiedTime = 22;       // u16
constexpr uint32_t kDeModifiedDate = 24;       // u16
constexpr uint32_t kDeClusterLow = 26;         // u16 low half of the first cluster
constexpr uint32_t kDeFileSize = 28;           // u32
// Bits of kDeAttributes (exFAT's kExFileAttributes keeps the same low bits).
constexpr uint8_t kDeAttrReadOnly = 0x01;
constexpr uint8_t kDeAttrHidden = 0x02;
constexpr uint8_t kDeAttrSystem = 0x04;
constexpr uint8_t kDeAttrVolumeLabel = 0x08;
constexpr uint8_t kDeAttrDirectory = 0x10;
constexpr uint8_t kDeAttrArchive = 0x20;
constexpr uint8_t kDeAttrReserved = 0xC0;  // set by no FAT driver
constexpr uint8_t kDeAttrLongName = kDeAttrReadOnly | kDeAttrHidden | kDeAttrSystem | kDeAttrVolumeLabel;  // 0x0F
// The bits no volume label carries: with kDeAttrVolumeLabel they are a fault.
constexpr uint8_t kDeAttrNotLabel = kDeAttrReadOnly | kDeAttrHidden | kDeAttrSystem | kDeAttrDirectory | kDeAttrArchive;
// Bits of kDeCaseFlags.
constexpr uint8_t kDeCaseLowerBase = 0x08;
constexpr uint8_t kDeCaseLowerExtension = 0x10;
// Bit fields of the date words (kDeCreatedDate ...): the day 1-31, the
// month 1-12 from bit 5, the year from 1980 from bit 9.
constexpr uint16_t kDeDateDay = 0x001F;
constexpr uint16_t kDeDateMonth = 0x01E0;
constexpr uint32_t kDeDateMonthShift = 5;
// The name of a "." or ".." entry: '.' at kDeName, then kDeDotSecond
// ('.' in "..", ' ' in "."), then spaces from kDeDotPadding on.
constexpr uint32_t kDeDotSecond = kDeName + 1;   // u8
constexpr uint32_t kDeDotPadding = kDeName + 2;  // spaces to the name's end

// ---- Long-name slot (same 32 bytes) ----
constexpr uint32_t kLfnOrder = 0;        // u8 sequence number 1-20, 0x40 on the last slot
constexpr uint32_t kLfnUnits1 = 1;       // 5 UTF-16 units
constexpr uint32_t kLfnAttributes = 11;  // u8 kDeAttrLongName
constexpr uint32_t kLfnChecksum = 13;    // u8 checksum of the short name it belongs to
constexpr uint32_t kLfnUnits2 = 14;      // 6 UTF-16 units
constexpr uint32_t kLfnCluster = 26;     // u16 always 0
constexpr uint32_t kLfnUnits3 = 28;      // 2 UTF-16 units
constexpr uint32_t kLfnUnitCount = 13;

// ---- exFAT directory entries (32 bytes each) ----
constexpr uint32_t kExEntryType = 0;        // u8 entry type: in use 0x80, secondary 0x40, code below
constexpr uint8_t kExTypeInUse = 0x80;      // clear in a deleted entry
constexpr uint8_t kExTypeCode = 0x1F;       // the type code; 0x20 marks a benign entry
constexpr uint8_t kExTypeSecondary = 0x40;  // clear in a set's primary entry
// Type codes (the low bits of kExEntryType).
constexpr uint32_t kExCodeBitmap = 1;  // primary: allocation bitmap
constexpr uint32_t kExCodeUpcase = 2;  // primary: up-case table
constexpr uint32_t kExCodeLabel = 3;   // primary: volume label
constexpr uint32_t kExCodeFile = 5;    // primary: file or folder, opens a set
constexpr uint32_t kExCodeStream = 0;  // secondary: stream extension
constexpr uint32_t kExCodeName = 1;    // secondary: file name
// The allocation the bitmap, up-case and stream-extension entries share.
constexpr uint32_t kExFirstCluster = 20;  // u32
constexpr uint32_t kExDataLength = 24;    // u64 bytes
// Allocation bitmap (code 1) and up-case table (code 2).
constexpr uint32_t kExBitmapFlags = 1;     // u8 which bitmap
constexpr uint32_t kExUpcaseChecksum = 4;  // u32 checksum of the table
// Volume label (code 3).
constexpr uint32_t kExLabelLength = 1;     // u8 character count
constexpr uint32_t kExLabelUnits = 2;      // UTF-16 units, to the entry's end
constexpr uint32_t kExLabelMaxUnits = 15;  // the units bytes 2-31 hold
// File (code 5).
constexpr uint32_t kExFileSecondaryCount = 1;      // u8 secondary entries of the set
constexpr uint32_t kExFileSetChecksum = 2;         // u16 checksum of the set, this field left out
constexpr uint32_t kExFileAttributes = 4;          // u16 kDeAttr* bits
constexpr uint32_t kExFileCreatedTime = 8;         // u16
constexpr uint32_t kExFileCreatedDate = 10;        // u16
constexpr uint32_t kExFileModifiedTime = 12;       // u16
constexpr uint32_t kExFileModifiedDate = 14;       // u16
constexpr uint32_t kExFileAccessedTime = 16;       // u16
constexpr uint32_t kExFileAccessedDate = 18;       // u16
constexpr uint32_t kExFileCreated10ms = 20;        // u8 0-199
constexpr uint32_t kExFileModified10ms = 21;       // u8 0-199
constexpr uint32_t kExFileCreatedUtcOffset = 22;   // u8
constexpr uint32_t kExFileModifiedUtcOffset = 23;  // u8
constexpr uint32_t kExFileAccessedUtcOffset = 24;  // u8
// Stream extension (secondary code 0).
constexpr uint32_t kExStreamFlags = 1;       // u8 allocation possible 0x1, no FAT chain 0x2
constexpr uint32_t kExStreamNameLength = 3;  // u8 name length in UTF-16 units
// File name (secondary code 1).
constexpr uint32_t kExNameUnits = 2;  // 15 UTF-16 units
constexpr uint32_t kExNameUnitsPerEntry = 15;
