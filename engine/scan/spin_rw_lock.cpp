/*
 * m_word is held just long enough to test or change the reader count and writer flag, not while
 * the caller is inside the lock.
 */
#include "engine/scan/spin_rw_lock.h"

#include "engine/runtime/thread.h"

void SpinRetryPause(uint32_t failedAttempts) noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield");
#endif
    if (failedAttempts >= 258) YieldThread();
}

void SpinRWLock::LockShared() noexcept
{
    for (uint32_t failed = 1;; ++failed) {
        SpinLockAcquire(&m_word);
        if (m_writer == 0) {
            ++m_readers;
            SpinLockRelease(&m_word);
            return;
        }
        // The word must be free during the pause, because UnlockExclusive needs it to clear
        // m_writer and let this loop finish.
        SpinLockRelease(&m_word);
        SpinRetryPause(failed);
    }
}

void SpinRWLock::UnlockShared() noexcept
{
    SpinLockAcquire(&m_word);
    // Each call must match one LockShared: the count is unsigned, so an extra decrement at 0 would
    // wrap to 4294967295 and keep LockExclusive waiting.
    --m_readers;
    SpinLockRelease(&m_word);
}

void SpinRWLock::LockExclusive() noexcept
{
    for (uint32_t failed = 1;; ++failed) {
        SpinLockAcquire(&m_word);
        if (m_writer == 0 && m_readers == 0) {
            m_writer = 1;
            SpinLockRelease(&m_word);
            return;
        }
        SpinLockRelease(&m_word);
        SpinRetryPause(failed);
    }
}

void SpinRWLock::UnlockExclusive() noexcept
{
    SpinLockAcquire(&m_word);
    m_writer = 0;
    SpinLockRelease(&m_word);
}

uint32_t SpinRWLock::ReaderCount() noexcept
{
    ScopedSpinLock lock(&m_word);
    return m_readers;
}

bool SpinRWLock::HasWriter() noexcept
{
    ScopedSpinLock lock(&m_word);
    return m_writer != 0;
}
