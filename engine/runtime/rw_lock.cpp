#include "engine/runtime/rw_lock.h"

#include "engine/runtime/critical_section.h"
#include "engine/runtime/semaphore.h"
#include "platform/win32/handle.h"
#include "platform/win32/sync_api.h"

// Waiters are counted, not named: a grant raises the semaphore by the number
// of waiters it admits, and whichever of them wakes first takes a count.
// The semaphores are raised inside the section, so whenever the section is
// free, the counts in the semaphore plus the waiting counter equal the
// waiters still queued. A waiter whose time ran out therefore decides inside
// the section: while the waiting counter is above 0 it withdraws one from
// it; otherwise every queued waiter, itself included, has been admitted, a
// count is in the semaphore for it, and it takes that count and the lock.

CARWLock::CARWLock() noexcept
{
    InitCriticalSectionWithSpin(&m_section, kCriticalSectionSpinCount);
    m_readerSemaphore = CreateSemaphoreW(nullptr, 0, kSemaphoreMaxCount, nullptr);
    m_writerSemaphore = CreateSemaphoreW(nullptr, 0, kSemaphoreMaxCount, nullptr);
}

CARWLock::~CARWLock()
{
    if (m_readerSemaphore) CloseHandle(m_readerSemaphore);
    if (m_writerSemaphore) CloseHandle(m_writerSemaphore);
    DeleteCriticalSection(&m_section);
}

bool CARWLock::LockShared(DWORD milliseconds) noexcept
{
    EnterCriticalSection(&m_section);
    if (m_waitingWriters == 0 && m_active >= 0) {
        ++m_active;
        LeaveCriticalSection(&m_section);
        return true;
    }
    ++m_waitingReaders;
    LeaveCriticalSection(&m_section);
    if (WaitForSingleObject(m_readerSemaphore, milliseconds) == WAIT_OBJECT_0) return true;
    return WithdrawReader();
}

bool CARWLock::LockExclusive(DWORD milliseconds) noexcept
{
    EnterCriticalSection(&m_section);
    if (m_active == 0) {
        m_active = -1;
        LeaveCriticalSection(&m_section);
        return true;
    }
    ++m_waitingWriters;
    LeaveCriticalSection(&m_section);
    if (WaitForSingleObject(m_writerSemaphore, milliseconds) == WAIT_OBJECT_0) return true;
    return WithdrawWriter();
}

bool CARWLock::WithdrawReader() noexcept
{
    ScopedCriticalSectionLock lock(&m_section);
    if (m_waitingReaders > 0) {
        --m_waitingReaders;
        return false;
    }
    // Admitted as the time ran out: the lock is this reader's.
    WaitForSingleObject(m_readerSemaphore, 0);
    return true;
}

bool CARWLock::WithdrawWriter() noexcept
{
    ScopedCriticalSectionLock lock(&m_section);
    if (m_waitingWriters > 0) {
        --m_waitingWriters;
        // Readers queued only behind waiting writers may join the holders
        // now that none is left.
        if (m_waitingWriters == 0 && m_active >= 0) AdmitWaitingReadersLocked();
        return false;
    }
    WaitForSingleObject(m_writerSemaphore, 0);
    return true;
}

void CARWLock::AdmitWaitingReadersLocked() noexcept
{
    if (m_waitingReaders == 0) return;
    const LONG admitted = m_waitingReaders;
    m_active += admitted;
    m_waitingReaders = 0;
    ReleaseSemaphore(m_readerSemaphore, admitted, nullptr);
}

void CARWLock::Unlock() noexcept
{
    ScopedCriticalSectionLock lock(&m_section);
    if (m_active == 0) return;
    if (m_active > 0) {
        --m_active;
    } else {
        m_active = 0;
    }
    if (m_active != 0) return;
    if (m_waitingWriters > 0) {
        m_active = -1;
        --m_waitingWriters;
        ReleaseSemaphore(m_writerSemaphore, 1, nullptr);
    } else {
        AdmitWaitingReadersLocked();
    }
}
