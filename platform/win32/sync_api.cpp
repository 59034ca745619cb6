/*
 * Implements Win32 events, semaphores and the wait calls on top of waitable kernel objects. Create
 * calls wrap a new object in a handle; signalling calls turn the handle back into a counted
 * reference, change the state under the wait lock and wake waiters before letting go of it. The
 * wait calls share WaitOnHandles, which references the objects, waits and releases them. Named
 * events are passed on to CreateNamedEvent, while named semaphores and named events through the
 * narrow-character call are refused.
 */
#include "platform/win32/sync_api.h"

#include <new>
#include <string>

#include "platform/win32/last_error.h"
#include "platform/win32/named_sync_internal.h"
#include "platform/win32/thread_api.h"
#include "platform/win32/win_errors.h"

namespace {

class EventObject final : public EventBase {
public:
    EventObject(bool manualReset, bool signalled) noexcept : m_manualReset(manualReset), m_signalled(signalled) {}

    void Set() noexcept override
    {
        WaitStateLock lock;
        m_signalled = true;
        WakeWaitersLocked();
    }

    void Reset() noexcept override
    {
        WaitStateLock lock;
        m_signalled = false;
    }

    void Pulse() noexcept override
    {
        // One lock spans all three steps, so the flag is true only while WakeWaitersLocked runs. A
        // wait that starts afterwards finds the event unsignalled, whichever reset mode it has.
        WaitStateLock lock;
        m_signalled = true;
        WakeWaitersLocked();
        m_signalled = false;
    }

protected:
    bool IsSignalledLocked() const noexcept override { return m_signalled; }
    void ConsumeLocked() noexcept override
    {
        // An auto-reset event gives up its signal to the wait it satisfies; a manual-reset one
        // stays signalled until Reset.
        if (!m_manualReset) m_signalled = false;
    }

private:
    const bool m_manualReset;
    bool m_signalled;  // under the wait lock
};

// Keeps 0 <= m_count <= m_maximum: CreateSemaphoreW checks the starting values and Post refuses to
// go past the maximum.
class SemaphoreObject final : public WaitableObject {
public:
    SemaphoreObject(LONG count, LONG maximum) noexcept : m_count(count), m_maximum(maximum) {}

    // Answers the error, or ERROR_SUCCESS.
    DWORD Post(LONG releaseCount, LONG* previousCount) noexcept
    {
        WaitStateLock lock;
        // Subtracting avoids the overflow that m_count + releaseCount could cause. With a maximum
        // of 5 and a count of 3, releasing 3 exceeds the 2 left, so the count stays 3 and
        // previousCount is not written.
        if (releaseCount > m_maximum - m_count) return ERROR_TOO_MANY_POSTS;
        if (previousCount) *previousCount = m_count;
        m_count += releaseCount;
        WakeWaitersLocked();
        return ERROR_SUCCESS;
    }

protected:
    bool IsSignalledLocked() const noexcept override { return m_count > 0; }
    // Has no check of its own, so it must run only while the count is above zero, under the same
    // lock as that test.
    void ConsumeLocked() noexcept override { --m_count; }

private:
    LONG m_count;  // under the wait lock
    const LONG m_maximum;
};

bool IsNamed(LPCWSTR name) noexcept { return name && name[0] != 0; }
bool IsNamed(LPCSTR name) noexcept { return name && name[0] != 0; }

HANDLE MakeEvent(BOOL manualReset, BOOL initialState) noexcept
{
    // The nothrow form turns a failed allocation into a null pointer for HandleForNewObject, as no
    // exception may leave a noexcept function.
    return HandleForNewObject(new (std::nothrow) EventObject(manualReset != FALSE, initialState != FALSE),
                              EVENT_ALL_ACCESS);
}

// References every handle's waitable object into objects; on failure drops
// what it took and sets the last error.
bool ReferenceWaitables(const HANDLE* handles, DWORD count, WaitableObject** objects) noexcept
{
    for (DWORD i = 0; i < count; ++i) {
        KernelObject* object = ReferenceObjectByHandle(handles[i]);
        WaitableObject* waitable = object ? object->AsWaitable() : nullptr;
        if (!waitable) {
            if (object) object->Release();
            // Undoes only the entries already filled: if handles[2] is bad, objects[0] and
            // objects[1] are released and later handles are never looked at.
            for (DWORD j = 0; j < i; ++j) objects[j]->Release();
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        objects[i] = waitable;
    }
    return true;
}

// The callers' maximum must not exceed MAXIMUM_WAIT_OBJECTS, the size of the local array. The
// references taken here keep the objects alive through the wait even if another thread closes a
// handle.
DWORD WaitOnHandles(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds, DWORD maximum) noexcept
{
    if (count == 0 || count > maximum || !handles) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    WaitableObject* objects[MAXIMUM_WAIT_OBJECTS];
    if (!ReferenceWaitables(handles, count, objects)) return WAIT_FAILED;
    DWORD result = WAIT_FAILED;
    bool repeated = false;
    if (waitAll) {
        for (DWORD i = 0; i < count && !repeated; ++i) {
            for (DWORD j = i + 1; j < count; ++j) {
                // Compares objects, not handle values, so two different handles to one object
                // count as a repeat. Only a wait for all refuses this; a wait for any accepts it.
                if (objects[i] == objects[j]) {
                    repeated = true;
                    break;
                }
            }
        }
    }
    if (repeated) {
        SetLastError(ERROR_INVALID_PARAMETER);
    } else {
        result = WaitForWaitableObjects(objects, count, waitAll != FALSE, milliseconds);
    }
    // Reached after a refused repeat as well as after a wait, since both hold one reference per
    // entry.
    for (DWORD i = 0; i < count; ++i) objects[i]->Release();
    return result;
}

}  // namespace

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) noexcept
{
    // A null or empty name means an unnamed event.
    if (IsNamed(name)) {
        const std::string utf8 = Utf8OfWideName(name);
        if (utf8.empty()) {
            SetLastError(ERROR_INVALID_NAME);
            return nullptr;
        }
        return CreateNamedEvent(manualReset != FALSE, initialState != FALSE, utf8.c_str());
    }
    return MakeEvent(manualReset, initialState);
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) noexcept
{
    if (IsNamed(name)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    return MakeEvent(manualReset, initialState);
}

BOOL SetEvent(HANDLE event) noexcept
{
    ObjectRef<EventBase> object = ReferenceObjectAs<EventBase>(event);
    if (!object) return FALSE;
    object->Set();
    return TRUE;
}

BOOL ResetEvent(HANDLE event) noexcept
{
    ObjectRef<EventBase> object = ReferenceObjectAs<EventBase>(event);
    if (!object) return FALSE;
    object->Reset();
    return TRUE;
}

BOOL PulseEvent(HANDLE event) noexcept
{
    ObjectRef<EventBase> object = ReferenceObjectAs<EventBase>(event);
    if (!object) return FALSE;
    object->Pulse();
    return TRUE;
}

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCWSTR name) noexcept
{
    // Runs before the name test, so bad counts give ERROR_INVALID_PARAMETER even with a name. A
    // starting count of 0 is allowed.
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (IsNamed(name)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    return HandleForNewObject(new (std::nothrow) SemaphoreObject(initialCount, maximumCount), SEMAPHORE_ALL_ACCESS);
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount) noexcept
{
    ObjectRef<SemaphoreObject> object = ReferenceObjectAs<SemaphoreObject>(semaphore);
    if (!object) return FALSE;
    // Post relies on this check: a negative count would pass its limit test and lower the
    // semaphore.
    if (releaseCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD error = object->Post(releaseCount, previousCount);
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return FALSE;
    }
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) noexcept
{
    return WaitOnHandles(1, &handle, FALSE, milliseconds, 1);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) noexcept
{
    return WaitOnHandles(count, handles, waitAll, milliseconds, MAXIMUM_WAIT_OBJECTS);
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds,
                                DWORD /*wakeMask*/) noexcept
{
    if (count == 0) {
        // Nothing to wait on and no message ever arrives.
        Sleep(milliseconds);
        return WAIT_TIMEOUT;
    }
    // Accepts one handle fewer than WaitForMultipleObjects, as Win32 keeps one place for the
    // message queue.
    return WaitOnHandles(count, handles, waitAll, milliseconds, MAXIMUM_WAIT_OBJECTS - 1);
}
