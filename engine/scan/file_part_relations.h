// CSGFilesRecParts ('FT', 16): which candidate file system claimed which
// scan item of another group during an analysis. Its item array stays empty
// in practice (CSEEmpty items are only a position); the data is the
// relation map from (group id << 32 | item index) to the value the analyzer
// stored: a candidate id, or -2 / -3 marks. The map is set and read by
// several analyzer threads at once, under the group's locks, and grows with
// its content. It is never saved.
#pragma once

#include <cstdint>

#include "engine/runtime/growing_hash_map.h"
#include "engine/scan/scan_group_std.h"

constexpr uint32_t kFilePartRelationsGroupId = 0x46540010;  // 'FT', 16
constexpr int32_t kNoRelation = -1;
// The marks stored instead of a candidate id: the item belongs to a copy
// (a mirror of a structure already claimed), or is a marker of no volume.
constexpr int32_t kRelationCopy = -2;
constexpr int32_t kRelationMarker = -3;

struct CSEEmpty {
    int64_t position;

    static constexpr uint32_t kInfoSize = 0;
    static constexpr bool kHasLength = false;
    int64_t GetPosition() const noexcept { return position; }
    int64_t GetLength() const noexcept { return 0; }
    void GetInfoRecord(void*) const noexcept {}
    bool Serialize(uint32_t direction, CSerialCursor& cursor, int64_t baseOffset) noexcept;
    bool Dump(char16_t*, uint32_t) const noexcept { return false; }
    void Release() noexcept {}
    static void MakeRemoval(CSEEmpty* out, int64_t p) noexcept { out->position = p; }
};

class CScanGroupFilePartRel : public CScanGroupInt {
public:
    virtual ~CScanGroupFilePartRel() = default;
    virtual void SetItemRelation(uint32_t groupId, uint32_t itemIndex, int32_t value) noexcept = 0;
    // The stored value, kNoRelation when none.
    virtual int32_t GetItemRelation(uint32_t groupId, uint32_t itemIndex) noexcept = 0;
};

// Mixes the group id into the bucket choice, so the same index in several
// groups does not share a chain.
struct CRelationKeyRule {
    static uint32_t Hash(uint64_t key) noexcept { return uint32_t(key) ^ uint32_t(key >> 32) * 0x9E3779B1u; }
    static bool Equal(uint64_t a, uint64_t b) noexcept { return a == b; }
};

class CSGFilesRecParts : public CTScanGroupStd<CScanGroupFilePartRel, CSEEmpty, kFilePartRelationsGroupId, 0> {
public:
    CSGFilesRecParts() noexcept : m_relations(117) {}

    bool GetItemInfo(uint32_t, CBufRef) noexcept override { return false; }
    // Both empty the relation map and leave the items alone.
    void Clear() noexcept override;
    void RemoveRange(int64_t, int64_t) noexcept override { Clear(); }

    void SetItemRelation(uint32_t groupId, uint32_t itemIndex, int32_t value) noexcept override;
    int32_t GetItemRelation(uint32_t groupId, uint32_t itemIndex) noexcept override;
    uint32_t GetRelationCount() noexcept;
    uint32_t GetRelationBucketCount() noexcept;

private:
    static uint64_t Key(uint32_t groupId, uint32_t itemIndex) noexcept { return uint64_t(groupId) << 32 | itemIndex; }

    CGrowingHashMap<uint64_t, int32_t, CRelationKeyRule> m_relations;
};
