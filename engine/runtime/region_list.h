// Sorted lists of byte ranges, and ranges sorted by region kind.
//
// RegionList keeps regions {start, length} sorted by start, with no two
// regions overlapping or touching: adding a region joins it with every
// region it overlaps or touches, so (0, 10) and (10, 5) become (0, 15).
// Regions of no length (or a negative one) are never stored. Ends are
// computed with saturation at the 64-bit maximum, so no start and length
// can make the arithmetic wrap.
//
// IoRegionsByKind keeps one RegionList per region kind, in the order the
// kinds first appeared; a byte belongs to at most one kind, the one it was
// added under last. The kinds reported by I/O objects: 4 read on the first
// attempt, 5 read during the sector-by-sector retry, 16 unreadable (the read
// failed), 17 unreadable and filled with the fill pattern; a higher number
// is the worse state.
//
// Neither takes a lock: a list belongs to one operation's thread. Failed
// allocations are reported (false) and leave the list as it was.
#pragma once

#include <cstdint>

#include "engine/runtime/dyn_array.h"

struct IoRegion {
    int64_t start;
    int64_t length;
};
static_assert(sizeof(IoRegion) == 16, "regions are stored as 16-byte records");

constexpr uint32_t kIoRegionReadFirstAttempt = 4;
constexpr uint32_t kIoRegionReadOnRetry = 5;
constexpr uint32_t kIoRegionUnreadable = 16;
constexpr uint32_t kIoRegionUnreadableFilled = 17;

// start + length, saturated at INT64_MAX (and at INT64_MIN below).
int64_t IoRegionEnd(const IoRegion& region) noexcept;

class RegionList {
public:
    explicit RegionList(uint32_t initialCapacity = 0) noexcept;
    ~RegionList() = default;

    RegionList(const RegionList&) = delete;
    RegionList& operator=(const RegionList&) = delete;

    void Clear() noexcept;
    // Clears, then adds every region of the other list; false when memory
    // ran out (the list then holds what was copied so far).
    bool Assign(const RegionList& other) noexcept;

    uint32_t Count() const noexcept { return m_regions.Count(); }
    const IoRegion& At(uint32_t index) const noexcept { return m_regions[index]; }
    const IoRegion* Items() const noexcept { return m_regions.Items(); }

    // Copies count regions in at the position (clamped to the count), as
    // given: the caller keeps the list sorted. False for a null source or
    // when memory runs out.
    bool InsertAt(const IoRegion* regions, uint32_t position, uint32_t count) noexcept;
    // Both clamped to the list; always true.
    bool RemoveAt(uint32_t position, uint32_t count) noexcept;

    // The first index in [low, high] whose start is greater than the
    // region's start, Count() when there is none; 0 for an empty list. The
    // high index is clamped to Count() - 1 and the low one to at most high.
    uint32_t UpperBound(const IoRegion& region, uint32_t low, uint32_t high) const noexcept;
    uint32_t UpperBound(const IoRegion& region) const noexcept;

    // Adds the region, joining it with the regions it overlaps or touches.
    // A region of no length changes nothing and answers true.
    bool Add(const IoRegion& region) noexcept;
    // True when the region shares a byte with the list (touching is not
    // overlapping).
    bool Overlaps(const IoRegion& region) const noexcept;
    // Removes the region's bytes, cutting or splitting the regions it meets.
    // False only when a split needed memory it could not get.
    bool Subtract(const IoRegion& region) noexcept;

    // Sum of the lengths (saturated).
    int64_t TotalLength() const noexcept;

private:
    // Empty hooks around every change: the lists belong to one thread.
    void Lock() const noexcept {}
    void Unlock() const noexcept {}

    CADynArray<IoRegion> m_regions;
};

class IoRegionsByKind {
public:
    IoRegionsByKind() noexcept = default;
    ~IoRegionsByKind();

    IoRegionsByKind(const IoRegionsByKind&) = delete;
    IoRegionsByKind& operator=(const IoRegionsByKind&) = delete;

    // Adds the region under the kind and takes it out of every other kind.
    // False when memory ran out.
    bool Add(uint32_t kind, const IoRegion& region) noexcept;

    // Entries in order of first appearance.
    uint32_t Count() const noexcept { return m_entries.Count(); }
    uint32_t KindAt(uint32_t index) const noexcept { return m_entries[index]->kind; }
    const RegionList& ListAt(uint32_t index) const noexcept { return m_entries[index]->list; }

    // The list of a kind, or null when the kind has no entry.
    const RegionList* Find(uint32_t kind) const noexcept;
    // Index of the first entry with the highest kind number that holds a
    // region, -1 when every list is empty.
    int32_t HighestKindIndex() const noexcept;
    // True when a list of a kind above `kind` overlaps the region.
    bool OverlapsHigherKind(uint32_t kind, const IoRegion& region) const noexcept;

    void Clear() noexcept;

private:
    struct Entry {
        uint32_t kind;
        RegionList list;
    };

    CADynArray<Entry*> m_entries;  // each Entry from new (std::nothrow), owned
};
