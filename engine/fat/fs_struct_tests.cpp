#include "engine/fat/fs_struct_tests.h"

#include "engine/fat/fat_bytes.h"

using fat_bytes::Be16;
using fat_bytes::Be32;
using fat_bytes::Le16;
using fat_bytes::Le32;

bool TestHfsPlusVolumeHeader(const uint8_t* b, uint32_t length) noexcept
{
    if (b == nullptr || length < 512)
        return false;
    const uint16_t signature = Be16(b, 0);
    if (signature != 0x482B && signature != 0x4858)
        return false;
    if (Be32(b, 48) > Be32(b, 44))
        return false;
    const uint32_t blockSize = Be32(b, 40);
    const uint16_t version = Be16(b, 2);
    return blockSize >= 256 && blockSize <= 0x80000 && version >= 1 && version <= 10;
}

bool TestHfsMasterDirectoryBlock(const uint8_t* b, uint32_t length) noexcept
{
    if (b == nullptr || length < 162 || Be16(b, 0) != 0x4244)
        return false;
    const uint32_t blockSize = Be32(b, 20);
    if (blockSize < 256 || blockSize > 34000000)
        return false;
    const uint32_t blocks = Be16(b, 18);
    if (Be16(b, 34) > blocks)
        return false;
    const uint32_t bitmapSectors = ((blocks + 7) / 8 + 511) / 512;
    return uint32_t(Be16(b, 14)) + bitmapSectors <= Be16(b, 28);
}

namespace {

bool UfsWithOrder(const uint8_t* b, bool bigEndian) noexcept
{
    auto u32 = [&](uint32_t at) { return bigEndian ? Be32(b, at) : Le32(b, at); };
    const uint32_t magic = u32(1372);
    if (magic != 0x00011954 && magic != 0x19540119)
        return false;
    const uint32_t fragment = u32(52);
    const uint32_t block = u32(48);
    if (fragment < 128 || block > 65536 || block < fragment)
        return false;
    return block / fragment == u32(56);
}

}  // namespace

bool TestUfsSuperBlock(const uint8_t* b, uint32_t length) noexcept
{
    if (b == nullptr || length < 1376)
        return false;
    return UfsWithOrder(b, false) || UfsWithOrder(b, true);
}

bool TestExt2SuperBlock(const uint8_t* b, uint32_t length) noexcept
{
    if (b == nullptr || length < 1024 || Le16(b, 56) != 0xEF53)
        return false;
    const uint64_t blockSize = uint64_t(1) << ((Le32(b, 24) + 10) % 32);
    if (blockSize < 256 || blockSize > 65536)
        return false;
    const uint32_t blocks = Le32(b, 4), inodes = Le32(b, 0);
    const uint32_t blocksPerGroup = Le32(b, 32), inodesPerGroup = Le32(b, 40);
    if (blocks == 0 || inodes == 0 || blocksPerGroup == 0 || inodesPerGroup == 0)
        return false;
    // Unsigned 32-bit rounding up, as the fields' own arithmetic does.
    const uint32_t groupsByBlocks = uint32_t(blocks + blocksPerGroup - 1) / blocksPerGroup;
    const uint32_t groupsByInodes = uint32_t(inodes + inodesPerGroup - 1) / inodesPerGroup;
    if (groupsByBlocks != groupsByInodes)
        return false;
    const uint32_t incompatible = Le32(b, 96);
    if (incompatible >= 0x400 || (incompatible & 0x3C0) != 0)
        return false;
    if (Le32(b, 76) != 0) {
        if (Le32(b, 84) == 0 || Le16(b, 88) == 0 || Le16(b, 90) > groupsByBlocks)
            return false;
    }
    return true;
}
