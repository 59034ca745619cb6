#include "engine/runtime/thread.h"

#include <atomic>
#include <mutex>
#include <new>

#include <gtest/gtest.h>

#include "engine/runtime/critical_section.h"
#include "engine/runtime/event.h"
#include "platform/win32/sync_api.h"
#include "platform/win32/thread_api.h"

namespace {

// Runs until `release` is set, then answers `exitCode`.
struct Worker {
    CAEvent release;
    std::atomic<DWORD> ranOn{0};
    unsigned exitCode = 0;

    Worker() { EXPECT_TRUE(release.Create(true, false)); }

    static unsigned Run(void* parameter)
    {
        Worker* worker = static_cast<Worker*>(parameter);
        worker->ranOn = GetCurrentThreadId();
        worker->release.Wait(0xFFFFFFFF);
        return worker->exitCode;
    }
};

// Restores the hook whatever the test does.
class StartHookTest : public testing::Test {
protected:
    void SetUp() override
    {
        s_hookThread = 0;
        s_functionSawHook = false;
        m_previous = SetThreadStartHook(&Hook);
    }
    void TearDown() override { SetThreadStartHook(m_previous); }

    static void Hook() { s_hookThread = GetCurrentThreadId(); }
    static unsigned Function(void*)
    {
        s_functionSawHook = s_hookThread == GetCurrentThreadId();
        return 0;
    }

    static inline std::atomic<DWORD> s_hookThread{0};
    static inline std::atomic<bool> s_functionSawHook{false};

private:
    ThreadStartHook m_previous = nullptr;
};

TEST_F(StartHookTest, RunsOnTheNewThreadBeforeItsFunction)
{
    CAThread thread;
    ASSERT_TRUE(thread.Start(&Function, nullptr));
    ASSERT_TRUE(thread.Join());
    EXPECT_TRUE(s_functionSawHook);
    EXPECT_EQ(s_hookThread.load(), thread.GetId());
    EXPECT_EQ(SetThreadStartHook(nullptr), &Hook);
}

TEST(CAThread, ExitCodeIs259WhileRunningAndKeptAfterTheEnd)
{
    Worker worker;
    worker.exitCode = 77;
    CAThread thread;
    ASSERT_TRUE(thread.Start(&Worker::Run, &worker));
    EXPECT_TRUE(thread.IsValid());
    EXPECT_NE(thread.GetId(), 0u);
    EXPECT_EQ(thread.GetExitCode(), 259u);
    worker.release.Set();
    ASSERT_TRUE(thread.Join());
    EXPECT_EQ(worker.ranOn.load(), thread.GetId());
    EXPECT_EQ(thread.GetExitCode(), 77u);
    EXPECT_EQ(thread.GetExitCode(), 77u);
    thread.Close();
    EXPECT_FALSE(thread.IsValid());
    EXPECT_EQ(thread.GetExitCode(), 0u);
}

TEST(CAThread, StartWithoutAFunctionFails)
{
    CAThread thread;
    EXPECT_FALSE(thread.Start(nullptr, nullptr));
    EXPECT_FALSE(thread.IsValid());
    EXPECT_EQ(thread.GetId(), 0u);
}

TEST(CAThread, WithoutAHandle)
{
    CAThread thread;
    EXPECT_FALSE(thread.IsValid());
    EXPECT_FALSE(thread.Join());
    EXPECT_EQ(thread.GetExitCode(), 0u);
    EXPECT_EQ(thread.GetPriority(), static_cast<int>(0x80000001u));
    EXPECT_EQ(thread.SetPriority(THREAD_PRIORITY_LOWEST), static_cast<int>(0x80000001u));
    EXPECT_FALSE(thread.Terminate(0));
}

TEST(CAThread, CurrentThreadAndCopies)
{
    CAThread current;
    current.InitCurrent(false);
    EXPECT_FALSE(current.IsValid());
    EXPECT_EQ(current.GetId(), GetCurrentThreadId());

    current.InitCurrent(true);
    ASSERT_TRUE(current.IsValid());
    EXPECT_EQ(current.GetPriority(), THREAD_PRIORITY_NORMAL);

    // A copy of the pseudo handle is a real handle that still names this
    // thread when used from another one.
    CAThread copy;
    ASSERT_TRUE(copy.CopyFrom(current));
    EXPECT_TRUE(copy.IsSame(current));
    EXPECT_NE(copy.GetHandle(), current.GetHandle());
    DWORD seenFromOther = 0;
    CAThread other;
    struct Args {
        CAThread* copy;
        DWORD* exitCode;
    } args{&copy, &seenFromOther};
    ASSERT_TRUE(other.Start(
        [](void* p) -> unsigned {
            Args* a = static_cast<Args*>(p);
            *a->exitCode = a->copy->GetExitCode();
            return 0;
        },
        &args));
    ASSERT_TRUE(other.Join());
    EXPECT_EQ(seenFromOther, 259u);
    EXPECT_FALSE(other.IsSame(current));

    // Assign closes the handle held before and takes the other's.
    ASSERT_TRUE(copy.Assign(other));
    EXPECT_TRUE(copy.IsSame(other));
    EXPECT_EQ(copy.GetExitCode(), 0u);
    EXPECT_TRUE(copy.Join());
    // Self-assignment keeps the handle.
    EXPECT_TRUE(copy.Assign(copy));
    EXPECT_TRUE(copy.Join());
}

TEST(CAThread, SetPriorityAnswersTheLevelNowInForce)
{
    Worker worker;
    CAThread thread;
    ASSERT_TRUE(thread.Start(&Worker::Run, &worker));
    EXPECT_EQ(thread.GetPriority(), THREAD_PRIORITY_NORMAL);
    EXPECT_EQ(thread.SetPriority(THREAD_PRIORITY_BELOW_NORMAL), THREAD_PRIORITY_BELOW_NORMAL);
    EXPECT_EQ(thread.SetPriority(12345), THREAD_PRIORITY_BELOW_NORMAL);  // refused
    worker.release.Set();
    EXPECT_TRUE(thread.Join());
}

TEST(CAThread, TerminateIsRefusedAndTheThreadRunsOn)
{
    Worker worker;
    worker.exitCode = 3;
    CAThread thread;
    ASSERT_TRUE(thread.Start(&Worker::Run, &worker));
    EXPECT_FALSE(thread.Terminate(9));
    EXPECT_EQ(thread.GetExitCode(), 259u);
    worker.release.Set();
    ASSERT_TRUE(thread.Join());
    EXPECT_EQ(thread.GetExitCode(), 3u);
}

// Ending the thread from inside scopes that hold a critical section and a
// mutex releases both and runs the destructors on the way out.
struct HeldWhileExiting {
    CriticalSection section;
    std::mutex mutex;
    std::atomic<bool> afterExit{false};
    std::atomic<int> destructorsRun{0};
};

struct CountWhenLeft {
    HeldWhileExiting* held;
    ~CountWhenLeft() { ++held->destructorsRun; }
};

void ExitHoldingBoth(HeldWhileExiting* held)
{
    CountWhenLeft counted{held};
    ScopedCriticalSectionLock sectionHeld(held->section);
    std::lock_guard<std::mutex> mutexHeld(held->mutex);
    ExitThisThread(31);
}

TEST(CAThread, ExitThisThreadReleasesScopedLocksAndEndsWithTheCode)
{
    HeldWhileExiting held;
    CAThread thread;
    ASSERT_TRUE(thread.Start(
        [](void* parameter) -> unsigned {
            HeldWhileExiting* h = static_cast<HeldWhileExiting*>(parameter);
            CountWhenLeft counted{h};
            ExitHoldingBoth(h);
            h->afterExit = true;
            return 0;
        },
        &held));
    ASSERT_TRUE(thread.Join());
    EXPECT_EQ(thread.GetExitCode(), 31u);
    EXPECT_FALSE(held.afterExit);
    EXPECT_EQ(held.destructorsRun, 2);
    ASSERT_TRUE(TryEnterCriticalSection(held.section.get()));
    LeaveCriticalSection(held.section.get());
    ASSERT_TRUE(held.mutex.try_lock());
    held.mutex.unlock();
}

TEST(CAThread, DestroyFreesAHeapWrapperOnlyWithBitZero)
{
    Worker worker;
    worker.release.Set();
    CAThread* heap = new (std::nothrow) CAThread;
    ASSERT_NE(heap, nullptr);
    ASSERT_TRUE(heap->Start(&Worker::Run, &worker));
    ASSERT_TRUE(heap->Join());
    heap->Destroy(0);
    EXPECT_FALSE(heap->IsValid());
    heap->Destroy(1);  // the sanitizer build reports a leak if this did not free
}

TEST(CAThread, SleepAndYield)
{
    EXPECT_TRUE(YieldThread());
    EXPECT_TRUE(SleepMs(1));
}

TEST(CAThread, WaitHandleWithMessagesWaitsForTheHandle)
{
    CAEvent event;
    ASSERT_TRUE(event.Create(true, true));
    EXPECT_EQ(WaitHandleWithMessages(event.GetHandle()), WAIT_OBJECT_0);
    EXPECT_EQ(WaitHandleWithMessages(nullptr), WAIT_FAILED);
}

}  // namespace
