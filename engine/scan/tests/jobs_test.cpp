/*
 * Drives job controllers through cycles of AddJob, StartAll and WaitAll, with steps run either on
 * the calling thread or on a worker per job. The small job classes count, scan slowly, throw or
 * refuse their thread, and each test then reads what they left behind. The list owns the jobs, so
 * the raw pointers that tests keep hold only while it lives. Results written by running workers
 * are atomics, since the test may read them from its own thread.
 */
#include "engine/scan/jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/scan/fs_scanner.h"
#include "engine/scan/spin_rw_lock.h"
#include "platform/win32/thread_api.h"

namespace {

// Counts its steps and the threads they ran on.
class CCountingJob : public CRJobBase {
public:
    // The counters stay the test's property; `destroyed` may be null, and then the destructor
    // counts nothing.
    explicit CCountingJob(std::atomic<int>* steps, int sleepMs = 0, std::atomic<int>* destroyed = nullptr)
        : m_steps(steps), m_sleepMs(sleepMs), m_destroyed(destroyed)
    {
    }
    ~CCountingJob() override
    {
        if (m_destroyed != nullptr) m_destroyed->fetch_add(1);
    }
    bool DoWork(bool) override
    {
        if (m_sleepMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(m_sleepMs));
        // Counted after the sleep, so the number tells finished steps, not started ones.
        m_steps->fetch_add(1);
        return true;
    }

private:
    std::atomic<int>* m_steps;
    int m_sleepMs;
    std::atomic<int>* m_destroyed;
};

TEST(Jobs, NullJobIsRefusedAndSimpleControllersRunInsideStartAll)
{
    CRJobControllerList list;
    EXPECT_FALSE(list.AddJob(nullptr, true));
    EXPECT_EQ(list.GetCount(), 0u);
    std::atomic<int> steps{0};
    std::atomic<int> destroyed{0};
    ASSERT_TRUE(list.AddJob(new CCountingJob(&steps, 0, &destroyed), false));
    ASSERT_TRUE(list.AddJob(new CCountingJob(&steps, 0, &destroyed), false));
    list.StartAll();
    // Jobs added with false have no worker: StartAll itself runs both steps before it returns.
    EXPECT_EQ(steps.load(), 2);  // already done before WaitAll
    list.WaitAll();
    list.StartAll();
    list.WaitAll();
    EXPECT_EQ(steps.load(), 4);
    list.DestroyAll();
    // The test deletes nothing itself, so a count of 2 shows the list destroying its jobs.
    EXPECT_EQ(destroyed.load(), 2);
    EXPECT_EQ(list.GetCount(), 0u);
}

TEST(Jobs, SeparateThreadsRunEachStepOnceAndStartAllTwiceWaitsForTheFirstCycle)
{
    CRJobControllerList list;
    std::atomic<int> steps{0};
    // The 30 ms sleep keeps the first cycle busy while the second StartAll is called.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(list.AddJob(new CCountingJob(&steps, 30), true));
    auto* first = dynamic_cast<CRJobControllerSeparateThread*>(list.Get(0));
    ASSERT_NE(first, nullptr);
    list.StartAll();
    list.StartAll();  // the first cycle ends before the second starts
    // Three steps of the first cycle are certain here; how many of the second have ended depends
    // on timing, so only a lower bound can be tested.
    EXPECT_GE(steps.load(), 3);
    list.WaitAll();
    EXPECT_EQ(steps.load(), 6);
    list.WaitAll();  // nothing running: returns at once
    EXPECT_EQ(steps.load(), 6);
}

// A scanner whose Scan walks sectors slowly and tests its stop request
// between them, holding a lock as a scanner holds its group's lock.
class CSlowScanner final : public CRFsScanner {
public:
    CSlowScanner() : CRFsScanner(u"slow") {}
    uint32_t GetKind() noexcept override { return 0x80; }
    // A stop request is seen at most about one 5 ms sleep late. Stopping also returns true, so
    // only stoppedAt tells a stopped walk from a complete one.
    bool Scan(int64_t, const uint8_t*, uint32_t length, uint32_t reserve) noexcept override
    {
        if (length < reserve) return false;
        // Released by scope on both ways out of the loop; a thread killed in mid-walk would leave
        // it held.
        ScopedExclusiveLock held(lock);
        for (uint32_t sector = 0; sector < length / 512; ++sector) {
            if (IsStopRequested()) {
                stoppedAt.store(sector);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        stoppedAt.store(-1);
        return true;
    }
    SpinRWLock lock;
    // -2 means no walk has ended yet, -1 that one reached its last sector, and 0 or more is the
    // sector where the request was seen.
    std::atomic<int> stoppedAt{-2};
};

class CScanJob final : public CRJobBase {
public:
    CScanJob(CSlowScanner* scanner, uint32_t sectors) : m_scanner(scanner), m_sectors(sectors) {}
    bool DoWork(bool threaded) override
    {
        threadId.store(GetCurrentThreadId());
        (void)threaded;
        // Cleared before each walk, or the request that ended the last cycle would end this one at
        // sector 0.
        m_scanner->ClearStopRequest();
        // This Scan never touches its data, so a null buffer will do; a reserve of 0 keeps the
        // length check from refusing.
        m_scanner->Scan(0, nullptr, m_sectors * 512, 0);
        ++steps;
        return true;
    }
    // A short allowance, then give up.
    uint32_t NextWaitMs(uint32_t elapsedMs) override { return elapsedMs < 50 ? 50 - elapsedMs : 0; }
    // The step is busy inside Scan, which polls the scanner and not the job, so the request has to
    // be handed on.
    void OnStopRequest() noexcept override
    {
        CRJobBase::OnStopRequest();
        m_scanner->RequestStop();
    }
    std::atomic<DWORD> threadId{0};
    std::atomic<int> steps{0};

private:
    CSlowScanner* m_scanner;
    uint32_t m_sectors;
};

TEST(Jobs, AnOverrunningStepIsStoppedByItsStopRequestAndTheWorkerIsKept)
{
    // Declared before the list, so it is destroyed after it: the job holds a bare pointer to this
    // scanner.
    CSlowScanner scanner;
    CRJobControllerList list;
    auto* job = new CScanJob(&scanner, 2000);  // 10 s unless stopped
    ASSERT_TRUE(list.AddJob(job, true));
    auto* controller = dynamic_cast<CRJobControllerSeparateThread*>(list.Get(0));
    ASSERT_NE(controller, nullptr);
    // Read before the first StartAll, as the worker already exists once the job is added.
    const uint32_t worker = controller->GetWorkerId();
    const auto begin = std::chrono::steady_clock::now();
    list.StartAll();
    // NextWaitMs grants 50 ms in all (at 20 ms elapsed it returns 30), then 0, which leads to the
    // stop request. The step has still ended by the time WaitAll returns.
    list.WaitAll();
    const auto waited = std::chrono::steady_clock::now() - begin;
    // Far above the 50 ms allowance and well below the 10 s of a full walk, which leaves room for
    // a slow machine.
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_GE(scanner.stoppedAt.load(), 0) << "the step ended through its stop request";
    EXPECT_EQ(job->steps.load(), 1);
    // Nothing was killed: the lock the step held is free, and the same
    // worker runs the next step.
    EXPECT_FALSE(scanner.lock.HasWriter());
    EXPECT_TRUE(controller->IsActive());
    EXPECT_TRUE(controller->IsWorkerRunning());
    EXPECT_EQ(controller->GetWorkerId(), worker);
    list.StartAll();
    list.WaitAll();
    EXPECT_EQ(job->steps.load(), 2);
    EXPECT_EQ(job->threadId.load(), worker);
}

class CThrowingJob final : public CRJobBase {
public:
    bool DoWork(bool) override { throw std::runtime_error("step failed"); }
};

class CRefusingJob final : public CRJobBase {
public:
    // Turning the thread down ends the worker before any step, so DoWork must not be reached.
    bool OnThread(bool) override { return false; }
    bool DoWork(bool) override
    {
        ran = true;
        return true;
    }
    bool ran = false;
};

TEST(Jobs, EscapingExceptionsAndRefusedThreadsLetWaitReturn)
{
    CRJobControllerList list;
    ASSERT_TRUE(list.AddJob(new CThrowingJob, true));
    auto* refusing = new CRefusingJob;
    ASSERT_TRUE(list.AddJob(refusing, true));
    auto* throwing = dynamic_cast<CRJobControllerSeparateThread*>(list.Get(0));
    auto* refused = dynamic_cast<CRJobControllerSeparateThread*>(list.Get(1));
    ASSERT_NE(throwing, nullptr);
    ASSERT_NE(refused, nullptr);
    list.StartAll();
    list.WaitAll();  // returns although neither job has a worker any more
    EXPECT_FALSE(throwing->IsActive());
    EXPECT_FALSE(throwing->IsWorkerRunning());
    EXPECT_FALSE(refused->IsWorkerRunning());
    EXPECT_FALSE(refusing->ran);
    // With both workers gone, a new cycle has nobody to run it and must still not block.
    list.StartAll();
    list.WaitAll();  // again at once
    // A simple controller survives a throwing step as an inactive one.
    CRJobControllerList simple;
    ASSERT_TRUE(simple.AddJob(new CThrowingJob, false));
    simple.StartAll();
    simple.WaitAll();
    EXPECT_FALSE(simple.Get(0)->IsActive());
}

}  // namespace
