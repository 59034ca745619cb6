// Small Windows helpers shared by the engine and the user interface:
// pre-installation check, DLL versions, administrator membership,
// privileges, the user name, per-thread COM initialisation with process-wide
// COM security, named shared memory and the system text of a Win32 error.
// They call the platform layer (platform/win32), never Linux directly.
#pragma once

#include <cstdint>

#include "platform/win32/com_api.h"
#include "platform/win32/win_types.h"

// True when HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Setup
// cannot be opened for KEY_QUERY_VALUE or its "BootDir" cannot be read into
// 512 bytes: the marks of a pre-installation environment.
bool IsSetupBootDirMissing() noexcept;

// The record a DLL's "DllGetVersion" fills.
struct DLLVERSIONINFO {
    DWORD cbSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformID;
};
static_assert(sizeof(DLLVERSIONINFO) == 20);
using DLLGETVERSIONPROC = HRESULT (*)(DLLVERSIONINFO*) noexcept;

// Loads the DLL (the open-file error box suppressed), asks its
// "DllGetVersion" and frees it again. False when the DLL or the entry point
// is missing or the call fails. The platform layer offers no
// "comctl32.dll", so the common-controls version reads as missing.
bool GetDllVersion(const char* dllName, DWORD* minor, DWORD* major) noexcept;

// True when the process token's groups contain the built-in Administrators
// group (S-1-5-32-544), whatever its attributes.
bool IsUserAdmin() noexcept;

// Enables the named privilege in the process token. True only when the
// privilege was enabled: a privilege the process does not hold answers
// false (the token call itself reports success with
// ERROR_NOT_ALL_ASSIGNED then).
bool EnablePrivilege(const char* name) noexcept;

// For "SeBackupPrivilege", "SeRestorePrivilege" and "SeDebugPrivilege":
// whether the privilege could be enabled. The first call for each runs
// EnablePrivilege; its answer, true or false, is kept for the process. Any
// other name answers false.
bool HasPrivilege(const char* name) noexcept;

// Whether the named privilege is enabled in the process token
// (PrivilegeCheck).
bool IsPrivilegeEnabled(const char* name) noexcept;

// The user name in UTF-16 (GetUserNameW on the NT family, otherwise
// GetUserNameA into 256 bytes converted with the ANSI code page). False for a
// null buffer, capacity 0, or a name that does not fit.
bool GetUserNameText(char16_t* buffer, uint32_t capacity) noexcept;

// Makes sure the calling thread has COM initialised and the process has its
// COM security set. The process-wide initialiser is created on first use
// (initialising COM on the creating thread and setting the security) and
// uninitialises once at exit. A thread whose initialisation fails gets false
// and may ask again; so may the first thread when the creation itself failed.
bool ComInitForThread() noexcept;

// A named shared memory block: the mapping handle, the view and whether
// this call created the mapping. Releasing it (Release or the destructor)
// unmaps the view and closes the handle.
class CSharedMemory {
public:
    CSharedMemory() noexcept = default;
    ~CSharedMemory() { Release(); }
    CSharedMemory(CSharedMemory&& other) noexcept;
    CSharedMemory& operator=(CSharedMemory&& other) noexcept;
    CSharedMemory(const CSharedMemory&) = delete;
    CSharedMemory& operator=(const CSharedMemory&) = delete;

    void Release() noexcept;

    HANDLE Mapping() const noexcept { return m_mapping; }
    void* View() const noexcept { return m_view; }
    bool Created() const noexcept { return m_created; }
    bool IsOpen() const noexcept { return m_view != nullptr; }

private:
    friend CSharedMemory OpenSharedMemory(const char* name, uint32_t size) noexcept;

    HANDLE m_mapping = nullptr;
    void* m_view = nullptr;
    bool m_created = false;
};

// A mapping of the given size backed by the paging file (PAGE_READWRITE),
// mapped with FILE_MAP_ALL_ACCESS. The view covers exactly size bytes, so a
// mapping of that name that already exists but is smaller gives an empty
// record instead of a view the caller would overrun. A null name or size 0
// gives an empty record.
CSharedMemory OpenSharedMemory(const char* name, uint32_t size) noexcept;

// The system text of a Win32 error: its text without trailing blanks,
// controls and dots, then " (code)"; "Operation failed with Win32 error code
// %1." for a code the system has no text for. False (nothing written) for a
// null buffer or a capacity below 20 characters.
bool GetWin32ErrorText(char16_t* buffer, uint32_t capacity, DWORD code) noexcept;

// Test hooks: forget the COM initialiser (uninitialising as at exit) and
// the kept privilege answers.
void ResetComInitializerForTest() noexcept;
void ResetPrivilegeAnswersForTest() noexcept;
