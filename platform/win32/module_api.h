// Run-time binding of optional system entry points, shaped after
// LoadLibraryA / GetProcAddress / FreeLibrary. The "modules" are tables of
// the entry points this layer offers under a Windows module name (module
// names compare case-insensitively, entry point names exactly). Each module
// and entry point is a capability that a test can mark missing, so that the
// fallback paths of callers stay testable.
//
// A name with a path separator ("/" or "\") is a shared library on disk:
// its path goes through the layer's path mapping and the library is loaded
// with dlopen (its constructors run then), GetProcAddress looks names up
// with dlsym and FreeLibrary unloads it after its last load.
//
// After every successful load the library-load hook runs (the crash handling
// checks there that the library's code left its signal handlers in place).
//
// An entry point of a table can be redirected to a replacement: GetProcAddress
// then answers the replacement, and the layer functions that forward through
// their entry (SetUnhandledExceptionFilter) send their callers to it. This
// is the layer's form of an import-table patch.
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
// ERROR_MOD_NOT_FOUND (126) for an unknown or missing module or a library
// that cannot be loaded, ERROR_INVALID_PARAMETER for a null name, the path
// mapping's error for a path it refuses.
HMODULE LoadLibraryA(LPCSTR moduleName) noexcept;

// Runs after each successful LoadLibraryA with the module loaded.
using LibraryLoadHook = void (*)(HMODULE module) noexcept;
// Replaces the library-load hook (null: none) and answers the previous one.
LibraryLoadHook SetLibraryLoadHook(LibraryLoadHook hook) noexcept;

// Drops one load. FALSE with ERROR_INVALID_HANDLE for a handle that
// LoadLibraryA did not give or that has no loads left.
BOOL FreeLibrary(HMODULE module) noexcept;

// Answers the entry point's address (its replacement while it is
// redirected); null with ERROR_PROC_NOT_FOUND (127) for an unknown or missing
// name (or an ordinal: none are offered), null with ERROR_INVALID_HANDLE for
// a handle that is not a loaded module.
FARPROC GetProcAddress(HMODULE module, LPCSTR procName) noexcept;

// Redirects a table entry point to the replacement (null: back to itself)
// and answers the entry point's own address; null with ERROR_PROC_NOT_FOUND
// when the module or the entry point is not offered or marked missing.
FARPROC RedirectEntryPoint(LPCSTR moduleName, LPCSTR procName, FARPROC replacement) noexcept;
// The replacement an entry point is redirected to; null when it is not.
FARPROC GetEntryPointRedirect(LPCSTR moduleName, LPCSTR procName) noexcept;

// Test overrides. Each answers false when the module or entry point is not
// offered at all.
bool SetModuleMissingForTest(LPCSTR moduleName, bool missing) noexcept;
bool SetEntryPointMissingForTest(LPCSTR moduleName, LPCSTR procName, bool missing) noexcept;
// Clears every missing mark.
void ResetEntryPointOverridesForTest() noexcept;
// Loads counted for the module (LoadLibraryA minus FreeLibrary); -1 when the
// module is not offered.
LONG GetModuleLoadCountForTest(LPCSTR moduleName) noexcept;
