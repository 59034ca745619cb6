// Import-table patching: a list of hooks, each naming a library, a function
// and the replacement to put in its place, and the patcher that rewrites the
// import slots of every loaded module. Five internal hooks on the loader
// functions ("LoadLibraryA", "LoadLibraryW", "LoadLibraryExA",
// "LoadLibraryExW", "GetProcAddress" of "Kernel32.dll") apply the list again
// to modules loaded later and make GetProcAddress answer the replacements.
//
// The import tables are the platform layer's own (crash_signal_api.h): the
// layer's program module and every library loaded through the layer call
// the functions they import through slots that the patcher rewrites. The
// wide loaders are not offered by the layer; their hooks keep a null target.
//
// The list is guarded by a lock of its own, so that a load on another thread
// sees whole records (installation still happens during start-up).
#pragma once

#include <cstdint>

#include "platform/win32/win_types.h"

struct SImportHook {
    SImportHook* next;
    const char* moduleName;    // e.g. "Kernel32.dll", compared without regard to case
    const char* functionName;
    FARPROC target;            // the hooked function, null when not found
    FARPROC replacement;
    uint8_t includeOwnModule;  // 0: the program's own module stays unpatched
};

// Fills and links the record at the head of the list (installing the
// internal set on first use), looks the target up and, when found, patches
// all modules. Answers the record.
SImportHook* InstallImportHook(SImportHook* hook, const char* moduleName, const char* functionName,
                               FARPROC replacement, bool includeOwnModule) noexcept;

// Patches all modules back and unlinks the record.
void RemoveImportHook(SImportHook* hook) noexcept;

// Rewrites, in every loaded module (the program's own only with
// includeOwnModule), the slots of the library's imports that hold the old
// address.
void PatchAllModules(const char* moduleName, FARPROC oldAddress, FARPROC newAddress, bool includeOwnModule) noexcept;

// The same for one module: at the first slot equal to the old address of
// each descriptor of the library, writes the new address (making the table
// writable for the write when it is protected); that module is then done.
void PatchModuleImports(const char* moduleName, FARPROC oldAddress, FARPROC newAddress, HMODULE module) noexcept;

// The loaded-module step run by the internal loader replacements.
void ApplyImportHooksToLoadedModule(HMODULE module, DWORD flags) noexcept;

// Test hooks: how many times the loaded-module step patched; removal of the
// internal set (as at process exit).
uint32_t GetLoadedModulePatchCountForTest() noexcept;
void RemoveInternalImportHooksForTest() noexcept;
