// Network connections of the VFS (slot 20, NetConnection): adding and
// cancelling a connection to a network share through the system's
// networking entry points, bound at run time from "mpr.dll" by CRWNetApi.
//
// Every VFS answers slot 20 by calling NetConnection below. The request's
// password is wiped (all 256 units) before NetConnection returns, whatever
// the result, and so is every copy made of it; credentials are never kept
// or logged.
#pragma once

#include <cstdint>

#include "engine/io/vfs.h"
#include "engine/runtime/win32_api.h"
#include "platform/win32/wnet_api.h"

using PFN_WNetAddConnection3A = DWORD (*)(HWND, const NETRESOURCEA*, LPCSTR, LPCSTR, DWORD) noexcept;
using PFN_WNetAddConnection3W = DWORD (*)(HWND, const NETRESOURCEW*, LPCWSTR, LPCWSTR, DWORD) noexcept;
using PFN_WNetAddConnection2A = DWORD (*)(const NETRESOURCEA*, LPCSTR, LPCSTR, DWORD) noexcept;
using PFN_WNetAddConnection2W = DWORD (*)(const NETRESOURCEW*, LPCWSTR, LPCWSTR, DWORD) noexcept;
using PFN_WNetCancelConnection2A = DWORD (*)(LPCSTR, DWORD, BOOL) noexcept;
using PFN_WNetCancelConnection2W = DWORD (*)(LPCWSTR, DWORD, BOOL) noexcept;

// The six entry points, in the order the holder looks them up.
struct WNetEntryPoints {
    PFN_WNetAddConnection3A addConnection3A;
    PFN_WNetAddConnection3W addConnection3W;
    PFN_WNetAddConnection2A addConnection2A;
    PFN_WNetAddConnection2W addConnection2W;
    PFN_WNetCancelConnection2A cancelConnection2A;
    PFN_WNetCancelConnection2W cancelConnection2W;
};

// "mpr.dll" and its six entry points; available only when all were found.
class CRWNetApi : public CWin32Api {
public:
    static constexpr size_t kEntryCount = 6;

    CRWNetApi() noexcept;
    // Meaningful only while IsAvailable.
    WNetEntryPoints EntryPoints() const noexcept;

private:
    FARPROC m_entries[kEntryCount] = {};
};

// The process-wide holder, loading the library on the first call (once,
// however many threads arrive together); destroyed at process exit.
const CRWNetApi& GetWNetApi() noexcept;

// Adds (flags 1) or cancels (flags 2) a connection; answers a Win32 error,
// 0 for success: 87 for a null request, an empty or unterminated remote
// name, an operation of 0 or 3, or when the holder is unavailable. While
// the system answers ERROR_BUSY it tries again, eight attempts in all with
// waits of 10 ms growing by half each time. An interactive add that the user
// cancels answers 86. *accessDenied (when given) is cleared first and set
// for an answer of the access-denied kind, telling the caller to ask for
// other credentials. request->password is zero afterwards.
uint32_t NetConnection(NetConnectRequest* request, uint8_t* accessDenied) noexcept;

// Test hooks: entry points used in place of the holder's (null: the
// holder's again), and the wait between attempts (null: the thread sleeps).
void SetWNetEntryPointsForTest(const WNetEntryPoints* entries) noexcept;
void SetNetConnectionSleepForTest(void (*sleepMs)(uint32_t milliseconds) noexcept) noexcept;
