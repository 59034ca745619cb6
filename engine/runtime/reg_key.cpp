#include "engine/runtime/reg_key.h"

#include "engine/runtime/os_info.h"
#include "platform/win32/win_errors.h"

CARegKey::~CARegKey() { Close(); }

bool CARegKey::Store(LONG result) noexcept
{
    m_lastError = static_cast<DWORD>(result);
    return result == ERROR_SUCCESS;
}

REGSAM CARegKey::AccessFor(uint32_t flags) const noexcept
{
    REGSAM access = KEY_READ;
    if (flags & kRegKeyWrite) access |= KEY_WRITE;
    if ((flags & kRegKey32BitView) && GetOsInfo().registryViews) access |= KEY_WOW64_32KEY;
    return access;
}

bool CARegKey::FinishOpen(LONG result, HKEY key, HKEY remote, HKEY root) noexcept
{
    Store(result);
    if (result != ERROR_SUCCESS) {
        key = nullptr;
    } else if (!key) {
        m_lastError = ERROR_CANTOPEN;
    }
    m_key = key;
    // A connected remote root is ours to close; the local root is not.
    if (remote && remote != root) RegCloseKey(remote);
    return m_key != nullptr;
}

bool CARegKey::OpenA(HKEY root, const char* subKey, uint32_t flags, const char* machine) noexcept
{
    if (!root || !subKey) return false;
    Close();
    HKEY base = root;
    HKEY remote = nullptr;
    if (machine) {
        // The connection's own result is kept: the registry functions answer
        // their error instead of setting the thread's last error.
        if (!Store(RegConnectRegistryA(machine, root, &remote))) return false;
        base = remote;
    }
    const REGSAM access = AccessFor(flags);
    HKEY key = nullptr;
    LONG result;
    if (flags & (kRegKeyWrite | kRegKeyCreate))
        result = RegCreateKeyExA(base, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key, nullptr);
    else
        result = RegOpenKeyExA(base, subKey, 0, access, &key);
    return FinishOpen(result, key, remote, root);
}

bool CARegKey::OpenW(HKEY root, const char16_t* subKey, uint32_t flags, const char16_t* machine) noexcept
{
    if (!root || !subKey) return false;
    Close();
    HKEY base = root;
    HKEY remote = nullptr;
    if (machine) {
        if (!Store(RegConnectRegistryW(machine, root, &remote))) return false;
        base = remote;
    }
    const REGSAM access = AccessFor(flags);
    HKEY key = nullptr;
    LONG result;
    if (flags & (kRegKeyWrite | kRegKeyCreate))
        result = RegCreateKeyExW(base, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key, nullptr);
    else
        result = RegOpenKeyExW(base, subKey, 0, access, &key);
    return FinishOpen(result, key, remote, root);
}

bool CARegKey::OpenCreateA(HKEY root, const char* subKey, bool write, const char* machine) noexcept
{
    return OpenA(root, subKey, write ? (kRegKeyWrite | kRegKeyCreate) : kRegKeyCreate, machine);
}

bool CARegKey::OpenCreateW(HKEY root, const char16_t* subKey, bool write, const char16_t* machine) noexcept
{
    return OpenW(root, subKey, write ? (kRegKeyWrite | kRegKeyCreate) : kRegKeyCreate, machine);
}

bool CARegKey::OpenExistingW(HKEY root, const char16_t* subKey, bool write, const char16_t* machine) noexcept
{
    return OpenW(root, subKey, write ? kRegKeyWrite : 0, machine);
}

bool CARegKey::Close() noexcept
{
    if (!m_key) return true;
    const HKEY key = m_key;
    m_key = nullptr;
    return Store(RegCloseKey(key));
}

DWORD CARegKey::QueryValueSizeA(const char* name, DWORD expectedType) noexcept
{
    if (!m_key || !name) return 0;
    DWORD type = 0;
    DWORD size = 0;
    if (!Store(RegQueryValueExA(m_key, name, nullptr, &type, nullptr, &size))) return 0;
    return (expectedType == kRegAnyType || type == expectedType) ? size : 0;
}

DWORD CARegKey::QueryValueSizeW(const char16_t* name, DWORD expectedType) noexcept
{
    if (!m_key || !name) return 0;
    DWORD type = 0;
    DWORD size = 0;
    if (!Store(RegQueryValueExW(m_key, name, nullptr, &type, nullptr, &size))) return 0;
    return (expectedType == kRegAnyType || type == expectedType) ? size : 0;
}

bool CARegKey::QueryValueA(const char* name, void* buffer, DWORD* size, DWORD expectedType) noexcept
{
    if (!m_key || !name || !size) {
        if (size) *size = 0;
        return false;
    }
    DWORD type = 0;
    if (!Store(RegQueryValueExA(m_key, name, nullptr, &type, static_cast<BYTE*>(buffer), size))) return false;
    return expectedType == kRegAnyType || type == expectedType;
}

bool CARegKey::QueryValueW(const char16_t* name, void* buffer, DWORD* size, DWORD expectedType) noexcept
{
    if (!m_key || !name || !size) {
        if (size) *size = 0;
        return false;
    }
    DWORD type = 0;
    if (!Store(RegQueryValueExW(m_key, name, nullptr, &type, static_cast<BYTE*>(buffer), size))) return false;
    return expectedType == kRegAnyType || type == expectedType;
}

bool CARegKey::SetValueA(const char* name, const void* buffer, DWORD size, DWORD type) noexcept
{
    if (!m_key || !name) return false;
    return Store(RegSetValueExA(m_key, name, 0, type, static_cast<const BYTE*>(buffer), size));
}

bool CARegKey::SetValueW(const char16_t* name, const void* buffer, DWORD size, DWORD type) noexcept
{
    if (!m_key || !name) return false;
    return Store(RegSetValueExW(m_key, name, 0, type, static_cast<const BYTE*>(buffer), size));
}

bool CARegKey::DeleteValueA(const char* name) noexcept
{
    if (!m_key || !name) return false;
    return Store(RegDeleteValueA(m_key, name));
}

bool CARegKey::DeleteValueW(const char16_t* name) noexcept
{
    if (!m_key || !name) return false;
    return Store(RegDeleteValueW(m_key, name));
}

bool CARegKey::FlushKeyA() noexcept
{
    if (!m_key) return false;
    return Store(RegFlushKey(m_key));
}

bool CARegKey::FlushKeyW() noexcept
{
    if (!m_key) return false;
    return Store(RegFlushKey(m_key));
}
