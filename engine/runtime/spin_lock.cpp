#include "engine/runtime/spin_lock.h"

namespace {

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

}  // namespace

void SpinLockAcquire(SpinLockWord* lock) noexcept
{
    while (AtomicCompareExchange(lock, 1, 0) != 0) SpinPause();
}

SpinLockWord* SpinLockRelease(SpinLockWord* lock) noexcept
{
    AtomicExchange(lock, 0);
    return lock;
}

ScopedSpinLock::ScopedSpinLock(SpinLockWord* lock) noexcept : m_lock(lock) { SpinLockAcquire(m_lock); }

ScopedSpinLock::~ScopedSpinLock() { SpinUnlock(); }

void ScopedSpinLock::SpinUnlock() noexcept
{
    // Cleared after the release so that the destructor does not release a
    // lock that another thread may have taken in the meantime.
    if (m_lock != nullptr) {
        SpinLockRelease(m_lock);
        m_lock = nullptr;
    }
}
