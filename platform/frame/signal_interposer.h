// The program's own definitions of the C library's sigaction and signal.
//
// A program that links this object (by calling anything declared here)
// exports sigaction and signal, so every library it has loaded or loads
// later binds to them through the dynamic linker's order, as it would bind
// to an import table's patched entry. Calls from the program itself (its
// executable: the module holding this code) always reach the C library.
// Calls from any other module reach the C library too, unless a replacement
// is set for that function: then they reach the replacement (which takes
// the same arguments). The caller's module is found with dladdr of the
// return address.
//
// A library that looks the C library's own function up by its handle
// (dlsym on libc, or RTLD_NEXT from inside libc's order) still reaches it.
#pragma once

#include <signal.h>

#include "platform/win32/win_types.h"

using SigactionFn = int (*)(int, const struct sigaction*, struct sigaction*);
using SignalFn = void (*(*)(int, void (*)(int)))(int);

// The C library's functions.
int RealSigaction(int signalNumber, const struct sigaction* action, struct sigaction* previous) noexcept;
SigactionFn RealSigactionEntry() noexcept;
SignalFn RealSignalEntry() noexcept;

// The entry point of a library that is loaded already (looked up without
// loading it, like GetProcAddress of GetModuleHandle); null when the library
// is not loaded or lacks the function.
FARPROC GetLoadedLibraryEntryPoint(const char* module, const char* function) noexcept;

// Sends other modules' calls of "sigaction" or "signal" to the replacement
// (null: to the C library again). False for any other function name.
bool RedirectForeignCalls(const char* function, FARPROC replacement) noexcept;
// The replacement set for the function; null when none.
FARPROC ForeignCallRedirect(const char* function) noexcept;

// Whether the address lies in the program's executable.
bool IsAddressInProgram(const void* address) noexcept;
