// CSetWriters: every job of a run runs once, the caller's first, each index
// on the same thread from run to run while every helper wakes in time, a
// run never waits for a helper that has not begun a job, and a run wakes
// helpers only when they sleep.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "gui/recovery/set_writers.h"

namespace {

using recovery::CSetWriters;

// What one run's jobs did: how often each index ran and on which threads.
struct SJobLog {
    explicit SJobLog(uint32_t count) : runs(count) {}

    std::function<void(uint32_t)> job()
    {
        return [this](uint32_t index) {
            std::lock_guard<std::mutex> guard(lock);
            ++runs[index];
            threads.insert(std::this_thread::get_id());
            if (index == 0) firstThread = std::this_thread::get_id();
        };
    }

    std::mutex lock;
    std::vector<int> runs;
    std::set<std::thread::id> threads;
    std::thread::id firstThread;
};

TEST(SetWriters, EveryJobRunsOnceAndTheCallerRunsTheFirst)
{
    struct Case {
        uint32_t helpers, count;
    };
    // Fewer, as many and more jobs than threads; no helper at all.
    for (const Case c : {Case{0, 1}, Case{0, 5}, Case{2, 1}, Case{2, 3}, Case{2, 7}, Case{3, 4}}) {
        SCOPED_TRACE(testing::Message() << c.helpers << " helpers, " << c.count << " jobs");
        CSetWriters writers(c.helpers);
        for (int round = 0; round < 3; ++round) {
            SJobLog log(c.count);
            writers.run(c.count, log.job());
            // Every job has returned when run does.
            std::lock_guard<std::mutex> guard(log.lock);
            EXPECT_EQ(log.runs, std::vector<int>(c.count, 1));
            EXPECT_EQ(log.firstThread, std::this_thread::get_id());
            EXPECT_LE(log.threads.size(), size_t(c.helpers) + 1);
        }
        EXPECT_EQ(writers.runCount(), 3u);
    }
}

// When every thread takes one job (each job waits until all have begun),
// helper k runs job k every time, so a share prepared on a thread is
// written and freed on that thread.
TEST(SetWriters, EachJobIndexStaysOnItsThreadWhileEveryHelperWakes)
{
    constexpr uint32_t kJobs = 3;
    CSetWriters writers(kJobs - 1);
    ASSERT_EQ(writers.helpers(), kJobs - 1);
    std::vector<std::thread::id> first;
    for (int round = 0; round < 10; ++round) {
        std::mutex lock;
        std::condition_variable begun;
        uint32_t started = 0;
        bool allBegan = true;
        std::vector<std::thread::id> threads(kJobs);
        writers.run(kJobs, [&](uint32_t index) {
            std::unique_lock<std::mutex> guard(lock);
            threads[index] = std::this_thread::get_id();
            if (++started == kJobs) begun.notify_all();
            // Generous: a helper wakes within moments even on a loaded machine.
            if (!begun.wait_for(guard, std::chrono::seconds(30), [&] { return started == kJobs; })) allBegan = false;
        });
        ASSERT_TRUE(allBegan) << "round " << round;
        EXPECT_EQ(threads[0], std::this_thread::get_id());
        EXPECT_EQ(std::set<std::thread::id>(threads.begin(), threads.end()).size(), size_t(kJobs));
        if (round == 0) first = threads;
        EXPECT_EQ(threads, first) << "round " << round;
    }
}

// A job for every thread that returns once all have begun it (or after a
// generous bound, which the run reports): a run of it ends only when every
// helper took part.
bool RunWithEveryThread(CSetWriters& writers, uint32_t jobs)
{
    std::mutex lock;
    std::condition_variable begun;
    uint32_t started = 0;
    bool allBegan = true;
    writers.run(jobs, [&](uint32_t) {
        std::unique_lock<std::mutex> guard(lock);
        if (++started == jobs) begun.notify_all();
        if (!begun.wait_for(guard, std::chrono::seconds(30), [&] { return started == jobs; })) allBegan = false;
    });
    return allBegan;
}

// Helpers still looking for the next run take it without being woken;
// helpers asleep are woken by it, once per run, and take part.
TEST(SetWriters, ARunWakesTheHelpersOnlyWhenTheySleep)
{
    constexpr uint32_t kJobs = 3;
    constexpr int kRuns = 10;
    for (const bool looking : {true, false}) {
        SCOPED_TRACE(looking ? "helpers looking" : "helpers asleep");
        CSetWriters writers(kJobs - 1);
        ASSERT_EQ(writers.helpers(), kJobs - 1);
        // Looking far longer than the test takes, or not at all.
        writers.setLookForTest(looking ? std::chrono::seconds(600) : std::chrono::microseconds(0));
        // A first run: a helper may have begun its first look before the
        // new length was set.
        ASSERT_TRUE(RunWithEveryThread(writers, kJobs));
        const uint64_t before = writers.wakesForTest();
        for (int round = 0; round < kRuns; ++round) {
            if (!looking) {
                // Generous: two threads going to sleep take moments.
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (writers.sleepingHelpersForTest() != kJobs - 1 && std::chrono::steady_clock::now() < until)
                    std::this_thread::yield();
                ASSERT_EQ(writers.sleepingHelpersForTest(), kJobs - 1) << "round " << round;
            }
            ASSERT_TRUE(RunWithEveryThread(writers, kJobs)) << "round " << round;
        }
        EXPECT_EQ(writers.wakesForTest() - before, looking ? 0u : uint64_t(kRuns));
        EXPECT_EQ(writers.runCount(), uint64_t(kRuns) + 1);
    }
}

// Helpers that do not wake (held) leave their jobs to the caller: the run
// ends without them, and a helper that wakes afterwards runs none of that
// run's jobs again.
TEST(SetWriters, ARunNeverWaitsForAHelperThatHasNotBegun)
{
    CSetWriters writers(2);
    ASSERT_EQ(writers.helpers(), 2u);
    writers.holdHelpersForTest(true);
    SJobLog held(4);
    const std::function<void(uint32_t)> job = held.job();
    auto ran = std::async(std::launch::async, [&] {
        writers.run(4, job);
        return std::this_thread::get_id();
    });
    // Generous: the caller's four empty jobs take microseconds. A run that
    // waits for the held helpers is let go, so that the test ends.
    const bool ended = ran.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    writers.holdHelpersForTest(false);
    const std::thread::id caller = ran.get();
    ASSERT_TRUE(ended) << "the run waited for helpers that had not begun";
    {
        std::lock_guard<std::mutex> guard(held.lock);
        EXPECT_EQ(held.runs, std::vector<int>(4, 1));
        EXPECT_EQ(held.threads, std::set<std::thread::id>{caller});
    }
    // The woken helpers take part in the next run and none runs a job of
    // the run before again.
    SJobLog next(3);
    writers.run(3, next.job());
    std::lock_guard<std::mutex> guard(held.lock);
    EXPECT_EQ(held.runs, std::vector<int>(4, 1));
    std::lock_guard<std::mutex> nextGuard(next.lock);
    EXPECT_EQ(next.runs, std::vector<int>(3, 1));
}

}  // namespace

// CShareQueue: a job takes its own shares in their order, then the last
// share left of the job with the most files left; every share is taken once.
TEST(ShareQueue, AJobTakesItsOwnInOrderThenTheLastOfTheJobFurthestBehind)
{
    using recovery::CShareQueue;
    // Shares 0-2 are job 0's, 3-5 job 1's, 6 job 2's; their files.
    CShareQueue queue({0, 0, 0, 1, 1, 1, 2}, {10, 10, 10, 5, 5, 30, 8}, 3);
    const auto take = [&queue](uint32_t job) {
        uint32_t share = 0;
        return queue.take(job, &share) ? int(share) : -1;
    };
    EXPECT_EQ(take(2), 6);  // its own
    EXPECT_EQ(take(1), 3);
    EXPECT_EQ(take(0), 0);
    // Job 2 is done: job 1 has 35 files left, job 0 20; it takes job 1's last.
    EXPECT_EQ(take(2), 5);
    // Now job 0 is furthest behind (20 against 5).
    EXPECT_EQ(take(2), 2);
    EXPECT_EQ(take(0), 1);  // its own, in order
    EXPECT_EQ(take(0), 4);  // job 1's last
    EXPECT_EQ(take(1), -1);
    EXPECT_EQ(take(0), -1);
    // A job without shares of its own (or beyond the jobs) only takes others'.
    CShareQueue other({1, 1}, {1, 1}, 3);
    uint32_t share = 0;
    ASSERT_TRUE(other.take(2, &share));
    EXPECT_EQ(share, 1u);
    ASSERT_TRUE(other.take(7, &share));
    EXPECT_EQ(share, 0u);
    EXPECT_FALSE(other.take(1, &share));
}

TEST(ShareQueue, ThreadsTakingSideBySideTakeEveryShareOnce)
{
    using recovery::CShareQueue;
    constexpr uint32_t kJobs = 4, kShares = 400;
    std::vector<uint32_t> owners(kShares), files(kShares);
    for (uint32_t s = 0; s < kShares; ++s) {
        owners[s] = s * kJobs / kShares;
        files[s] = 1 + (s * 7919) % 50;
    }
    CShareQueue queue(owners, files, kJobs);
    std::vector<std::vector<uint32_t>> taken(kJobs);
    std::vector<std::thread> threads;
    for (uint32_t job = 0; job < kJobs; ++job)
        threads.emplace_back([&queue, &taken, job] {
            for (uint32_t share = 0; queue.take(job, &share);) taken[job].push_back(share);
        });
    for (std::thread& thread : threads) thread.join();
    std::vector<int> times(kShares, 0);
    for (uint32_t job = 0; job < kJobs; ++job) {
        // A job's own shares come in their order.
        uint32_t lastOwn = 0;
        bool anyOwn = false;
        for (const uint32_t share : taken[job]) {
            ++times[share];
            if (owners[share] != job) continue;
            if (anyOwn) {
                EXPECT_GT(share, lastOwn);
            }
            lastOwn = share;
            anyOwn = true;
        }
    }
    EXPECT_EQ(times, std::vector<int>(kShares, 1));
}
