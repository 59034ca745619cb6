/*
 * Judges whether raw bytes look like an HFS+, HFS, UFS or Ext2/Ext3 volume structure, from a
 * signature and from relations between fields. Each public test checks pointer and length first,
 * which keeps the fixed-offset reads after it in bounds, then refuses at the first field that does
 * not fit. Nothing is compared with other parts of the volume.
 */
#include "engine/fat/fs_struct_tests.h"

#include "engine/runtime/byte_order.h"

bool TestHfsPlusVolumeHeader(const uint8_t* b, uint32_t length) noexcept
{
    if (b == nullptr || length < kHpReadSize) return false;
    const uint16_t signature = Be16(b, kHpSignature);
    if (signature != 0x482B && signature != 0x4858) return false;
    if (Be32(b, kHpFreeBlocks) > Be32(b, kHpTotalBlocks)) return false;
    const uint32_t blockSize = Be32(b, kHpBlockSize);
    const uint16_t version = Be16(b, kHpVersion);
    return blockSize >= 256 && blockSize <= 0x80000 && version >= 1 && version <= 10;
}

bool TestHfsMasterDirectoryBlock(const uint8_t* b, uint32_t length) noexcept
{
    if (b == nullptr || length < kMdbReadSize || Be16(b, kMdbSignature) != 0x4244) return false;
    const uint32_t blockSize = Be32(b, kMdbBlockSize);
    if (blockSize < 256 || blockSize > 34000000) return false;
    const uint32_t blocks = Be16(b, kMdbBlockCount);
    if (Be16(b, kMdbFreeBlocks) > blocks) return false;
    // One bitmap bit per block, rounded up to bytes, then to sectors: 65535 blocks take 8192
    // bytes, 16 sectors. A bitmap starting at sector 3 then needs the first block at 19 or later.
    const uint32_t bitmapSectors = ((blocks + 7) / 8 + 511) / 512;
    return uint32_t(Be16(b, kMdbBitmapStart)) + bitmapSectors <= Be16(b, kMdbFirstBlock);
}

namespace {

bool UfsWithOrder(const uint8_t* b, bool bigEndian) noexcept
{
    auto u32 = [&](uint32_t at) { return bigEndian ? Be32(b, at) : Le32(b, at); };
    const uint32_t magic = u32(kUfsMagic);
    if (magic != 0x00011954 && magic != 0x19540119) return false;
    const uint32_t fragment = u32(kUfsFragmentSize);
    const uint32_t block = u32(kUfsBlockSize);
    // The lower bound on the fragment also keeps the division below from dividing by zero.
    if (fragment < 128 || block > 65536 || block < fragment) return false;
    // For example, blocks of 16384 with fragments of 2048 must state 8.
    return block / fragment == u32(kUfsFragmentsPerBlock);
}

}  // namespace

bool TestUfsSuperBlock(const uint8_t* b, uint32_t length) noexcept
{
    if (b == nullptr || length < kUfsReadSize) return false;
    return UfsWithOrder(b, false) || UfsWithOrder(b, true);
}

bool TestExt2SuperBlock(const uint8_t* b, uint32_t length) noexcept
{
    if (b == nullptr || length < kExtReadSize || Le16(b, kExtMagic) != 0xEF53) return false;
    // The remainder keeps the shift below 32 whatever the field holds: 0 gives 1024, 2 gives 4096.
    const uint64_t blockSize = uint64_t(1) << ((Le32(b, kExtLogBlockSize) + 10) % 32);
    if (blockSize < 256 || blockSize > 65536) return false;
    const uint32_t blocks = Le32(b, kExtBlockCount), inodes = Le32(b, kExtInodeCount);
    const uint32_t blocksPerGroup = Le32(b, kExtBlocksPerGroup), inodesPerGroup = Le32(b, kExtInodesPerGroup);
    // Must precede the divisions, which use both per-group counts.
    if (blocks == 0 || inodes == 0 || blocksPerGroup == 0 || inodesPerGroup == 0) return false;
    // Unsigned 32-bit rounding up, as the fields' own arithmetic does.
    const uint32_t groupsByBlocks = uint32_t(blocks + blocksPerGroup - 1) / blocksPerGroup;
    const uint32_t groupsByInodes = uint32_t(inodes + inodesPerGroup - 1) / inodesPerGroup;
    // Both counts must describe the same groups: 20000 blocks at 8192 each make 3, as do 6000
    // inodes at 2000.
    if (groupsByBlocks != groupsByInodes) return false;
    const uint32_t incompatible = Le32(b, kExtIncompatible);
    if (incompatible >= kExtFeaturesKnown || (incompatible & kExtFeaturesRefused) != 0) return false;
    if (Le32(b, kExtRevision) != 0) {
        if (Le32(b, kExtFirstInode) == 0 || Le16(b, kExtInodeSize) == 0 || Le16(b, kExtGroupNumber) > groupsByBlocks)
            return false;
    }
    return true;
}
