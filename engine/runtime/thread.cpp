#include "engine/runtime/thread.h"

#include <atomic>
#include <new>

#include "platform/win32/handle.h"
#include "platform/win32/last_error.h"
#include "platform/win32/sync_api.h"
#include "platform/win32/thread_api.h"
#include "platform/win32/win_errors.h"

namespace {

std::atomic<ThreadStartHook> g_threadStartHook{nullptr};

// Handed from Start to the new thread, which frees it before it calls the
// function.
struct ThreadStartBlock {
    CAThreadFunction function;
    void* argument;
};

unsigned ThreadStartEntry(void* parameter)
{
    ThreadStartBlock* block = static_cast<ThreadStartBlock*>(parameter);
    const CAThreadFunction function = block->function;
    void* const argument = block->argument;
    delete block;
    if (const ThreadStartHook hook = g_threadStartHook.load(std::memory_order_acquire)) hook();
    return function(argument);
}

}  // namespace

ThreadStartHook SetThreadStartHook(ThreadStartHook hook) noexcept
{
    return g_threadStartHook.exchange(hook, std::memory_order_acq_rel);
}

bool YieldThread() noexcept
{
    Sleep(0);
    return true;
}

bool SleepMs(DWORD milliseconds) noexcept
{
    Sleep(milliseconds);
    return true;
}

void ExitThisThread(unsigned exitCode) { _endthreadex(exitCode); }

DWORD WaitHandleWithMessages(HANDLE handle) noexcept
{
    return MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_ALLEVENTS);
}

CAThread::~CAThread() { Close(); }

bool CAThread::Start(CAThreadFunction function, void* argument, unsigned stackSize) noexcept
{
    Close();
    m_id = 0;
    if (!function) return false;
    // Without its block the thread could not run the function, so it is not
    // started at all and the caller learns of the failure.
    ThreadStartBlock* block = new (std::nothrow) ThreadStartBlock{function, argument};
    if (!block) return false;
    unsigned id = 0;
    const uintptr_t handle = _beginthreadex(nullptr, stackSize, &ThreadStartEntry, block, 0, &id);
    if (handle == 0) {
        delete block;
        return false;
    }
    m_handle = reinterpret_cast<HANDLE>(handle);
    m_id = id;
    return true;
}

void CAThread::InitCurrent(bool withHandle) noexcept
{
    Close();
    m_handle = withHandle ? GetCurrentThread() : nullptr;
    m_id = GetCurrentThreadId();
}

bool CAThread::CopyFrom(const CAThread& other) noexcept
{
    if (&other == this) return true;
    HANDLE duplicate = nullptr;
    bool duplicated = true;
    if (other.m_handle) {
        duplicated = DuplicateHandle(GetCurrentProcess(), other.m_handle, GetCurrentProcess(), &duplicate, 0, FALSE,
                                     DUPLICATE_SAME_ACCESS) != FALSE;
    }
    Close();
    m_handle = duplicated ? duplicate : nullptr;
    m_id = other.m_id;
    return duplicated;
}

bool CAThread::Assign(const CAThread& other) noexcept { return CopyFrom(other); }

void CAThread::Close() noexcept
{
    if (m_handle) {
        CloseHandle(m_handle);
        m_handle = nullptr;
    }
}

void CAThread::Destroy(unsigned freeFlag) noexcept
{
    Close();
    if ((freeFlag & 1) != 0) delete this;
}

DWORD CAThread::GetExitCode() const noexcept
{
    DWORD code = 0;
    if (!GetExitCodeThread(m_handle, &code)) return 0;
    return code;
}

bool CAThread::Join() const noexcept { return WaitForSingleObject(m_handle, INFINITE) != WAIT_FAILED; }

int CAThread::GetPriority() const noexcept
{
    const int priority = GetThreadPriority(m_handle);
    return priority == THREAD_PRIORITY_ERROR_RETURN ? kThreadPriorityUnknown : priority;
}

int CAThread::SetPriority(int priority) noexcept
{
    SetThreadPriority(m_handle, priority);
    return GetPriority();
}

bool CAThread::Terminate(DWORD /*exitCode*/) noexcept
{
    if (!m_handle) return false;
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
}
