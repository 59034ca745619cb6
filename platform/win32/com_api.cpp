#include "platform/win32/com_api.h"

#include <atomic>

namespace {

struct ThreadCom {
    ULONG count = 0;
    DWORD model = 0;
};

thread_local ThreadCom t_com;
std::atomic<bool> g_securitySet{false};
std::atomic<HRESULT> g_forcedFailure{S_OK};

constexpr DWORD kModelMask = COINIT_APARTMENTTHREADED;

}  // namespace

HRESULT CoInitialize(LPVOID reserved) noexcept { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit) noexcept
{
    if (reserved) return E_INVALIDARG;
    if ((coInit & ~(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY)) != 0)
        return E_INVALIDARG;
    const HRESULT forced = g_forcedFailure.load();
    if (forced != S_OK) return forced;
    const DWORD model = coInit & kModelMask;
    if (t_com.count > 0) {
        if (t_com.model != model) return RPC_E_CHANGED_MODE;
        ++t_com.count;
        return S_FALSE;
    }
    t_com.count = 1;
    t_com.model = model;
    return S_OK;
}

void CoUninitialize() noexcept
{
    if (t_com.count > 0) --t_com.count;
}

HRESULT CoInitializeSecurity(void*, LONG authServiceCount, void* authServices, void*, DWORD authnLevel, DWORD impLevel,
                             void*, DWORD, void*) noexcept
{
    if (authServiceCount < -1 || (authServiceCount == -1 && authServices != nullptr) ||
        authnLevel > RPC_C_AUTHN_LEVEL_PKT_PRIVACY || impLevel > RPC_C_IMP_LEVEL_DELEGATE)
        return E_INVALIDARG;
    if (t_com.count == 0) return CO_E_NOTINITIALIZED;
    bool expected = false;
    return g_securitySet.compare_exchange_strong(expected, true) ? S_OK : RPC_E_TOO_LATE;
}

ULONG GetComInitCountForTest() noexcept { return t_com.count; }

void SetCoInitializeFailureForTest(HRESULT result) noexcept { g_forcedFailure.store(result); }

void ResetComSecurityForTest() noexcept { g_securitySet.store(false); }
