#include "engine/io/stream_region_map.h"

#include <cstdlib>
#include <cstring>

#include "engine/runtime/byte_reader.h"
#include "engine/runtime/byte_writer.h"
#include "engine/runtime/typed_array.h"

namespace {

constexpr uint64_t kCountBytes = 4;
constexpr uint64_t kStreamFixedBytes = 12;  // kind, name length, list count
constexpr uint64_t kListFixedBytes = 8;     // region kind, region count
constexpr uint64_t kRegionBytes = 16;

}  // namespace

StreamKey StreamKey::Make(int32_t kind, const char16_t* name, int32_t length) noexcept
{
    StreamKey key;
    key.kind = kind;
    if (name != nullptr) {
        uint32_t units = 0;
        while (units < kStreamKeyNameUnits && (length < 0 ? name[units] != 0 : units < uint32_t(length))) ++units;
        std::memcpy(key.name, name, units * sizeof(char16_t));
        key.name[units] = 0;
    }
    return key;
}

StreamKey StreamKey::FromDescriptor(const AttrDescriptor& descriptor) noexcept
{
    const uint32_t length = descriptor.name != nullptr ? descriptor.nameLength : 0;
    return Make(int32_t(descriptor.kind), descriptor.name,
                int32_t(length > kStreamKeyNameUnits ? kStreamKeyNameUnits : length));
}

uint32_t StreamKey::NameLength() const noexcept
{
    uint32_t units = 0;
    while (units < kStreamKeyNameUnits && name[units] != 0) ++units;
    return units;
}

bool StreamKey::operator==(const StreamKey& other) const noexcept
{
    if (kind != other.kind) return false;
    const uint32_t length = NameLength();
    return length == other.NameLength() && std::memcmp(name, other.name, length * sizeof(char16_t)) == 0;
}

uint32_t StreamKeyHashRule::Hash(const StreamKey& key) noexcept
{
    uint32_t hash = uint32_t(key.kind);
    for (uint32_t i = 0; i < kStreamKeyNameUnits && key.name[i] != 0; ++i) hash ^= key.name[i];
    return hash;
}

StreamRegionMap::StreamRegionMap() noexcept : m_map(17, 10) {}

IoRegionsByKind* StreamRegionMap::FindOrAdd(const StreamKey& key) noexcept
{
    // The key is rebuilt so that whatever follows a name's terminator is
    // never part of a stored key.
    const StreamKey clean = StreamKey::Make(key.kind, key.name);
    auto* node = m_map.FindOrInsert(clean, nullptr);
    return node != nullptr ? &node->Value() : nullptr;
}

const IoRegionsByKind* StreamRegionMap::Find(const StreamKey& key) const noexcept
{
    return m_map.Find(StreamKey::Make(key.kind, key.name));
}

uint64_t StreamRegionMap::EntrySize(const StreamKey& key, const IoRegionsByKind& regions) noexcept
{
    uint64_t size = kStreamFixedBytes + 2 * (uint64_t(key.NameLength()) + 1);
    for (uint32_t i = 0; i < regions.Count(); ++i) size += kListFixedBytes + kRegionBytes * regions.ListAt(i).Count();
    return size;
}

uint64_t StreamRegionMap::Serialize(void* buffer, uint64_t size) const noexcept
{
    uint64_t total = kCountBytes;
    HashMapPos position = kHashMapStart;
    StreamKey key;
    while (const IoRegionsByKind* regions = m_map.Next(position, &key)) total += EntrySize(key, *regions);
    if (buffer == nullptr || size < kCountBytes) return total;

    auto* out = static_cast<uint8_t*>(buffer);
    CTypedArray<> entry;
    ByteWriter count(entry);
    count.WriteU32(m_map.Count());
    std::memcpy(out, entry.Data(), kCountBytes);
    uint64_t used = kCountBytes;

    position = kHashMapStart;
    while (const IoRegionsByKind* regions = m_map.Next(position, &key)) {
        const uint64_t entrySize = EntrySize(key, *regions);
        if (entrySize > size - used) break;
        entry.Free();
        ByteWriter writer(entry);
        const uint32_t nameLength = key.NameLength();
        writer.WriteI32(key.kind);
        writer.WriteU32(nameLength + 1);
        writer.WriteU32(regions->Count());
        for (uint32_t i = 0; i <= nameLength; ++i) writer.WriteU16(key.name[i]);
        for (uint32_t i = 0; i < regions->Count(); ++i) {
            const RegionList& list = regions->ListAt(i);
            writer.WriteU32(regions->KindAt(i));
            writer.WriteU32(list.Count());
            for (uint32_t r = 0; r < list.Count(); ++r) {
                writer.WriteI64(list.At(r).start);
                writer.WriteI64(list.At(r).length);
            }
        }
        if (writer.Failed() || writer.Size() != entrySize) break;
        std::memcpy(out + used, entry.Data(), size_t(entrySize));
        used += entrySize;
    }
    return total;
}

bool StreamRegionMap::Parse(const void* bytes, uint64_t size) noexcept
{
    Clear();
    if (bytes == nullptr || size < kCountBytes || size > SIZE_MAX) return false;
    ByteReader reader(bytes, size_t(size));
    const uint32_t streams = reader.ReadU32();
    for (uint32_t s = 0; s < streams; ++s) {
        if (!reader.Has(kStreamFixedBytes + 2)) return false;
        const int32_t kind = reader.ReadI32();
        const uint32_t nameLength = reader.ReadU32();
        const uint32_t lists = reader.ReadU32();
        if (nameLength == 0 || !reader.Has(2 * uint64_t(nameLength))) return false;
        const uint8_t* name = reader.ReadView(2 * size_t(nameLength));
        char16_t units[kStreamKeyNameUnits + 1] = {};
        const uint32_t kept = nameLength - 1 < kStreamKeyNameUnits ? nameLength - 1 : kStreamKeyNameUnits;
        for (uint32_t i = 0; i < kept; ++i) units[i] = char16_t(name[2 * i] | name[2 * i + 1] << 8);
        IoRegionsByKind* entry = FindOrAdd(StreamKey::Make(kind, units));
        if (entry == nullptr) return false;
        for (uint32_t l = 0; l < lists; ++l) {
            if (!reader.Has(kListFixedBytes)) return false;
            const uint32_t regionKind = reader.ReadU32();
            const uint32_t regions = reader.ReadU32();
            if (!reader.Has(kRegionBytes * uint64_t(regions))) return false;
            for (uint32_t r = 0; r < regions; ++r) {
                IoRegion region;
                region.start = reader.ReadI64();
                region.length = reader.ReadI64();
                if (!entry->Add(regionKind, region)) return false;
            }
        }
    }
    return reader.Ok();
}

bool StreamRegionMap::CopyFrom(const StreamRegionMap& other) noexcept
{
    if (&other == this) return true;
    Clear();
    const uint64_t size = other.Serialize(nullptr, 0);
    if (size > SIZE_MAX) return false;
    void* block = std::malloc(size_t(size));
    if (block == nullptr) return false;
    other.Serialize(block, size);
    const bool parsed = Parse(block, size);
    std::free(block);
    if (!parsed) Clear();
    return parsed;
}

bool StreamRegionMap::ReadFromInfo(IRInfos* object, InfoId id) noexcept
{
    if (object == nullptr) return false;
    const uint32_t size = object->GetInfoSize(id);
    if (size == 0 || size == kInfoSizeAbsent) return false;
    void* block = std::malloc(size);
    if (block == nullptr) return false;
    const bool read = object->GetInfo(id, CBufRef{block, size});
    const bool parsed = read && Parse(block, size);
    std::free(block);
    return parsed;
}

bool StreamRegionMap::WriteToInfo(IRInfosRW* object, InfoId id) const noexcept
{
    if (object == nullptr) return false;
    const uint64_t size = Serialize(nullptr, 0);
    if (size > UINT32_MAX) return false;
    void* block = std::malloc(size_t(size));
    if (block == nullptr) return false;
    Serialize(block, size);
    const bool stored = object->SetInfo(id, CBufRef{block, uint32_t(size)}, 0, 0);
    std::free(block);
    return stored;
}

bool StreamRegionMap::Next(StreamRegionCursor& cursor) noexcept
{
    if (!cursor.started) {
        cursor.position = m_map.Count() != 0 ? kHashMapStart : kHashMapEnd;
        cursor.started = true;
    }
    cursor.value = nullptr;
    if (cursor.position == kHashMapEnd) return false;
    cursor.value = m_map.Next(cursor.position, &cursor.key);
    return cursor.value != nullptr;
}
