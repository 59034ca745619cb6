// Windows critical sections over a recursive pthread mutex. Like the Windows
// object, a section is owned by value, re-entrant for its owning thread, and
// optionally spins before blocking: Enter tries the mutex up to the spin count
// times before it waits on it. The fields are this layer's own; callers use
// only the functions below (tests may read SpinCount and RecursionCount).
#pragma once

#include <pthread.h>

#include <atomic>

#include "platform/win32/win_types.h"

struct CRITICAL_SECTION {
    pthread_mutex_t Mutex;         // recursive
    std::atomic<DWORD> SpinCount;  // tries before blocking
    LONG RecursionCount;           // entries of the owner; touched only by it
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
using PCRITICAL_SECTION = CRITICAL_SECTION*;

// Spin counts keep their low 24 bits; the high byte carries flags on Windows
// and is ignored here.
constexpr DWORD CRITICAL_SECTION_SPIN_COUNT_MASK = 0x00FFFFFF;

void InitializeCriticalSection(LPCRITICAL_SECTION section) noexcept;
// Answers TRUE; FALSE with the last error set when the mutex cannot be made.
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount) noexcept;
// Answers the previous spin count.
DWORD SetCriticalSectionSpinCount(LPCRITICAL_SECTION section, DWORD spinCount) noexcept;
void EnterCriticalSection(LPCRITICAL_SECTION section) noexcept;
// TRUE when the section was entered (always for its owner), FALSE when
// another thread holds it.
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) noexcept;
void LeaveCriticalSection(LPCRITICAL_SECTION section) noexcept;
// The section must not be held.
void DeleteCriticalSection(LPCRITICAL_SECTION section) noexcept;
