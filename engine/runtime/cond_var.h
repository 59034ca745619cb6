// Engine condition variable with its own lock, built from two critical
// sections and one auto-reset event per waiter.
//
// Wait is called with the outer lock held (Lock) and returns with it held
// again. Notify wakes the oldest waiter not yet woken, or with `all` every
// waiter, in the order they began to wait; it may be called with or without
// the outer lock. A waiter that times out just as a notify chooses it
// reports the wake, so no notify is lost. As with any condition variable,
// waiters re-check their condition under the lock after Wait.
//
// Waiter nodes and their events are made on demand and kept for reuse
// until the condition variable goes; a steady state allocates nothing. No
// thread may be waiting when it is destroyed.
#pragma once

#include <cstdint>

#include "platform/win32/critical_section_api.h"
#include "platform/win32/win_types.h"

class CACondVar {
public:
    CACondVar() noexcept;
    ~CACondVar();

    CACondVar(const CACondVar&) = delete;
    CACondVar& operator=(const CACondVar&) = delete;

    void Lock() noexcept;
    void Unlock() noexcept;

    // Milliseconds, 0xFFFFFFFF without limit. kWaitSignalled when notified,
    // kWaitTimedOut, or kWaitOther when no waiter node could be made.
    int Wait(DWORD milliseconds) noexcept;

    void Notify(bool all) noexcept;

private:
    struct WaiterNode {
        WaiterNode* older;  // also the link of the spare list
        WaiterNode* newer;
        HANDLE event;       // auto-reset, not signalled while spare
        uint8_t signalled;  // under the internal lock
    };

    void FreeNodes(WaiterNode* node, bool viaOlder) noexcept;

    // Lock order: outer before internal.
    WaiterNode* m_oldest = nullptr;  // waiter list and spare list: internal lock
    WaiterNode* m_newest = nullptr;
    WaiterNode* m_spare = nullptr;
    CRITICAL_SECTION m_internal;
    CRITICAL_SECTION m_outer;
};
