#include "platform/win32/wnet_api.h"

#include <string>

#include "platform/win32/path_mapping.h"
#include "platform/win32/win_errors.h"

namespace {

bool IsSlash(char16_t c) noexcept { return c == u'\\' || c == u'/'; }

// "\\server\share" with an optional trailing separator and nothing more.
bool IsShareName(const std::u16string& name) noexcept
{
    if (name.size() < 5 || name[0] != u'\\' || name[1] != u'\\') return false;
    size_t i = 2;
    const size_t server = i;
    while (i < name.size() && !IsSlash(name[i])) ++i;
    if (i == server || i == name.size()) return false;
    const size_t share = ++i;
    while (i < name.size() && !IsSlash(name[i])) ++i;
    if (i == share) return false;
    return i == name.size() || i + 1 == name.size();
}

// NO_ERROR when the share is mounted, ERROR_NO_NETWORK when it is not.
DWORD ShareState(const std::u16string& name)
{
    if (!IsShareName(name)) return ERROR_BAD_NET_NAME;
    MappedPath mapped;
    return MapWindowsPath(name.c_str(), &mapped) == ERROR_SUCCESS ? ERROR_SUCCESS : ERROR_NO_NETWORK;
}

DWORD AddConnection(LPCWSTR localName, LPCWSTR remoteName) noexcept
{
    if (!remoteName) return ERROR_INVALID_PARAMETER;
    if (localName && localName[0] != 0) return ERROR_BAD_DEVICE;
    try {
        return ShareState(remoteName);
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

DWORD CancelConnection(LPCWSTR name) noexcept
{
    if (!name) return ERROR_INVALID_PARAMETER;
    try {
        const DWORD state = ShareState(name);
        if (state == ERROR_SUCCESS) return ERROR_DEVICE_IN_USE;
        return ERROR_NOT_CONNECTED;
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

// Narrow names in the ANSI code page, converted once; false when the page
// cannot convert them.
bool Widen(LPCSTR text, std::u16string* out, bool* present)
{
    *present = text != nullptr;
    return !text || AnsiToUtf16(text, out);
}

DWORD AddConnectionA(const NETRESOURCEA* netResource) noexcept
{
    if (!netResource || !netResource->lpRemoteName) return ERROR_INVALID_PARAMETER;
    try {
        std::u16string local;
        std::u16string remote;
        bool hasLocal = false;
        bool hasRemote = false;
        if (!Widen(netResource->lpLocalName, &local, &hasLocal) ||
            !Widen(netResource->lpRemoteName, &remote, &hasRemote))
            return ERROR_BAD_NET_NAME;
        return AddConnection(hasLocal ? local.c_str() : nullptr, remote.c_str());
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

}  // namespace

DWORD WNetAddConnection2W(const NETRESOURCEW* netResource, LPCWSTR, LPCWSTR, DWORD) noexcept
{
    if (!netResource) return ERROR_INVALID_PARAMETER;
    return AddConnection(netResource->lpLocalName, netResource->lpRemoteName);
}

DWORD WNetAddConnection2A(const NETRESOURCEA* netResource, LPCSTR, LPCSTR, DWORD) noexcept
{
    return AddConnectionA(netResource);
}

// No logon prompt is shown: a share that is not mounted cannot be reached
// whatever credentials the user would enter.
DWORD WNetAddConnection3W(HWND, const NETRESOURCEW* netResource, LPCWSTR, LPCWSTR, DWORD) noexcept
{
    if (!netResource) return ERROR_INVALID_PARAMETER;
    return AddConnection(netResource->lpLocalName, netResource->lpRemoteName);
}

DWORD WNetAddConnection3A(HWND, const NETRESOURCEA* netResource, LPCSTR, LPCSTR, DWORD) noexcept
{
    return AddConnectionA(netResource);
}

DWORD WNetCancelConnection2W(LPCWSTR name, DWORD, BOOL) noexcept { return CancelConnection(name); }

DWORD WNetCancelConnection2A(LPCSTR name, DWORD, BOOL) noexcept
{
    if (!name) return ERROR_INVALID_PARAMETER;
    try {
        std::u16string wide;
        if (!AnsiToUtf16(name, &wide)) return ERROR_NOT_CONNECTED;
        return CancelConnection(wide.c_str());
    } catch (...) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}
