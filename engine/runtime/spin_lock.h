// The engine's spin lock: one 32-bit word embedded in the object it guards,
// 0 free and 1 held, with no owner and no count. Taking it is one
// compare-exchange from 0 to 1, releasing it one exchange with 0 (a full
// barrier, so every write made under the lock is visible before it reads as
// free). Declare the word as `SpinLockWord m_lock{0};`.
//
// Only for short sections that neither block nor wait: the lock is not
// re-entrant (taking it twice on one thread spins forever), has no time-out
// and no fairness.
#pragma once

#include "engine/runtime/atomics.h"

using SpinLockWord = AtomicWord;

// Returns once the lock is held by the caller.
void SpinLockAcquire(SpinLockWord* lock) noexcept;

// Releases the lock and answers the same address.
SpinLockWord* SpinLockRelease(SpinLockWord* lock) noexcept;

// Holds one spin lock for the lifetime of a scope. SpinUnlock releases it
// early; the destructor releases it if SpinUnlock was not called.
class ScopedSpinLock {
public:
    explicit ScopedSpinLock(SpinLockWord* lock) noexcept;
    ~ScopedSpinLock();

    ScopedSpinLock(const ScopedSpinLock&) = delete;
    ScopedSpinLock& operator=(const ScopedSpinLock&) = delete;

    void SpinUnlock() noexcept;

private:
    SpinLockWord* m_lock;  // null once released
};
