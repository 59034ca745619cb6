// The on-disk layouts of the partition-table records the drive library
// reads: the master (or extended) boot record sector and its entries, the
// GUID partition table's header and entries, the dynamic-disk (LDM)
// private header, VMDB and VBLK blocks, and the BSD disk label's marks.
// Each field is named once with its offset in the record (little-endian
// but for LDM, which is big-endian); the readers reach the bytes only
// through these names and a bounds-checked ByteReader.
#pragma once

#include <cstdint>

// Master boot record / extended boot record sector.
constexpr uint32_t kMbrSectorSize = 512;
constexpr uint32_t kMbrBootCodeSize = 440;     // code before the disk signature
constexpr uint32_t kMbrDiskSignature = 0x1B8;  // u32 disk signature
constexpr uint32_t kMbrTable = 0x1BE;          // the four entries
constexpr uint32_t kMbrEntryCount = 4;
constexpr uint32_t kMbrEntrySize = 16;
constexpr uint32_t kMbrTableSize = kMbrEntryCount * kMbrEntrySize;
constexpr uint32_t kMbrBootSignature = 0x1FE;  // u16 kMbrBootSignatureValue
constexpr uint16_t kMbrBootSignatureValue = 0xAA55;

// One entry of the MBR table, offsets inside the entry.
constexpr uint32_t kMbrEntryBoot = 0;           // u8 boot indicator: 0 or kMbrBootActive
constexpr uint32_t kMbrEntryStartHead = 1;      // u8 CHS head of the first sector
constexpr uint32_t kMbrEntryStartSector = 2;    // u8 sector (bits 0-5), cylinder bits 8-9 (bits 6-7)
constexpr uint32_t kMbrEntryStartCylinder = 3;  // u8 cylinder bits 0-7
constexpr uint32_t kMbrEntryType = 4;           // u8 partition type
constexpr uint32_t kMbrEntryEndHead = 5;        // u8 CHS of the last sector, as at 1-3
constexpr uint32_t kMbrEntryEndSector = 6;
constexpr uint8_t kMbrBootActive = 0x80;  // the bit of kMbrEntryBoot that marks the boot partition
constexpr uint32_t kMbrEntryEndCylinder = 7;
constexpr uint32_t kMbrEntryFirstLba = 8;      // u32 first sector, relative to the table's base
constexpr uint32_t kMbrEntrySectorCount = 12;  // u32 number of sectors

// GUID partition table header (at LBA 1, its backup at the last LBA).
constexpr uint32_t kGptHeaderSignature = 0;  // 8 bytes "EFI PART"
constexpr uint32_t kGptHeaderSignatureSize = 8;
constexpr uint32_t kGptHeaderRevision = 8;         // u32
constexpr uint32_t kGptHeaderSize = 12;            // u32 bytes the CRC covers
constexpr uint32_t kGptHeaderCrc = 16;             // u32 CRC-32 of the header, this field taken as 0
constexpr uint32_t kGptHeaderMyLba = 24;           // u64 this header's LBA
constexpr uint32_t kGptHeaderAlternateLba = 32;    // u64 the other header's LBA
constexpr uint32_t kGptHeaderFirstUsableLba = 40;  // u64
constexpr uint32_t kGptHeaderLastUsableLba = 48;   // u64
constexpr uint32_t kGptHeaderDiskGuid = 56;        // 16 bytes
constexpr uint32_t kGptHeaderEntriesLba = 72;      // u64 first LBA of the entry array
constexpr uint32_t kGptHeaderEntryCount = 80;      // u32 entries in the array
constexpr uint32_t kGptHeaderEntrySize = 84;       // u32 bytes per entry
constexpr uint32_t kGptHeaderEntriesCrc = 88;      // u32 CRC-32 of the entry array
constexpr uint32_t kGptHeaderMinSize = 92;         // the fields above
constexpr uint32_t kGptHeaderMaxSize = 512;        // the largest header this reader keeps

// One GPT entry.
constexpr uint32_t kGptEntryTypeGuid = 0;     // 16 bytes; all zero: unused
constexpr uint32_t kGptEntryUniqueGuid = 16;  // 16 bytes
constexpr uint32_t kGptEntryFirstLba = 32;    // u64
constexpr uint32_t kGptEntryLastLba = 40;     // u64, inclusive
constexpr uint32_t kGptEntryAttributes = 48;  // u64
constexpr uint32_t kGptEntryName = 56;        // 36 UTF-16 units
constexpr uint32_t kGptEntryNameUnits = 36;
constexpr uint32_t kGptEntryMinSize = 128;  // the fields above
constexpr uint32_t kGptEntryMaxSize = 512;  // the largest entry this reader takes
constexpr uint32_t kGuidSize = 16;

// BSD disk label (the sector a BSD slice starts with).
constexpr uint32_t kBsdLabelMagic = 0;     // u32 kBsdLabelMagicValue
constexpr uint32_t kBsdLabelMagic2 = 132;  // u32 kBsdLabelMagicValue again, after the geometry
constexpr uint32_t kBsdLabelMagicValue = 0x82564557;
constexpr uint32_t kBsdLabelMinSize = 276;  // the header and its first eight partition entries

// LDM private header (the dynamic disk's last sector). Its fields are read
// in order from kLdmPhDiskGuid and from kLdmPhLogicalStart.
constexpr uint32_t kLdmPhSignature = 0;  // 8 bytes "PRIVHEAD"
constexpr uint32_t kLdmSignatureSize = 8;
constexpr uint32_t kLdmPhDiskGuid = 0x30;   // 64 bytes this disk's GUID as text
constexpr uint32_t kLdmPhHostGuid = 0x70;   // 64 bytes the host's GUID as text
constexpr uint32_t kLdmPhGroupGuid = 0xB0;  // 64 bytes the disk group's GUID as text
constexpr uint32_t kLdmPhGuidTextSize = 64;
constexpr uint32_t kLdmPhLogicalStart = 0x11B;  // u64 first sector of the data area
constexpr uint32_t kLdmPhLogicalSize = 0x123;   // u64 sectors of the data area
constexpr uint32_t kLdmPhConfigStart = 0x12B;   // u64 first sector of the configuration area
constexpr uint32_t kLdmPhConfigSize = 0x133;    // u64 sectors of the configuration area
constexpr uint32_t kLdmPhSize = 0x13B;          // the fields above

// VMDB block: the configuration database's header.
constexpr uint32_t kLdmVmdbSignature = 0;    // 4 bytes "VMDB"
constexpr uint32_t kLdmVmdbBlockSize = 8;    // u32 bytes of each VBLK block
constexpr uint32_t kLdmVmdbHeaderSize = 12;  // u32 bytes of the header, the VMDB block included
constexpr uint32_t kLdmVmdbMinSize = 16;     // the fields above
// Further in the header: one past the sequence number of the last record
// slot (the slots counted in blocks from the VMDB's, its header's
// included), and how many records of each kind the database holds.
constexpr uint32_t kLdmVmdbSlotCount = 4;          // u32
constexpr uint32_t kLdmVmdbVolumeCount = 0x85;     // u32 volume records
constexpr uint32_t kLdmVmdbComponentCount = 0x89;  // u32 component records
constexpr uint32_t kLdmVmdbPartitionCount = 0x8D;  // u32 partition records
constexpr uint32_t kLdmVmdbDiskCount = 0x91;       // u32 disk records
constexpr uint32_t kLdmVmdbCountsEnd = 0x95;       // the fields above

// VBLK block: one block of a record (a record may span several).
constexpr uint32_t kLdmVblkSignature = 0;     // 4 bytes "VBLK"
constexpr uint32_t kLdmVblkSequence = 4;      // u32
constexpr uint32_t kLdmVblkGroup = 8;         // u32 the record's group number
constexpr uint32_t kLdmVblkRecord = 12;       // u16 this block's number in the group
constexpr uint32_t kLdmVblkRecordCount = 14;  // u16 blocks of the group
constexpr uint32_t kLdmVblkData = 16;         // the block's share of the record
constexpr uint32_t kLdmBlockSignatureSize = 4;

// LDM record, in a block's data (or the group's reassembled data).
constexpr uint32_t kLdmRecHead = 0;        // u32 status, flags and type
constexpr uint32_t kLdmRecDataLength = 4;  // u32 bytes of the fields after the header
constexpr uint32_t kLdmRecData = 8;        // the fields: numbers and texts with a length byte each
// Disk record (type 0x34): after its GUID text and alternate name come
// bytes the reader steps over when they are there.
constexpr uint32_t kLdmDiskTailSize = 10;
