// IoLeafRanges: the physical leaf objects behind a range of any object, and
// the byte ranges of each leaf that the range stands on. A leaf is an
// object whose MapRegion gives no mapping (drives, OS files, memory).
// Keyed by the leaf's uid; the map holds one reference to every leaf.
#pragma once

#include <cstdint>

#include "engine/io/irio.h"
#include "engine/runtime/hash_map.h"
#include "engine/runtime/region_list.h"

class IoLeafRanges {
public:
    struct Leaf {
        IRIO* object = nullptr;  // one reference
        RegionList ranges;
    };

    IoLeafRanges() noexcept : m_leaves(17, 10) {}
    ~IoLeafRanges();

    IoLeafRanges(const IoLeafRanges&) = delete;
    IoLeafRanges& operator=(const IoLeafRanges&) = delete;

    // The leaves behind the whole object.
    bool Collect(IRIO* object) noexcept;
    // The leaves behind (offset, length) of the object; false when a
    // mapping could not be followed or memory ran out (what was collected
    // stays).
    bool CollectRange(IRIO* object, int64_t offset, int64_t length) noexcept;

    uint32_t Count() const noexcept { return m_leaves.Count(); }
    // The leaf of a uid, or null.
    const Leaf* Find(uint32_t uid) const noexcept { return m_leaves.Find(uid); }

private:
    bool CollectRange(IRIO* object, int64_t offset, int64_t length, uint32_t depth) noexcept;

    CTHashMap<uint32_t, Leaf> m_leaves;
};
