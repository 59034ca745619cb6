// Plausibility tests of HFS, HFS+, UFS and Ext2/Ext3 structures in raw
// data, for the known-file-type search (these volumes are recognised, not
// opened). Each takes a buffer that starts at the candidate structure,
// reads nothing outside it, keeps no state and allocates nothing. The
// HFS+ B-tree node test is CheckHfsNodeSize (engine/io).
#pragma once

#include <cstdint>

// HFS+ / HFSX volume header (big-endian).
constexpr uint32_t kHpSignature = 0;     // u16 "H+" or "HX"
constexpr uint32_t kHpVersion = 2;       // u16
constexpr uint32_t kHpBlockSize = 40;    // u32 bytes of an allocation block
constexpr uint32_t kHpTotalBlocks = 44;  // u32
constexpr uint32_t kHpFreeBlocks = 48;   // u32
constexpr uint32_t kHpReadSize = 512;    // the bytes the test is given at the least
// HFS master directory block (big-endian).
constexpr uint32_t kMdbSignature = 0;     // u16 "BD"
constexpr uint32_t kMdbBitmapStart = 14;  // u16 first sector of the volume bitmap
constexpr uint32_t kMdbBlockCount = 18;   // u16 allocation blocks
constexpr uint32_t kMdbBlockSize = 20;    // u32 bytes of an allocation block
constexpr uint32_t kMdbFirstBlock = 28;   // u16 sector of the first allocation block
constexpr uint32_t kMdbFreeBlocks = 34;   // u16
constexpr uint32_t kMdbReadSize = 162;    // the record through the fields the test reads
// UFS superblock (either byte order).
constexpr uint32_t kUfsBlockSize = 48;          // u32
constexpr uint32_t kUfsFragmentSize = 52;       // u32
constexpr uint32_t kUfsFragmentsPerBlock = 56;  // u32
constexpr uint32_t kUfsMagic = 1372;            // u32 0x00011954 or 0x19540119
constexpr uint32_t kUfsReadSize = kUfsMagic + 4;
// Ext2/3/4 superblock.
constexpr uint32_t kExtInodeCount = 0;       // u32
constexpr uint32_t kExtBlockCount = 4;       // u32
constexpr uint32_t kExtLogBlockSize = 24;    // u32 block size = 1024 << value
constexpr uint32_t kExtBlocksPerGroup = 32;  // u32
constexpr uint32_t kExtInodesPerGroup = 40;  // u32
constexpr uint32_t kExtMagic = 56;           // u16 0xEF53
constexpr uint32_t kExtRevision = 76;        // u32 0: the original layout without the fields below
constexpr uint32_t kExtFirstInode = 84;      // u32 first ordinary inode
constexpr uint32_t kExtInodeSize = 88;       // u16
constexpr uint32_t kExtGroupNumber = 90;     // u16 the group this copy lies in
constexpr uint32_t kExtIncompatible = 96;    // u32 incompatible features (kExtFeature* bits below)
constexpr uint32_t kExtReadSize = 1024;      // the superblock
// Bits of kExtIncompatible this test refuses: extents, 64-bit, multiple
// mount protection and flexible block groups (bits 6-9), and any from bit
// 10 on.
constexpr uint32_t kExtFeaturesRefused = 0x3C0;
constexpr uint32_t kExtFeaturesKnown = 0x400;

// HFS+ / HFSX volume header; at least 512 bytes.
bool TestHfsPlusVolumeHeader(const uint8_t* buffer, uint32_t length) noexcept;
// HFS master directory block; at least 162 bytes.
bool TestHfsMasterDirectoryBlock(const uint8_t* buffer, uint32_t length) noexcept;
// UFS1 or UFS2 superblock in either byte order; at least 1376 bytes.
bool TestUfsSuperBlock(const uint8_t* buffer, uint32_t length) noexcept;
// Ext2 or Ext3 superblock (ext4 layouts refused); at least 1024 bytes.
bool TestExt2SuperBlock(const uint8_t* buffer, uint32_t length) noexcept;
