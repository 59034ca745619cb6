#include "platform/win32/thread_api.h"

#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <new>

#include "platform/win32/last_error.h"
#include "platform/win32/sync_api.h"
#include "platform/win32/win_errors.h"

namespace {

struct PriorityLevel {
    int priority;
    int niceOffset;
};

constexpr PriorityLevel kPriorityLevels[] = {
    {THREAD_PRIORITY_IDLE, 19},           {THREAD_PRIORITY_LOWEST, 10},       {THREAD_PRIORITY_BELOW_NORMAL, 5},
    {THREAD_PRIORITY_NORMAL, 0},          {THREAD_PRIORITY_ABOVE_NORMAL, -5}, {THREAD_PRIORITY_HIGHEST, -10},
    {THREAD_PRIORITY_TIME_CRITICAL, -20},
};

// The nice value the process had when priorities were first used; every
// level is placed relative to it.
int BaseNice() noexcept
{
    static const int base = [] {
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
        return errno == 0 ? nice : 0;
    }();
    return base;
}

bool NiceForPriority(int priority, int* nice) noexcept
{
    for (const PriorityLevel& level : kPriorityLevels) {
        if (level.priority == priority) {
            int value = BaseNice() + level.niceOffset;
            if (value < -20) value = -20;
            if (value > 19) value = 19;
            *nice = value;
            return true;
        }
    }
    return false;
}

class ThreadObject final : public WaitableObject {
public:
    void SetTid(pid_t tid) noexcept { m_tid.store(tid, std::memory_order_release); }
    pid_t Tid() const noexcept { return m_tid.load(std::memory_order_acquire); }

    // The first end counts; a thread ends once.
    void MarkEnded(DWORD exitCode) noexcept
    {
        WaitStateLock lock;
        if (m_ended) return;
        m_ended = true;
        m_exitCode = exitCode;
        WakeWaitersLocked();
    }

    DWORD ExitCode() noexcept
    {
        WaitStateLock lock;
        return m_ended ? m_exitCode : STILL_ACTIVE;
    }

    // Under the wait lock, so the thread cannot end (and its id be reused)
    // between the test and the system call.
    void SetPriority(int priority, int nice) noexcept
    {
        WaitStateLock lock;
        m_priority = priority;
        // A refused raise is not an error here; see thread_api.h.
        if (!m_ended) setpriority(PRIO_PROCESS, static_cast<id_t>(Tid()), nice);
    }

    int Priority() noexcept
    {
        WaitStateLock lock;
        return m_priority;
    }

protected:
    bool IsSignalledLocked() const noexcept override { return m_ended; }

private:
    std::atomic<pid_t> m_tid{0};
    bool m_ended = false;                     // under the wait lock
    DWORD m_exitCode = 0;                     // under the wait lock
    int m_priority = THREAD_PRIORITY_NORMAL;  // under the wait lock
};

thread_local ThreadObject* t_self = nullptr;
// The code _endthreadex was called with; the thread's object takes it when
// the unwinding reaches the thread's base.
thread_local unsigned t_exitCode = 0;

// Ends the object of a thread this layer did not start when the thread's
// thread-local data goes.
struct ForeignThread {
    ThreadObject* object = nullptr;
    ~ForeignThread()
    {
        if (!object) return;
        t_self = nullptr;
        object->MarkEnded(t_exitCode);
        object->Release();
    }
};

struct StartRecord {
    _beginthreadex_proc_type start;
    void* argument;
    ThreadObject* object;
    sem_t started;
};

// Ends the thread's object when the thread function is left, by returning
// (with its result) or by the unwinding of _endthreadex (with its code).
class EndAtExit {
public:
    explicit EndAtExit(ThreadObject* self) noexcept : m_self(self) {}
    ~EndAtExit()
    {
        t_self = nullptr;
        m_self->MarkEnded(m_returned ? m_result : t_exitCode);
        m_self->Release();
    }
    EndAtExit(const EndAtExit&) = delete;
    EndAtExit& operator=(const EndAtExit&) = delete;

    void Returned(unsigned result) noexcept
    {
        m_result = result;
        m_returned = true;
    }

private:
    ThreadObject* m_self;
    unsigned m_result = 0;
    bool m_returned = false;
};

// Not noexcept: the unwinding of _endthreadex passes through this frame to
// the system's thread start, and a noexcept frame would end the process.
void* ThreadEntry(void* parameter)
{
    StartRecord* record = static_cast<StartRecord*>(parameter);
    const _beginthreadex_proc_type start = record->start;
    void* const argument = record->argument;
    ThreadObject* const self = record->object;  // holds the thread's own reference
    self->SetTid(static_cast<pid_t>(gettid()));
    int nice = 0;
    if (NiceForPriority(THREAD_PRIORITY_NORMAL, &nice)) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice);
    t_self = self;
    sem_post(&record->started);  // the record is the creator's again from here

    EndAtExit end(self);
    end.Returned(start(argument));
    return nullptr;
}

}  // namespace

KernelObject* ReferenceCurrentThreadObject() noexcept
{
    if (!t_self) {
        thread_local ForeignThread foreign;
        ThreadObject* object = new (std::nothrow) ThreadObject;
        if (!object) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        object->SetTid(static_cast<pid_t>(gettid()));
        foreign.object = object;
        t_self = object;
    }
    t_self->AddRef();
    return t_self;
}

uintptr_t _beginthreadex(void* /*security*/, unsigned stackSize, _beginthreadex_proc_type start, void* argument,
                         unsigned initFlag, unsigned* threadId) noexcept
{
    if (!start || initFlag != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    ThreadObject* object = new (std::nothrow) ThreadObject;
    if (!object) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    HANDLE handle = CreateHandleForObject(object, THREAD_ALL_ACCESS);
    if (!handle) {
        object->Release();
        return 0;
    }

    pthread_attr_t attributes;
    int rc = pthread_attr_init(&attributes);
    const bool haveAttributes = rc == 0;
    if (rc == 0) {
        rc = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
        if (rc == 0 && stackSize != 0) {
            const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
            size_t size = stackSize < PTHREAD_STACK_MIN ? PTHREAD_STACK_MIN : stackSize;
            size = (size + page - 1) / page * page;
            rc = pthread_attr_setstacksize(&attributes, size);
        }
    }
    StartRecord record{start, argument, object, {}};
    if (rc == 0) rc = sem_init(&record.started, 0, 0) == 0 ? 0 : ENOMEM;
    if (rc == 0) {
        object->AddRef();  // the thread's own reference
        pthread_t thread;
        rc = pthread_create(&thread, &attributes, &ThreadEntry, &record);
        if (rc == 0) {
            while (sem_wait(&record.started) != 0) {
            }
        } else {
            object->Release();
        }
        sem_destroy(&record.started);
    }
    if (haveAttributes) pthread_attr_destroy(&attributes);

    if (rc != 0) {
        CloseHandle(handle);
        object->Release();
        SetLastError(rc == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : ErrnoToWin32(rc));
        return 0;
    }
    if (threadId) *threadId = static_cast<unsigned>(object->Tid());
    object->Release();
    return reinterpret_cast<uintptr_t>(handle);
}

void _endthreadex(unsigned exitCode)
{
    t_exitCode = exitCode;
    pthread_exit(nullptr);
}

HANDLE GetCurrentThread() noexcept { return CurrentThreadPseudoHandle(); }

DWORD GetCurrentThreadId() noexcept { return static_cast<DWORD>(gettid()); }

DWORD GetCurrentProcessId() noexcept { return static_cast<DWORD>(getpid()); }

BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode) noexcept
{
    ObjectRef<ThreadObject> object = ReferenceObjectAs<ThreadObject>(thread);
    if (!object) return FALSE;
    if (!exitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *exitCode = object->ExitCode();
    return TRUE;
}

BOOL SetThreadPriority(HANDLE thread, int priority) noexcept
{
    ObjectRef<ThreadObject> object = ReferenceObjectAs<ThreadObject>(thread);
    if (!object) return FALSE;
    int nice = 0;
    if (!NiceForPriority(priority, &nice)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    object->SetPriority(priority, nice);
    return TRUE;
}

int GetThreadPriority(HANDLE thread) noexcept
{
    ObjectRef<ThreadObject> object = ReferenceObjectAs<ThreadObject>(thread);
    if (!object) return THREAD_PRIORITY_ERROR_RETURN;
    return object->Priority();
}

void Sleep(DWORD milliseconds) noexcept
{
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    if (milliseconds == INFINITE) {
        for (;;) pause();
    }
    const timespec deadline = DeadlineAfter(milliseconds);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

BOOL SwitchToThread() noexcept
{
    sched_yield();
    return TRUE;
}
