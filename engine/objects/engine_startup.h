// The engine's start-up: one call before any engine object is touched
// (EngineStartup) and the crash handler's identity right after
// (SetCrashIdentity). EngineStartup registers, once per process, what other
// code looks up in registries (log category texts, file-system and scan
// handlers, file-type groups, built-in file types), records the product
// identity and refreshes the product texts of a crash identity that is
// already installed. Nothing of it is undone.
//
// Both run on the program's start-up thread before any engine thread
// exists; nothing here is locked.
#pragma once

#include <cstdint>

#include "engine/runtime/crash_identity.h"

// True when every set-up step succeeded, or when the set-up already ran in
// this process (a failed set-up is not run again: later calls answer true).
// The identity is recorded (SetProductInfo, which changes nothing once the
// configuration store is open) and the crash texts refreshed in any case.
bool EngineStartup(uint32_t buildDate, uint32_t productFlags, uint8_t variant, uint16_t productId) noexcept;

// With a callback: installs the crash handler with the full identity
// (product and version texts, OS and system texts, support address, report
// dump level 2, crash folder "/Vellmarch/<display name>/Crashes/"). With a
// null callback: removes the crash handler's state.
void SetCrashIdentity(CrashCallback callback, uint32_t major, uint32_t minor, uint32_t build, uint16_t productId,
                      uint32_t productFlags) noexcept;

// The product's display name followed, when the flags have any of the bits
// 0x1, 0x200, 0x400, 0x800 and 0x1000, by " [" and the platform, "QT",
// "CmdLine" and "CD" items, comma-separated, and "]" in place of the last
// character; cut to the capacity. Nothing for a null buffer or capacity 0.
void FormatProductText(uint16_t productId, uint32_t productFlags, char* buffer, uint32_t capacity) noexcept;

// The support address named in the crash texts and mailed the reports.
constexpr const char* kCrashSupportAddress = "support@vellmarch.example";

// The installer of the crash handler (InstallCrashHandler); a test puts its
// own in to see what is installed. Null puts the real one back.
using CrashHandlerInstaller = bool (*)(const SCrashIdentity* identity) noexcept;
void SetCrashHandlerInstallerForTest(CrashHandlerInstaller installer) noexcept;

// Test hook: the set-up switch back to off, as in a new process.
void ResetEngineStartupForTest() noexcept;
