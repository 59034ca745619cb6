/*
 * Emulates Windows slim locks and condition variables. Each slim lock keeps its state in plain
 * counters guarded by an internal mutex, which is held only while that state is tested or changed,
 * not for as long as the caller holds the lock. Requests wait on one of two condition variables,
 * and the release calls choose which to wake, waiting exclusive requests first. A sleep on a
 * condition variable gives up the caller's lock through the ordinary release calls, waits in
 * WaitOn, and takes the lock back before it returns, even after a time-out.
 */
#include "platform/win32/slim_lock_api.h"

#include <cerrno>
#include <ctime>

#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"

namespace {

constexpr DWORD kWaitForever = 0xFFFFFFFF;

// Waits on cond (mutex held) until woken or the absolute monotonic deadline;
// answers false on time-out.
bool WaitOn(pthread_cond_t* cond, pthread_mutex_t* mutex, DWORD milliseconds) noexcept
{
    if (milliseconds == kWaitForever) {
        pthread_cond_wait(cond, mutex);
        return true;
    }
    timespec deadline{};
    // The deadline and the wait below use the same monotonic clock, so setting the system time
    // neither shortens nor stretches a sleep.
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(milliseconds / 1000);
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    // The wait rejects a tv_nsec of a full second or more. For 1500 ms from 10.7 s the sums are 11
    // s and 1200000000 ns, which the carry turns into 12 s and 200000000 ns.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return pthread_cond_clockwait(cond, mutex, CLOCK_MONOTONIC, &deadline) != ETIMEDOUT;
}

}  // namespace

void InitializeSRWLock(PSRWLOCK lock) noexcept
{
    pthread_mutex_init(&lock->Mutex, nullptr);
    pthread_cond_init(&lock->SharedCv, nullptr);
    pthread_cond_init(&lock->ExclusiveCv, nullptr);
    lock->SharedCount = 0;
    lock->ExclusiveWaiters = 0;
    lock->Exclusive = false;
}

void AcquireSRWLockExclusive(PSRWLOCK lock) noexcept
{
    pthread_mutex_lock(&lock->Mutex);
    // Counted before the wait, so new shared requests queue from here on and the present holders
    // can drain.
    ++lock->ExclusiveWaiters;
    while (lock->Exclusive || lock->SharedCount != 0) pthread_cond_wait(&lock->ExclusiveCv, &lock->Mutex);
    --lock->ExclusiveWaiters;
    lock->Exclusive = true;
    pthread_mutex_unlock(&lock->Mutex);
}

void ReleaseSRWLockExclusive(PSRWLOCK lock) noexcept
{
    pthread_mutex_lock(&lock->Mutex);
    lock->Exclusive = false;
    // Only one exclusive waiter can get in, so one is woken. Shared waiters are left asleep, since
    // they would go on waiting while an exclusive request is counted.
    if (lock->ExclusiveWaiters != 0) {
        pthread_cond_signal(&lock->ExclusiveCv);
    } else {
        pthread_cond_broadcast(&lock->SharedCv);
    }
    pthread_mutex_unlock(&lock->Mutex);
}

void AcquireSRWLockShared(PSRWLOCK lock) noexcept
{
    pthread_mutex_lock(&lock->Mutex);
    while (lock->Exclusive || lock->ExclusiveWaiters != 0) pthread_cond_wait(&lock->SharedCv, &lock->Mutex);
    ++lock->SharedCount;
    pthread_mutex_unlock(&lock->Mutex);
}

void ReleaseSRWLockShared(PSRWLOCK lock) noexcept
{
    pthread_mutex_lock(&lock->Mutex);
    if (--lock->SharedCount == 0 && lock->ExclusiveWaiters != 0) pthread_cond_signal(&lock->ExclusiveCv);
    pthread_mutex_unlock(&lock->Mutex);
}

void InitializeConditionVariable(PCONDITION_VARIABLE cond) noexcept
{
    pthread_mutex_init(&cond->Mutex, nullptr);
    pthread_cond_init(&cond->Cond, nullptr);
}

// A sleeper takes the condition variable's own mutex before it lets go of the
// caller's lock. A waker changes the state under the caller's lock and then
// needs that mutex to wake, so it cannot wake between the sleeper's release
// and its wait: no wake-up is lost.

BOOL SleepConditionVariableSRW(PCONDITION_VARIABLE cond, PSRWLOCK lock, DWORD milliseconds, ULONG flags) noexcept
{
    if ((flags & ~CONDITION_VARIABLE_LOCKMODE_SHARED) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const bool shared = (flags & CONDITION_VARIABLE_LOCKMODE_SHARED) != 0;
    pthread_mutex_lock(&cond->Mutex);
    if (shared) {
        ReleaseSRWLockShared(lock);
    } else {
        ReleaseSRWLockExclusive(lock);
    }
    const bool woken = WaitOn(&cond->Cond, &cond->Mutex, milliseconds);
    // Let go before the caller's lock is taken again: a waker may hold that lock while it waits
    // for this mutex, and keeping both would deadlock.
    pthread_mutex_unlock(&cond->Mutex);
    if (shared) {
        AcquireSRWLockShared(lock);
    } else {
        AcquireSRWLockExclusive(lock);
    }
    if (!woken) {
        SetLastError(ERROR_TIMEOUT);
        return FALSE;
    }
    return TRUE;
}

BOOL SleepConditionVariableCS(PCONDITION_VARIABLE cond, PCRITICAL_SECTION section, DWORD milliseconds) noexcept
{
    pthread_mutex_lock(&cond->Mutex);
    // Read by the owner, which the caller must be.
    const LONG depth = section->RecursionCount;
    // Every level is left, or the section would stay owned during the sleep. A depth of 3 means
    // three leaves here and three enters after the wait.
    for (LONG i = 0; i < depth; ++i) LeaveCriticalSection(section);
    const bool woken = WaitOn(&cond->Cond, &cond->Mutex, milliseconds);
    pthread_mutex_unlock(&cond->Mutex);
    for (LONG i = 0; i < depth; ++i) EnterCriticalSection(section);
    if (!woken) {
        SetLastError(ERROR_TIMEOUT);
        return FALSE;
    }
    return TRUE;
}

void WakeConditionVariable(PCONDITION_VARIABLE cond) noexcept
{
    pthread_mutex_lock(&cond->Mutex);
    pthread_cond_signal(&cond->Cond);
    pthread_mutex_unlock(&cond->Mutex);
}

void WakeAllConditionVariable(PCONDITION_VARIABLE cond) noexcept
{
    pthread_mutex_lock(&cond->Mutex);
    pthread_cond_broadcast(&cond->Cond);
    pthread_mutex_unlock(&cond->Mutex);
}
