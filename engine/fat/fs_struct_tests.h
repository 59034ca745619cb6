// Plausibility tests of HFS, HFS+, UFS and Ext2/Ext3 structures in raw
// data, for the known-file-type search (these volumes are recognised, not
// opened). Each takes a buffer that starts at the candidate structure,
// reads nothing outside it, keeps no state and allocates nothing. The
// HFS+ B-tree node test is CheckHfsNodeSize (engine/io).
#pragma once

#include <cstdint>

// HFS+ / HFSX volume header; at least 512 bytes.
bool TestHfsPlusVolumeHeader(const uint8_t* buffer, uint32_t length) noexcept;
// HFS master directory block; at least 162 bytes.
bool TestHfsMasterDirectoryBlock(const uint8_t* buffer, uint32_t length) noexcept;
// UFS1 or UFS2 superblock in either byte order; at least 1376 bytes.
bool TestUfsSuperBlock(const uint8_t* buffer, uint32_t length) noexcept;
// Ext2 or Ext3 superblock (ext4 layouts refused); at least 1024 bytes.
bool TestExt2SuperBlock(const uint8_t* buffer, uint32_t length) noexcept;
