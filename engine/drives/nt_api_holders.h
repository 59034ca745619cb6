// Run-time holders of the system entry points the storage code looks up
// when first needed, and the three NT object operations built on them.
//
// Each holder is process-wide (created on first use, destroyed at exit),
// loads its module with open-file error boxes suppressed, looks its entry
// points up in a fixed order and is valid only when all were found; users
// check IsValid and fall back.
//
// On this platform there is no "ntdll.dll": CWNTNativeApi is never valid,
// OpenNtObject answers STATUS_NOT_IMPLEMENTED and DeleteNtSymbolicLink
// false. The kernel's own links stand in for NT symbolic links:
// ResolveNtSymbolicLink resolves names under /dev and /sys/dev/block to
// the device they lead to.
#pragma once

#include <cstdint>

#include "engine/runtime/win32_api.h"
#include "platform/win32/win_types.h"

// Each holder is a CWin32Api (engine/runtime/win32_api.h); IsValid is its
// available mark.
class CWin32HolderBase : public CWin32Api {
public:
    bool IsValid() const noexcept { return IsAvailable(); }

protected:
    // Loads the module (once) and looks the names up in order.
    void Bind(const char* module, const char* const* names, FARPROC* entries, uint32_t count) noexcept;
};

class CWNTNativeApi final : public CWin32HolderBase {
public:
    static CWNTNativeApi& Instance() noexcept;

    static constexpr uint32_t kEntryCount = 16;
    FARPROC entries[kEntryCount] = {};  // RtlInitUnicodeString ... NtUnmapViewOfSection

private:
    CWNTNativeApi() noexcept;
};

class CW2KVolumeApi final : public CWin32HolderBase {
public:
    static CW2KVolumeApi& Instance() noexcept;

    BOOL (*GetVolumeNameForVolumeMountPointW)(LPCWSTR, LPWSTR, DWORD) noexcept = nullptr;
    HANDLE (*FindFirstVolumeW)(LPWSTR, DWORD) noexcept = nullptr;
    BOOL (*FindNextVolumeW)(HANDLE, LPWSTR, DWORD) noexcept = nullptr;
    BOOL (*FindVolumeClose)(HANDLE) noexcept = nullptr;
    HANDLE (*FindFirstVolumeMountPointW)(LPCWSTR, LPWSTR, DWORD) noexcept = nullptr;
    BOOL (*FindNextVolumeMountPointW)(HANDLE, LPWSTR, DWORD) noexcept = nullptr;
    BOOL (*FindVolumeMountPointClose)(HANDLE) noexcept = nullptr;
    BOOL (*SetVolumeMountPointW)(LPCWSTR, LPCWSTR) noexcept = nullptr;
    BOOL (*DeleteVolumeMountPointW)(LPCWSTR) noexcept = nullptr;

    // Test hook: binds a fresh holder again (after entry points were marked
    // missing); the instance's pointers and mark are replaced.
    void RebindForTest() noexcept;

private:
    CW2KVolumeApi() noexcept;
};

class CWXPVolumeApi final : public CWin32HolderBase {
public:
    static CWXPVolumeApi& Instance() noexcept;

    BOOL (*GetVolumePathNamesForVolumeNameW)(LPCWSTR, LPWSTR, DWORD, DWORD*) noexcept = nullptr;

    void RebindForTest() noexcept;

private:
    CWXPVolumeApi() noexcept;
};

class CWNTDosDevicesApi final : public CWin32HolderBase {
public:
    static CWNTDosDevicesApi& Instance() noexcept;

    BOOL (*DefineDosDeviceW)(DWORD, LPCWSTR, LPCWSTR) noexcept = nullptr;
    DWORD (*QueryDosDeviceW)(LPCWSTR, LPWSTR, DWORD) noexcept = nullptr;

private:
    CWNTDosDevicesApi() noexcept;
};

// NT status of a request the missing native API cannot serve.
constexpr int32_t kNtStatusNotImplemented = int32_t(0xC0000002);

using NtOpenRoutine = int32_t (*)(HANDLE* handle, uint32_t access, void* attributes) noexcept;

// Opens a named object of the NT name space with the routine; the routine's
// status, or STATUS_NOT_IMPLEMENTED while CWNTNativeApi is not valid.
int32_t OpenNtObject(HANDLE* handle, NtOpenRoutine open, const char16_t* name, uint32_t access) noexcept;

// The device a kernel link leads to (a name under /dev, or /sys/dev/block),
// as a terminated UTF-16 string of at most count / 2 characters in the
// caller's buffer of `count` characters. False (buffer untouched) for other
// names, names that lead nowhere, and a target that does not fit.
bool ResolveNtSymbolicLink(const char16_t* name, char16_t* buffer, uint32_t count) noexcept;

// False: the program removes no names of the system's.
bool DeleteNtSymbolicLink(const char16_t* name) noexcept;
