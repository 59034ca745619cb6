// The in-memory log store: a sink that keeps the last messages it received
// (at most its capacity, the oldest replaced first) for later reading,
// replay through the dispatcher or export as formatted records.
//
// Every message stored gets the next sequence number, counted from 0 over
// the life of the store; entries that were dropped or cleared keep their
// numbers, so a reader can tell what it missed. A store of capacity 0 or
// less keeps nothing: each message is counted and dropped at once.
//
// The store has its own spin lock: reads, replay and export from other
// threads do not interleave with a write. Replay and export release it
// before delivering or formatting each entry.
#pragma once

#include <cstdint>

#include "engine/runtime/dyn_array.h"
#include "engine/runtime/log_dispatcher.h"
#include "engine/runtime/log_handler.h"
#include "engine/runtime/spin_lock.h"

// One stored message. The text is an owned UTF-16 copy (malloc), null for
// an empty text; time is the UTC file time of storing.
struct SStoredLogEntry {
    uint32_t type;
    char16_t* text;
    uint64_t time;
};

// Frees the text of an entry that GetEntry filled and clears it.
void ReleaseStoredLogEntry(SStoredLogEntry* entry) noexcept;

class CRStoringLogHandler : public CALogHandler {
public:
    // The sequence number of the oldest stored entry and how many are stored.
    virtual void GetRange(uint32_t* first, uint32_t* count) noexcept = 0;
    // A copy of entry `sequence` (its text copied: release it with
    // ReleaseStoredLogEntry); false, leaving *entry as it was, when that entry
    // is not stored.
    virtual bool GetEntry(uint32_t sequence, SStoredLogEntry* entry) noexcept = 0;
    virtual void Clear() noexcept = 0;
    // Sends entries from..to-1 that are stored again through the engine's
    // dispatcher with their types (and the include and exclude lists of
    // info when given); answers the sequence number it stopped at.
    virtual uint32_t Replay(uint32_t from, uint32_t to, const LogMessageInfo* info) noexcept = 0;
    // Appends entries from..to-1 that are stored, as records of the format
    // flags (their time the time of the export), to the array; answers the
    // sequence number it stopped at.
    virtual uint32_t Export(uint32_t from, uint32_t to, CADynArray<uint8_t>* bytes, uint32_t flags) noexcept = 0;
};

class CRStoringLogHandlerImp : public CRStoringLogHandler {
public:
    explicit CRStoringLogHandlerImp(int32_t capacity) noexcept;
    ~CRStoringLogHandlerImp() override;

    CRStoringLogHandlerImp(const CRStoringLogHandlerImp&) = delete;
    CRStoringLogHandlerImp& operator=(const CRStoringLogHandlerImp&) = delete;

    void Write(uint32_t type, const char16_t* text) noexcept override;
    void WriteData(uint32_t type, uint32_t code, uint64_t value, int32_t number, void* pointer) noexcept override;
    void GetRange(uint32_t* first, uint32_t* count) noexcept override;
    bool GetEntry(uint32_t sequence, SStoredLogEntry* entry) noexcept override;
    void Clear() noexcept override;
    uint32_t Replay(uint32_t from, uint32_t to, const LogMessageInfo* info) noexcept override;
    uint32_t Export(uint32_t from, uint32_t to, CADynArray<uint8_t>* bytes, uint32_t flags) noexcept override;

private:
    // Copies entry s under the lock; false when it is not (or no longer)
    // stored or the copy cannot be made.
    bool CopyEntry(uint32_t sequence, SStoredLogEntry* entry, bool* stored) noexcept;
    // Hands `use` a copy of each entry from `from` up to `to` that is still
    // stored, oldest first, starting again from the oldest when entries were
    // dropped meanwhile; stops when `use` answers false or a copy cannot be
    // made. The number of the first entry not handed on.
    template <class Use>
    uint32_t EachEntry(uint32_t from, uint32_t to, Use use) noexcept;
    void FreeEntries() noexcept;

    int32_t m_capacity;
    CADynArray<SStoredLogEntry> m_entries;
    uint32_t m_ringPosition = 0;
    uint32_t m_first = 0;
    SpinLockWord m_lock{0};
};

// A new, empty store; not registered. Null when memory runs out.
CRStoringLogHandler* CreateStoringLogHandler(int32_t capacity) noexcept;
