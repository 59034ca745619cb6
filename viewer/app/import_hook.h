// CImportHook: keeps the viewer's crash handlers in force against the
// libraries it loads (codecs, style and media plug-ins, whatever they load).
//
// A hook names a callee module, a function of it and a replacement. While
// it lives, other modules' calls of that function reach the replacement;
// the viewer's own calls (its executable is the excluded module) reach the
// real function. On Linux a crash handler is set with sigaction or signal,
// so those are the hooked functions: the program defines both
// (platform/frame/signal_interposer.h) and libraries loaded before or after
// bind to them, which takes the place of patching each module's imports and
// of re-patching after each library load.
//
// The replacements, `IgnoreExceptionFilterChange` (for sigaction) and
// `IgnoreSignalChange` (for signal), change nothing for a pinned signal
// (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTERM) and tell the caller it
// succeeded: the previous action reported is the one in force. Other
// signals, and queries without a new action, go to the C library.
//
// A function that cannot be found is reported on the standard error stream
// as "[<pid> - <program>] impossible to find <function>" and nothing is
// hooked for it. The hook list is built on the main thread before other
// threads exist and only read afterwards.
#pragma once

#include <signal.h>

#include "platform/win32/win_types.h"

class CImportHook {
public:
    CImportHook(const char* calleeModule, const char* functionName, FARPROC replacement) noexcept;
    ~CImportHook();
    CImportHook(const CImportHook&) = delete;
    CImportHook& operator=(const CImportHook&) = delete;

    CImportHook* Next() const noexcept { return m_next; }
    const char* CalleeModule() const noexcept { return m_calleeModule; }
    const char* FunctionName() const noexcept { return m_functionName; }
    FARPROC RealEntryPoint() const noexcept { return m_realEntryPoint; }
    FARPROC Replacement() const noexcept { return m_replacement; }

    // The newest hook first.
    static CImportHook* Head() noexcept;

private:
    CImportHook* m_next;
    const char* m_calleeModule;
    const char* m_functionName;
    FARPROC m_realEntryPoint;
    FARPROC m_replacement;
};

// The C library's module name, the callee of the signal hooks.
inline constexpr char kCLibraryModule[] = "libc.so.6";

// Whether the signal is one the viewer's crash handling pins.
bool IsPinnedSignal(int signalNumber) noexcept;

int IgnoreExceptionFilterChange(int signalNumber, const struct sigaction* action, struct sigaction* previous);
void (*IgnoreSignalChange(int signalNumber, void (*handler)(int)))(int);

// The two hooks the viewer's start-up creates right after installing its
// own handlers: sigaction and signal of the C library. Undo destroys them
// (the early-exit path of the start-up).
class CCrashSignalPins {
public:
    CCrashSignalPins() noexcept;
    CCrashSignalPins(const CCrashSignalPins&) = delete;
    CCrashSignalPins& operator=(const CCrashSignalPins&) = delete;

private:
    CImportHook m_sigaction;
    CImportHook m_signal;
};
