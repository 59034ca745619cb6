// Network connections shaped after mpr.dll's WNetAddConnection2/3 and
// WNetCancelConnection2.
//
// Linux has no per-process network connections: a share is reachable when
// the system has mounted it (a CIFS/SMB mount in the mount table), and this
// layer does not mount shares itself. So:
// - adding a connection to "\\server\share" that is already mounted answers
//   NO_ERROR (the path mapping resolves it, path_mapping.h); any other share
//   answers ERROR_NO_NETWORK (1222, "the network is unavailable"), the error
//   Windows gives when no network provider can make the connection;
// - a remote name that is not of the form "\\server\share" answers
//   ERROR_BAD_NET_NAME (67); a local name (drive letter redirection) answers
//   ERROR_BAD_DEVICE (1200); a missing resource or remote name
//   ERROR_INVALID_PARAMETER;
// - cancelling answers ERROR_NOT_CONNECTED (2250) for a share that is not
//   mounted and ERROR_DEVICE_IN_USE (2404) for a mounted one, with or without
//   force: a mount of the system is never taken away by this layer.
// User name and password are not needed for any of this; they are neither
// copied nor kept nor logged. The narrow forms take text in the ANSI code
// page.
#pragma once

#include "platform/win32/win_errors.h"
#include "platform/win32/win_types.h"

struct HWND__;
using HWND = HWND__*;

// Errors of the connection calls only. They belong with win_errors.h once
// the message table has their texts.

constexpr DWORD RESOURCETYPE_ANY = 0;
constexpr DWORD RESOURCETYPE_DISK = 1;
constexpr DWORD CONNECT_UPDATE_PROFILE = 0x1;
constexpr DWORD CONNECT_INTERACTIVE = 0x8;

struct NETRESOURCEW {
    DWORD dwScope;
    DWORD dwType;
    DWORD dwDisplayType;
    DWORD dwUsage;
    LPWSTR lpLocalName;
    LPWSTR lpRemoteName;
    LPWSTR lpComment;
    LPWSTR lpProvider;
};

struct NETRESOURCEA {
    DWORD dwScope;
    DWORD dwType;
    DWORD dwDisplayType;
    DWORD dwUsage;
    LPSTR lpLocalName;
    LPSTR lpRemoteName;
    LPSTR lpComment;
    LPSTR lpProvider;
};

// Each answers a Win32 error number, NO_ERROR (0) on success.
DWORD WNetAddConnection2W(const NETRESOURCEW* netResource, LPCWSTR password, LPCWSTR userName, DWORD flags) noexcept;
DWORD WNetAddConnection2A(const NETRESOURCEA* netResource, LPCSTR password, LPCSTR userName, DWORD flags) noexcept;
DWORD WNetAddConnection3W(HWND owner, const NETRESOURCEW* netResource, LPCWSTR password, LPCWSTR userName,
                          DWORD flags) noexcept;
DWORD WNetAddConnection3A(HWND owner, const NETRESOURCEA* netResource, LPCSTR password, LPCSTR userName,
                          DWORD flags) noexcept;
DWORD WNetCancelConnection2W(LPCWSTR name, DWORD flags, BOOL force) noexcept;
DWORD WNetCancelConnection2A(LPCSTR name, DWORD flags, BOOL force) noexcept;
