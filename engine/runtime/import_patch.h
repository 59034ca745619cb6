// Import hooks: a list of hooks, each naming a module and a function of the
// platform layer and the replacement to put in its place.
//
// Program code and the libraries it loads reach the layer's functions
// through the layer's module tables (module_api.h), which are the process's
// one import table here. Installing a hook redirects the entry point there:
// GetProcAddress answers the replacement, and the layer function that
// forwards through its entry (SetUnhandledExceptionFilter) sends its direct
// callers to it. The redirect is process-wide, so a library loaded later
// reaches the replacement without a second patch; the crash handling's
// library-load hook keeps what a library can change by itself, its signal
// handlers, in force (crash_handler.h).
//
// The list is guarded by a lock of its own (installation still happens
// during start-up).
#pragma once

#include <cstdint>

#include "platform/win32/win_types.h"

struct SImportHook {
    SImportHook* next;
    const char* moduleName;  // e.g. "Kernel32.dll", compared without regard to case
    const char* functionName;
    FARPROC target;  // the hooked entry point, null when not found
    FARPROC replacement;
    // Kept for the record's callers: every caller of the layer is the
    // program's own code, so a hook applies to it either way.
    uint8_t includeOwnModule;
};

// Fills and links the record at the head of the list and redirects the
// entry point to the replacement; the target is the entry point's own
// address, so a replacement may call it. A function the layer does not
// offer leaves the record in the list with a null target and nothing
// redirected. Answers the record.
SImportHook* InstallImportHook(SImportHook* hook, const char* moduleName, const char* functionName, FARPROC replacement,
                               bool includeOwnModule) noexcept;

// Unlinks the record and points the entry point at the replacement of the
// newest hook left on it, or back to itself.
void RemoveImportHook(SImportHook* hook) noexcept;
