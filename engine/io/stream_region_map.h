// The recoverer's records of a file's streams: the key that names one stream
// (StreamKey) and the per-stream map of regions that stayed unreadable or
// were read unstably (StreamRegionMap), with the byte block in which the map
// leaves the recoverer as info 'ROPI':0x73.
//
// Block format (little-endian, no padding): stream count (4); per stream
// kind (4), name length in units with the terminator (4, at least 1), list
// count (4), the name with its terminator; per list region kind (4),
// region count (4); per region start (8) and length (8), both signed.
//
// A map belongs to one thread (the recoverer's, or the reader's copy).
#pragma once

#include <cstdint>

#include "engine/io/attr_file.h"
#include "engine/objects/infos.h"
#include "engine/runtime/hash_map.h"
#include "engine/runtime/region_list.h"

// Longest stream name kept, in UTF-16 units without the terminator.
constexpr uint32_t kStreamKeyNameUnits = 127;

// One stream of a file: attribute kind (80 security, 128 data - unnamed
// when the name is empty -, 129 Mac fork, 224 extended attributes, 256 raw
// backup of an encrypted file) and its name, cut to 127 units.
struct StreamKey {
    int32_t kind = 0;
    char16_t name[kStreamKeyNameUnits + 1] = {};

    // Name of `length` units (-1: up to the terminator), cut to 127; null is
    // empty.
    static StreamKey Make(int32_t kind, const char16_t* name, int32_t length = -1) noexcept;
    static StreamKey FromDescriptor(const AttrDescriptor& descriptor) noexcept;

    uint32_t NameLength() const noexcept;
    bool operator==(const StreamKey& other) const noexcept;
};
static_assert(sizeof(StreamKey) == 260, "a stream key is a kind and 128 UTF-16 units");

// Bucket rule: the kind XOR every unit of the name.
struct StreamKeyHashRule {
    static uint32_t Hash(const StreamKey& key) noexcept;
    static bool Equal(const StreamKey& a, const StreamKey& b) noexcept { return a == b; }
};

// Region kind of bytes read unstably (reported by the drive layers).
constexpr uint32_t kIoRegionReadUnstably = 8;

// Iteration state of StreamRegionMap::Next.
struct StreamRegionCursor {
    bool started = false;
    HashMapPos position = kHashMapEnd;
    StreamKey key;
    IoRegionsByKind* value = nullptr;
};

class StreamRegionMap {
public:
    StreamRegionMap() noexcept;
    ~StreamRegionMap() = default;

    StreamRegionMap(const StreamRegionMap&) = delete;
    StreamRegionMap& operator=(const StreamRegionMap&) = delete;

    void Clear() noexcept { m_map.RemoveAll(); }
    uint32_t Count() const noexcept { return m_map.Count(); }

    // The regions of the stream (its name cut to 127 units), added empty
    // when the stream has none yet; null when memory is short.
    IoRegionsByKind* FindOrAdd(const StreamKey& key) noexcept;
    const IoRegionsByKind* Find(const StreamKey& key) const noexcept;

    // Writes the block into the buffer, whole stream entries only, while
    // they fit (a buffer of 3 bytes or less gets nothing); always answers
    // the full size of the block.
    uint64_t Serialize(void* buffer, uint64_t size) const noexcept;
    // Empties the map and reads a block. False for a block of 3 bytes or
    // less, a stream whose fixed fields or name pass the end, a name length
    // of 0, a list or region passing the end, or no memory; the streams read
    // before the fault stay.
    bool Parse(const void* bytes, uint64_t size) noexcept;

    // Empties the map and copies the other through the block; a failed copy
    // leaves the map empty.
    bool CopyFrom(const StreamRegionMap& other) noexcept;
    // Reads the block from the object's info (size 0 or absent: false).
    bool ReadFromInfo(IRInfos* object, InfoId id) noexcept;
    // Stores the block as the object's info value (flags 0).
    bool WriteToInfo(IRInfosRW* object, InfoId id) const noexcept;

    // Walks the streams in bucket order: the first call starts at the first
    // one; true with the cursor's key and value set, false at the end.
    bool Next(StreamRegionCursor& cursor) noexcept;

private:
    // Bytes of one stream entry in the block.
    static uint64_t EntrySize(const StreamKey& key, const IoRegionsByKind& regions) noexcept;

    mutable CTHashMap<StreamKey, IoRegionsByKind, StreamKeyHashRule> m_map;
};
