// Engine events: CAEvent (one unnamed event) and CAEventSet (up to 32
// events waited on together), and the wait results every timed wait of the
// engine's thread classes answers.
//
// An event that could not be created holds a null handle: Set, Reset and
// Pulse then answer false and waits answer kWaitOther.
#pragma once

#include <atomic>

#include "platform/win32/win_types.h"

// Wait results: signalled, time-out, anything else (failure, bad handle).
constexpr int kWaitSignalled = 0;
constexpr int kWaitTimedOut = 1;
constexpr int kWaitOther = 3;

// Turns a WaitForSingleObject result into a wait result.
int WaitResultOf(DWORD waitResult) noexcept;

class CAEvent {
public:
    CAEvent() noexcept = default;
    ~CAEvent();

    CAEvent(const CAEvent&) = delete;
    CAEvent& operator=(const CAEvent&) = delete;

    // Creates the event (closing one held before); false when it could not
    // be made.
    bool Create(bool manualReset, bool initiallySignalled) noexcept;
    void Close() noexcept;

    bool Set() noexcept;
    bool Reset() noexcept;
    bool Pulse() noexcept;

    // Milliseconds, 0xFFFFFFFF without limit.
    int Wait(DWORD milliseconds) const noexcept;

    HANDLE GetHandle() const noexcept { return m_handle; }

private:
    HANDLE m_handle = nullptr;
};

class CAEventSet {
public:
    static constexpr DWORD kMaxEvents = 32;

    // Makes `count` events (at most 32), all manual-reset or all auto-reset;
    // event i starts signalled when bit i of initialBits is set.
    CAEventSet(DWORD count, bool manualReset, DWORD initialBits) noexcept;
    ~CAEventSet();

    CAEventSet(const CAEventSet&) = delete;
    CAEventSet& operator=(const CAEventSet&) = delete;

    // Adds events numbered from the current count up to count + number, cut
    // at 32; bit i of initialBits starts event i signalled. Answers the new
    // count. An event that could not be created leaves its slot empty.
    DWORD AddEvents(DWORD number, DWORD initialBits) noexcept;

    DWORD GetCount() const noexcept { return m_count.load(std::memory_order_acquire); }

    // False for a number at or above the count or an empty slot.
    bool Set(DWORD number) noexcept;
    bool Reset(DWORD number) noexcept;
    bool Pulse(DWORD number) noexcept;

    // Waits on the events whose bits are set in mask: for any one of them,
    // or with waitAll for all. On kWaitSignalled stores in *eventNumber
    // (when not null) the event that ended the wait (with waitAll the lowest
    // selected). An empty selection answers kWaitOther.
    int Wait(DWORD mask, bool waitAll, DWORD* eventNumber, DWORD milliseconds) noexcept;

private:
    struct Block {
        bool manualReset;
        HANDLE events[kMaxEvents];
    };

    HANDLE Slot(DWORD number) const noexcept;

    // Grows only; each slot is filled before the count that covers it is
    // published, so other threads may use the set while events are added.
    std::atomic<DWORD> m_count{0};
    Block* m_block = nullptr;
};
