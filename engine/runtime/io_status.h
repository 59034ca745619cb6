// CRIoStatus: the record passed with every I/O call and longer operation.
//
// It carries the user's cancel request (settable from any thread), an
// optional per-operation I/O error hook with its context, an optional fill
// pattern for unreadable bytes, the buffer map that turns addresses of the
// caller's and intermediate buffers into offsets of the object read, an
// optional region tracker owned by the caller, and the engine status code of
// a failure with its text (128 UTF-16 characters).
//
// A record belongs to one operation's thread; only RequestCancel may be
// called from another thread while the operation runs (the flag is atomic).
// Every operation taking a record pointer accepts null and then does
// nothing, unless said otherwise.
//
// Also here: the buffer map and its region reports (MarkIoRegion,
// RemoveRegionRef, AddIoRegion), the process-wide bad-sector pattern used
// when a record has no pattern of its own, and NewUniqueId64.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/runtime/dyn_array.h"
#include "engine/runtime/region_list.h"

class CAEvent;
struct IoRequest;  // the record handed to an I/O error hook (engine/io)

// Answers of an I/O error hook.
constexpr uint32_t kIoHookFail = 0;   // the operation returns the short count with its status
constexpr uint32_t kIoHookSkip = 1;   // a read's missing bytes are filled, the full length counts as done
constexpr uint32_t kIoHookRetry = 2;  // try the transfer again

using IoHookRoutine = uint32_t (*)(IoRequest* request) noexcept;
using IoCompletionRoutine = void (*)(void* record, uint32_t context) noexcept;

constexpr uint32_t kIoStatusTextChars = 128;

// One buffer known to the map. `position` is relative to the map's base;
// `skip` bytes at the start of the buffer lie before the mapped part.
struct IoBufferMapEntry {
    const void* buffer;
    uint32_t skip;
    uint32_t position;
    uint32_t length;
    uint8_t whole;  // the buffer stands for its part as a whole, not byte for byte
};

struct IoBufferMap {
    CADynArray<IoBufferMapEntry> entries;
    int64_t base = 0;

    // What Lookup found: the entry, and the part of the map's object the
    // address stands for, relative to the base (the position may be
    // negative for addresses in a buffer's skipped head).
    struct Found {
        uint32_t index;
        int64_t position;
        int64_t length;
        bool whole;
    };
    // The first entry whose buffer holds the address, with the part of
    // `length` bytes at the address; false when no entry holds it.
    bool Lookup(const void* address, int64_t length, Found* found) const noexcept;

    // The top-level push of IRIO Read/Write: only into an empty map. True
    // when an entry was pushed.
    bool PushTop(const void* buffer, int64_t offset, uint32_t length) noexcept;
    // Removes the pushed entry when it is the only one left.
    void PopTop() noexcept;
};

class CRIoStatus {
public:
    CRIoStatus() noexcept { Init(this); }
    ~CRIoStatus() { Destroy(this); }

    CRIoStatus(const CRIoStatus&) = delete;
    CRIoStatus& operator=(const CRIoStatus&) = delete;

    // No cancel, no event, no asynchronous pair, no hook, no context, no
    // pattern, an empty map with base 0, no tracker, code 0, empty text.
    static void Init(CRIoStatus* record) noexcept;
    // Frees the buffer map; the tracker belongs to the caller.
    static void Destroy(CRIoStatus* record) noexcept;

    // Sets the cancel flag, then signals the cancel event when one is set.
    // Safe from any thread while the operation runs.
    static void RequestCancel(CRIoStatus* record) noexcept;
    // False for a null record or no cancel request; otherwise stores code
    // 0x20000 with message 44817 and answers true (at every call).
    static bool CheckCanceled(CRIoStatus* record) noexcept;
    static bool IsCancelRequested(const CRIoStatus* record) noexcept;

    // Stores the code; a nonzero code also stores its text (empty when it
    // has none), a zero code leaves the text. Answers `result` unchanged.
    template <class T>
    static T SetError(CRIoStatus* record, T result, uint32_t code) noexcept
    {
        StoreError(record, code);
        return result;
    }
    static void StoreError(CRIoStatus* record, uint32_t code) noexcept;
    // Code 0 and an empty text (what a skip decision leaves).
    static void ClearError(CRIoStatus* record) noexcept;

    // Both parts of the asynchronous pair are set.
    static bool IsAsync(const CRIoStatus* record) noexcept;

    // Writes the fill pattern over buffer[first, length), repeating it: the
    // record's own pattern, else the process-wide bad-sector pattern, else
    // zeros. Never fails; nothing when first is not below the length.
    static void FillUnreadable(const CRIoStatus* record, void* buffer, uint32_t length, uint32_t first) noexcept;

    std::atomic<bool> cancelRequested{false};
    CAEvent* cancelEvent = nullptr;  // set before the operation starts, not owned
    IoCompletionRoutine completion = nullptr;
    uint32_t completionContext = 0;
    IoHookRoutine hook = nullptr;  // null: the process-wide hook applies
    void* hookContext = nullptr;
    const void* fillPattern = nullptr;
    uint32_t fillPatternLength = 0;
    IoBufferMap bufferMap;
    IoRegionsByKind* tracker = nullptr;  // owned by the caller
    uint32_t statusCode = 0;
    char16_t statusText[kIoStatusTextChars] = {};
};

// Lower layers call this before they fill an intermediate buffer that
// stands for part of a known buffer: the new buffer is entered with the
// position and length found for `address` (whole when asked or when the
// found entry is whole). Nothing when the map is empty, the address is
// unknown or its position is negative. True when an entry was added.
bool MarkIoRegion(IoBufferMap* map, const void* newBuffer, uint32_t skip, const void* address, uint32_t length,
                  bool whole) noexcept;
// Removes the first entry after the map's first one whose buffer is this
// one; the first entry is never removed here.
void RemoveRegionRef(IoBufferMap* map, const void* buffer) noexcept;
// Reports `length` bytes at `address` as a region of the kind, in offsets of
// the object the map's first entry was read from. Nothing without a tracker,
// for a zero address or length, or an unknown address; a whole entry adds
// its whole part unless a worse kind already overlaps it. True when the
// region was added.
bool AddIoRegion(const IoBufferMap* map, IoRegionsByKind* tracker, uint32_t kind, const void* address,
                 uint32_t length) noexcept;
// The same through a status record's map and tracker.
bool AddIoRegion(CRIoStatus* status, uint32_t kind, const void* address, uint32_t length) noexcept;

// The process-wide bad-sector pattern (the configuration's
// "main_bad_sec_pattern"), at most its first 256 bytes; null or length 0
// clears it. FillUnreadable uses it for records without a pattern.
constexpr uint32_t kBadSectorPatternMax = 256;
void SetBadSectorPattern(const void* pattern, uint32_t length) noexcept;
// Copies the process-wide pattern into out (kBadSectorPatternMax bytes);
// answers its length, 0 when none is set.
uint32_t CopyBadSectorPattern(void* out) noexcept;

// A process-wide 64-bit id, never 0. The first call seeds the counter from
// the time, the tick count and the process id; every call answers the
// counter and steps it by one (skipping 0). Safe from any thread.
uint64_t NewUniqueId64() noexcept;
