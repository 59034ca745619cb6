// Engine semaphore: one unnamed counting semaphore whose maximum count is
// 0x7FFFFFF. One that could not be created holds a null handle: Release then
// answers false and Wait answers kWaitOther.
#pragma once

#include "engine/runtime/event.h"
#include "platform/win32/win_types.h"

// The maximum count of every engine semaphore (134217727).
constexpr LONG kSemaphoreMaxCount = 0x7FFFFFF;

class CASemaphore {
public:
    CASemaphore() noexcept = default;
    ~CASemaphore();

    CASemaphore(const CASemaphore&) = delete;
    CASemaphore& operator=(const CASemaphore&) = delete;

    // Creates the semaphore (closing one held before); false when it could
    // not be made.
    bool Create(LONG initialCount) noexcept;
    void Close() noexcept;

    // Adds count; false without a handle or when the maximum would be passed.
    bool Release(LONG count) noexcept;

    // Milliseconds, 0xFFFFFFFF without limit; takes one count when
    // signalled.
    int Wait(DWORD milliseconds) const noexcept;

    HANDLE GetHandle() const noexcept { return m_handle; }

private:
    HANDLE m_handle = nullptr;
};
