#include "preview/mt_class.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/runtime/event.h"
#include "platform/win32/sync_api.h"

namespace {

// An owner whose routines wait on a gate the test opens.
class Worker : public __CMTClass<Worker, -1, 1, 1> {
public:
    Worker() { gate.Create(true, false); }
    ~Worker() override
    {
        // The routines use the gate: stop them before it goes.
        stopWorkers(-2);
    }

    unsigned Gated(void* argument)
    {
        gate.Wait(INFINITE);
        finished.fetch_add(1);
        return static_cast<unsigned>(reinterpret_cast<uintptr_t>(argument));
    }

    unsigned Quick(void* argument) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(argument)) + 1; }

    unsigned EndsItsThread(void*) { ExitThisThread(7); }

    CAEvent gate;
    std::atomic<int> finished{0};
};

TEST(WorkerMixIn, RunsTheRoutineAndItsResultIsTheExitCode)
{
    Worker worker;
    CAThread handle;
    ASSERT_TRUE(worker.startWorker(&Worker::Quick, reinterpret_cast<void*>(uintptr_t{41}), &handle));
    ASSERT_TRUE(handle.IsValid());
    ASSERT_TRUE(handle.Join());
    EXPECT_EQ(handle.GetExitCode(), 42u);
    EXPECT_TRUE(worker.waitWorkers(-1));
    EXPECT_EQ(worker.workerCount(), 0u);
}

// An owner that stops its workers first thing in its destructor, as every
// owner whose routines use its members must: once the mix-in's own
// destructor runs, the owner part of the object is gone.
class Plain : public __CMTClass<Plain, -1, 1, 1> {
public:
    explicit Plain(std::atomic<int>* finished) : m_finished(finished) {}
    ~Plain() override { stopWorkers(-2); }

    unsigned Slow(void*)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        m_finished->fetch_add(1);
        return 0;
    }

private:
    std::atomic<int>* const m_finished;
};

TEST(WorkerMixIn, DestructionWaitsForRunningWorkers)
{
    std::atomic<int> finished{0};
    {
        Plain owner(&finished);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(owner.startWorker(&Plain::Slow, nullptr));
        EXPECT_EQ(owner.workerCount(), 3u);
        EXPECT_LT(finished.load(), 3);
    }
    EXPECT_EQ(finished.load(), 3);
}

TEST(WorkerMixIn, StoppingRefusesNewWorkers)
{
    Worker worker;
    EXPECT_TRUE(worker.workersAllowed());
    EXPECT_TRUE(worker.stopWorkers(0));
    EXPECT_FALSE(worker.workersAllowed());
    EXPECT_FALSE(worker.startWorker(&Worker::Quick, nullptr));
    EXPECT_EQ(worker.workerCount(), 0u);
}

TEST(WorkerMixIn, ABoundedStopNeverEndsARunningWorker)
{
    Worker worker;
    ASSERT_TRUE(worker.startWorker(&Worker::Gated, nullptr));
    EXPECT_FALSE(worker.stopWorkers(20));
    EXPECT_EQ(worker.workerCount(), 1u);
    EXPECT_EQ(worker.finished.load(), 0);
    worker.gate.Set();
    EXPECT_TRUE(worker.waitWorkers(-1));
    EXPECT_EQ(worker.finished.load(), 1);
    EXPECT_EQ(worker.workerCount(), 0u);
}

TEST(WorkerMixIn, ManyWorkersGrowTheListAndAllEnd)
{
    Worker worker;
    constexpr int kWorkers = 40;
    for (int i = 0; i < kWorkers; ++i) ASSERT_TRUE(worker.startWorker(&Worker::Gated, nullptr));
    EXPECT_EQ(worker.workerCount(), static_cast<size_t>(kWorkers));
    worker.gate.Set();
    EXPECT_TRUE(worker.waitWorkers(-1));
    EXPECT_EQ(worker.finished.load(), kWorkers);
}

TEST(WorkerMixIn, AWorkerEndingItsThreadIsTakenOffTheList)
{
    Worker worker;
    CAThread handle;
    ASSERT_TRUE(worker.startWorker(&Worker::EndsItsThread, nullptr, &handle));
    ASSERT_TRUE(handle.Join());
    EXPECT_EQ(handle.GetExitCode(), 7u);
    EXPECT_TRUE(worker.waitWorkers(1000));
    EXPECT_EQ(worker.workerCount(), 0u);
}

// An owner destroyed by its own worker: the destructor cannot wait for the
// calling thread, waits for the others, and the worker ends cleanly. The
// owner waits in its own destructor: a worker whose thread has not reached
// its routine yet must still find the whole owner, which the mix-in's
// destructor, running after the owner's part is gone, cannot promise.
class SelfDeleting : public __CMTClass<SelfDeleting, -1, 1, 1> {
public:
    explicit SelfDeleting(CAEvent* done) : m_done(done) {}
    ~SelfDeleting() override { waitWorkers(-1); }

    unsigned DeleteMe(void*)
    {
        CAEvent* done = m_done;
        delete this;
        done->Set();
        return 5;
    }

    unsigned Sleeper(void*)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        sleeperEnded.store(true);
        return 0;
    }

    static inline std::atomic<bool> sleeperEnded{false};

private:
    CAEvent* m_done;
};

TEST(WorkerMixIn, AWorkerMayDestroyItsOwner)
{
    CAEvent done;
    ASSERT_TRUE(done.Create(true, false));
    SelfDeleting::sleeperEnded.store(false);
    auto* owner = new SelfDeleting(&done);
    ASSERT_TRUE(owner->startWorker(&SelfDeleting::Sleeper, nullptr));
    CAThread handle;
    ASSERT_TRUE(owner->startWorker(&SelfDeleting::DeleteMe, nullptr, &handle));
    ASSERT_EQ(done.Wait(10000), kWaitSignalled);
    // The destructor waited for the other worker.
    EXPECT_TRUE(SelfDeleting::sleeperEnded.load());
    ASSERT_TRUE(handle.Join());
    EXPECT_EQ(handle.GetExitCode(), 5u);
}

}  // namespace
