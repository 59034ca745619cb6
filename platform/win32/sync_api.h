// Windows events, semaphores and waits, as waitable objects of this layer
// (see handle.h): a wait on several objects takes their signals in one step,
// waiters are served in the order they began to wait, and time-outs are
// measured on the monotonic clock.
//
// Differences from Windows:
// - Named events (CreateEventW) and named mutexes (CreateMutexW) are
//   shared with the other processes of this user: a shared memory record
//   in the namespace of named file mappings (file_mapping_api.h), mode
//   0600, made exclusively and then linked to its name; the process that
//   made the name removes it when its object goes. A name that exists
//   opens that object with ERROR_ALREADY_EXISTS as the last error (callers
//   that must not share close it); an event or mutex whose name another
//   kind of object holds answers ERROR_INVALID_HANDLE. A named event is waited on like any
//   other (with a child's process handle, say); when waiters of several
//   processes take one auto-reset signal at the same moment, more than one
//   may get it. A named mutex is kept for the process it is shared with:
//   ReleaseMutex gives it up, but this layer's waits do not take it.
//   Other names (CreateEventA, semaphores, unnamed mutexes) answer
//   ERROR_NOT_SUPPORTED (50).
// - Security attributes are accepted and ignored.
// - There is no message queue: MsgWaitForMultipleObjects waits on the
//   handles alone, exactly as WaitForMultipleObjects, and never answers
//   WAIT_OBJECT_0 + count; with no handles it only lets the time pass.
// - No object here can be abandoned, so WAIT_ABANDONED_0 is never answered.
#pragma once

#include "platform/win32/handle.h"
#include "platform/win32/win_types.h"

constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED_0 = 0x00000080;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// Wake masks of MsgWaitForMultipleObjects (accepted, no effect here).
constexpr DWORD QS_ALLEVENTS = 0x04BF;
constexpr DWORD QS_ALLINPUT = 0x04FF;

// Access rights given to the handles of these objects.
constexpr DWORD EVENT_ALL_ACCESS = 0x1F0003;
constexpr DWORD SEMAPHORE_ALL_ACCESS = 0x1F0003;
constexpr DWORD MUTEX_ALL_ACCESS = 0x1F0001;

// Null with the last error set on failure.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCWSTR name) noexcept;
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR name) noexcept;

// Set signals the event: an auto-reset event releases one waiter (or stays
// signalled until one comes), a manual-reset event every waiter until
// Reset. Pulse releases the waiters there are at the moment (one for an
// auto-reset event) and leaves the event not signalled.
BOOL SetEvent(HANDLE event) noexcept;
BOOL ResetEvent(HANDLE event) noexcept;
BOOL PulseEvent(HANDLE event) noexcept;

// ERROR_INVALID_PARAMETER unless 0 <= initialCount <= maximumCount and
// maximumCount > 0.
HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount, LPCWSTR name) noexcept;

// Adds releaseCount (> 0, else ERROR_INVALID_PARAMETER) to the count;
// ERROR_TOO_MANY_POSTS (298) and no change when the maximum would be
// passed. The previous count goes to previousCount when it is not null.
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount) noexcept;

// WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED with ERROR_INVALID_HANDLE for
// a handle that is not live or cannot be waited on.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) noexcept;

// 1 to 64 handles (else WAIT_FAILED with ERROR_INVALID_PARAMETER, as for a
// null array or, with waitAll, one object named twice). Wait-any answers
// WAIT_OBJECT_0 plus the lowest index signalled; wait-all answers
// WAIT_OBJECT_0 once every object is signalled, taking all signals at once.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) noexcept;

// As WaitForMultipleObjects (0 to 63 handles); see above.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD wakeMask) noexcept;

// A named mutex (see above), owned by the calling thread when initialOwner
// is set and the name was new.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCWSTR name) noexcept;
// ERROR_NOT_OWNER unless the calling thread owns the mutex.
BOOL ReleaseMutex(HANDLE mutex) noexcept;
