// IROpsQueueControl (interface id 0x20100): the control part of the drive
// array's operations queue, through which a running drive operation talks
// to the queue. Declared here, below the queue itself, because the copy and
// verification loops and the volume-lock prompt reach the queue only
// through it.
#pragma once

#include <cstdint>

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
