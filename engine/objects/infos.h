// Info-set interfaces: values of any size (0 allowed) stored under 64-bit
// info ids, each with 8 bits of value flags.
//
// A set tells its owner (through its own Dispatch, so the notices reach the
// set's redirect target) before it reads a dynamic value, before it stores
// or deletes a value, and after it stored one. Every write carries a source
// interface id that the notices hand on, so an owner can tell its own writes
// from others (0 when the caller has no such need).
#pragma once

#include <cstdint>

#include "engine/objects/info_id.h"
#include "engine/objects/robj.h"
#include "engine/runtime/buf_ref.h"

// Value flags, stored with each value (bits 1 to 7 belong to the set's users).
constexpr uint32_t kInfoValueFlagsMask = 0xFF;
constexpr uint32_t kInfoValueDynamic = 0x1;  // the owner answers or refreshes it at each read

// Write flags of SetInfo and DeleteInfo; the low 8 bits are the value flags.
constexpr uint32_t kInfoWriteDelete = 0x100;          // set by DeleteInfo, cleared by SetInfo
constexpr uint32_t kInfoWriteKeepFlags = 0x200;       // an existing value keeps its value flags
constexpr uint32_t kInfoWriteNoCreate = 0x400;        // fail when the value does not exist
constexpr uint32_t kInfoWriteNoOverwrite = 0x800;     // fail when the value exists (writes only)
constexpr uint32_t kInfoWriteReportChange = 0x10000;  // the after-set notice carries kInfoWriteChanged
constexpr uint32_t kInfoWriteChanged = 0x20000;       // output: the data changed or the value was deleted

// Notices of an info set.
constexpr MessageType kMsgInfoRead = 0x10001;       // record: SRInfoNotice, before a dynamic value is read
constexpr MessageType kMsgInfoBeforeSet = 0x10002;  // record: SRInfoNotice, before a store or delete
constexpr MessageType kMsgInfoAfterSet = 0x10003;   // record: SRInfoAfterSetNotice

// Read notice: `buffer` is the caller's buffer; answering 2 means the owner
// served the read itself. Before-set notice: `buffer` is the new value
// (empty for a deletion); the owner may change its bytes and the flags,
// answer 2 to take the write over, or 0 (or clear `id`) to refuse it.
// `stored` is the stored value {data, size}, null when there is none; it
// may be read while the notice runs, as the value's lock is held then.
struct SRInfoNotice {
    InfoId id;
    CBufRef* buffer;
    uint32_t flags;
    uint32_t source;
    CBufRef* stored;
};
static_assert(sizeof(SRInfoNotice) == 32, "notice records are checked by size");

// After-set notice: the first four fields of the before-set record as they
// stand after the write.
struct SRInfoAfterSetNotice {
    InfoId id;
    CBufRef* buffer;
    uint32_t flags;
    uint32_t source;
};
static_assert(sizeof(SRInfoAfterSetNotice) == 24, "notice records are checked by size");

class IRInfos : public IRInterface {
public:
    // Slot 3: size of the value in bytes, 0xFFFFFFFF when absent.
    virtual uint32_t GetInfoSize(InfoId id) noexcept = 0;
    // Slot 4: copies the value into the buffer; a null buffer pointer only
    // asks whether the value exists.
    virtual bool GetInfo(InfoId id, CBufRef buffer) noexcept = 0;

protected:
    ~IRInfos() = default;
};

constexpr uint32_t kInfoSizeAbsent = 0xFFFFFFFF;

class IRInfosRW : public IRInfos {
public:
    // Slot 5.
    virtual bool SetInfo(InfoId id, CBufRef value, uint32_t flags, uint32_t source) noexcept = 0;
    // Slot 6.
    virtual bool DeleteInfo(InfoId id, uint32_t flags, uint32_t source) noexcept = 0;

protected:
    ~IRInfosRW() = default;
};

// Undo checkpoints of a set.
class IRInfosTransactions : public IRInterface {
public:
    // Slot 3: the current checkpoint number, which then advances by 1.
    virtual uint32_t NewCheckpoint() noexcept = 0;
    // Slot 4: restores the state the set had when NewCheckpoint answered
    // `checkpoint`; always true.
    virtual bool RollbackTo(uint32_t checkpoint) noexcept = 0;

protected:
    ~IRInfosTransactions() = default;
};
