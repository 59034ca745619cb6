// Holders of optional system entry points, bound by name at run time. Each
// holder loads its module with the open-file error box switched off, looks
// its entry points up in a fixed order and is available only when all of
// them were found; callers test IsAvailable and leave out what depends on it.
// A missing entry point is not an error and is not reported.
//
// The two holders here are process-wide, created on first use (exactly once,
// however many threads arrive together) and destroyed at process exit in the
// reverse order of their creation, freeing the module they loaded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32/critical_section_api.h"
#include "platform/win32/slim_lock_api.h"
#include "platform/win32/win_types.h"

// Base of the holders: the module handle (null when loading failed) and the
// available flag.
class CWin32Api {
public:
    virtual ~CWin32Api();

    CWin32Api(const CWin32Api&) = delete;
    CWin32Api& operator=(const CWin32Api&) = delete;

    bool IsAvailable() const noexcept { return m_available != 0; }
    HMODULE Module() const noexcept { return m_module; }

protected:
    CWin32Api() noexcept = default;

    // Loads the module with SEM_NOOPENFILEERRORBOX set around the load and
    // the previous error mode restored; answers whether it loaded.
    bool LoadModule(LPCSTR moduleName) noexcept;

    // Looks names up in order into entries. Stops at the first missing name
    // (the entries found so far keep their addresses); sets the available flag
    // only when all were found.
    bool BindEntryPoints(const char* const* names, FARPROC* entries, size_t count) noexcept;

    // Frees the module and clears the available flag.
    void Unload() noexcept;

private:
    HMODULE m_module = nullptr;
    uint8_t m_available = 0;
};

using PFN_InitializeCriticalSectionAndSpinCount = BOOL (*)(LPCRITICAL_SECTION, DWORD) noexcept;
using PFN_SetCriticalSectionSpinCount = DWORD (*)(LPCRITICAL_SECTION, DWORD) noexcept;

// kernel32 spin-count entry points, looked up in this order; the accessors
// are meaningful only while IsAvailable.
class CWin32CriticalSection : public CWin32Api {
public:
    CWin32CriticalSection() noexcept;

    PFN_InitializeCriticalSectionAndSpinCount InitializeCriticalSectionAndSpinCountProc() const noexcept;
    PFN_SetCriticalSectionSpinCount SetCriticalSectionSpinCountProc() const noexcept;

    // Test hook: frees the module and binds again, so that changed entry
    // point overrides take effect. No other thread may use the holder then.
    void ReloadForTest() noexcept;

private:
    void Bind() noexcept;

    FARPROC m_entries[2] = {};
};

// Slim-lock entry table: the ten slim reader/writer lock and condition
// variable entry points, in the order the holder looks them up.
struct VistaSyncEntryPoints {
    void (*InitializeSRWLock)(PSRWLOCK) noexcept;
    void (*AcquireSRWLockExclusive)(PSRWLOCK) noexcept;
    void (*ReleaseSRWLockExclusive)(PSRWLOCK) noexcept;
    void (*AcquireSRWLockShared)(PSRWLOCK) noexcept;
    void (*ReleaseSRWLockShared)(PSRWLOCK) noexcept;
    void (*InitializeConditionVariable)(PCONDITION_VARIABLE) noexcept;
    BOOL (*SleepConditionVariableSRW)(PCONDITION_VARIABLE, PSRWLOCK, DWORD, ULONG) noexcept;
    BOOL (*SleepConditionVariableCS)(PCONDITION_VARIABLE, PCRITICAL_SECTION, DWORD) noexcept;
    void (*WakeConditionVariable)(PCONDITION_VARIABLE) noexcept;
    void (*WakeAllConditionVariable)(PCONDITION_VARIABLE) noexcept;
};

// kernel32 slim reader/writer lock and condition variable entry points.
class CWin32VistaSyncInt : public CWin32Api {
public:
    static constexpr size_t kEntryCount = 10;

    CWin32VistaSyncInt() noexcept;

    // The entry points, meaningful only while IsAvailable.
    VistaSyncEntryPoints EntryPoints() const noexcept;

    // Test hook, as CWin32CriticalSection::ReloadForTest.
    void ReloadForTest() noexcept;

private:
    void Bind() noexcept;

    FARPROC m_entries[kEntryCount] = {};
};

const CWin32CriticalSection& GetWin32CriticalSectionApi() noexcept;
const CWin32VistaSyncInt& GetWin32VistaSyncApi() noexcept;

// Creates the slim-lock holder if needed and answers its available flag.
bool IsVistaSyncAvailable() noexcept;

// When the slim-lock holder is available, copies its ten entry points into
// the caller's table; otherwise leaves the table as it was. Answers table.
VistaSyncEntryPoints* CopyVistaSyncEntryPoints(VistaSyncEntryPoints* table) noexcept;

// Test hook: rebinds both process-wide holders (creating them if needed) so
// that entry point overrides set since take effect. Call it again after
// clearing the overrides. No other thread may use the holders meanwhile.
void ResetWin32ApiHoldersForTest() noexcept;
