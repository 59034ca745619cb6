// What every operation of the OS file-system layer shares: the text
// conversion of the narrow twins, the suppression of the system's error
// dialogs around device access, and the holders of the entry points that are
// bound at run time.
//
// The system always offers the UTF-16 functions, so every operation works in
// UTF-16 and calls the UTF-16 system functions. A narrow twin (...A) converts
// its texts from the ANSI code page, runs the UTF-16 operation and converts
// the texts it answers back, as the system's own narrow functions do: a
// character the code page lacks comes back as '?'.
#pragma once

#include <cstdint>

#include "engine/runtime/text_conversion.h"
#include "engine/runtime/win32_api.h"
#include "platform/win32/win_types.h"

// The code-page flags of the narrow twins: the ANSI code page, with '?' for
// a character the page lacks.
constexpr uint32_t kAbsAnsiFlags = kCodePageAnsi | static_cast<uint32_t>('?');

// A narrow twin's text argument as a UTF-16 copy (ANSI code page), owned
// until the holder goes. Get() is null for a null text; Failed() says that a
// text was given but could not be converted (memory was short).
class AbsAnsiText {
public:
    explicit AbsAnsiText(const char* text) noexcept;
    ~AbsAnsiText();
    AbsAnsiText(const AbsAnsiText&) = delete;
    AbsAnsiText& operator=(const AbsAnsiText&) = delete;

    const char16_t* Get() const noexcept { return m_text; }
    bool Failed() const noexcept { return m_failed; }

private:
    char16_t* m_text = nullptr;
    bool m_failed = false;
};

// UTF-16 text (terminated) into a narrow buffer in the ANSI code page, with
// '?' for what the page lacks. Answers the bytes written without the
// terminator, or -1 when it does not fit (the buffer then holds "" when it
// has room for the terminator).
int32_t AbsWideToAnsi(const char16_t* text, char* buffer, uint32_t capacity) noexcept;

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

using PFN_GetVolumePathNameW = BOOL (*)(LPCWSTR, LPWSTR, DWORD) noexcept;
using PFN_GetVolumeNameForVolumeMountPointW = BOOL (*)(LPCWSTR, LPWSTR, DWORD) noexcept;
using PFN_GetDiskFreeSpaceExW = BOOL (*)(LPCWSTR, ULONGLONG*, ULONGLONG*, ULONGLONG*) noexcept;
using PFN_CreateSymbolicLinkW = BOOLEAN (*)(LPCWSTR, LPCWSTR, DWORD) noexcept;

// kernel32 "GetVolumePathNameW" and "GetVolumePathNameA", looked up together
// (available only when both are there); the query calls the UTF-16 one.
class CWin32VolumePathApi : public CWin32Api {
public:
    CWin32VolumePathApi() noexcept;
    PFN_GetVolumePathNameW Wide() const noexcept;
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
