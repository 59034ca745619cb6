// Crash handling set-up: the process-wide unhandled-exception filter, the
// run-time library's fatal-error handlers, the fatal signals, the per-thread
// arming and the import patch that keeps the filter in force. A crash
// writes the report (with the embedded dump) into memory prepared in
// advance, runs the identity's callback (the crash dialog) and ends the
// process with exit code 1067 (the shell sees 43).
//
// Linux forms: the fatal signals are SIGSEGV, SIGBUS, SIGFPE, SIGILL and
// SIGABRT, handled on a per-thread alternate stack; SIGINT and SIGTERM are
// an orderly end and get no handler. Signal handlers are process-wide and
// any library can replace them with sigaction, so the handler checks them
// and puts its own back whenever a thread is armed (CrashGuardThread, which
// every thread started by CAThread::Start runs first) and after every
// library loaded through the module layer. Later calls of
// SetUnhandledExceptionFilter, direct or through GetProcAddress, reach a
// replacement that does nothing and answers null (import_patch.h). The terminate handler and the new
// handler are process-wide in this run-time library, so arming a thread sets
// them again harmlessly; there is no "unexpected" handler in C++20, no new
// mode (malloc never calls the new handler), no invalid-parameter handler
// and no abort behaviour flags. A pure virtual call reaches our handler
// because this library defines __cxa_pure_virtual, which the ELF linker
// prefers to the run-time library's (an ELF property, not portable C++).
//
// Concurrency: the first crashing thread takes stage 1 by compare-exchange;
// any other thread that crashes meanwhile parks until the first ends the
// process, so one report buffer has one writer.
#pragma once

#include "engine/runtime/crash_identity.h"
#include "platform/win32/crash_signal_api.h"

constexpr unsigned kCrashExitCode = 1067;

// How a crash ends the process once the report and the callback are done
// (and on every earlier way out of the crash path). Null, the default, ends
// it with kCrashExitCode; a program whose crash path ends with its own exit
// code and clean-up names a function that never returns and is
// async-signal-safe.
using CrashProcessEnd = void (*)() noexcept;
void SetCrashProcessEnd(CrashProcessEnd end) noexcept;

// With an identity: keeps a copy, creates the private heap and the state
// block when needed and prepares the state. With null: frees the psapi
// module, destroys the private heap and clears the state pointer (the
// identity copy, the filter, the handlers and the patch stay). Then installs
// the process-wide part once, arms the calling thread and registers the
// thread-start hook. Always true.
bool InstallCrashHandler(const SCrashIdentity* identity) noexcept;

// When the process-wide part is installed: puts our signal handlers back
// where something replaced them, and arms the calling thread when it is not
// armed yet; true when it armed it now.
bool CrashGuardThread() noexcept;

// The unhandled-exception filter; never returns.
LONG CrashExceptionFilter(EXCEPTION_POINTERS* pointers) noexcept;

// Runs the crash path for a fatal condition without an exception record:
// makes one with the code and the caller's registers. Never returns.
[[noreturn]] void RaiseCrashWithCode(DWORD code) noexcept;

// The handlers installed for the run-time library's fatal conditions.
[[noreturn]] void CrashPureVirtualHandler() noexcept;
[[noreturn]] void CrashNewHandler() noexcept;
[[noreturn]] void CrashTerminateHandler() noexcept;

// The replacement patched over "SetUnhandledExceptionFilter": does nothing
// and answers null.
LPTOP_LEVEL_EXCEPTION_FILTER CrashNoopSetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) noexcept;

// How long the filter waits for a mail step started after a crash inside
// the callback before it ends the process, in milliseconds.
constexpr unsigned kCrashMailWaitMs = 120000;
