#include "engine/runtime/win32_api.h"

#include <iterator>

#include "platform/win32/module_api.h"

namespace {

constexpr const char* kKernel32 = "kernel32.dll";

constexpr const char* kCriticalSectionNames[] = {
    "InitializeCriticalSectionAndSpinCount",
    "SetCriticalSectionSpinCount",
};

constexpr const char* kVistaSyncNames[CWin32VistaSyncInt::kEntryCount] = {
    "InitializeSRWLock",     "AcquireSRWLockExclusive",     "ReleaseSRWLockExclusive",   "AcquireSRWLockShared",
    "ReleaseSRWLockShared",  "InitializeConditionVariable", "SleepConditionVariableSRW", "SleepConditionVariableCS",
    "WakeConditionVariable", "WakeAllConditionVariable",
};

template <typename Pointer>
Pointer As(FARPROC proc) noexcept
{
    return reinterpret_cast<Pointer>(proc);
}

// The process-wide holders; mutable here only for the test hook.
CWin32CriticalSection& CriticalSectionHolder() noexcept
{
    static CWin32CriticalSection holder;
    return holder;
}

CWin32VistaSyncInt& VistaSyncHolder() noexcept
{
    static CWin32VistaSyncInt holder;
    return holder;
}

}  // namespace

CWin32Api::~CWin32Api() { Unload(); }

bool CWin32Api::LoadModule(LPCSTR moduleName) noexcept
{
    const UINT previousMode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    m_module = LoadLibraryA(moduleName);
    SetErrorMode(previousMode);
    return m_module != nullptr;
}

bool CWin32Api::BindEntryPoints(const char* const* names, FARPROC* slots, size_t count) noexcept
{
    m_available = 0;
    if (m_module == nullptr) return false;
    for (size_t i = 0; i < count; ++i) {
        slots[i] = GetProcAddress(m_module, names[i]);
        if (slots[i] == nullptr) return false;
    }
    m_available = 1;
    return true;
}

void CWin32Api::Unload() noexcept
{
    m_available = 0;
    if (m_module != nullptr) {
        FreeLibrary(m_module);
        m_module = nullptr;
    }
}

CWin32CriticalSection::CWin32CriticalSection() noexcept { Bind(); }

void CWin32CriticalSection::Bind() noexcept
{
    if (LoadModule(kKernel32)) BindEntryPoints(kCriticalSectionNames, m_entries, std::size(m_entries));
}

void CWin32CriticalSection::ReloadForTest() noexcept
{
    Unload();
    for (FARPROC& entry : m_entries) entry = nullptr;
    Bind();
}

PFN_InitializeCriticalSectionAndSpinCount CWin32CriticalSection::InitializeCriticalSectionAndSpinCountProc()
    const noexcept
{
    return As<PFN_InitializeCriticalSectionAndSpinCount>(m_entries[0]);
}

PFN_SetCriticalSectionSpinCount CWin32CriticalSection::SetCriticalSectionSpinCountProc() const noexcept
{
    return As<PFN_SetCriticalSectionSpinCount>(m_entries[1]);
}

CWin32VistaSyncInt::CWin32VistaSyncInt() noexcept { Bind(); }

void CWin32VistaSyncInt::Bind() noexcept
{
    if (LoadModule(kKernel32)) BindEntryPoints(kVistaSyncNames, m_entries, kEntryCount);
}

void CWin32VistaSyncInt::ReloadForTest() noexcept
{
    Unload();
    for (FARPROC& entry : m_entries) entry = nullptr;
    Bind();
}

VistaSyncEntryPoints CWin32VistaSyncInt::EntryPoints() const noexcept
{
    VistaSyncEntryPoints table{};
    table.InitializeSRWLock = As<decltype(table.InitializeSRWLock)>(m_entries[0]);
    table.AcquireSRWLockExclusive = As<decltype(table.AcquireSRWLockExclusive)>(m_entries[1]);
    table.ReleaseSRWLockExclusive = As<decltype(table.ReleaseSRWLockExclusive)>(m_entries[2]);
    table.AcquireSRWLockShared = As<decltype(table.AcquireSRWLockShared)>(m_entries[3]);
    table.ReleaseSRWLockShared = As<decltype(table.ReleaseSRWLockShared)>(m_entries[4]);
    table.InitializeConditionVariable = As<decltype(table.InitializeConditionVariable)>(m_entries[5]);
    table.SleepConditionVariableSRW = As<decltype(table.SleepConditionVariableSRW)>(m_entries[6]);
    table.SleepConditionVariableCS = As<decltype(table.SleepConditionVariableCS)>(m_entries[7]);
    table.WakeConditionVariable = As<decltype(table.WakeConditionVariable)>(m_entries[8]);
    table.WakeAllConditionVariable = As<decltype(table.WakeAllConditionVariable)>(m_entries[9]);
    return table;
}

const CWin32CriticalSection& GetWin32CriticalSectionApi() noexcept { return CriticalSectionHolder(); }

const CWin32VistaSyncInt& GetWin32VistaSyncApi() noexcept { return VistaSyncHolder(); }

bool IsVistaSyncAvailable() noexcept { return GetWin32VistaSyncApi().IsAvailable(); }

VistaSyncEntryPoints* CopyVistaSyncEntryPoints(VistaSyncEntryPoints* table) noexcept
{
    const CWin32VistaSyncInt& api = GetWin32VistaSyncApi();
    if (table != nullptr && api.IsAvailable()) *table = api.EntryPoints();
    return table;
}

void ResetWin32ApiHoldersForTest() noexcept
{
    CriticalSectionHolder().ReloadForTest();
    VistaSyncHolder().ReloadForTest();
}
