// Windows threads over pthreads.
//
// A thread started by _beginthreadex runs detached; its handle names a
// waitable thread object that is signalled when the thread has ended and
// keeps its exit code (STILL_ACTIVE, 259, while it runs) until the last
// handle is closed. Thread ids are the Linux thread ids.
//
// Differences from Windows:
// - No thread is ever killed: TerminateThread, SuspendThread and
//   CREATE_SUSPENDED are not offered; long work ends itself on a cancel flag.
// - _endthreadex ends the calling thread by unwinding its stack with the
//   system's thread exit (pthread_exit): the destructors of every frame it
//   leaves run, so scoped locks are released, and the thread's object takes
//   the code once the unwinding has reached the thread's base (for a thread
//   this layer did not start, when its thread-local data goes). Windows
//   runs no destructors here; leaving a lock held for good is never wanted.
//   The unwinding is the system's forced unwind, not an exception a program
//   can stop: a catch (...) on the way must rethrow, else the process ends
//   ("exception not rethrown"). It must not be called below a noexcept
//   frame: the unwinding cannot cross one and the process ends with
//   std::terminate. Most functions of this layer and the engine are
//   noexcept, so only a thread's own function and the plain functions it
//   calls may end the thread this way.
// - Priorities are kept per thread as the Windows level last set and put
//   into effect as the thread's nice value, relative to the nice value the
//   process had when priorities were first used (IDLE +19, LOWEST +10,
//   BELOW_NORMAL +5, NORMAL 0, ABOVE_NORMAL -5, HIGHEST -10, TIME_CRITICAL
//   -20, cut to the range -20..19). Linux lets an unprivileged process lower
//   its priority but not raise it again, where Windows allows every level of
//   the normal class; a refused raise is therefore not reported: the call
//   succeeds, GetThreadPriority answers the level set, and the thread keeps
//   the nice value it had. A new thread starts at THREAD_PRIORITY_NORMAL.
#pragma once

#include <cstdint>

#include "platform/win32/handle.h"
#include "platform/win32/win_types.h"

constexpr DWORD STILL_ACTIVE = 259;
constexpr DWORD THREAD_ALL_ACCESS = 0x1FFFFF;

constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

using _beginthreadex_proc_type = unsigned (*)(void* argument);

// Starts a thread running start(argument) and answers its handle (0 on
// failure, with the last error set) and, through threadId, its id. The
// security argument is ignored; stackSize 0 takes the default, another
// value is raised to the system minimum. initFlag must be 0 (running at
// once), else ERROR_INVALID_PARAMETER.
uintptr_t _beginthreadex(void* security, unsigned stackSize, _beginthreadex_proc_type start, void* argument,
                         unsigned initFlag, unsigned* threadId) noexcept;

// Ends the calling thread with the exit code by unwinding; see above. Not
// noexcept, on purpose: the unwinding leaves through this frame.
[[noreturn]] void _endthreadex(unsigned exitCode);

// The calling thread's pseudo handle, (HANDLE)-2.
HANDLE GetCurrentThread() noexcept;
DWORD GetCurrentThreadId() noexcept;
DWORD GetCurrentProcessId() noexcept;

// STILL_ACTIVE while the thread runs, its exit code afterwards. FALSE with
// ERROR_INVALID_HANDLE for a handle that is not a live thread handle,
// ERROR_INVALID_PARAMETER for a null exitCode.
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) noexcept;

// One of the THREAD_PRIORITY_ levels above, else ERROR_INVALID_PARAMETER.
BOOL SetThreadPriority(HANDLE thread, int priority) noexcept;
// THREAD_PRIORITY_ERROR_RETURN with ERROR_INVALID_HANDLE for a bad handle.
int GetThreadPriority(HANDLE thread) noexcept;

// Sleep(0) gives up the rest of the time slice; INFINITE never returns.
void Sleep(DWORD milliseconds) noexcept;
// Gives up the time slice; answers TRUE (Linux does not tell whether
// another thread ran).
BOOL SwitchToThread() noexcept;

// For handle.cpp: the calling thread's object with a reference for the
// caller, made on first use for threads this layer did not start; null with
// ERROR_NOT_ENOUGH_MEMORY.
KernelObject* ReferenceCurrentThreadObject() noexcept;
