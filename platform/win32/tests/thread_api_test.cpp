#include "platform/win32/thread_api.h"

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/win32/handle.h"
#include "platform/win32/last_error.h"
#include "platform/win32/sync_api.h"
#include "platform/win32/win_errors.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD kPatienceMs = 20000;

HANDLE StartThread(_beginthreadex_proc_type function, void* argument, unsigned* id = nullptr, unsigned stackSize = 0)
{
    unsigned ignored = 0;
    return reinterpret_cast<HANDLE>(_beginthreadex(nullptr, stackSize, function, argument, 0, id ? id : &ignored));
}

// A thread that reports its id and then waits for `release` before it ends
// with `exitCode`.
struct Gate {
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<DWORD> seenId{0};
    unsigned exitCode = 0;
    ~Gate() { CloseHandle(release); }

    static unsigned Run(void* parameter)
    {
        Gate* gate = static_cast<Gate*>(parameter);
        gate->seenId = GetCurrentThreadId();
        WaitForSingleObject(gate->release, INFINITE);
        return gate->exitCode;
    }
};

TEST(Thread, RunsTheFunctionWithItsArgumentUnderItsOwnId)
{
    for (const unsigned stackSize : {0u, 1u, 256u * 1024u}) {
        SCOPED_TRACE(stackSize);
        Gate gate;
        gate.exitCode = 7;
        SetEvent(gate.release);
        unsigned id = 0;
        HANDLE thread = StartThread(&Gate::Run, &gate, &id, stackSize);
        ASSERT_NE(thread, nullptr);
        ASSERT_EQ(WaitForSingleObject(thread, kPatienceMs), WAIT_OBJECT_0);
        EXPECT_EQ(gate.seenId.load(), id);
        EXPECT_NE(id, GetCurrentThreadId());
        EXPECT_TRUE(CloseHandle(thread));
    }
}

TEST(Thread, ExitCodeIsStillActiveWhileRunningAndKeptAfterTheEnd)
{
    Gate gate;
    gate.exitCode = 1234;
    HANDLE thread = StartThread(&Gate::Run, &gate);
    ASSERT_NE(thread, nullptr);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);

    SetEvent(gate.release);
    ASSERT_EQ(WaitForSingleObject(thread, kPatienceMs), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 1234u);
    // A handle made after the end sees the same.
    HANDLE copy = nullptr;
    ASSERT_TRUE(
        DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
    ASSERT_TRUE(GetExitCodeThread(copy, &code));
    EXPECT_EQ(code, 1234u);
    EXPECT_EQ(WaitForSingleObject(copy, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(thread));
    EXPECT_TRUE(CloseHandle(copy));
    SetLastError(0);
    EXPECT_FALSE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Closing the only handle while the thread runs leaves the thread alone.
TEST(Thread, ClosingTheHandleDoesNotEndTheThread)
{
    Gate gate;
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    struct Args {
        Gate* gate;
        HANDLE done;
    } args{&gate, done};
    HANDLE thread = StartThread(
        [](void* p) -> unsigned {
            Args* a = static_cast<Args*>(p);
            Gate::Run(a->gate);
            SetEvent(a->done);
            return 0;
        },
        &args);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(CloseHandle(thread));
    SetEvent(gate.release);
    EXPECT_EQ(WaitForSingleObject(done, kPatienceMs), WAIT_OBJECT_0);
    CloseHandle(done);
}

// What a thread ended by _endthreadex leaves behind: whether the code after
// the call ran, and whether the destructors of the frames it left ran.
struct ExitTrace {
    std::atomic<bool> afterExitRan{false};
    std::atomic<int> destructorsRun{0};
    std::mutex lock;
};

struct CountOnDestruction {
    ExitTrace* trace;
    ~CountOnDestruction() { ++trace->destructorsRun; }
};

// Two frames below the thread function, each holding something to undo.
void EndFromDeepInside(ExitTrace* trace, unsigned code)
{
    CountOnDestruction counted{trace};
    std::lock_guard<std::mutex> held(trace->lock);
    _endthreadex(code);
}

unsigned EndThroughTwoFrames(void* parameter)
{
    ExitTrace* trace = static_cast<ExitTrace*>(parameter);
    CountOnDestruction counted{trace};
    EndFromDeepInside(trace, 42);
    trace->afterExitRan = true;
    return 1;
}

// The thread behind `thread` ended through EndThroughTwoFrames: code 42,
// both destructors run, the lock free. Closes the handle.
void ExpectEndedByUnwinding(HANDLE thread, ExitTrace& trace)
{
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, kPatienceMs), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_FALSE(trace.afterExitRan);
    EXPECT_EQ(trace.destructorsRun, 2);
    if (trace.lock.try_lock())
        trace.lock.unlock();
    else
        ADD_FAILURE() << "the lock held when the thread ended is still held";
    CloseHandle(thread);
}

TEST(Thread, EndThreadUnwindsTheFramesItLeavesAndKeepsTheCode)
{
    ExitTrace trace;
    ExpectEndedByUnwinding(StartThread(&EndThroughTwoFrames, &trace), trace);
}

// A thread this layer did not start ends the same way, and its object takes
// the code.
TEST(Thread, EndThreadOnAForeignThreadUnwindsAndKeepsTheCode)
{
    ExitTrace trace;
    HANDLE own = nullptr;
    std::thread foreign([&] {
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &own, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
        EndThroughTwoFrames(&trace);
    });
    foreign.join();
    ExpectEndedByUnwinding(own, trace);
}

void EndBelowNoexcept() noexcept { _endthreadex(7); }

// The documented limit: the unwinding cannot cross a noexcept frame, and the
// process ends rather than leave the frame half undone.
TEST(ThreadDeathTest, EndThreadBelowANoexceptFrameEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            HANDLE thread = StartThread(
                [](void*) -> unsigned {
                    EndBelowNoexcept();
                    return 0;
                },
                nullptr);
            WaitForSingleObject(thread, kPatienceMs);
        },
        "terminate");
}

TEST(Thread, StartRefusesBadArguments)
{
    unsigned id = 99;
    SetLastError(0);
    EXPECT_EQ(_beginthreadex(nullptr, 0, nullptr, nullptr, 0, &id), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(0);
    EXPECT_EQ(_beginthreadex(nullptr, 0, &Gate::Run, nullptr, 0x4 /* suspended */, &id), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(id, 99u);
}

// The pseudo handle names whichever thread uses it; duplicating it gives a
// real handle to that thread that others can wait on.
TEST(Thread, DuplicatedPseudoHandleNamesTheThreadItself)
{
    struct Shared {
        HANDLE own = nullptr;
        HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    } shared;
    HANDLE thread = StartThread(
        [](void* p) -> unsigned {
            Shared* s = static_cast<Shared*>(p);
            DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &s->own, 0, FALSE,
                            DUPLICATE_SAME_ACCESS);
            WaitForSingleObject(s->release, INFINITE);
            return 5;
        },
        &shared);
    ASSERT_NE(thread, nullptr);
    ASSERT_TRUE(WaitForSingleObject(thread, 0) == WAIT_TIMEOUT);
    SetEvent(shared.release);
    ASSERT_EQ(WaitForSingleObject(thread, kPatienceMs), WAIT_OBJECT_0);
    ASSERT_NE(shared.own, nullptr);
    EXPECT_NE(shared.own, thread);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(shared.own, &code));
    EXPECT_EQ(code, 5u);
    CloseHandle(shared.own);
    CloseHandle(thread);
    CloseHandle(shared.release);
}

// A thread this layer did not start gets an object on first use, which is
// signalled when the thread ends.
TEST(Thread, ForeignThreadHandleIsSignalledAtItsEnd)
{
    HANDLE own = nullptr;
    DWORD code = 0;
    std::thread foreign([&] {
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &own, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
        GetExitCodeThread(own, &code);
    });
    foreign.join();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(own, kPatienceMs), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeThread(own, &code));
    EXPECT_EQ(code, 0u);
    CloseHandle(own);
    // The calling thread itself is running.
    ASSERT_TRUE(GetExitCodeThread(GetCurrentThread(), &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(GetCurrentThread(), 0), WAIT_TIMEOUT);
}

int NiceOf(DWORD tid)
{
    errno = 0;
    return getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
}

TEST(Thread, PriorityLevelsAreKeptAndLoweringChangesTheNiceValue)
{
    Gate gate;
    unsigned id = 0;
    HANDLE thread = StartThread(&Gate::Run, &gate, &id);
    ASSERT_NE(thread, nullptr);
    const int baseNice = NiceOf(GetCurrentProcessId());
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_NORMAL);

    ASSERT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_BELOW_NORMAL));
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_BELOW_NORMAL);
    EXPECT_EQ(NiceOf(id), std::min(baseNice + 5, 19));

    // Raising may be refused by Linux without rights; as on Windows the call
    // succeeds and the level is reported as set.
    const int levels[] = {THREAD_PRIORITY_NORMAL,       THREAD_PRIORITY_TIME_CRITICAL, THREAD_PRIORITY_HIGHEST,
                          THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_LOWEST,        THREAD_PRIORITY_IDLE};
    for (const int level : levels) {
        SCOPED_TRACE(level);
        EXPECT_TRUE(SetThreadPriority(thread, level));
        EXPECT_EQ(GetThreadPriority(thread), level);
    }
    EXPECT_EQ(NiceOf(id), 19);  // IDLE, reached by lowering

    for (const int bad : {3, -3, 7, 16, -16, THREAD_PRIORITY_ERROR_RETURN}) {
        SCOPED_TRACE(bad);
        SetLastError(0);
        EXPECT_FALSE(SetThreadPriority(thread, bad));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_IDLE);
    }
    SetEvent(gate.release);
    ASSERT_EQ(WaitForSingleObject(thread, kPatienceMs), WAIT_OBJECT_0);
    // After the end the level is still kept, and no other thread is touched.
    EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_LOWEST));
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_LOWEST);
    CloseHandle(thread);
}

TEST(Thread, ProcessAndThreadIds)
{
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
    EXPECT_EQ(GetCurrentThreadId(), static_cast<DWORD>(gettid()));
}

TEST(Thread, SleepLastsAtLeastTheTimeAsked)
{
    const auto start = Clock::now();
    Sleep(30);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(30));
    Sleep(0);
    EXPECT_TRUE(SwitchToThread());
}

}  // namespace
