#include "engine/io/net_connections.h"

#include <atomic>
#include <iterator>

#include "engine/io/abs_error_kind.h"
#include "platform/win32/thread_api.h"
#include "platform/win32/win_errors.h"

namespace {

constexpr const char* kWNetEntryNames[CRWNetApi::kEntryCount] = {
    "WNetAddConnection3A", "WNetAddConnection3W",    "WNetAddConnection2A",
    "WNetAddConnection2W", "WNetCancelConnection2A", "WNetCancelConnection2W",
};

constexpr uint32_t kAttempts = 8;
constexpr uint32_t kFirstWaitMs = 10;

std::atomic<const WNetEntryPoints*> g_testEntries{nullptr};
std::atomic<void (*)(uint32_t) noexcept> g_testSleep{nullptr};

// Clears memory in a way the compiler may not drop as a dead store.
void WipeBytes(void* data, size_t size) noexcept
{
    volatile unsigned char* bytes = static_cast<volatile unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) bytes[i] = 0;
}

bool IsTerminated(const char16_t* field) noexcept
{
    for (uint32_t i = 0; i < kNetConnectTextUnits; ++i) {
        if (field[i] == 0) return true;
    }
    return false;
}

template <class T>
T Entry(FARPROC address) noexcept
{
    return reinterpret_cast<T>(address);
}

// One attempt through the UTF-16 entry points (the narrow ones are bound, as
// the holder needs all six, but the system always offers the UTF-16 ones).
DWORD Attempt(const WNetEntryPoints& api, const NetConnectRequest& request) noexcept
{
    const uint32_t flags = request.flags;
    const bool interactive = (flags & kNetConnectOwnerWindow) != 0;
    if ((flags & kNetConnectOperationMask) == kNetConnectCancel) {
        const BOOL force = (flags & kNetConnectForce) != 0 ? TRUE : FALSE;
        return api.cancelConnection2W(request.remoteName, 0, force);
    }
    NETRESOURCEW resource{};
    resource.dwType = RESOURCETYPE_ANY;
    resource.lpRemoteName = const_cast<LPWSTR>(request.remoteName);
    LPCWSTR password = (flags & kNetConnectPassword) != 0 ? request.password : nullptr;
    LPCWSTR user = (flags & kNetConnectUserName) != 0 ? request.userName : nullptr;
    const DWORD connectFlags = interactive ? CONNECT_INTERACTIVE : 0;
    HWND owner = reinterpret_cast<HWND>(static_cast<uintptr_t>(request.ownerWindow));
    return interactive ? api.addConnection3W(owner, &resource, password, user, connectFlags)
                       : api.addConnection2W(&resource, password, user, connectFlags);
}

uint32_t Connect(const NetConnectRequest& request, const WNetEntryPoints& api) noexcept
{
    void (*sleepMs)(uint32_t) noexcept = g_testSleep.load();
    uint32_t waitMs = kFirstWaitMs;
    DWORD result = ERROR_BUSY;
    for (uint32_t attempt = 0; attempt < kAttempts; ++attempt) {
        result = Attempt(api, request);
        if (result != ERROR_BUSY) break;
        if (sleepMs)
            sleepMs(waitMs);
        else
            Sleep(waitMs);
        waitMs = waitMs * 3 / 2;
    }
    return result;
}

}  // namespace

CRWNetApi::CRWNetApi() noexcept
{
    if (LoadModule("mpr.dll")) BindEntryPoints(kWNetEntryNames, m_entries, std::size(m_entries));
}

WNetEntryPoints CRWNetApi::EntryPoints() const noexcept
{
    WNetEntryPoints entries{};
    if (!IsAvailable()) return entries;
    entries.addConnection3A = Entry<PFN_WNetAddConnection3A>(m_entries[0]);
    entries.addConnection3W = Entry<PFN_WNetAddConnection3W>(m_entries[1]);
    entries.addConnection2A = Entry<PFN_WNetAddConnection2A>(m_entries[2]);
    entries.addConnection2W = Entry<PFN_WNetAddConnection2W>(m_entries[3]);
    entries.cancelConnection2A = Entry<PFN_WNetCancelConnection2A>(m_entries[4]);
    entries.cancelConnection2W = Entry<PFN_WNetCancelConnection2W>(m_entries[5]);
    return entries;
}

const CRWNetApi& GetWNetApi() noexcept
{
    static const CRWNetApi api;
    return api;
}

uint32_t NetConnection(NetConnectRequest* request, uint8_t* accessDenied) noexcept
{
    if (accessDenied) *accessDenied = 0;
    if (!request) return ERROR_INVALID_PARAMETER;
    uint32_t result = ERROR_INVALID_PARAMETER;
    const uint32_t operation = request->flags & kNetConnectOperationMask;
    const bool terminated = IsTerminated(request->remoteName) &&
                            ((request->flags & kNetConnectUserName) == 0 || IsTerminated(request->userName)) &&
                            ((request->flags & kNetConnectPassword) == 0 || IsTerminated(request->password));
    if (request->remoteName[0] != 0 && terminated && (operation == kNetConnectAdd || operation == kNetConnectCancel)) {
        WNetEntryPoints api{};
        bool available = false;
        if (const WNetEntryPoints* test = g_testEntries.load()) {
            api = *test;
            available = true;
        } else {
            const CRWNetApi& holder = GetWNetApi();
            available = holder.IsAvailable();
            if (available) api = holder.EntryPoints();
        }
        if (available) {
            result = Connect(*request, api);
            if ((request->flags & kNetConnectOwnerWindow) != 0 && result == ERROR_CANCELLED)
                result = ERROR_INVALID_PASSWORD;
            if (accessDenied && IsWin32ErrorOfKind(result, kWin32ErrorAccessDenied)) *accessDenied = 1;
        }
    }
    WipeBytes(request->password, sizeof(request->password));
    return result;
}

void SetWNetEntryPointsForTest(const WNetEntryPoints* entries) noexcept { g_testEntries.store(entries); }

void SetNetConnectionSleepForTest(void (*sleepMs)(uint32_t) noexcept) noexcept { g_testSleep.store(sleepMs); }
