#include "platform/win32/critical_section_api.h"

#include "platform/win32/last_error.h"

namespace {

inline void SpinPause() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    __asm__ __volatile__("yield");
#endif
}

// Makes the recursive mutex; answers the pthread error number.
int InitRecursiveMutex(pthread_mutex_t* mutex) noexcept
{
    pthread_mutexattr_t attr;
    int rc = pthread_mutexattr_init(&attr);
    if (rc != 0) return rc;
    rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    if (rc == 0) rc = pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    return rc;
}

BOOL InitSection(LPCRITICAL_SECTION section, DWORD spinCount) noexcept
{
    section->SpinCount.store(spinCount & CRITICAL_SECTION_SPIN_COUNT_MASK, std::memory_order_relaxed);
    section->RecursionCount = 0;
    const int rc = InitRecursiveMutex(&section->Mutex);
    if (rc != 0) {
        SetLastError(ErrnoToWin32(rc));
        return FALSE;
    }
    return TRUE;
}

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION section) noexcept { InitSection(section, 0); }

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount) noexcept
{
    return InitSection(section, spinCount);
}

DWORD SetCriticalSectionSpinCount(LPCRITICAL_SECTION section, DWORD spinCount) noexcept
{
    return section->SpinCount.exchange(spinCount & CRITICAL_SECTION_SPIN_COUNT_MASK, std::memory_order_relaxed);
}

void EnterCriticalSection(LPCRITICAL_SECTION section) noexcept
{
    // A short wait is cheaper spent trying than sleeping in the kernel; the
    // owner's own re-entry succeeds at the first try.
    for (DWORD spins = section->SpinCount.load(std::memory_order_relaxed); spins != 0; --spins) {
        if (pthread_mutex_trylock(&section->Mutex) == 0) {
            ++section->RecursionCount;
            return;
        }
        SpinPause();
    }
    pthread_mutex_lock(&section->Mutex);
    ++section->RecursionCount;
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) noexcept
{
    if (pthread_mutex_trylock(&section->Mutex) != 0) return FALSE;
    ++section->RecursionCount;
    return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) noexcept
{
    --section->RecursionCount;
    pthread_mutex_unlock(&section->Mutex);
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) noexcept { pthread_mutex_destroy(&section->Mutex); }
