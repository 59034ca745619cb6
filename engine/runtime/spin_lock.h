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

namespace spin_lock_detail {
// Tells the processor this is a busy-wait loop, which saves power and frees
// the sibling hardware thread without giving up the time slice.
inline void SpinPause() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    __asm__ __volatile__("yield");
#endif
}
}  // namespace spin_lock_detail

// Inline, as every message an engine object answers takes one or more.

// Returns once the lock is held by the caller.
inline void SpinLockAcquire(SpinLockWord* lock) noexcept
{
    while (AtomicCompareExchange(lock, 1, 0) != 0) spin_lock_detail::SpinPause();
}

// Releases the lock and answers the same address.
inline SpinLockWord* SpinLockRelease(SpinLockWord* lock) noexcept
{
    AtomicExchange(lock, 0);
    return lock;
}

// Holds one spin lock for the lifetime of a scope. SpinUnlock releases it
// early; the destructor releases it if SpinUnlock was not called.
class ScopedSpinLock {
public:
    explicit ScopedSpinLock(SpinLockWord* lock) noexcept : m_lock(lock) { SpinLockAcquire(m_lock); }
    ~ScopedSpinLock() { SpinUnlock(); }

    ScopedSpinLock(const ScopedSpinLock&) = delete;
    ScopedSpinLock& operator=(const ScopedSpinLock&) = delete;

    void SpinUnlock() noexcept
    {
        // Cleared after the release so that the destructor does not release
        // a lock that another thread may have taken in the meantime.
        if (m_lock != nullptr) {
            SpinLockRelease(m_lock);
            m_lock = nullptr;
        }
    }

private:
    SpinLockWord* m_lock;  // null once released
};
