#include "engine/runtime/region_list.h"

#include <new>

namespace {

int64_t SaturatedAdd(int64_t a, int64_t b) noexcept
{
    int64_t sum;
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? INT64_MAX : INT64_MIN;
    return sum;
}

int64_t SaturatedSub(int64_t a, int64_t b) noexcept
{
    int64_t difference;
    if (__builtin_sub_overflow(a, b, &difference)) return b < 0 ? INT64_MAX : INT64_MIN;
    return difference;
}

// Each region's end reaches the other's start.
bool Touch(const IoRegion& a, const IoRegion& b) noexcept
{
    return IoRegionEnd(a) >= b.start && IoRegionEnd(b) >= a.start;
}

IoRegion Union(const IoRegion& a, const IoRegion& b) noexcept
{
    const int64_t start = a.start < b.start ? a.start : b.start;
    const int64_t endA = IoRegionEnd(a);
    const int64_t endB = IoRegionEnd(b);
    const int64_t end = endA > endB ? endA : endB;
    return IoRegion{start, SaturatedSub(end, start)};
}

}  // namespace

int64_t IoRegionEnd(const IoRegion& region) noexcept { return SaturatedAdd(region.start, region.length); }

RegionList::RegionList(uint32_t initialCapacity) noexcept
{
    if (initialCapacity != 0) m_regions.Init(initialCapacity);
}

void RegionList::Clear() noexcept
{
    Lock();
    m_regions.RemoveAll();
    Unlock();
}

bool RegionList::Assign(const RegionList& other) noexcept
{
    if (&other == this) return true;
    Clear();
    return InsertAt(other.Items(), 0, other.Count()) || other.Count() == 0;
}

bool RegionList::InsertAt(const IoRegion* regions, uint32_t position, uint32_t count) noexcept
{
    if (regions == nullptr) return false;
    Lock();
    const bool done = m_regions.InsertItems(regions, position, count);
    Unlock();
    return done;
}

bool RegionList::RemoveAt(uint32_t position, uint32_t count) noexcept
{
    Lock();
    m_regions.RemoveItems(position, count);
    Unlock();
    return true;
}

uint32_t RegionList::UpperBound(const IoRegion& region, uint32_t low, uint32_t high) const noexcept
{
    const uint32_t count = Count();
    if (count == 0) return 0;
    if (high > count - 1) high = count - 1;
    if (low > high) low = high;
    // The first index in [low, high] whose start is above the region's.
    uint64_t lo = low;
    uint64_t hi = uint64_t(high) + 1;
    while (lo < hi) {
        const uint64_t mid = lo + (hi - lo) / 2;
        if (m_regions[uint32_t(mid)].start > region.start)
            hi = mid;
        else
            lo = mid + 1;
    }
    return uint32_t(lo);
}

uint32_t RegionList::UpperBound(const IoRegion& region) const noexcept
{
    return UpperBound(region, 0, Count() == 0 ? 0 : Count() - 1);
}

bool RegionList::Add(const IoRegion& given) noexcept
{
    if (given.length <= 0) return true;
    // A region reaching past the 64-bit range is cut at its end.
    const IoRegion region{given.start, SaturatedSub(IoRegionEnd(given), given.start)};
    uint32_t i = UpperBound(region);
    bool merged = false;
    Lock();
    if (i > 0 && Touch(m_regions[i - 1], region)) {
        m_regions[i - 1] = Union(m_regions[i - 1], region);
        merged = true;
    }
    while (i < Count()) {
        if (merged) {
            // The grown region may now reach its successors.
            if (!Touch(m_regions[i - 1], m_regions[i])) break;
            m_regions[i - 1] = Union(m_regions[i - 1], m_regions[i]);
            m_regions.RemoveItems(i, 1);
        } else {
            if (!Touch(m_regions[i], region)) break;
            m_regions[i] = Union(m_regions[i], region);
            ++i;
            merged = true;
        }
    }
    bool done = true;
    if (!merged) done = m_regions.InsertItems(&region, i, 1);
    Unlock();
    return done;
}

bool RegionList::Overlaps(const IoRegion& region) const noexcept
{
    if (region.length <= 0 || Count() == 0) return false;
    const uint32_t i = UpperBound(region);
    if (i < Count() && m_regions[i].start < IoRegionEnd(region)) return true;
    return i > 0 && IoRegionEnd(m_regions[i - 1]) > region.start;
}

bool RegionList::Subtract(const IoRegion& region) noexcept
{
    if (region.length <= 0 || Count() == 0) return true;
    const int64_t cutEnd = IoRegionEnd(region);
    const uint32_t bound = UpperBound(region);
    uint32_t i = bound > 0 ? bound - 1 : 0;
    bool done = true;
    Lock();
    while (i < Count()) {
        const IoRegion current = m_regions[i];
        if (current.start >= cutEnd) break;
        const int64_t currentEnd = IoRegionEnd(current);
        if (currentEnd <= region.start) {
            ++i;
            continue;
        }
        const bool keepsBefore = current.start < region.start;
        const bool keepsAfter = currentEnd > cutEnd;
        if (keepsBefore && keepsAfter) {
            const IoRegion tail{cutEnd, currentEnd - cutEnd};
            if (!m_regions.InsertItems(&tail, i + 1, 1)) {
                done = false;
                break;
            }
            m_regions[i].length = region.start - current.start;
            break;
        }
        if (keepsBefore) {
            m_regions[i].length = region.start - current.start;
            ++i;
            continue;
        }
        if (keepsAfter) {
            m_regions[i] = IoRegion{cutEnd, currentEnd - cutEnd};
            break;
        }
        m_regions.RemoveItems(i, 1);
    }
    Unlock();
    return done;
}

int64_t RegionList::TotalLength() const noexcept
{
    int64_t total = 0;
    for (uint32_t i = 0; i < Count(); ++i) total = SaturatedAdd(total, m_regions[i].length);
    return total;
}

IoRegionsByKind::~IoRegionsByKind() { Clear(); }

void IoRegionsByKind::Clear() noexcept
{
    for (uint32_t i = 0; i < m_entries.Count(); ++i) delete m_entries[i];
    m_entries.Free();
}

const RegionList* IoRegionsByKind::Find(uint32_t kind) const noexcept
{
    for (uint32_t i = 0; i < m_entries.Count(); ++i) {
        if (m_entries[i]->kind == kind) return &m_entries[i]->list;
    }
    return nullptr;
}

bool IoRegionsByKind::Add(uint32_t kind, const IoRegion& region) noexcept
{
    Entry* own = nullptr;
    for (uint32_t i = 0; i < m_entries.Count(); ++i) {
        if (m_entries[i]->kind == kind) {
            own = m_entries[i];
            break;
        }
    }
    if (own == nullptr) {
        own = new (std::nothrow) Entry{kind, RegionList()};
        if (own == nullptr) return false;
        if (!m_entries.InsertItems(&own, m_entries.Count(), 1)) {
            delete own;
            return false;
        }
    }
    bool done = own->list.Add(region);
    for (uint32_t i = 0; i < m_entries.Count(); ++i) {
        Entry* other = m_entries[i];
        if (other != own && other->list.Count() != 0 && !other->list.Subtract(region)) done = false;
    }
    return done;
}

int32_t IoRegionsByKind::HighestKindIndex() const noexcept
{
    int32_t best = -1;
    for (uint32_t i = 0; i < m_entries.Count(); ++i) {
        if (m_entries[i]->list.Count() == 0) continue;
        if (best < 0 || m_entries[i]->kind > m_entries[uint32_t(best)]->kind) best = int32_t(i);
    }
    return best;
}

bool IoRegionsByKind::OverlapsHigherKind(uint32_t kind, const IoRegion& region) const noexcept
{
    for (uint32_t i = 0; i < m_entries.Count(); ++i) {
        if (m_entries[i]->kind > kind && m_entries[i]->list.Overlaps(region)) return true;
    }
    return false;
}
