// The scan-group contract: CScanGroup (what every reader of scan items may
// ask) and CScanGroupInt (what the scan run, the loader and the saver also
// do with a group). A group holds scan items of one kind, ordered by
// position in at most two runs; CTScanGroupStd (scan_group_std.h) is the
// implementation for one item type.
//
// Groups are plain classes without reference counting. The contract bases
// have no virtual destructor: groups built on them are members of their
// scanners and die with them; bases that are deleted through their pointer
// add one.
#pragma once

#include <cstdint>

#include "engine/runtime/buf_ref.h"

// Group ids: two ASCII letters in the high 16 bits, a number in the low 16.
constexpr uint32_t MakeScanGroupId(char first, char second, uint16_t number) noexcept
{
    return uint32_t(uint8_t(first)) << 24 | uint32_t(uint8_t(second)) << 16 | number;
}

constexpr uint32_t kNoIndex = 0xFFFFFFFF;

// The state of one export pass, kept by the caller across its calls.
struct SExportState {
    bool secondPhase = false;  // false: a full pass; true: the second run only
    int64_t lastOffset = -1;   // position of the last item written, -1 at the start
    int64_t lastSize = -1;     // its length
    // Set once the phase has written an item: the last item is then known
    // even when its position is negative (hostile stored positions survive
    // a round trip), which lastOffset alone cannot tell from the start.
    bool written = false;
};

class CScanGroup {
public:
    virtual uint32_t GetId() noexcept = 0;
    // The display name (an engine message text), null when the group has none.
    virtual const char16_t* GetName() noexcept = 0;
    virtual uint32_t GetCount() noexcept = 0;
    // Position and length in bytes; 0 for an index not below the count.
    virtual int64_t GetItemOffset(uint32_t index) noexcept = 0;
    virtual int64_t GetItemSize(uint32_t index) noexcept = 0;
    // Size of an item's info record, 0 for item types without one.
    virtual uint32_t GetInfoSize() noexcept = 0;
    virtual bool GetItemInfo(uint32_t index, CBufRef buffer) noexcept = 0;
    // Records {position int64, length int64, info record} from first on;
    // answers how many were written.
    virtual uint32_t GetItems(uint32_t first, uint32_t number, CBufRef buffer) noexcept = 0;
    // The index of an item at exactly the position, kNoIndex when none.
    virtual uint32_t FindItem(int64_t offset) noexcept = 0;
    // The items overlapping [offset, offset + size] (see scan_group_std.h):
    // answers how many there are; writes at most *count indices and sets
    // *count to the number written.
    virtual uint32_t FindItemsInRange(int64_t offset, int64_t size, uint32_t* indices, uint32_t* count) noexcept = 0;
    virtual bool DumpItem(uint32_t index, char16_t* text, uint32_t capacity) noexcept = 0;

protected:
    ~CScanGroup() = default;
};

class CScanGroupInt : public CScanGroup {
public:
    // In the chosen run, the first item positioned at or after the offset.
    virtual uint32_t FindFirstAtOrAfter(int64_t offset, bool secondRun) noexcept = 0;
    virtual void RemoveRange(int64_t offset, int64_t size) noexcept = 0;
    virtual void Clear() noexcept = 0;
    // Reads a stored stream (null buffer: answers 1 when the group reads
    // formatId); answers the bytes consumed, 0 on a broken stream.
    virtual uint32_t Import(CBufRef buffer, uint32_t formatId, int64_t baseOffset) noexcept = 0;
    // Writes the next chunk of an export pass; sets buffer->size to the bytes
    // written and answers the bytes needed (0: the pass is complete).
    virtual uint32_t Export(CBufRef* buffer, SExportState* state) noexcept = 0;
    // true: start a second run (merging an open one first); false: merge.
    virtual void SetRunBoundary(bool open) noexcept = 0;

protected:
    ~CScanGroupInt() = default;
};
