// Crash plumbing of the platform layer, shaped after the Windows calls the
// engine's crash handling uses:
//   - exception records and pointers, a register context of x86-64, the
//     unhandled-exception filter (SetUnhandledExceptionFilter) and the
//     register capture (RtlCaptureContext);
//   - the fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) turned
//     into exception records with the context taken from the signal's
//     ucontext_t and handed to the filter, on a per-thread alternate stack;
//   - the check that keeps those handlers in force: a library's code can
//     install its own handler for one of these signals with sigaction; the
//     crash handling asks for each of them again (after a library load, at
//     a thread's start) and puts its own back.
// The private heap, the crash-safe files, the helper processes and the
// memory figures have their own headers (private_heap_api.h,
// crash_file_api.h, crash_spawn_api.h, memory_status_api.h).
//
// SIGINT and SIGTERM are an orderly end of the process, not crashes: no
// handler is installed for them and their default action stays.
//
// Everything used once a signal has arrived (the handler, the filter slot)
// is async-signal-safe: no malloc, no locks that a crashed thread could
// hold, no stdio.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32/win_types.h"

// ---- Exception records ------------------------------------------------------

constexpr DWORD EXCEPTION_MAXIMUM_PARAMETERS = 15;

constexpr DWORD EXCEPTION_ACCESS_VIOLATION = 0xC0000005;
constexpr DWORD EXCEPTION_IN_PAGE_ERROR = 0xC0000006;
constexpr DWORD EXCEPTION_DATATYPE_MISALIGNMENT = 0x80000002;
constexpr DWORD EXCEPTION_BREAKPOINT = 0x80000003;
constexpr DWORD EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001D;
constexpr DWORD EXCEPTION_PRIV_INSTRUCTION = 0xC0000096;
constexpr DWORD EXCEPTION_STACK_OVERFLOW = 0xC00000FD;
constexpr DWORD EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094;
constexpr DWORD EXCEPTION_INT_OVERFLOW = 0xC0000095;
constexpr DWORD EXCEPTION_FLT_DIVIDE_BY_ZERO = 0xC000008E;
constexpr DWORD EXCEPTION_FLT_INEXACT_RESULT = 0xC000008F;
constexpr DWORD EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090;
constexpr DWORD EXCEPTION_FLT_OVERFLOW = 0xC0000091;
constexpr DWORD EXCEPTION_FLT_STACK_CHECK = 0xC0000092;
constexpr DWORD EXCEPTION_FLT_UNDERFLOW = 0xC0000093;
constexpr DWORD EXCEPTION_FLT_DENORMAL_OPERAND = 0xC000008D;
constexpr DWORD EXCEPTION_ARRAY_BOUNDS_EXCEEDED = 0xC000008C;

struct EXCEPTION_RECORD {
    DWORD ExceptionCode;
    DWORD ExceptionFlags;
    EXCEPTION_RECORD* ExceptionRecord;
    void* ExceptionAddress;
    DWORD NumberParameters;
    ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
};

// The x86-64 registers the crash report shows. Not the Windows CONTEXT
// layout (its floating-point save area has no use here).
constexpr DWORD CONTEXT_CONTROL = 0x100001;
constexpr DWORD CONTEXT_INTEGER = 0x100002;
constexpr DWORD CONTEXT_SEGMENTS = 0x100004;

struct CONTEXT {
    DWORD ContextFlags;
    DWORD EFlags;
    WORD SegCs, SegDs, SegEs, SegFs, SegGs, SegSs;
    DWORD64 Rax, Rcx, Rdx, Rbx, Rsp, Rbp, Rsi, Rdi;
    DWORD64 R8, R9, R10, R11, R12, R13, R14, R15;
    DWORD64 Rip;
};

struct EXCEPTION_POINTERS {
    EXCEPTION_RECORD* ExceptionRecord;
    CONTEXT* ContextRecord;
};

constexpr LONG EXCEPTION_EXECUTE_HANDLER = 1;
constexpr LONG EXCEPTION_CONTINUE_SEARCH = 0;

using LPTOP_LEVEL_EXCEPTION_FILTER = LONG (*)(EXCEPTION_POINTERS* pointers);

// Sets the process-wide filter that fatal signals reach; answers the
// previous one. With no filter a fatal signal takes its default action.
// While the module layer's entry point "kernel32.dll"
// "SetUnhandledExceptionFilter" is redirected (RedirectEntryPoint), the call
// goes to the replacement instead, as a patched import would.
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) noexcept;

// The entry point the module layer offers under that name: always sets the
// filter, never forwards.
LPTOP_LEVEL_EXCEPTION_FILTER ExchangeUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) noexcept;

// The filter currently set (for tests and the crash path).
LPTOP_LEVEL_EXCEPTION_FILTER GetUnhandledExceptionFilterForTest() noexcept;

// Fills the context with the caller's registers (flags control, integer and
// segments). The instruction pointer is the caller's return address.
void RtlCaptureContext(CONTEXT* context) noexcept;

// ---- Fatal signals ----------------------------------------------------------

// Installs the handlers of SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT
// (SA_SIGINFO, SA_ONSTACK, SA_NODEFER so that a crash inside the filter
// reaches the filter again). Once per process; true when they are set.
bool InstallCrashSignalHandlers() noexcept;

// Asks (sigaction query) for the handler of each of those five signals and
// installs ours again where another one (or the default, or "ignore") took
// its place or our flags were changed. Answers how many it put back; 0, and
// nothing installed, before InstallCrashSignalHandlers.
int RestoreCrashSignalHandlers() noexcept;

// Gives the calling thread its alternate signal stack (so that a stack
// overflow can still be handled) and records its stack bounds. False when
// the thread was armed before or the stack could not be mapped. The stack
// is unmapped when the thread ends.
bool ArmThreadCrashSignals() noexcept;

// Stack bounds of the calling thread: low (limit) and high (base)
// addresses; false when unknown. Safe in a signal handler once the thread
// was armed.
bool GetCurrentThreadStackBounds(uint64_t* low, uint64_t* high) noexcept;

// Codes given to signals that carry no hardware exception: SIGABRT always,
// and SIGFPE, SIGILL, SIGSEGV or SIGBUS sent by a process (kill, raise)
// rather than raised by a faulting instruction. The crash handling sets its
// pseudo codes here; all are 0 (no code) until then. The record then has no
// parameters and the context is the one the signal interrupted.
void SetSignalPseudoExceptionCodes(DWORD abortCode, DWORD fpeCode, DWORD illCode, DWORD segvCode) noexcept;

// Ends the process at once with the exit code (no atexit handlers, no
// static destructors): the shell sees code modulo 256.
[[noreturn]] void TerminateCurrentProcess(UINT exitCode) noexcept;
