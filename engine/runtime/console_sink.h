// The console sink: each message as a plain text line in the OEM code page
// on the process's standard output. Registered once per process.
#pragma once

#include <cstdint>

#include "engine/runtime/log_dispatcher.h"

// The first call creates the console (AllocConsole; -1 and nothing
// registered when that fails), sets its title when one is given and
// registers the console callback with the engine's dispatcher, enabled.
// Later calls answer the index of the first registration.
int32_t AddConsoleLogSink(const char* title, const LogSinkFilter* filters) noexcept;

// The console callback itself: the record in plain form, OEM code page, to
// GetStdHandle(STD_OUTPUT_HANDLE); nothing when that handle is invalid.
void ConsoleLogCallback(uint32_t type, const char16_t* text) noexcept;

// Test hook: frees the console the first call made and forgets the
// registration (after the test removed its sink), so that the next
// AddConsoleLogSink creates the console and registers the callback again.
void ResetConsoleLogSinkForTest() noexcept;
