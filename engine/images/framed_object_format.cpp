/*
 * Translates index entries between the 32-byte form in memory and the shorter packed forms on
 * disk, and sets or clears runs of bits in presence maps.
 */
#include "engine/images/framed_object_format.h"

#include <cstring>

#include "engine/images/image_constants.h"
#include "engine/runtime/byte_order.h"

// Expects the kind without kObjIndexFrameBit: 17 gives 24, while 0x91 gives 0, which LoadIndex
// reports as a bad kind.
uint32_t IndexEntryDiskSize(uint8_t kind) noexcept
{
    switch (kind) {
    case OBJ_INDEX_PLAIN:
        return 12;
    case OBJ_INDEX_SPARSE:
        return 24;
    case OBJ_INDEX_MAC:
        return 28;
    default:
        return 0;
    }
}

void EncodeIndexEntry(uint8_t kind, const ObjectIndexEntry& entry, uint8_t* out) noexcept
{
    PutLeN(out + kIndexEntryFramePos, entry.framePos, 8);
    PutLeN(out + kIndexEntryFrameSize, entry.frameSize, 4);
    // The run's skip has no place on disk; offset and length fill bytes 12 to 23.
    if (kind == OBJ_INDEX_SPARSE) {
        PutLeN(out + kIndexEntryRunOffset, uint64_t(entry.RunOffset()), 8);
        PutLeN(out + kIndexEntryRunLength, entry.RunLength(), 4);
    } else if (kind == OBJ_INDEX_MAC) {
        PutLeN(out + kIndexEntryMacLow, entry.MacLow(), 8);
        PutLeN(out + kIndexEntryMacHigh, entry.MacHigh(), 8);
    }
}

ObjectIndexEntry DecodeIndexEntry(uint8_t kind, const uint8_t* in) noexcept
{
    // Starts zeroed, so a plain entry comes back with both extra words 0.
    ObjectIndexEntry entry;
    entry.framePos = LeN(in + kIndexEntryFramePos, 8);
    entry.frameSize = uint32_t(LeN(in + kIndexEntryFrameSize, 4));
    if (kind == OBJ_INDEX_SPARSE) {
        entry.SetRun(int64_t(LeN(in + kIndexEntryRunOffset, 8)), 0, uint32_t(LeN(in + kIndexEntryRunLength, 4)));
    } else if (kind == OBJ_INDEX_MAC) {
        entry.word2 = LeN(in + kIndexEntryMacLow, 8);
        entry.word3 = LeN(in + kIndexEntryMacHigh, 8);
    }
    return entry;
}

const uint8_t* FramedObjectMacKey() noexcept { return reinterpret_cast<const uint8_t*>(kBlockDigestKey); }

namespace {

// Changes single bits up to a byte boundary, whole bytes with memset, then the remaining bits. For
// a = 5 and n = 14 these are bits 5 to 7, the byte of bits 8 to 15, and bits 16 to 18.
template <bool kSet>
void ChangeBitRange(uint8_t* bits, uint64_t a, uint64_t n) noexcept
{
    if (bits == nullptr || n == 0) return;
    uint64_t i = a;
    const uint64_t end = a + n;
    auto change = [&](uint64_t bit) {
        if (kSet)
            bits[bit / 8] = uint8_t(bits[bit / 8] | (1u << (bit % 8)));
        else
            bits[bit / 8] = uint8_t(bits[bit / 8] & ~(1u << (bit % 8)));
    };
    while (i < end && (i % 8) != 0) change(i++);
    if (end - i >= 8) {
        const uint64_t whole = (end - i) / 8;
        std::memset(bits + i / 8, kSet ? 0xFF : 0, size_t(whole));
        i += whole * 8;
    }
    while (i < end) change(i++);
}

}  // namespace

void SetBitRange(uint8_t* bits, uint64_t a, uint64_t n) noexcept { ChangeBitRange<true>(bits, a, n); }

void ClearBitRange(uint8_t* bits, uint64_t a, uint64_t n) noexcept { ChangeBitRange<false>(bits, a, n); }
