// IROpsQueueControl (interface id 0x20100): the control part of the drive
// array's operations queue, through which a running drive operation talks
// to the queue; and IROpsQueue (0x10014), the queue's list of operations.
// Declared here, below the queue itself, because the copy and verification
// loops, the volume-lock prompt and the info dumps reach the queue only
// through them.
#pragma once

#include <cstdint>

#include "engine/objects/infos.h"
#include "engine/objects/interface_ids.h"
#include "engine/objects/robj.h"

class IROpsQueueControl : public IRInterface {
public:
    // Slot 3: the observer pair stored with the queue.
    virtual void GetObserver(uint64_t* a, uint64_t* b) noexcept = 0;
    // Slot 4: the answer of the notifier registered with the queue to
    // (a, b, its user data); 0 when none is registered.
    virtual int32_t Notify(void* a, void* b) noexcept = 0;
    // Slot 5: interface `id` of the first uncommitted operation with a new
    // reference, or null when there is none.
    virtual IRInterface* GetPendingOperation(void* reserved, InterfaceId id) noexcept = 0;
    // Slot 6.
    virtual bool Commit(uint32_t index) noexcept = 0;
    // Slot 7.
    virtual bool Discard(uint32_t index) noexcept = 0;
    // Slot 8: the progress interface of the running operation's worker, or
    // null.
    virtual void SetProgressSource(IRInterface* source) noexcept = 0;

protected:
    ~IROpsQueueControl() = default;
};

// The notifier registered with a queue: its answer to (a, b, user data).
using OpsQueueNotifier = int32_t (*)(void* a, void* b, void* userData) noexcept;

class IROpsQueue : public IRInterface {
public:
    // Slot 3.
    virtual void SetObserver(uint64_t a, uint64_t b) noexcept = 0;
    // Slot 4.
    virtual void SetNotifier(OpsQueueNotifier notifier, void* userData) noexcept = 0;
    // Slot 5: the smaller of the committed count and the member count.
    virtual uint32_t GetCommittedCount() noexcept = 0;
    // Slot 6: interface `id` of the committed operation at the index with a
    // new reference (also in *out), null when the index is not below the
    // committed count.
    virtual IRInterface* GetCommittedOperation(IRInterface** out, void* reserved, uint32_t index,
                                               InterfaceId id) noexcept = 0;
    // Slot 7: a new operation's writable parameter set (iid 0x1000B), null
    // when it cannot be created.
    virtual IRInfosRW* AddOperation(IRInfosRW** out, void* reserved, uint32_t operationCode,
                                    int32_t targetIndex) noexcept = 0;
    // Slot 8.
    virtual bool AddAndCommit(void* reserved, uint32_t operationCode, int32_t targetIndex, InfoId parameterId,
                              uint64_t parameterValue) noexcept = 0;
    // Slots 9 to 11.
    virtual bool Rollback() noexcept = 0;
    virtual void ResetStatus() noexcept = 0;
    virtual bool RunQueue() noexcept = 0;

protected:
    ~IROpsQueue() = default;
};
