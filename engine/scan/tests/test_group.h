// A small item type for the scan-group template's tests: position, 32-bit
// length and value, stored as 16 bytes (format 'TS', 1).
#pragma once

#include <cstdint>

#include "engine/runtime/bounded_printf.h"
#include "engine/scan/scan_group_std.h"

// Item the group template stores, reports and serializes; the lock-taking wrappers in CTestGroup
// let a test add, grow, remove and read back such items.
struct STestItem {
    int64_t position;
    uint32_t length;
    uint32_t value;

    // Must equal the bytes GetInfoRecord writes, which At reads back from offset 16.
    static constexpr uint32_t kInfoSize = 4;
    static constexpr bool kHasLength = true;

    int64_t GetPosition() const noexcept { return position; }
    int64_t GetLength() const noexcept { return length; }
    void GetInfoRecord(void* out) const noexcept { std::memcpy(out, &value, 4); }
    bool Serialize(uint32_t, CSerialCursor& cursor, int64_t baseOffset) noexcept
    {
        // Fields go through locals, so a read that fails part way leaves the item unchanged. Only
        // reading adds baseOffset: a stored position of 512 with base 1000 loads as 1512, while
        // writing stores the position as it is.
        int64_t p = position;
        uint32_t l = length, v = value;
        const bool a = SerialField64(cursor, &p);
        const bool b = SerialField32(cursor, &l);
        const bool c = SerialField32(cursor, &v);
        if (!cursor.IsWriting() && a && b && c) {
            position = p + baseOffset;
            length = l;
            value = v;
        }
        return a && b && c;
    }
    bool Dump(char16_t* text, uint32_t capacity) const noexcept
    {
        if (text == nullptr || capacity < 64) return false;
        // The cast prints the value as signed: 0xFFFFFFFF gives "V=-1".
        SnprintfW(text, capacity, u"V=%d", int(value));
        return true;
    }
    void Release() noexcept {}
    static void MakeRemoval(STestItem* out, int64_t p) noexcept { *out = STestItem{p, 0, 0}; }
};

constexpr uint32_t kTestGroupId = MakeScanGroupId('T', 'S', 1);
constexpr uint32_t kTestItemStoredSize = 16;

class CTestGroup : public CTScanGroupStd<CScanGroupInt, STestItem, kTestGroupId, 0> {
public:
    bool Add(int64_t position, uint32_t length, uint32_t value = 0) noexcept
    {
        ScopedSpinLock writers(WritersLock());
        return AppendItem(STestItem{position, length, value});
    }
    // Changes the item in place as its scanner would, recording the change.
    void Grow(uint32_t index, uint32_t length) noexcept
    {
        ScopedSpinLock writers(WritersLock());
        {
            // Excludes readers only while the length changes; the writers' lock stays held until
            // the change is recorded, so the index still means the same item.
            ScopedExclusiveLock exclusive(RWLock());
            WriterItem(index)->length = length;
        }
        RecordChange(WriterItem(index)->position, kScanChangeChanged);
    }
    void Remove(uint32_t index) noexcept
    {
        ScopedSpinLock writers(WritersLock());
        // Copied first, because after the removal the index no longer names this item.
        const int64_t position = WriterItem(index)->position;
        {
            ScopedExclusiveLock exclusive(RWLock());
            RemoveItemHeld(index);
        }
        RecordChange(position, kScanChangeRemoved);
    }
    STestItem At(uint32_t index) noexcept
    {
        STestItem item{};
        // Position (8 bytes), length widened to 64 bits (8), then value (4), unlike the 16-byte
        // stored form. If GetItems does not return 1, the caller gets an all-zero item.
        uint8_t record[20];
        if (GetItems(index, 1, CBufRef(record, sizeof record)) == 1) {
            std::memcpy(&item.position, record, 8);
            int64_t length;
            std::memcpy(&length, record + 8, 8);
            item.length = uint32_t(length);
            std::memcpy(&item.value, record + 16, 4);
        }
        return item;
    }
};
