// Crash plumbing of the platform layer, shaped after the Windows calls the
// engine's crash handling uses:
//   - exception records and pointers, a register context of x86-64, the
//     unhandled-exception filter (SetUnhandledExceptionFilter) and the
//     register capture (RtlCaptureContext);
//   - the fatal signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) turned
//     into exception records with the context taken from the signal's
//     ucontext_t and handed to the filter, on a per-thread alternate stack;
//   - the import tables: Linux has no import address tables, so the layer
//     keeps its own. A module of the layer ("import module") names the
//     functions it calls through a table of slots; loading it binds the
//     slots by name. The layer's program module calls the filter set-up and
//     the loader functions through such a table, so that replacing a slot
//     keeps a later caller from replacing the crash filter.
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
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) noexcept;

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

// Crash-path entry points offered by name: "kernel32.dll"
// "GlobalMemoryStatusEx" and "SetUnhandledExceptionFilter", "psapi.dll"
// "GetProcessMemoryInfo" (module names without regard to case). Null for any
// other name or one marked missing.
FARPROC GetCrashEntryPoint(LPCSTR moduleName, LPCSTR procName) noexcept;
bool SetCrashEntryPointMissingForTest(LPCSTR procName, bool missing) noexcept;

// ---- Import tables -----------------------------------------------------------

// One imported library of a module: its name and the slots the module calls
// through, one per name; both lists end with a null entry.
struct IMPORT_DESCRIPTOR {
    const char* libraryName;
    const char* const* functionNames;
    FARPROC* slots;
};

// A module with an import table. `imports` ends with an entry whose
// libraryName is null. The record is the caller's and must outlive its load.
struct IMPORT_MODULE {
    const char* name;
    IMPORT_DESCRIPTOR* imports;
    // Set while the module's slots are write-protected: writes through
    // WriteImportSlot then fail with ERROR_NOACCESS until ProtectImportSlot
    // makes them writable (as copy-on-write import pages do).
    bool tableProtected;
    // Filled by the layer.
    bool loaded;
    IMPORT_MODULE* next;
};

// Load flags of LoadLibraryEx that map a file without running its code.
constexpr DWORD LOAD_LIBRARY_AS_DATAFILE = 0x00000002;
constexpr DWORD LOAD_LIBRARY_AS_IMAGE_RESOURCE = 0x00000020;
constexpr DWORD LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE = 0x00000040;

// Adds a module that can be loaded by name later (a library on disk).
void AddImportModuleToCatalog(IMPORT_MODULE* module) noexcept;
// Test hook: forgets every catalogued module (without touching the records)
// except the program module.
void ResetImportModulesForTest() noexcept;

// The program module: the layer's own import table, through which the
// program calls the functions below. Always loaded.
HMODULE GetProgramImportModule() noexcept;

// Calls made through the program module's slots (so a replaced slot takes
// effect for them).
LPTOP_LEVEL_EXCEPTION_FILTER ProgramSetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) noexcept;
HMODULE ProgramLoadLibraryA(LPCSTR name) noexcept;
HMODULE ProgramLoadLibraryExA(LPCSTR name, HANDLE file, DWORD flags) noexcept;
FARPROC ProgramGetProcAddress(HMODULE module, LPCSTR name) noexcept;

// The layer's loader, as the import slots of "Kernel32.dll" name it:
// "LoadLibraryA", "LoadLibraryExA" load a catalogued import module (binding
// its slots by name through "GetProcAddress"; a data-file load binds none)
// or else a module of module_api.h; "GetProcAddress" resolves in both;
// "SetUnhandledExceptionFilter" is the call above. Wide loaders are not
// offered: their names resolve to null.
HMODULE ImportLoadLibraryA(LPCSTR name) noexcept;
HMODULE ImportLoadLibraryExA(LPCSTR name, HANDLE file, DWORD flags) noexcept;
FARPROC ImportGetProcAddress(HMODULE module, LPCSTR name) noexcept;
// The handle "Kernel32.dll" answers to; null when the name is not loaded.
HMODULE GetModuleHandleA(LPCSTR name) noexcept;

// Fills up to `capacity` loaded import modules (program module first);
// answers how many there are.
size_t EnumImportModules(HMODULE* modules, size_t capacity) noexcept;
// The import descriptors of a loaded import module, null when none.
IMPORT_DESCRIPTOR* ImageImportDescriptors(HMODULE module) noexcept;
// Writes an import slot of the module. FALSE with ERROR_NOACCESS while its
// table is protected, ERROR_INVALID_PARAMETER for a slot outside it.
BOOL WriteImportSlot(HMODULE module, FARPROC* slot, FARPROC value) noexcept;
// Makes the module's table writable (true) or protected again (false);
// answers the previous state in *wasProtected.
BOOL ProtectImportSlot(HMODULE module, bool writable, bool* wasProtected) noexcept;
