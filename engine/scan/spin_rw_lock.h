// SpinRWLock: a reader/writer lock made of engine spin locks, for the scan
// groups: any number of readers or one writer. A 32-bit lock word guards the
// reader count and the writer flag; a waiter retries, pausing the processor
// on every retry and also yielding from the 258th failed attempt on.
// Waiting writers do not hold back new readers. Neither side is recursive.
#pragma once

#include <cstdint>

#include "engine/runtime/spin_lock.h"

class SpinRWLock {
public:
    SpinRWLock() noexcept = default;
    SpinRWLock(const SpinRWLock&) = delete;
    SpinRWLock& operator=(const SpinRWLock&) = delete;

    void LockShared() noexcept;
    void UnlockShared() noexcept;
    void LockExclusive() noexcept;
    void UnlockExclusive() noexcept;

    // For tests and assertions; a snapshot only.
    uint32_t ReaderCount() noexcept;
    bool HasWriter() noexcept;

private:
    SpinLockWord m_word{0};
    uint32_t m_readers = 0;  // guarded by m_word
    uint32_t m_writer = 0;   // guarded by m_word
};

// Scope guards of the two sides.
class ScopedSharedLock {
public:
    explicit ScopedSharedLock(SpinRWLock& lock) noexcept : m_lock(lock) { m_lock.LockShared(); }
    ~ScopedSharedLock() { m_lock.UnlockShared(); }
    ScopedSharedLock(const ScopedSharedLock&) = delete;
    ScopedSharedLock& operator=(const ScopedSharedLock&) = delete;

private:
    SpinRWLock& m_lock;
};

class ScopedExclusiveLock {
public:
    explicit ScopedExclusiveLock(SpinRWLock& lock) noexcept : m_lock(lock) { m_lock.LockExclusive(); }
    ~ScopedExclusiveLock() { m_lock.UnlockExclusive(); }
    ScopedExclusiveLock(const ScopedExclusiveLock&) = delete;
    ScopedExclusiveLock& operator=(const ScopedExclusiveLock&) = delete;

private:
    SpinRWLock& m_lock;
};

// One pause of a spin loop: the processor's spin-wait hint, and from the
// 258th failed attempt on a yield of the time slice as well.
void SpinRetryPause(uint32_t failedAttempts) noexcept;
