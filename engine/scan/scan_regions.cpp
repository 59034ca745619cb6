/*
 * Keeps the scanned byte ranges sorted and merged as a scan adds and drops them, and moves single
 * regions to and from their stored form. AddRegion and RemoveRange both take the writers' lock
 * before the exclusive lock and hold the two until they return. Each first takes out the region of
 * nonzero kind, so that the merging and cutting that follow meet kind 0 alone.
 */
#include "engine/scan/scan_regions.h"

#include "engine/runtime/bounded_printf.h"

using scan_group_detail::SaturatingAdd;

void SSERegion::GetInfoRecord(void* out) const noexcept { std::memcpy(out, &kind, 4); }

bool SSERegion::Serialize(uint32_t direction, CSerialCursor& cursor, int64_t baseOffset) noexcept
{
    const bool writing = direction == kSerialWrite;
    // A reader that finds exactly 16 bytes left takes the short form.
    const bool shortForm = !writing && cursor.Left() == kRegionShortStoredSize;
    int64_t p = position, l = length;
    uint32_t k = kind, r = 0;
    bool fit = SerialField64(cursor, &p);
    fit &= SerialField64(cursor, &l);
    if (!shortForm) {
        fit &= SerialField32(cursor, &k);
        fit &= SerialField32(cursor, &r);
    } else {
        k = 0;
    }
    // A field that did not fit leaves the region as it was. baseOffset is added on reading only,
    // in unsigned arithmetic because signed overflow would be undefined.
    if (!writing && fit) {
        position = int64_t(uint64_t(p) + uint64_t(baseOffset));
        length = l;
        kind = k;
        reserved = 0;
    }
    return fit;
}

bool SSERegion::Dump(char16_t* text, uint32_t capacity) const noexcept
{
    if (text == nullptr || capacity < 64) return false;
    SnprintfW(text, capacity, u"Type=%d", int(kind));
    return true;
}

bool CSGRegions::AddRegion(uint32_t kind, bool discardMarker, int64_t position, int64_t length) noexcept
{
    if (position < 0 || length < 1) return false;
    ScopedSpinLock writers(WritersLock());
    ScopedExclusiveLock exclusive(RWLock());
    SSERegion remembered{0, 0, 0, 0};
    bool haveRemembered = false;
    for (uint32_t i = Array().Count(); i-- > 0;) {
        const SSERegion region = Array()[i];
        if (region.kind == 0) continue;
        RemoveAtHeld(i, 1);
        if (!discardMarker && !haveRemembered && (region.position != position || region.length != length)) {
            remembered = region;  // the walk goes backwards: the first met is the last removed in order
            haveRemembered = true;
        }
    }
    // A range in progress is appended without merging, and a remembered one is not put back here,
    // which keeps them to one at most.
    if (kind != 0) {
        InsertAtHeld(Array().Count(), SSERegion{position, length, kind, 0});
        return true;
    }
    SSERegion added{position, length, 0, 0};
    uint32_t at = 0;
    while (at < Array().Count() && SaturatingAdd(Array()[at].position, Array()[at].length) < position) ++at;
    // Touching counts as overlapping: with [0, 100) and [200, 250) stored, adding [100, 200)
    // absorbs both and leaves [0, 250).
    while (at < Array().Count()) {
        const SSERegion next = Array()[at];
        const int64_t addedEnd = SaturatingAdd(added.position, added.length);
        const int64_t nextEnd = SaturatingAdd(next.position, next.length);
        if (next.position > addedEnd || added.position > nextEnd) break;
        const int64_t start = next.position < added.position ? next.position : added.position;
        const int64_t end = nextEnd > addedEnd ? nextEnd : addedEnd;
        added.position = start;
        added.length = end - start;
        RemoveAtHeld(at, 1);
    }
    InsertAtHeld(at, added);
    if (haveRemembered && remembered.length >= 1) InsertAtHeld(Array().Count(), remembered);
    return true;
}

void CSGRegions::RemoveRange(int64_t position, int64_t length) noexcept
{
    ScopedSpinLock writers(WritersLock());
    ScopedExclusiveLock exclusive(RWLock());
    for (uint32_t i = Array().Count(); i-- > 0;)
        if (Array()[i].kind != 0) RemoveAtHeld(i, 1);
    const int64_t end = SaturatingAdd(position, length);
    for (uint32_t i = 0; i < Array().Count();) {
        SSERegion& r = Array()[i];
        const int64_t rEnd = SaturatingAdd(r.position, r.length);
        if (!(position < rEnd && end > r.position)) {
            ++i;
            continue;
        }
        SSERegion tail{end, rEnd - end, 0, 0};
        bool separateTail = true;
        r.length = position - r.position;
        // Negative when the cut starts before the region, so the entry itself becomes the tail.
        // Cutting [50, 150) from [100, 300) leaves [150, 300); cutting [50, 400) gives length -100
        // and the entry goes.
        if (r.length < 0) {
            r.position = tail.position;
            r.length = tail.length;
            separateTail = false;
        }
        if (r.length <= 0) {
            RemoveAtHeld(i, 1);
            if (!separateTail) continue;
        } else {
            ++i;
        }
        // A cut inside a region splits it: [150, 200) out of [100, 300) keeps [100, 150) and
        // inserts [200, 300) after it; i then steps past the tail.
        if (separateTail && tail.length > 0) {
            InsertAtHeld(i, tail);
            ++i;
        }
    }
    Publish();
}
