// What every operation of the OS file-system layer shares: the choice
// between the UTF-16 and the narrow system entry points, the suppression of
// the system's error dialogs around device access, and the holders of the
// entry points that are bound at run time.
#pragma once

#include <cstdint>

#include "engine/runtime/win32_api.h"
#include "platform/win32/win_types.h"

// Whether the UTF-16 system functions are used. Read once from GetOsInfo and
// kept for the process.
bool AbsUseWideApi() noexcept;

// Test hook: 1 forces the UTF-16 functions, 0 the narrow ones, -1 goes back
// to GetOsInfo's answer.
void SetAbsWideApiForTest(int mode) noexcept;

// Sets the error mode to SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX
// for its lifetime and restores the previous mode when it goes.
class ScopedErrorModeSuppress {
public:
    ScopedErrorModeSuppress() noexcept;
    ~ScopedErrorModeSuppress();
    ScopedErrorModeSuppress(const ScopedErrorModeSuppress&) = delete;
    ScopedErrorModeSuppress& operator=(const ScopedErrorModeSuppress&) = delete;

private:
    UINT m_previous;
};

// UTF-16 text as a new narrow copy by the conversion flags (free() it);
// null for null text or when the conversion fails.
char* AbsWideToNarrow(const char16_t* text, uint32_t flags) noexcept;

using PFN_GetVolumePathNameW = BOOL (*)(LPCWSTR, LPWSTR, DWORD) noexcept;
using PFN_GetVolumePathNameA = BOOL (*)(LPCSTR, LPSTR, DWORD) noexcept;
using PFN_GetVolumeNameForVolumeMountPointW = BOOL (*)(LPCWSTR, LPWSTR, DWORD) noexcept;
using PFN_GetDiskFreeSpaceExW = BOOL (*)(LPCWSTR, ULONGLONG*, ULONGLONG*, ULONGLONG*) noexcept;
using PFN_CreateSymbolicLinkW = BOOLEAN (*)(LPCWSTR, LPCWSTR, DWORD) noexcept;

// kernel32 "GetVolumePathNameW" and "GetVolumePathNameA", looked up together.
class CWin32VolumePathApi : public CWin32Api {
public:
    CWin32VolumePathApi() noexcept;
    PFN_GetVolumePathNameW Wide() const noexcept;
    PFN_GetVolumePathNameA Narrow() const noexcept;
    void ReloadForTest() noexcept;

private:
    void Bind() noexcept;
    FARPROC m_entries[2] = {};
};

// One optional kernel32 entry point.
class CWin32SingleEntryApi : public CWin32Api {
public:
    explicit CWin32SingleEntryApi(const char* name) noexcept;
    FARPROC Entry() const noexcept { return IsAvailable() ? m_entry : nullptr; }
    void ReloadForTest() noexcept;

private:
    void Bind() noexcept;
    const char* m_name;
    FARPROC m_entry = nullptr;
};

// The process-wide holders, created on first use.
const CWin32VolumePathApi& GetVolumePathApi() noexcept;
PFN_GetVolumeNameForVolumeMountPointW GetVolumeNameForMountPointEntry() noexcept;
PFN_GetDiskFreeSpaceExW GetDiskFreeSpaceExEntry() noexcept;
PFN_CreateSymbolicLinkW GetCreateSymbolicLinkEntry() noexcept;

// Test hook: binds every holder again, so that entry points marked missing
// (module_api.h) since take effect. Call it again after clearing the marks.
void ReloadAbsEntryPointsForTest() noexcept;
