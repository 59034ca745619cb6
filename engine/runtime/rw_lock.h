// Engine reader/writer lock, writer-preferring, over a critical section and
// two semaphores (readers wait on one, writers on the other).
//
// Many readers or one writer hold it. A new reader queues behind a waiting
// writer, and a releasing holder hands the lock to a waiting writer before
// waiting readers; when readers get it, all waiting readers get it at once.
// A lock request that times out withdraws: it answers false and never
// receives the lock later. Not re-entrant.
#pragma once

#include "platform/win32/critical_section_api.h"
#include "platform/win32/win_types.h"

class CARWLock {
public:
    CARWLock() noexcept;
    ~CARWLock();

    CARWLock(const CARWLock&) = delete;
    CARWLock& operator=(const CARWLock&) = delete;

    // True when the lock was obtained within the milliseconds (0xFFFFFFFF
    // without limit), false otherwise.
    bool LockShared(DWORD milliseconds = 0xFFFFFFFF) noexcept;
    bool LockExclusive(DWORD milliseconds = 0xFFFFFFFF) noexcept;

    // Releases a shared or the exclusive hold; does nothing when the lock is
    // not held.
    void Unlock() noexcept;

private:
    bool WithdrawReader() noexcept;
    bool WithdrawWriter() noexcept;
    void AdmitWaitingReadersLocked() noexcept;

    // The counters are changed only inside the section; the section is never
    // held while waiting.
    CRITICAL_SECTION m_section;
    HANDLE m_readerSemaphore = nullptr;
    HANDLE m_writerSemaphore = nullptr;
    LONG m_waitingReaders = 0;
    LONG m_waitingWriters = 0;
    LONG m_active = 0;  // readers holding, -1 while a writer holds, 0 free
};
