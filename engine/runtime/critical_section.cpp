#include "engine/runtime/critical_section.h"

#include "engine/runtime/win32_api.h"

CRITICAL_SECTION* InitCriticalSectionWithSpin(CRITICAL_SECTION* section, DWORD spinCount) noexcept
{
    const CWin32CriticalSection& api = GetWin32CriticalSectionApi();
    if (api.IsAvailable()) {
        api.InitializeCriticalSectionAndSpinCountProc()(section, spinCount);
    } else {
        InitializeCriticalSection(section);
    }
    return section;
}

DWORD SetSpinCountIfAvailable(CRITICAL_SECTION* section, DWORD spinCount) noexcept
{
    const CWin32CriticalSection& api = GetWin32CriticalSectionApi();
    if (!api.IsAvailable()) return 0;
    return api.SetCriticalSectionSpinCountProc()(section, spinCount);
}

CriticalSection::CriticalSection() noexcept { InitCriticalSectionWithSpin(&m_section, kCriticalSectionSpinCount); }

CriticalSection::~CriticalSection() { DeleteCriticalSection(&m_section); }

void CriticalSection::lock() noexcept { EnterCriticalSection(&m_section); }

int CriticalSection::unlock() noexcept
{
    LeaveCriticalSection(&m_section);
    return 0;
}

ScopedCriticalSectionLock::ScopedCriticalSectionLock(CRITICAL_SECTION* section) noexcept : m_section(section)
{
    EnterCriticalSection(m_section);
}

ScopedCriticalSectionLock::ScopedCriticalSectionLock(CriticalSection& section) noexcept
    : ScopedCriticalSectionLock(section.get())
{
}

ScopedCriticalSectionLock::~ScopedCriticalSectionLock() { LeaveCriticalSection(m_section); }
