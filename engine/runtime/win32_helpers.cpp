#include "engine/runtime/win32_helpers.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/runtime/dyn_array.h"
#include "engine/runtime/positional_format.h"
#include "engine/runtime/spin_lock.h"
#include "engine/runtime/string_routines.h"
#include "engine/runtime/text_conversion.h"
#include "platform/win32/error_text_api.h"
#include "platform/win32/file_mapping_api.h"
#include "platform/win32/handle.h"
#include "platform/win32/last_error.h"
#include "platform/win32/module_api.h"
#include "platform/win32/registry_api.h"
#include "platform/win32/security_api.h"
#include "platform/win32/thread_api.h"
#include "platform/win32/win_errors.h"

// ---- Pre-installation environment ---------------------------------------------------

bool IsSetupBootDirMissing() noexcept
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup", 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS)
        return true;
    BYTE bootDir[512];
    DWORD size = sizeof bootDir;
    const LONG result = RegQueryValueExA(key, "BootDir", nullptr, nullptr, bootDir, &size);
    RegCloseKey(key);
    return result != ERROR_SUCCESS;
}

// ---- DLL versions ----------------------------------------------------------------------

bool GetDllVersion(const char* dllName, DWORD* minor, DWORD* major) noexcept
{
    if (!dllName) return false;
    const UINT mode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryA(dllName);
    SetErrorMode(mode);
    if (!module) return false;
    bool ok = false;
    auto proc = reinterpret_cast<DLLGETVERSIONPROC>(GetProcAddress(module, "DllGetVersion"));
    if (proc) {
        DLLVERSIONINFO info;
        std::memset(&info, 0, sizeof info);
        info.cbSize = sizeof info;
        if (SUCCEEDED(proc(&info))) {
            if (minor) *minor = info.dwMinorVersion;
            if (major) *major = info.dwMajorVersion;
            ok = true;
        }
    }
    FreeLibrary(module);
    return ok;
}

// ---- Administrator and privileges --------------------------------------------------------

bool IsUserAdmin() noexcept
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    // The group list is read with a buffer that grows to what the system asks for.
    DWORD size = 64;
    void* groups = nullptr;
    bool read = false;
    for (int attempt = 0; attempt < 8; ++attempt) {
        void* grown = std::realloc(groups, size);
        if (!grown) break;
        groups = grown;
        DWORD needed = 0;
        if (GetTokenInformation(token, TokenGroups, groups, size, &needed)) {
            read = true;
            break;
        }
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed <= size) break;
        size = needed;
    }
    CloseHandle(token);
    bool member = false;
    PSID admins = nullptr;
    if (read && AllocateAndInitializeSid(&SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                         DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0, &admins)) {
        DWORD count = 0;
        std::memcpy(&count, groups, sizeof count);
        const auto* entries = static_cast<const BYTE*>(groups) + offsetof(TOKEN_GROUPS, Groups);
        for (DWORD i = 0; i < count && !member; ++i) {
            SID_AND_ATTRIBUTES entry;
            std::memcpy(&entry, entries + i * sizeof entry, sizeof entry);
            member = EqualSid(entry.Sid, admins) != FALSE;
        }
        FreeSid(admins);
    }
    std::free(groups);
    return member;
}

bool EnablePrivilege(const char* name) noexcept
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
    bool ok = false;
    TOKEN_PRIVILEGES privileges;
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (LookupPrivilegeValueA(nullptr, name, &privileges.Privileges[0].Luid)) {
        // The call succeeds also when the privilege is not held; only
        // ERROR_SUCCESS says it was enabled.
        ok = AdjustTokenPrivileges(token, FALSE, &privileges, sizeof privileges, nullptr, nullptr) &&
             ::GetLastError() == ERROR_SUCCESS;
    }
    CloseHandle(token);
    return ok;
}

namespace {

const char* const kKeptPrivileges[] = {"SeBackupPrivilege", "SeRestorePrivilege", "SeDebugPrivilege"};
// -1 not asked yet, 0 no, 1 yes.
std::atomic<int8_t> g_privilegeAnswers[3] = {-1, -1, -1};

}  // namespace

bool HasPrivilege(const char* name) noexcept
{
    if (!name) return false;
    for (int i = 0; i < 3; ++i) {
        if (StrCmpA(name, kKeptPrivileges[i]) != 0) continue;
        int8_t answer = g_privilegeAnswers[i].load();
        if (answer < 0) {
            answer = EnablePrivilege(name) ? 1 : 0;
            g_privilegeAnswers[i].store(answer);
        }
        return answer == 1;
    }
    return false;
}

bool IsPrivilegeEnabled(const char* name) noexcept
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    BOOL enabled = FALSE;
    PRIVILEGE_SET set;
    set.PrivilegeCount = 1;
    set.Control = PRIVILEGE_SET_ALL_NECESSARY;
    set.Privilege[0].Attributes = SE_PRIVILEGE_ENABLED;
    const bool ok =
        LookupPrivilegeValueA(nullptr, name, &set.Privilege[0].Luid) && PrivilegeCheck(token, &set, &enabled);
    CloseHandle(token);
    return ok && enabled;
}

void ResetPrivilegeAnswersForTest() noexcept
{
    for (auto& answer : g_privilegeAnswers) answer.store(-1);
}

// ---- User name -------------------------------------------------------------------------

bool GetUserNameText(char16_t* buffer, uint32_t capacity) noexcept
{
    if (!buffer || capacity == 0) return false;
    DWORD size = capacity;
    return GetUserNameW(buffer, &size) != FALSE;
}

// ---- COM ---------------------------------------------------------------------------------

namespace {

// Initialises COM for threads and sets the process's COM security once.
class CComInitializer {
public:
    CComInitializer() noexcept
    {
        const DWORD thread = GetCurrentThreadId();
        const HRESULT hr = CoInitialize(nullptr);
        if (hr != S_OK && hr != S_FALSE) return;
        if (!m_threads.Append(thread)) {
            CoUninitialize();
            return;
        }
        m_uninitializeAtExit = true;
        const HRESULT security = CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT_PRIVACY,
                                                      RPC_C_IMP_LEVEL_IDENTIFY, nullptr, EOAC_NONE, nullptr);
        m_securityReady = SUCCEEDED(security) || security == RPC_E_TOO_LATE;
    }

    ~CComInitializer()
    {
        // Threads added later are not uninitialised.
        if (m_uninitializeAtExit) CoUninitialize();
        m_threads.Free();
    }

    CComInitializer(const CComInitializer&) = delete;
    CComInitializer& operator=(const CComInitializer&) = delete;

    // Nothing was initialised: the next call tries again.
    bool Failed() const noexcept { return !m_uninitializeAtExit; }
    bool SecurityReady() const noexcept { return m_securityReady; }

    bool HasThread(DWORD thread) const noexcept
    {
        for (DWORD t : m_threads) {
            if (t == thread) return true;
        }
        return false;
    }

    bool AddThread(DWORD thread) noexcept { return m_threads.Append(thread); }

private:
    CADynArray<uint32_t> m_threads;
    bool m_securityReady = false;
    bool m_uninitializeAtExit = false;
};

SpinLockWord g_comLock{0};
CComInitializer* g_com = nullptr;

// Destroys the initialiser when the process ends.
struct ComInitializerOwner {
    ~ComInitializerOwner()
    {
        ScopedSpinLock lock(&g_comLock);
        delete g_com;
        g_com = nullptr;
    }
};

}  // namespace

bool ComInitForThread() noexcept
{
    static ComInitializerOwner owner;
    ScopedSpinLock lock(&g_comLock);
    const DWORD thread = GetCurrentThreadId();
    if (!g_com) {
        g_com = new (std::nothrow) CComInitializer;
        if (!g_com) return false;
        if (g_com->Failed()) {
            // A first CoInitialize that failed does not shut COM out for the
            // rest of the process.
            delete g_com;
            g_com = nullptr;
            return false;
        }
    }
    if (!g_com->SecurityReady()) return false;
    if (g_com->HasThread(thread)) return true;
    const HRESULT hr = CoInitialize(nullptr);
    if (hr != S_OK && hr != S_FALSE) return false;
    if (!g_com->AddThread(thread)) {
        CoUninitialize();
        return false;
    }
    return true;
}

void ResetComInitializerForTest() noexcept
{
    ScopedSpinLock lock(&g_comLock);
    delete g_com;
    g_com = nullptr;
}

// ---- Shared memory -----------------------------------------------------------------------------

CSharedMemory::CSharedMemory(CSharedMemory&& other) noexcept
    : m_mapping(other.m_mapping), m_view(other.m_view), m_created(other.m_created)
{
    other.m_mapping = nullptr;
    other.m_view = nullptr;
    other.m_created = false;
}

CSharedMemory& CSharedMemory::operator=(CSharedMemory&& other) noexcept
{
    if (this != &other) {
        Release();
        m_mapping = other.m_mapping;
        m_view = other.m_view;
        m_created = other.m_created;
        other.m_mapping = nullptr;
        other.m_view = nullptr;
        other.m_created = false;
    }
    return *this;
}

void CSharedMemory::Release() noexcept
{
    if (m_view) UnmapViewOfFile(m_view);
    if (m_mapping) CloseHandle(m_mapping);
    m_view = nullptr;
    m_mapping = nullptr;
    m_created = false;
}

CSharedMemory OpenSharedMemory(const char* name, uint32_t size) noexcept
{
    CSharedMemory memory;
    if (!name || size == 0) return memory;
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name);
    if (!mapping) return memory;
    const bool created = ::GetLastError() != ERROR_ALREADY_EXISTS;
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, size);
    if (!view) {
        CloseHandle(mapping);
        return memory;
    }
    memory.m_mapping = mapping;
    memory.m_view = view;
    memory.m_created = created;
    return memory;
}

// ---- Win32 error texts ---------------------------------------------------------------------

namespace {

struct ErrorTemplates {
    char16_t noText[64] = {};
    char16_t suffix[16] = {};
};

// Converted to UTF-16 once per process and kept until it ends.
const ErrorTemplates& Templates() noexcept
{
    static const ErrorTemplates templates = [] {
        ErrorTemplates t;
        NarrowToWide("Operation failed with Win32 error code %1.", -1, t.noText, 64, kCodePageAnsi);
        NarrowToWide(" (%1)", -1, t.suffix, 16, kCodePageAnsi);
        return t;
    }();
    return templates;
}

bool IsCutCharacter(char16_t c) noexcept { return c <= u' ' || c == 0x7F || c == u'.'; }

}  // namespace

bool GetWin32ErrorText(char16_t* buffer, uint32_t capacity, DWORD code) noexcept
{
    if (!buffer || capacity < 20) return false;
    const ErrorTemplates& templates = Templates();
    constexpr DWORD kFlags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    const DWORD language = MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT);
    const DWORD length = FormatMessageW(kFlags, nullptr, code, language, buffer, capacity, nullptr);
    buffer[capacity - 1] = 0;

    CAFmtArg number;
    number.SetInt(static_cast<int32_t>(code), 0, kFmtUnsigned);
    if (length == 0) {
        FormatArgsW(buffer, static_cast<int32_t>(capacity), templates.noText, number);
        return true;
    }
    uint32_t textLength = SafeWideLength(buffer);
    while (textLength > 0 && IsCutCharacter(buffer[textLength - 1])) --textLength;
    buffer[textLength] = 0;
    char16_t suffix[32];
    const int32_t written = FormatArgsW(suffix, 32, templates.suffix, number);
    const uint32_t suffixLength = written > 0 ? static_cast<uint32_t>(written) : 0;
    if (suffixLength + 1 < capacity) {
        // Cut the text further when the suffix would not fit after it.
        const uint32_t at = textLength < capacity - 1 - suffixLength ? textLength : capacity - 1 - suffixLength;
        for (uint32_t i = 0; i < suffixLength; ++i) buffer[at + i] = suffix[i];
        buffer[at + suffixLength] = 0;
    }
    return true;
}
