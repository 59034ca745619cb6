// CRScanItemsAutoExport: streams the items a running scan adds into the
// scan-information file, so that a scan cut short still leaves a usable
// file. The scan run calls Notify with mode 0 at its start, 1 for each
// block and 2 at its end; an export thread of its own writes, for each
// export, one 'RGOO' record and then the 'SH' records of the items added
// since the previous export, handed to the saver in chunks of 131072 bytes
// (larger when one group's piece needs it).
//
// Exports are throttled: none for less than 1 MiB of progress, between 1 MiB
// and 32 MiB only when 32 new items exist, beyond 32 MiB always.
//
// A chunk the saver refuses is not lost: the group cursors go back to where
// the export began, so the next export writes those items again (an item
// written twice reads back once). When the final export of a scan is
// refused, Notify(2) answers false, so the scan can report that its file
// misses items.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/runtime/dyn_array.h"
#include "engine/runtime/event.h"
#include "engine/runtime/spin_lock.h"
#include "engine/runtime/thread.h"
#include "engine/scan/scan_group.h"

class IRScanItemsInt;
class IRScanInfoSaver;

constexpr uint32_t kRangeRecordKind = 0x52474F4F;  // 'RGOO'
constexpr uint32_t kGroupRecordKind = 0x5348;      // 'SH'
constexpr uint32_t kScanRecordHeader = 16;
// A saved scan's record header.
constexpr uint32_t kScanRecordSize = 0;   // u32 bytes of the record, its header included
constexpr uint32_t kScanRecordKind = 4;   // u32
constexpr uint32_t kScanRecordGroup = 8;  // u32 the group the payload belongs to
constexpr uint32_t kScanRecordCrc = 12;   // u32 CRC-32 of the payload
// A range record's payload, after the header.
constexpr uint32_t kRangeRecordStart = 0;  // i64
constexpr uint32_t kRangeRecordEnd = 8;    // i64
constexpr uint32_t kRangeRecordSize = kScanRecordHeader + 16;

class CRScanItemsAutoExport {
public:
    explicit CRScanItemsAutoExport(IRScanItemsInt* items) noexcept;
    ~CRScanItemsAutoExport();
    CRScanItemsAutoExport(const CRScanItemsAutoExport&) = delete;
    CRScanItemsAutoExport& operator=(const CRScanItemsAutoExport&) = delete;

    // Modes 0 begin, 1 progress, 2 end. False only from mode 2 when items
    // exported during the scan were refused and never written.
    bool Notify(IRScanInfoSaver* saver, uint32_t mode, int64_t position) noexcept;

    // Exports written completely and chunks refused so far (tests).
    uint32_t GetExportCount() const noexcept { return m_exports.load(); }

    // Test hook: the throttle limits (0 keeps the default).
    void SetThrottleForTest(int64_t minimumAdvance, int64_t forcedAdvance, uint32_t minimumItems) noexcept;

private:
    static unsigned ThreadBody(void* argument);
    void RequestExport(int64_t position) noexcept;
    uint32_t CountItems() noexcept;
    // One export; false when the saver refused a chunk or memory ran out.
    bool Export() noexcept;

    IRScanItemsInt* m_items;
    int64_t m_minimumAdvance = 1048576;
    int64_t m_forcedAdvance = 33554432;
    uint32_t m_minimumItems = 32;
    bool m_stop = false;
    CAEvent m_wake;
    CAThread m_thread;
    bool m_threadRunning = false;
    SpinLockWord m_lock{0};
    IRScanInfoSaver* m_saver = nullptr;  // the fields from here on: under m_lock
    int64_t m_rangeStart = 0;
    int64_t m_lastPosition = 0;
    uint32_t m_lastItemCount = 0;
    int32_t m_pending = 0;
    bool m_unsaved = false;              // items of a refused export not yet written again
    CADynArray<SExportState> m_cursors;  // export thread only, after mode 0
    std::atomic<uint32_t> m_exports{0};
};

// The CRC-32 of the scan-information records (zlib's).
uint32_t ScanRecordCrc(const void* data, uint32_t size) noexcept;
// Writes a record header at out.
void PutScanRecordHeader(uint8_t* out, uint32_t size, uint32_t kind, uint32_t groupId, uint32_t crc) noexcept;
