// Engine threads: CAThread wraps a thread handle and id, started through the
// run-time library's thread start. Every thread started by CAThread::Start
// runs the process-wide thread-start hook (set by the crash handling set-up)
// before its own function.
//
// A thread is never killed from outside: Terminate answers false, and long
// work ends itself on a cancel flag.
#pragma once

#include "platform/win32/win_types.h"

// A thread function; its result becomes the thread's exit code.
using CAThreadFunction = unsigned (*)(void* argument);

// Called first thing on every thread CAThread::Start starts.
using ThreadStartHook = void (*)();

// Replaces the thread-start hook (null: none) and answers the previous one.
// Installed during start-up, before threads are started.
ThreadStartHook SetThreadStartHook(ThreadStartHook hook) noexcept;

// Sleep(0); answers true.
bool YieldThread() noexcept;
// Sleeps for the milliseconds; answers true.
bool SleepMs(DWORD milliseconds) noexcept;

// Ends the calling thread with the exit code through the run-time library's
// thread end, which unwinds the stack: destructors of the frames left run
// and scoped locks are released. Must not be called below a noexcept frame
// (the process would end with std::terminate); a catch (...) on the way must
// rethrow. See _endthreadex in platform/win32/thread_api.h.
[[noreturn]] void ExitThisThread(unsigned exitCode);

// Waits without time-out until the handle is signalled; answers the wait's
// result (0 signalled, 0xFFFFFFFF failure). No window messages exist here,
// so only the handle ends the wait.
DWORD WaitHandleWithMessages(HANDLE handle) noexcept;

// The value GetPriority answers when the priority cannot be read.
constexpr int kThreadPriorityUnknown = static_cast<int>(0x80000001u);

class CAThread {
public:
    CAThread() noexcept = default;
    // Closes the handle; the thread itself runs on.
    ~CAThread();

    CAThread(const CAThread&) = delete;
    CAThread& operator=(const CAThread&) = delete;

    // Starts function(argument) on a new thread (stack size 0: the default)
    // and keeps its handle and id; a handle held before is closed. False,
    // with a null handle and id 0, when the thread was not started; the
    // function then never runs.
    bool Start(CAThreadFunction function, void* argument, unsigned stackSize = 0) noexcept;

    // Wraps the calling thread: its pseudo handle when withHandle is set,
    // else no handle, and its id. A handle held before is closed.
    void InitCurrent(bool withHandle) noexcept;

    // Make this wrapper a second, independent handle to other's thread
    // (a pseudo handle becomes a real one) with other's id. The handle held
    // before is closed (CopyFrom does so too, so that nothing leaks). False
    // when other holds a handle that could not be duplicated; this wrapper
    // then holds none.
    bool CopyFrom(const CAThread& other) noexcept;
    bool Assign(const CAThread& other) noexcept;

    // Closes the handle when one is held.
    void Close() noexcept;
    // Closes, and deletes this wrapper (made with new) when bit 0 is set.
    void Destroy(unsigned freeFlag) noexcept;

    bool IsValid() const noexcept { return m_handle != nullptr; }
    bool IsSame(const CAThread& other) const noexcept { return m_id == other.m_id; }
    DWORD GetId() const noexcept { return m_id; }
    HANDLE GetHandle() const noexcept { return m_handle; }

    // 259 while the thread runs, its exit code afterwards; 0 when it cannot
    // be read.
    DWORD GetExitCode() const noexcept;

    // Waits without time-out for the thread's end; true unless the wait
    // failed.
    bool Join() const noexcept;

    // The Windows priority level, kThreadPriorityUnknown when it cannot be
    // read.
    int GetPriority() const noexcept;
    // Sets the level; answers GetPriority.
    int SetPriority(int priority) noexcept;

    // A forced end is not offered: answers false.
    bool Terminate(DWORD exitCode) noexcept;

private:
    HANDLE m_handle = nullptr;
    DWORD m_id = 0;
};
