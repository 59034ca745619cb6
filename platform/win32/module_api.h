// Run-time binding of optional system entry points, shaped after
// LoadLibraryA / GetProcAddress / FreeLibrary. The "modules" are tables of
// the entry points this layer offers under a Windows module name (module
// names compare case-insensitively, entry point names exactly). Each module
// and entry point is a capability that a test can mark missing, so that the
// fallback paths of callers stay testable.
//
// To offer a new entry point, add it to its module's table in module_api.cpp;
// to offer a new module, add a table and a row to the module list there.
#pragma once

#include "platform/win32/win_types.h"

// Process error-mode flags. No dialog ever appears on Linux; the mode is a
// process setting kept so that callers can switch and restore it.
constexpr UINT SEM_FAILCRITICALERRORS = 0x0001;
constexpr UINT SEM_NOGPFAULTERRORBOX = 0x0002;
constexpr UINT SEM_NOALIGNMENTFAULTEXCEPT = 0x0004;
constexpr UINT SEM_NOOPENFILEERRORBOX = 0x8000;

// Sets the process error mode; answers the previous mode.
UINT SetErrorMode(UINT mode) noexcept;

// Answers the module's handle and counts one load; null with
// ERROR_MOD_NOT_FOUND (126) for an unknown or missing module,
// ERROR_INVALID_PARAMETER for a null name.
HMODULE LoadLibraryA(LPCSTR moduleName) noexcept;

// Drops one load. FALSE with ERROR_INVALID_HANDLE for a handle that
// LoadLibraryA did not give or that has no loads left.
BOOL FreeLibrary(HMODULE module) noexcept;

// Answers the entry point's address; null with ERROR_PROC_NOT_FOUND (127)
// for an unknown or missing name (or an ordinal: none are offered), null with
// ERROR_INVALID_HANDLE for a handle that is not a loaded module.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName) noexcept;

// Test overrides. Each answers false when the module or entry point is not
// offered at all.
bool SetModuleMissingForTest(LPCSTR moduleName, bool missing) noexcept;
bool SetEntryPointMissingForTest(LPCSTR moduleName, LPCSTR procName, bool missing) noexcept;
// Clears every missing mark.
void ResetEntryPointOverridesForTest() noexcept;
// Loads counted for the module (LoadLibraryA minus FreeLibrary); -1 when the
// module is not offered.
LONG GetModuleLoadCountForTest(LPCSTR moduleName) noexcept;
