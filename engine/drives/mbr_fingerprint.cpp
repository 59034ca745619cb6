/*
 * Reduces a boot sector to a few values that can be compared: the type its partition entries share
 * with the furthest end among them, and a checksum of its boot code with a count of distinct
 * bytes. The two functions are independent and keep no state.
 */
#include "engine/drives/mbr_fingerprint.h"

#include "engine/drives/partition_layouts.h"
#include "engine/runtime/byte_reader.h"
#include "engine/runtime/text_packer.h"

namespace {

constexpr uint32_t kTableOffset = kMbrTable;
constexpr uint32_t kEntrySize = kMbrEntrySize;
constexpr uint32_t kBootCodeSize = kMbrBootCodeSize;

}  // namespace

uint8_t MbrSingleType(const uint8_t* sector, uint32_t length, uint32_t* end) noexcept
{
    uint32_t furthest = 0;
    if (end != nullptr) *end = 0;
    if (sector == nullptr || length < kMbrSectorSize) return 0;
    uint8_t common = 0;
    for (uint32_t e = 0; e < kMbrEntryCount; ++e) {
        ByteReader entry(sector + kTableOffset + e * kEntrySize, kEntrySize);
        entry.Seek(kMbrEntryType);
        const uint8_t type = entry.ReadU8();
        entry.Seek(kMbrEntryFirstLba);
        const uint32_t first = entry.ReadU32();
        entry.Seek(kMbrEntrySectorCount);
        const uint32_t count = entry.ReadU32();
        // An entry is used here when its type is non-zero; its other bytes do not matter.
        if (type == 0) continue;
        // Entries after the first differing one are not read, so the end then covers just those
        // before it.
        if (common != 0 && type != common) return 0;
        common = type;
        const uint32_t last = first + count;  // 32-bit sum, as the table holds it
        if (last > furthest) furthest = last;
        if (end != nullptr) *end = furthest;
    }
    return common;
}

bool BootCodeCrc(const uint8_t* data, uint32_t length, uint32_t* checksum, uint32_t* distinct) noexcept
{
    if (data == nullptr || length == 0) return false;
    // Stopping at the boot code's end keeps the disk signature and the partition table out of the
    // checksum, so disks with the same boot code give the same value.
    const uint32_t n = length < kBootCodeSize ? length : kBootCodeSize;
    Crc32State state;
    Crc32Init(&state, kCrc32Polynomial);
    Crc32Update(&state, data, n);
    bool seen[256] = {};
    uint32_t values = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (!seen[data[i]]) {
            seen[data[i]] = true;
            ++values;
        }
    }
    if (checksum != nullptr) *checksum = Crc32Final(&state);
    if (distinct != nullptr) *distinct = values;
    return true;
}
