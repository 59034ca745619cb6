// Windows slim reader/writer locks and condition variables, built from a
// pthread mutex and condition variables of our own.
//
// SRWLOCK: many shared holders or one exclusive holder; a waiting exclusive
// request keeps new shared requests out, so writers are not starved. Not
// re-entrant in either mode. CONDITION_VARIABLE: sleeps release the given
// critical section or slim lock and take it again before they return; as on
// Windows, a sleep may end without a wake (spurious wake-ups), so callers
// re-test their condition in a loop.
//
// Both start ready to use (a value-initialised object equals an initialised
// one) and, like their Windows namesakes, need no delete call: statically
// initialised glibc mutexes and condition variables hold no resources.
#pragma once

#include <pthread.h>

#include "platform/win32/critical_section_api.h"
#include "platform/win32/win_types.h"

struct SRWLOCK {
    pthread_mutex_t Mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t SharedCv = PTHREAD_COND_INITIALIZER;     // shared requests wait here
    pthread_cond_t ExclusiveCv = PTHREAD_COND_INITIALIZER;  // exclusive requests wait here
    DWORD SharedCount = 0;
    DWORD ExclusiveWaiters = 0;
    bool Exclusive = false;
};
using PSRWLOCK = SRWLOCK*;

struct CONDITION_VARIABLE {
    pthread_mutex_t Mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t Cond = PTHREAD_COND_INITIALIZER;
};
using PCONDITION_VARIABLE = CONDITION_VARIABLE*;

// Flag of SleepConditionVariableSRW: the lock is held in shared mode.
constexpr ULONG CONDITION_VARIABLE_LOCKMODE_SHARED = 0x1;

void InitializeSRWLock(PSRWLOCK lock) noexcept;
void AcquireSRWLockExclusive(PSRWLOCK lock) noexcept;
void ReleaseSRWLockExclusive(PSRWLOCK lock) noexcept;
void AcquireSRWLockShared(PSRWLOCK lock) noexcept;
void ReleaseSRWLockShared(PSRWLOCK lock) noexcept;

void InitializeConditionVariable(PCONDITION_VARIABLE cond) noexcept;
// Release the lock (held once by the caller, in the mode the flags name),
// wait for a wake or for milliseconds to pass (0xFFFFFFFF: no limit), and
// take the lock again. TRUE after a wake; FALSE with ERROR_TIMEOUT when the
// time ran out; FALSE with ERROR_INVALID_PARAMETER for unknown flags.
BOOL SleepConditionVariableSRW(PCONDITION_VARIABLE cond, PSRWLOCK lock, DWORD milliseconds, ULONG flags) noexcept;
// The section is released completely (however often its owner entered it)
// and entered as often again before the call returns.
BOOL SleepConditionVariableCS(PCONDITION_VARIABLE cond, PCRITICAL_SECTION section, DWORD milliseconds) noexcept;
void WakeConditionVariable(PCONDITION_VARIABLE cond) noexcept;
void WakeAllConditionVariable(PCONDITION_VARIABLE cond) noexcept;
