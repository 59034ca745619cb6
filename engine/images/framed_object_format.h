// The bytes of a framed object: one logical byte stream of an image (a disk
// or a volume) cut into fixed-size blocks, each stored block one data frame
// (type 0x20), and an index frame (0x90 plain, 0x91 sparse, 0x92 with a MAC
// per block) listing where each block's frame lies in the archive.
//
// Data frame: extra area = BlockDescriptor {objectId, objectTag, block
// offset, B, U or 0}; payload = the unit map (M bytes) and the present units
// in unit order, or all B bytes without a map. Index frame: extra area
// {objectId, objectTag}; payload = 28-byte header {objectSize, start S, B,
// U or 0, entryCount} and the entries (12, 24 or 28 bytes by kind).
#pragma once

#include <cstdint>

constexpr uint8_t OBJ_FRAME_DATA = 0x20;
constexpr uint8_t OBJ_INDEX_PLAIN = 16;
constexpr uint8_t OBJ_INDEX_SPARSE = 17;
constexpr uint8_t OBJ_INDEX_MAC = 18;
constexpr uint8_t kObjIndexFrameBit = 0x80;
constexpr uint8_t kObjKindBits = 0x7F;  // a kind without kObjIndexFrameBit, as kinds are compared

constexpr uint32_t kBlockDescriptorSize = 24;
constexpr uint32_t kIndexExtraSize = 8;
// The extra area of both frames begins u32 object id, u32 object tag; a
// block descriptor goes on with u64 the block's offset, u32 B, u32 U or 0.
constexpr uint32_t kExtraObjectId = 0;
constexpr uint32_t kExtraObjectTag = 4;
constexpr uint32_t kBlockDescOffset = 8;
constexpr uint32_t kBlockDescBlockSize = 16;
constexpr uint32_t kBlockDescUnitSize = 20;
constexpr uint32_t kIndexHeaderSize = 28;
// The index header: u64 object size, i64 start, u32 block size, u32 unit
// size, u32 entry count.
constexpr uint32_t kIndexObjectSize = 0;
constexpr uint32_t kIndexStart = 8;
constexpr uint32_t kIndexBlockSize = 16;
constexpr uint32_t kIndexUnitSize = 20;
constexpr uint32_t kIndexEntryCount = 24;
// An index entry: u64 frame position, u32 frame size; then a sparse
// entry's u64 run offset and u32 run length, or a MAC entry's two u64 words.
constexpr uint32_t kIndexEntryFramePos = 0;
constexpr uint32_t kIndexEntryFrameSize = 8;
constexpr uint32_t kIndexEntryRunOffset = 12;
constexpr uint32_t kIndexEntryRunLength = 20;
constexpr uint32_t kIndexEntryMacLow = 12;
constexpr uint32_t kIndexEntryMacHigh = 20;
constexpr uint32_t kMaxFramedBlockSize = 16u << 20;
// The unit a sparse object's presence bitmaps count in.
constexpr uint32_t kSparseBitmapUnit = 512;

// Four 64-bit values describing an object (see the format notes above).
struct FramedObjectLayout {
    uint64_t sizes = 0;  // low 32: block size B; high 32: unit size U (0 = no unit map)
    int64_t start = 0;   // S, 0 or negative
    uint64_t objectSize = 0;
    uint64_t flags = 0;  // low byte: sparse; high 32: MAC mode (writer) or has-MAC (reader)

    uint32_t BlockSize() const noexcept { return uint32_t(sizes); }
    uint32_t UnitSize() const noexcept { return uint32_t(sizes >> 32); }
    bool Sparse() const noexcept { return (flags & 0xFF) != 0; }
    uint32_t MacMode() const noexcept { return uint32_t(flags >> 32); }
    static uint64_t Sizes(uint32_t block, uint32_t unit) noexcept { return uint64_t(block) | uint64_t(unit) << 32; }
};

// The in-memory index entry of writer and reader. A reader that keeps no
// MACs keeps only the first 16 bytes.
struct ObjectIndexEntry {
    uint64_t framePos = 0;
    uint32_t frameSize = 0;  // 0: the block has no frame
    uint32_t reserved = 0;
    uint64_t word2 = 0;  // MAC low, or a sparse run's runOffset
    uint64_t word3 = 0;  // MAC high, or a sparse run's runSkip (low 32) and runLength (high 32)

    uint64_t MacLow() const noexcept { return word2; }
    uint64_t MacHigh() const noexcept { return word3; }
    int64_t RunOffset() const noexcept { return int64_t(word2); }
    uint32_t RunSkip() const noexcept { return uint32_t(word3); }
    uint32_t RunLength() const noexcept { return uint32_t(word3 >> 32); }
    void SetRun(int64_t offset, uint32_t skip, uint32_t length) noexcept
    {
        word2 = uint64_t(offset);
        word3 = uint64_t(skip) | uint64_t(length) << 32;
    }
};
static_assert(sizeof(ObjectIndexEntry) == 32);

// Where a frame lies in the archive.
struct ImageFrameLocation {
    uint64_t offset = 0;
    uint32_t length = 0;
};

// Told of every index frame a framed-object writer emits (the image data
// builder records it in the image's object table).
class ObjectIndexListener {
public:
    // The new entry's index, or 0xFFFFFFFF when it was not recorded.
    virtual uint32_t AddEntry(uint32_t objectNumber, uint8_t kind, const ImageFrameLocation& location) noexcept = 0;

protected:
    ~ObjectIndexListener() = default;
};

// On-disk entry size of an index kind; 0 for another kind.
uint32_t IndexEntryDiskSize(uint8_t kind) noexcept;
// Encodes entry into out (IndexEntryDiskSize(kind) bytes).
void EncodeIndexEntry(uint8_t kind, const ObjectIndexEntry& entry, uint8_t* out) noexcept;
// Decodes an on-disk entry (runSkip 0).
ObjectIndexEntry DecodeIndexEntry(uint8_t kind, const uint8_t* in) noexcept;

// The built-in key of every block MAC.
const uint8_t* FramedObjectMacKey() noexcept;

// Set or clear n bits from bit a (bit i is bit i mod 8 of byte i / 8);
// nothing for a null array or n = 0.
void SetBitRange(uint8_t* bits, uint64_t a, uint64_t n) noexcept;
void ClearBitRange(uint8_t* bits, uint64_t a, uint64_t n) noexcept;
inline bool TestBit(const uint8_t* bits, uint64_t i) noexcept { return (bits[i / 8] >> (i % 8)) & 1; }
