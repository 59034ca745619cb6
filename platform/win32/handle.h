// Kernel objects and their handles.
//
// Every object a HANDLE can name (events, semaphores and threads here; files,
// mappings and processes elsewhere in this layer) derives from KernelObject,
// which is reference-counted: each open handle holds one reference, and code
// working on an object holds another for as long as it uses it, so closing a
// handle while another thread waits on the object is safe. An object whose
// handles can be waited on derives from WaitableObject instead.
//
// Handle values are never reused: a closed or made-up handle is looked up in
// the registry of live handles and answers ERROR_INVALID_HANDLE (6) instead
// of touching memory. Null and INVALID_HANDLE_VALUE are never valid handles.
// GetCurrentThread's pseudo handle names the calling thread wherever a
// thread handle is taken; GetCurrentProcess's names this process and is taken
// only where a process is asked for (DuplicateHandle).
//
// Adding a kind of object: derive from KernelObject (or WaitableObject), give
// it a handle with CreateHandleForObject and find it again in the functions
// of its kind with ReferenceObjectAs<YourType>(handle).
#pragma once

#include <time.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"
#include "platform/win32/win_types.h"

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

// DuplicateHandle options.
constexpr DWORD DUPLICATE_CLOSE_SOURCE = 0x00000001;
constexpr DWORD DUPLICATE_SAME_ACCESS = 0x00000002;

class WaitableObject;

// Base of every object behind a handle. Created with one reference, which
// its creator gives up with Release once the object has a handle.
class KernelObject {
public:
    KernelObject(const KernelObject&) = delete;
    KernelObject& operator=(const KernelObject&) = delete;

    void AddRef() noexcept;
    // Drops one reference; the last one deletes the object.
    void Release() noexcept;

    // The waitable part of the object, null when its handles cannot be
    // waited on.
    virtual WaitableObject* AsWaitable() noexcept { return nullptr; }

protected:
    KernelObject() noexcept = default;
    virtual ~KernelObject();

private:
    std::atomic<uint32_t> m_references{1};
};

// Holds one reference to an object and drops it when it goes.
template <typename T>
class ObjectRef {
public:
    ObjectRef() noexcept = default;
    // Takes over a reference the caller already holds.
    explicit ObjectRef(T* object) noexcept : m_object(object) {}
    ~ObjectRef() { Drop(); }
    ObjectRef(ObjectRef&& other) noexcept : m_object(other.m_object) { other.m_object = nullptr; }
    ObjectRef& operator=(ObjectRef&& other) noexcept
    {
        if (this != &other) {
            Drop();
            m_object = other.m_object;
            other.m_object = nullptr;
        }
        return *this;
    }
    ObjectRef(const ObjectRef&) = delete;
    ObjectRef& operator=(const ObjectRef&) = delete;

    T* get() const noexcept { return m_object; }
    T* operator->() const noexcept { return m_object; }
    T& operator*() const noexcept { return *m_object; }
    explicit operator bool() const noexcept { return m_object != nullptr; }

private:
    void Drop() noexcept
    {
        if (m_object) static_cast<KernelObject*>(m_object)->Release();
    }

    T* m_object = nullptr;
};

// Gives the object a new handle, which holds a reference of its own. Null
// with ERROR_NOT_ENOUGH_MEMORY when the registry cannot grow, or
// ERROR_INVALID_PARAMETER for a null object. The access mask is kept for
// DUPLICATE_SAME_ACCESS; access is not enforced.
HANDLE CreateHandleForObject(KernelObject* object, DWORD access) noexcept;
// The same for an object just made, dropping its maker's reference: the
// object goes with the handle. A null object (its allocation failed) is
// answered with ERROR_NOT_ENOUGH_MEMORY.
HANDLE HandleForNewObject(KernelObject* object, DWORD access) noexcept;

// The object behind a live handle (or the calling thread for the thread
// pseudo handle), with a reference taken for the caller; null with
// ERROR_INVALID_HANDLE when the handle is not live.
KernelObject* ReferenceObjectByHandle(HANDLE handle) noexcept;

// The same, when the object is a T; an object of another kind answers
// ERROR_INVALID_HANDLE like a dead handle.
template <typename T>
ObjectRef<T> ReferenceObjectAs(HANDLE handle) noexcept;

// Closes a handle; the object goes when its last reference does. The
// pseudo handles need no closing and answer TRUE.
BOOL CloseHandle(HANDLE handle) noexcept;

// Makes a second handle to the object of sourceHandle (the thread pseudo
// handle gives a real handle to the calling thread). Both process handles
// must name this process. With DUPLICATE_CLOSE_SOURCE the source handle is
// closed, also when duplication fails. The inherit flag is accepted and
// ignored: child processes never inherit these objects.
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE sourceHandle, HANDLE targetProcess, HANDLE* targetHandle,
                     DWORD desiredAccess, BOOL inheritHandle, DWORD options) noexcept;

// Pseudo handle of this process (the value of INVALID_HANDLE_VALUE, as on
// Windows); only DuplicateHandle's process arguments accept it.
HANDLE GetCurrentProcess() noexcept;
bool IsCurrentProcessPseudoHandle(HANDLE handle) noexcept;

// Pseudo handle of the calling thread, (HANDLE)-2.
HANDLE CurrentThreadPseudoHandle() noexcept;

// Number of live handles (pseudo handles not counted), for tests.
size_t GetLiveHandleCountForTest() noexcept;

// Number of threads waiting on the object of a handle (0 for a handle that
// is not live or not waitable), so that tests can tell a thread has begun to
// wait without guessing with sleeps.
size_t GetWaiterCountForTest(HANDLE handle) noexcept;

// ---------------------------------------------------------------------------
// Waitable objects.
//
// The state of all waitable objects is guarded by one process-wide wait lock
// (WaitStateLock), so a wait on several objects sees and takes their signals
// as one step. A subclass keeps its signal state under that lock, answers it
// from IsSignalledLocked, takes its share of a satisfied wait in
// ConsumeLocked (an auto-reset event resets, a semaphore counts down), and
// calls WakeWaitersLocked after every change that may signal it. Waiters are
// served in the order they began to wait, and a signal is handed to a waiter
// while the lock is held, so a waiter that times out at the same moment still
// reports the signal it was given and no signal is lost.

struct WaitBlock;
struct WaitEntry;

class WaitableObject : public KernelObject {
public:
    WaitableObject* AsWaitable() noexcept override { return this; }

protected:
    WaitableObject() noexcept = default;
    ~WaitableObject() override;

    virtual bool IsSignalledLocked() const noexcept = 0;
    virtual void ConsumeLocked() noexcept {}

    // Hands the object's signal to its waiters, oldest first, for as long as
    // it stays signalled. Called with the wait lock held.
    void WakeWaitersLocked() noexcept;

private:
    friend struct WaitEngine;

    WaitEntry* m_firstWaiter = nullptr;
    WaitEntry* m_lastWaiter = nullptr;
};

// Holds the process-wide wait lock for a scope. Not re-entrant.
class WaitStateLock {
public:
    WaitStateLock() noexcept;
    ~WaitStateLock();
    WaitStateLock(const WaitStateLock&) = delete;
    WaitStateLock& operator=(const WaitStateLock&) = delete;
};

// Waits until one (waitAll false) or all (waitAll true) of the objects are
// signalled or the milliseconds pass (0xFFFFFFFF: no limit), and takes the
// signals. Answers 0 plus the index of the object that satisfied a wait-any
// (the lowest index when several are signalled), 0 for a satisfied
// wait-all, or 258 on time-out. The caller keeps the objects referenced and
// has checked the count (1 to 64) and, for wait-all, that no object appears
// twice.
DWORD WaitForWaitableObjects(WaitableObject* const* objects, DWORD count, bool waitAll, DWORD milliseconds) noexcept;

// The time on CLOCK_MONOTONIC `milliseconds` from now, for a wait that
// ends at an absolute time.
timespec DeadlineAfter(DWORD milliseconds) noexcept;

// ---------------------------------------------------------------------------

template <typename T>
ObjectRef<T> ReferenceObjectAs(HANDLE handle) noexcept
{
    KernelObject* object = ReferenceObjectByHandle(handle);
    if (!object) return ObjectRef<T>();
    T* typed = dynamic_cast<T*>(object);
    if (!typed) {
        object->Release();
        SetLastError(ERROR_INVALID_HANDLE);
        return ObjectRef<T>();
    }
    return ObjectRef<T>(typed);
}
