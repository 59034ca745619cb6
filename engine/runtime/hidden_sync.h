// Synchronisation that ThreadSanitizer cannot see by itself, told to it.
// The libraries we do not build (Qt's libQt6Core) hand data between threads
// under locks of their own that are not instrumented: an event posted on one
// thread and delivered on another, a mutex a wait condition unlocks and
// locks again inside Qt. Without these calls ThreadSanitizer reports the
// data handed over as raced, and the mutex as locked twice. Each call states
// a real ordering the library guarantees; in every other build they are
// empty. Locks of our own are the C++ library's (std::mutex,
// std::recursive_mutex), which ThreadSanitizer sees: QRecursiveMutex locks
// wholly inside libQt6Core, out of its sight.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define QM_HIDDEN_SYNC_TOLD 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QM_HIDDEN_SYNC_TOLD 1
#endif
#endif

#ifdef QM_HIDDEN_SYNC_TOLD
#include <sanitizer/tsan_interface.h>
#endif

namespace hidden_sync {

// What this thread did before Release(object) happens before what a thread
// does after its later Acquire(object).
inline void Release(const void* object) noexcept
{
#ifdef QM_HIDDEN_SYNC_TOLD
    __tsan_release(const_cast<void*>(object));
#else
    (void)object;
#endif
}

inline void Acquire(const void* object) noexcept
{
#ifdef QM_HIDDEN_SYNC_TOLD
    __tsan_acquire(const_cast<void*>(object));
#else
    (void)object;
#endif
}

// A mutex that Qt's inline code locks and unlocks (and so reports to
// ThreadSanitizer) but that a call into the library unlocks and locks again
// out of sight: around QWaitCondition::wait.
inline void MutexUnlockedInside(void* mutex) noexcept
{
#ifdef QM_HIDDEN_SYNC_TOLD
    __tsan_mutex_pre_unlock(mutex, 0);
    __tsan_mutex_post_unlock(mutex, 0);
#else
    (void)mutex;
#endif
}

inline void MutexLockedInside(void* mutex) noexcept
{
#ifdef QM_HIDDEN_SYNC_TOLD
    __tsan_mutex_pre_lock(mutex, 0);
    __tsan_mutex_post_lock(mutex, 0, 0);
#else
    (void)mutex;
#endif
}

}  // namespace hidden_sync
