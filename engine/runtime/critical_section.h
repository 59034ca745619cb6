// Critical sections of the engine. Every section is created through
// InitCriticalSectionWithSpin, which gives it a spin count (4000 throughout
// the program) where the system offers InitializeCriticalSectionAndSpinCount
// and a plain section otherwise; sections are re-entrant for their owner.
#pragma once

#include "platform/win32/critical_section_api.h"
#include "platform/win32/win_types.h"

// The spin count every caller in the program passes.
constexpr DWORD kCriticalSectionSpinCount = 4000;

// Initialises the caller's section and answers its address.
CRITICAL_SECTION* InitCriticalSectionWithSpin(CRITICAL_SECTION* section, DWORD spinCount) noexcept;

// Sets the spin count and answers the previous one; answers 0 and changes
// nothing when the system lacks the spin-count entry points.
DWORD SetSpinCountIfAvailable(CRITICAL_SECTION* section, DWORD spinCount) noexcept;

// A critical section owned by value: initialised with a spin count of 4000 on
// construction, deleted on destruction (it must not be held then). lock and
// unlock make it usable with std::lock_guard and std::unique_lock.
class CriticalSection {
public:
    CriticalSection() noexcept;
    ~CriticalSection();

    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void lock() noexcept;
    // Leaves the section; answers 0.
    int unlock() noexcept;

    CRITICAL_SECTION* get() noexcept { return &m_section; }

private:
    CRITICAL_SECTION m_section;
};

// Enters a section for the lifetime of a scope and leaves it when the scope
// ends, however it ends.
class ScopedCriticalSectionLock {
public:
    explicit ScopedCriticalSectionLock(CRITICAL_SECTION* section) noexcept;
    explicit ScopedCriticalSectionLock(CriticalSection& section) noexcept;
    ~ScopedCriticalSectionLock();

    ScopedCriticalSectionLock(const ScopedCriticalSectionLock&) = delete;
    ScopedCriticalSectionLock& operator=(const ScopedCriticalSectionLock&) = delete;

private:
    CRITICAL_SECTION* m_section;
};
