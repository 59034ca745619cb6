// CTScanGroupStd<Base, Item, Id, NameText>: the scan group of one item type.
//
// Items live in one contiguous CADynArray, ordered by position in at most
// two runs: with the run boundary b set (SetRunBoundary(true) at the start of
// a scan), items 0..b-1 are the first run and b..count-1 the second, which
// receives everything the scan appends; each run is searched by bisection on
// its own, and SetRunBoundary(false) merges the two stably (at equal
// positions first-run items come first), so the array is sorted again
// whatever range the second scan covered.
//
// Locks: a writers' spin lock, held by every writing operation and by
// Export, and a SpinRWLock, whose shared side every reading operation holds
// and whose exclusive side every change a reader could see half-done holds
// (inserting, moving, removing or changing counted items, growing the
// array). Order: writers' lock, then the reader/writer lock. An append that
// fits the capacity takes only the writers' lock: the item is written
// before the count readers see is raised (release store; readers load it
// with acquire), so scanners never wait for readers. Readers use the
// published view (element address and count) and never the array's own
// fields, which only the writer touches.
//
// The change map records, while an export pass is under way, which items it
// had already passed were changed (1) or removed (2), so the pass's second
// phase can write them again; it grows with its content.
//
// What an Item supplies (items are plain bytes; an all-zero item is empty):
//   int64_t GetPosition() const; int64_t GetLength() const;
//   static constexpr uint32_t kInfoSize; void GetInfoRecord(void* out) const;
//   bool Serialize(uint32_t direction, CSerialCursor&, int64_t baseOffset);
//     (direction kSerialWrite, or the format id read; the base offset is
//     added to the position read; answers whether every field fit)
//   bool Dump(char16_t* text, uint32_t capacity) const;
//   void Release();  (frees what the item owns)
//   static constexpr bool kHasLength;  (false: a stored length of 0 is no
//     removal)
//   static void MakeRemoval(Item* out, int64_t position);  (position,
//     length 0, every other field 0)
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/runtime/dyn_array.h"
#include "engine/runtime/growing_hash_map.h"
#include "engine/runtime/log_format.h"
#include "engine/runtime/message_texts.h"
#include "engine/runtime/spin_lock.h"
#include "engine/scan/scan_group.h"
#include "engine/scan/serial_cursor.h"
#include "engine/scan/spin_rw_lock.h"

// Change kinds of the change map.
constexpr int32_t kScanChangeChanged = 1;
constexpr int32_t kScanChangeRemoved = 2;

// Size of a GetItems record before the info record: the item's position
// and length, i64 each.
constexpr uint32_t kScanItemRecordHead = 16;
constexpr uint32_t kScanItemRecordLength = 8;

namespace scan_group_detail {

// a + b held at the int64 limits (positions of hostile streams may be huge).
inline int64_t SaturatingAdd(int64_t a, int64_t b) noexcept
{
    int64_t sum;
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? INT64_MAX : INT64_MIN;
    return sum;
}

}  // namespace scan_group_detail

template <class Base, class Item, uint32_t Id, uint32_t NameText>
class CTScanGroupStd : public Base, protected CADynArray<Item> {
protected:
    using Storage = CADynArray<Item>;
    // The array itself, for derived groups holding the writers' lock.
    Storage& Array() noexcept { return *this; }

public:
    static constexpr uint32_t kGroupId = Id;

    CTScanGroupStd() noexcept : m_changes(117) {}
    ~CTScanGroupStd() { ReleaseAllHeld(); }

    CTScanGroupStd(const CTScanGroupStd&) = delete;
    CTScanGroupStd& operator=(const CTScanGroupStd&) = delete;

    // ---- CScanGroup ----

    uint32_t GetId() noexcept override { return Id; }

    const char16_t* GetName() noexcept override { return NameText != 0 ? GetEngineText(NameText) : nullptr; }

    uint32_t GetCount() noexcept override { return m_published.load(std::memory_order_acquire); }

    int64_t GetItemOffset(uint32_t index) noexcept override
    {
        ScopedSharedLock lock(m_rw);
        return index < ViewCount() ? ViewItems()[index].GetPosition() : 0;
    }

    int64_t GetItemSize(uint32_t index) noexcept override
    {
        ScopedSharedLock lock(m_rw);
        return index < ViewCount() ? ViewItems()[index].GetLength() : 0;
    }

    uint32_t GetInfoSize() noexcept override { return Item::kInfoSize; }

    bool GetItemInfo(uint32_t index, CBufRef buffer) noexcept override
    {
        if (buffer.data == nullptr || buffer.size < Item::kInfoSize) return false;
        ScopedSharedLock lock(m_rw);
        if (index >= ViewCount()) return false;
        ViewItems()[index].GetInfoRecord(buffer.data);
        return true;
    }

    uint32_t GetItems(uint32_t first, uint32_t number, CBufRef buffer) noexcept override
    {
        if (buffer.data == nullptr || buffer.size == 0 || number == 0) return 0;
        ScopedSharedLock lock(m_rw);
        const uint32_t count = ViewCount();
        if (first >= count) return 0;
        if (number > count - first) number = count - first;
        const uint32_t recordSize = kScanItemRecordHead + Item::kInfoSize;
        if (number > buffer.size / recordSize) number = buffer.size / recordSize;
        auto* out = static_cast<uint8_t*>(buffer.data);
        const Item* items = ViewItems();
        for (uint32_t i = 0; i < number; ++i, out += recordSize) {
            const Item& item = items[first + i];
            const int64_t position = item.GetPosition();
            const int64_t length = item.GetLength();
            std::memcpy(out, &position, 8);
            std::memcpy(out + kScanItemRecordLength, &length, 8);
            if constexpr (Item::kInfoSize != 0) item.GetInfoRecord(out + kScanItemRecordHead);
        }
        return number;
    }

    uint32_t FindItem(int64_t offset) noexcept override
    {
        if (offset < 0) return kNoIndex;
        ScopedSharedLock lock(m_rw);
        return FindItemHeld(offset);
    }

    uint32_t FindItemsInRange(int64_t offset, int64_t size, uint32_t* indices, uint32_t* count) noexcept override
    {
        if (offset < 0 || size < 0) return 0;
        const uint32_t capacity = count != nullptr ? *count : 0;
        uint32_t written = 0;
        uint32_t found = 0;
        {
            ScopedSharedLock lock(m_rw);
            const int64_t end = scan_group_detail::SaturatingAdd(offset, size);
            for (int run = 0; run < 2; ++run) {
                uint32_t lo, hi;
                RunBounds(run == 1, &lo, &hi);
                if (lo >= hi) continue;
                uint32_t start = EndAfter(offset, lo, hi);
                if (start > lo && ViewItems()[start - 1].GetPosition() >= offset) --start;
                const uint32_t stop = After(end, lo, hi);
                for (uint32_t i = start; i < stop; ++i) {
                    ++found;
                    if (indices != nullptr && written < capacity) indices[written++] = i;
                }
            }
        }
        if (count != nullptr) *count = written;
        return found;
    }

    bool DumpItem(uint32_t index, char16_t* text, uint32_t capacity) noexcept override
    {
        ScopedSharedLock lock(m_rw);
        if (index >= ViewCount()) return false;
        return ViewItems()[index].Dump(text, capacity);
    }

    // ---- CScanGroupInt ----

    uint32_t FindFirstAtOrAfter(int64_t offset, bool secondRun) noexcept override
    {
        if (offset < 0) return kNoIndex;
        ScopedSharedLock lock(m_rw);
        return FindFirstAtOrAfterHeld(offset, secondRun);
    }

    void RemoveRange(int64_t offset, int64_t size) noexcept override
    {
        ScopedSpinLock writers(&m_writers);
        ScopedExclusiveLock exclusive(m_rw);
        const int64_t end = scan_group_detail::SaturatingAdd(offset, size);
        Item* items = this->Items();
        const uint32_t count = Storage::Count();
        const int32_t boundary = m_boundary.load(std::memory_order_relaxed);
        uint32_t kept = 0;
        uint32_t removedBelowBoundary = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const int64_t position = items[i].GetPosition();
            const int64_t itemEnd = scan_group_detail::SaturatingAdd(position, items[i].GetLength());
            if (position < end && offset < itemEnd) {
                items[i].Release();
                if (boundary >= 0 && i < uint32_t(boundary)) ++removedBelowBoundary;
                continue;
            }
            if (kept != i) std::memcpy(static_cast<void*>(&items[kept]), &items[i], sizeof(Item));
            ++kept;
        }
        Storage::RemoveItems(kept, count - kept);
        if (boundary >= 0) m_boundary.store(boundary - int32_t(removedBelowBoundary), std::memory_order_relaxed);
        Publish();
    }

    void Clear() noexcept override
    {
        ScopedSpinLock writers(&m_writers);
        ScopedExclusiveLock exclusive(m_rw);
        ReleaseAllHeld();
        Publish();
    }

    uint32_t Import(CBufRef buffer, uint32_t formatId, int64_t baseOffset) noexcept override
    {
        if (buffer.data == nullptr) return formatId == Id ? 1 : 0;
        if (formatId != Id || buffer.size == 0) return 0;
        return ImportStream(buffer, formatId, baseOffset);
    }

    uint32_t Export(CBufRef* buffer, SExportState* state) noexcept override
    {
        if (buffer == nullptr || state == nullptr) return 0;
        ScopedSpinLock writers(&m_writers);
        ScopedSharedLock shared(m_rw);
        auto* out = static_cast<uint8_t*>(buffer->data);
        const uint32_t capacity = out != nullptr ? buffer->size : 0;
        uint32_t written = 0;
        uint64_t needed = 0;
        for (;;) {
            // Change pass: the changes behind the cursor of this phase.
            if (state->secondPhase && m_boundary.load(std::memory_order_relaxed) >= 0) {
                if (!ChangePass(out, capacity, state, &written, &needed)) break;
            }
            const uint32_t count = ViewCount();
            const int32_t boundary = m_boundary.load(std::memory_order_relaxed);
            uint32_t i;
            if (state->written || state->lastOffset >= 0) {
                i = FindFirstAtOrAfterHeld(state->lastOffset, state->secondPhase);
                if (i != kNoIndex && i < count && ViewItems()[i].GetPosition() == state->lastOffset &&
                    ViewItems()[i].GetLength() == state->lastSize)
                    ++i;
            } else {
                i = state->secondPhase ? (boundary >= 0 ? uint32_t(boundary) : count) : 0;
            }
            uint32_t e = count;
            if (!state->secondPhase && boundary >= 0 && uint32_t(boundary) < count) e = uint32_t(boundary);
            if (i != kNoIndex && i < e) {
                ExportItems(i, e, out, capacity, state, &written, &needed);
                break;
            }
            if (!state->secondPhase && boundary >= 0) {
                *state = SExportState{true, -1, -1};
                m_exportCursor = -1;
                continue;
            }
            break;
        }
        buffer->size = written;
        return needed > UINT32_MAX ? UINT32_MAX : uint32_t(needed);
    }

    void SetRunBoundary(bool open) noexcept override
    {
        ScopedSpinLock writers(&m_writers);
        ScopedExclusiveLock exclusive(m_rw);
        SetRunBoundaryHeld(open);
    }

    // ---- Members used by the owning scanner ----

    // Appends a copy of the item; false when memory is short (the item is
    // lost). The caller holds the writers' lock.
    bool AppendItem(const Item& item) noexcept
    {
        const uint32_t count = Storage::Count();
        if (count == Storage::Capacity()) {
            ScopedExclusiveLock exclusive(m_rw);
            if (!Storage::MakeRoom(count, 1)) return false;
            std::memcpy(static_cast<void*>(&this->Items()[count]), &item, sizeof(Item));
            Publish();
            return true;
        }
        if (!Storage::MakeRoom(count, 1)) return false;
        std::memcpy(static_cast<void*>(&this->Items()[count]), &item, sizeof(Item));
        Publish();
        return true;
    }

    // Records a change of the item at the position for the running export
    // pass: nothing when the pass has not passed it yet; a kind-1 change
    // never replaces a recorded change. The caller holds the writers' lock.
    void RecordChange(int64_t position, int32_t kind) noexcept
    {
        if (m_exportCursor < position) return;
        int32_t* existing = m_changes.Find(position);
        if (kind == kScanChangeChanged && existing != nullptr && *existing != 0) return;
        m_changes.Set(position, kind);
    }

    // A reader's copy of one item (what an item owns stays the group's and
    // valid until the group changes).
    bool ItemAt(uint32_t index, Item* out) noexcept
    {
        ScopedSharedLock lock(RWLock());
        if (index >= GetCount()) return false;
        *out = ViewItems()[index];
        return true;
    }

    SpinLockWord* WritersLock() noexcept { return &m_writers; }
    SpinRWLock& RWLock() noexcept { return m_rw; }

    // The item at the index for its writer, who holds the writers' lock
    // (and the exclusive side when it changes an item already counted).
    Item* WriterItem(uint32_t index) noexcept { return index < Storage::Count() ? &this->Items()[index] : nullptr; }

    // Removes one item, releasing what it owns; the caller holds the
    // writers' lock and the exclusive side.
    void RemoveItemHeld(uint32_t index) noexcept { RemoveAtHeld(index, 1); }

    int32_t GetRunBoundary() const noexcept { return m_boundary.load(std::memory_order_relaxed); }
    // The writer's view of these (writers' lock held, or no writer running).
    int64_t GetExportCursor() const noexcept { return m_exportCursor; }
    uint32_t GetChangeCount() const noexcept { return m_changes.Count(); }
    int32_t GetChangeKind(int64_t position) noexcept
    {
        const int32_t* kind = m_changes.Find(position);
        return kind != nullptr ? *kind : 0;
    }

protected:
    const Item* ViewItems() const noexcept { return m_view.load(std::memory_order_acquire); }
    uint32_t ViewCount() const noexcept { return m_published.load(std::memory_order_acquire); }

    // Makes the array's state the one readers see.
    void Publish() noexcept
    {
        m_view.store(this->Items(), std::memory_order_release);
        m_published.store(Storage::Count(), std::memory_order_release);
    }

    // Inserts a copy at the index; the caller holds both locks (exclusive).
    bool InsertAtHeld(uint32_t index, const Item& item) noexcept
    {
        if (!Storage::InsertItems(&item, index, 1)) return false;
        const int32_t boundary = m_boundary.load(std::memory_order_relaxed);
        if (boundary >= 0 && index < uint32_t(boundary)) m_boundary.store(boundary + 1, std::memory_order_relaxed);
        Publish();
        return true;
    }

    // Removes n items at the index, releasing them; both locks held.
    void RemoveAtHeld(uint32_t index, uint32_t n) noexcept
    {
        const uint32_t count = Storage::Count();
        if (index >= count) return;
        if (n > count - index) n = count - index;
        for (uint32_t i = 0; i < n; ++i) this->Items()[index + i].Release();
        Storage::RemoveItems(index, n);
        const int32_t boundary = m_boundary.load(std::memory_order_relaxed);
        if (boundary > 0 && index < uint32_t(boundary)) {
            const uint32_t below = uint32_t(boundary) - index < n ? uint32_t(boundary) - index : n;
            m_boundary.store(boundary - int32_t(below), std::memory_order_relaxed);
        }
        Publish();
    }

    // Import without the format check: items one by one, each placed in
    // order (replacing items at its position) or, with a length of 0 or
    // less, removing the item at its position.
    uint32_t ImportStream(CBufRef buffer, uint32_t formatId, int64_t baseOffset) noexcept
    {
        ScopedSpinLock writers(&m_writers);
        const auto* bytes = static_cast<const uint8_t*>(buffer.data);
        uint32_t consumed = 0;
        while (consumed < buffer.size) {
            // The slot is not published until the item is placed.
            const uint32_t slot = Storage::Count();
            if (slot == Storage::Capacity()) {
                ScopedExclusiveLock exclusive(m_rw);
                if (!Storage::MakeRoom(slot, 1)) return 0;
                m_view.store(this->Items(), std::memory_order_release);
            } else if (!Storage::MakeRoom(slot, 1)) {
                return 0;
            }
            Item* item = &this->Items()[slot];
            std::memset(static_cast<void*>(item), 0, sizeof(Item));
            CSerialCursor cursor = CSerialCursor::ForRead(bytes + consumed, buffer.size - consumed);
            if (!item->Serialize(formatId, cursor, baseOffset)) {
                item->Release();
                Storage::RemoveItems(slot, 1);
                return 0;
            }
            consumed += uint32_t(cursor.Moved());
            PlaceImported(slot);
        }
        return consumed;
    }

    // The first index in [lo, hi) of items whose item lies after x, hi when
    // none.
    static uint32_t UpperBound(const Item* items, int64_t x, uint32_t lo, uint32_t hi) noexcept
    {
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (items[mid].GetPosition() > x)
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    }

    uint32_t After(int64_t x, uint32_t lo, uint32_t hi) const noexcept { return UpperBound(ViewItems(), x, lo, hi); }

    // The first index in [lo, hi) whose item ends after x.
    uint32_t EndAfter(int64_t x, uint32_t lo, uint32_t hi) const noexcept
    {
        const Item* items = ViewItems();
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo) / 2;
            if (scan_group_detail::SaturatingAdd(items[mid].GetPosition(), items[mid].GetLength()) > x)
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    }

    void RunBounds(bool second, uint32_t* lo, uint32_t* hi) const noexcept
    {
        const uint32_t count = ViewCount();
        const int32_t boundary = m_boundary.load(std::memory_order_relaxed);
        const uint32_t split = boundary >= 0 && uint32_t(boundary) < count ? uint32_t(boundary) : count;
        if (second) {
            *lo = split;
            *hi = boundary >= 0 ? count : split;
        } else {
            *lo = 0;
            *hi = split;
        }
    }

    uint32_t FindItemHeld(int64_t offset) const noexcept
    {
        for (int run = 0; run < 2; ++run) {
            uint32_t lo, hi;
            RunBounds(run == 1, &lo, &hi);
            const uint32_t j = After(offset, lo, hi);
            if (j > lo && ViewItems()[j - 1].GetPosition() == offset) return j - 1;
        }
        return kNoIndex;
    }

    // Negative offsets are searched too (the export pass over hostile
    // positions); the public search refuses them.
    uint32_t FindFirstAtOrAfterHeld(int64_t offset, bool secondRun) const noexcept
    {
        uint32_t lo, hi;
        RunBounds(secondRun, &lo, &hi);
        if (lo >= hi) return kNoIndex;
        uint32_t j = After(offset, lo, hi);
        while (j > lo && ViewItems()[j - 1].GetPosition() >= offset) --j;
        return j < hi ? j : kNoIndex;
    }

    // The template's run-boundary work; both locks held (exclusive).
    void SetRunBoundaryHeld(bool open) noexcept
    {
        if (open) {
            if (m_boundary.load(std::memory_order_relaxed) >= 0) MergeRunsHeld();
            m_boundary.store(int32_t(Storage::Count()), std::memory_order_relaxed);
            m_exportCursor = -1;
            return;
        }
        MergeRunsHeld();
        m_changes.RemoveAll();
    }

    // Frees what every item owns and empties the array; both locks held (or
    // no other thread left).
    void ReleaseAllHeld() noexcept
    {
        for (Item& item : static_cast<Storage&>(*this)) item.Release();
        Storage::RemoveAll();
    }

private:
    // Moves the just-read item at the slot into place (Import steps 4-6).
    void PlaceImported(uint32_t slot) noexcept
    {
        ScopedExclusiveLock exclusive(m_rw);
        Item* items = this->Items();
        const int64_t position = items[slot].GetPosition();
        // Bisection over the items before the slot, through the array itself
        // (the slot is not published yet).
        uint32_t p = UpperBound(items, position, 0, slot);
        if (!Item::kHasLength || items[slot].GetLength() > 0) {
            if (p < slot) {
                Item moved;
                std::memcpy(static_cast<void*>(&moved), &items[slot], sizeof(Item));
                std::memmove(static_cast<void*>(&items[p + 1]), &items[p], sizeof(Item) * (slot - p));
                std::memcpy(static_cast<void*>(&items[p]), &moved, sizeof(Item));
                const int32_t boundary = m_boundary.load(std::memory_order_relaxed);
                if (boundary >= 0 && p < uint32_t(boundary)) m_boundary.store(boundary + 1, std::memory_order_relaxed);
            }
            Publish();
            while (p > 0 && items[p - 1].GetPosition() == position) {
                RemoveAtHeld(p - 1, 1);
                items = this->Items();
                --p;
            }
            return;
        }
        // A removal: the item before p is the last one at or before the
        // position.
        items[slot].Release();
        Storage::RemoveItems(slot, 1);
        if (p > 0 && items[p - 1].GetPosition() == position)
            RemoveAtHeld(p - 1, 1);
        else
            Publish();
    }

    // Writes one item at out + *written; answers whether it fit.
    bool WriteOne(Item item, uint8_t* out, uint32_t capacity, uint32_t* written, uint64_t* needed,
                  uint64_t* size) noexcept
    {
        CSerialCursor cursor = CSerialCursor::ForWrite(out != nullptr ? out + *written : nullptr, capacity - *written);
        const bool fit = item.Serialize(kSerialWrite, cursor, 0);
        *size = cursor.Moved();
        *needed += cursor.Moved();
        if (fit) *written += uint32_t(cursor.Moved());
        return fit;
    }

    // Export step 2; false when an entry did not fit (the call ends).
    bool ChangePass(uint8_t* out, uint32_t capacity, SExportState* state, uint32_t* written, uint64_t* needed) noexcept
    {
        if (m_changes.Count() == 0) return true;
        CADynArray<int64_t> visited;
        bool complete = true;
        HashMapPos cursor = kHashMapStart;
        int64_t position = 0;
        while (int32_t* kind = m_changes.Next(cursor, &position)) {
            if (!state->written || position > state->lastOffset) {
                visited.Append(position);
                continue;
            }
            Item item;
            if (*kind == kScanChangeRemoved) {
                Item::MakeRemoval(&item, position);
            } else {
                const uint32_t index = FindFirstAtOrAfterHeld(position, true);
                if (index == kNoIndex) {
                    visited.Append(position);
                    continue;
                }
                std::memcpy(static_cast<void*>(&item), &ViewItems()[index], sizeof(Item));
            }
            uint64_t size = 0;
            const bool fit = WriteOne(item, out, capacity, written, needed, &size);
            if (*kind == kScanChangeRemoved)
                item.Release();  // the removal record is ours; a changed item is the array's
            if (!fit) {
                complete = false;
                break;
            }
            visited.Append(position);
        }
        for (const int64_t key : visited) m_changes.Remove(key);
        return complete;
    }

    // Export step 4.
    void ExportItems(uint32_t i, uint32_t e, uint8_t* out, uint32_t capacity, SExportState* state, uint32_t* written,
                     uint64_t* needed) noexcept
    {
        const Item* items = ViewItems();
        const uint32_t first = i;
        bool any = false;
        int64_t lastPosition = 0, lastLength = 0;
        for (; i < e; ++i) {
            uint64_t size = 0;
            const bool fit = WriteOne(items[i], out, capacity, written, needed, &size);
            if (size == 0 && i == first) {
                LogFormatA(4, "exp_item[0x%x:%d] return 0", Id, int(i));
                break;
            }
            if (!fit) break;
            any = true;
            lastPosition = items[i].GetPosition();
            lastLength = items[i].GetLength();
        }
        if (any) {
            state->written = true;
            state->lastOffset = lastPosition;
            state->lastSize = lastLength;
            m_exportCursor = lastPosition;
        }
    }

    // Merges the second run into the first, stably: both are sorted, and an
    // item of the second run goes behind first-run items at its position.
    void MergeRunsHeld() noexcept
    {
        const uint32_t count = Storage::Count();
        const int32_t boundary = m_boundary.load(std::memory_order_relaxed);
        m_boundary.store(-1, std::memory_order_relaxed);
        if (boundary <= 0 || uint32_t(boundary) >= count) {
            Publish();
            return;
        }
        Item* items = this->Items();
        const uint32_t b = uint32_t(boundary);
        const uint32_t m = count - b;
        // Already in order: the second run starts at or after the first's end.
        if (items[b - 1].GetPosition() <= items[b].GetPosition()) {
            Publish();
            return;
        }
        auto* aside = static_cast<Item*>(std::malloc(sizeof(Item) * size_t(m)));
        if (aside != nullptr) {
            std::memcpy(static_cast<void*>(aside), &items[b], sizeof(Item) * size_t(m));
            int64_t a = int64_t(b) - 1;  // first run, from its end
            int64_t s = int64_t(m) - 1;  // second run, from its end
            int64_t k = int64_t(count) - 1;
            while (s >= 0) {
                if (a >= 0 && items[a].GetPosition() > aside[s].GetPosition())
                    std::memcpy(static_cast<void*>(&items[k--]), &items[a--], sizeof(Item));
                else
                    std::memcpy(static_cast<void*>(&items[k--]), &aside[s--], sizeof(Item));
            }
            std::free(aside);
        } else {
            // No room for a copy: insert the second run's items one by one
            // behind their equals, rotating them into place.
            uint32_t end = b;
            for (uint32_t s = b; s < count; ++s) {
                const uint32_t lo = UpperBound(items, items[s].GetPosition(), 0, end);
                if (lo < s) {
                    Item moved;
                    std::memcpy(static_cast<void*>(&moved), &items[s], sizeof(Item));
                    std::memmove(static_cast<void*>(&items[lo + 1]), &items[lo], sizeof(Item) * (s - lo));
                    std::memcpy(static_cast<void*>(&items[lo]), &moved, sizeof(Item));
                }
                end = s + 1;
            }
        }
        Publish();
    }

    std::atomic<int32_t> m_boundary{-1};
    SpinLockWord m_writers{0};
    SpinRWLock m_rw;
    int64_t m_exportCursor = -1;                  // guarded by the writers' lock
    CGrowingHashMap<int64_t, int32_t> m_changes;  // guarded by the writers' lock
    std::atomic<Item*> m_view{nullptr};
    std::atomic<uint32_t> m_published{0};
};
