// CARegKey: one open registry key with the result of its last operation.
//
// The narrow (A) operations take names and texts in the ANSI code page, the
// UTF-16 (W) operations UTF-16 names; both share the record. Every operation
// stores the registry function's result as the last error; an operation
// without an open key, or without a value name, answers false (size 0) and
// leaves the last error as it was. The registry functions themselves are the
// platform layer's (platform/win32/registry_api.h), which take and answer
// exactly what the Windows functions do. A key is used by one thread at a
// time.
#pragma once

#include <cstdint>

#include "platform/win32/registry_api.h"
#include "platform/win32/win_types.h"

// Open flags.
constexpr uint32_t kRegKeyWrite = 0x1;        // KEY_READ plus KEY_WRITE; created when missing
constexpr uint32_t kRegKeyCreate = 0x10;      // created when missing (read access unless 0x1)
constexpr uint32_t kRegKey32BitView = 0x100;  // KEY_WOW64_32KEY where the system has views

// Expected type that accepts any type.
constexpr DWORD kRegAnyType = 0xFFFFFFFF;

class CARegKey {
public:
    CARegKey() noexcept = default;
    ~CARegKey();
    CARegKey(const CARegKey&) = delete;
    CARegKey& operator=(const CARegKey&) = delete;

    // Opens (or, with 0x1 or 0x10, creates) the sub-key below root, on the
    // named machine when machine is not null. A key that is open is closed
    // first. False for a null root or sub-key.
    bool OpenA(HKEY root, const char* subKey, uint32_t flags, const char* machine) noexcept;
    bool OpenW(HKEY root, const char16_t* subKey, uint32_t flags, const char16_t* machine) noexcept;

    // Short forms that always create a missing key: flags 0x11 with write,
    // 0x10 without.
    bool OpenCreateA(HKEY root, const char* subKey, bool write, const char* machine = nullptr) noexcept;
    bool OpenCreateW(HKEY root, const char16_t* subKey, bool write, const char16_t* machine = nullptr) noexcept;
    // Short form whose read never creates the key: flags 0x1 or 0.
    bool OpenExistingW(HKEY root, const char16_t* subKey, bool write, const char16_t* machine = nullptr) noexcept;

    // Closes the key when open; true when nothing was open or the close
    // succeeded.
    bool Close() noexcept;

    // The value's size in bytes; 0 when there is no key, no name, no such
    // value, or its type is not the expected one (kRegAnyType: any).
    DWORD QueryValueSizeA(const char* name, DWORD expectedType = kRegAnyType) noexcept;
    DWORD QueryValueSizeW(const char16_t* name, DWORD expectedType = kRegAnyType) noexcept;

    // Reads the value into the buffer of *size bytes; *size becomes the
    // bytes read (or needed when the buffer is too small). True only when the
    // read succeeded and the type is the expected one.
    bool QueryValueA(const char* name, void* buffer, DWORD* size, DWORD expectedType = kRegAnyType) noexcept;
    bool QueryValueW(const char16_t* name, void* buffer, DWORD* size, DWORD expectedType = kRegAnyType) noexcept;

    bool SetValueA(const char* name, const void* buffer, DWORD size, DWORD type) noexcept;
    bool SetValueW(const char16_t* name, const void* buffer, DWORD size, DWORD type) noexcept;

    bool DeleteValueA(const char* name) noexcept;
    bool DeleteValueW(const char16_t* name) noexcept;

    bool FlushKeyA() noexcept;
    bool FlushKeyW() noexcept;

    DWORD GetLastError() const noexcept { return m_lastError; }
    HKEY GetKey() const noexcept { return m_key; }
    bool IsOpen() const noexcept { return m_key != nullptr; }

private:
    bool Store(LONG result) noexcept;
    bool FinishOpen(LONG result, HKEY key, HKEY remote, HKEY root) noexcept;
    REGSAM AccessFor(uint32_t flags) const noexcept;

    DWORD m_lastError = 0;
    HKEY m_key = nullptr;
};
