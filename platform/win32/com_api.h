// COM initialisation of the platform layer, shaped after CoInitialize,
// CoInitializeEx, CoUninitialize and CoInitializeSecurity. There are no COM
// servers on Linux; what callers need is the bookkeeping and its answers:
// per thread, the first initialisation answers S_OK, later ones S_FALSE
// (each to be matched by a CoUninitialize), another apartment model than the
// thread's first one RPC_E_CHANGED_MODE; per process, CoInitializeSecurity
// succeeds once, on a thread that has COM initialised, and answers
// RPC_E_TOO_LATE afterwards.
#pragma once

#include "platform/win32/win_types.h"

using HRESULT = int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106);
constexpr HRESULT RPC_E_TOO_LATE = static_cast<HRESULT>(0x80010119);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0);

constexpr bool SUCCEEDED(HRESULT hr) noexcept { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) noexcept { return hr < 0; }

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;
constexpr DWORD COINIT_SPEED_OVER_MEMORY = 0x8;

constexpr DWORD RPC_C_AUTHN_LEVEL_DEFAULT = 0;
constexpr DWORD RPC_C_AUTHN_LEVEL_NONE = 1;
constexpr DWORD RPC_C_AUTHN_LEVEL_CONNECT = 2;
constexpr DWORD RPC_C_AUTHN_LEVEL_CALL = 3;
constexpr DWORD RPC_C_AUTHN_LEVEL_PKT = 4;
constexpr DWORD RPC_C_AUTHN_LEVEL_PKT_INTEGRITY = 5;
constexpr DWORD RPC_C_AUTHN_LEVEL_PKT_PRIVACY = 6;
constexpr DWORD RPC_C_IMP_LEVEL_DEFAULT = 0;
constexpr DWORD RPC_C_IMP_LEVEL_ANONYMOUS = 1;
constexpr DWORD RPC_C_IMP_LEVEL_IDENTIFY = 2;
constexpr DWORD RPC_C_IMP_LEVEL_IMPERSONATE = 3;
constexpr DWORD RPC_C_IMP_LEVEL_DELEGATE = 4;
constexpr DWORD EOAC_NONE = 0;

// CoInitializeEx(reserved, COINIT_APARTMENTTHREADED).
HRESULT CoInitialize(LPVOID reserved) noexcept;
// reserved must be null (E_INVALIDARG).
HRESULT CoInitializeEx(LPVOID reserved, DWORD coInit) noexcept;
// Undoes one successful initialisation of the calling thread; nothing when
// the thread has none left.
void CoUninitialize() noexcept;

// The arguments are checked for the combinations Windows refuses (a
// negative count of authentication services other than -1, services
// passed with -1, levels above their ranges: E_INVALIDARG)
// and otherwise only recorded.
HRESULT CoInitializeSecurity(void* securityDescriptor, LONG authServiceCount, void* authServices, void* reserved1,
                             DWORD authnLevel, DWORD impLevel, void* authList, DWORD capabilities,
                             void* reserved3) noexcept;

// Test hooks: the calling thread's count of initialisations, a result that
// the next CoInitialize/CoInitializeEx calls answer without initialising
// (S_OK restores normal answers), and the process security set up again.
ULONG GetComInitCountForTest() noexcept;
void SetCoInitializeFailureForTest(HRESULT result) noexcept;
void ResetComSecurityForTest() noexcept;
