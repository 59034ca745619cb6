#include "engine/runtime/rw_lock.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/tests/sync_test_support.h"

namespace {

using sync_test::Clock;
using sync_test::kPatienceMs;
using sync_test::WaitUntil;

// True when no one holds the lock: a writer gets it at once.
bool IsFree(CARWLock& lock)
{
    if (!lock.LockExclusive(0)) return false;
    lock.Unlock();
    return true;
}

// While the caller holds the lock shared, returns once a writer is queued:
// from then on a new reader is refused.
bool WaitForQueuedWriter(CARWLock& lock)
{
    return WaitUntil([&] {
        if (!lock.LockShared(0)) return true;
        lock.Unlock();
        return false;
    });
}

TEST(CARWLock, ReadersShareAndAWriterExcludes)
{
    CARWLock lock;
    ASSERT_TRUE(lock.LockShared(0));
    ASSERT_TRUE(lock.LockShared(0));
    EXPECT_FALSE(lock.LockExclusive(0));
    lock.Unlock();
    EXPECT_FALSE(lock.LockExclusive(0));
    lock.Unlock();
    ASSERT_TRUE(lock.LockExclusive(0));
    EXPECT_FALSE(lock.LockShared(0));
    EXPECT_FALSE(lock.LockExclusive(0));
    lock.Unlock();
    EXPECT_TRUE(IsFree(lock));
    // An Unlock without a holder changes nothing.
    lock.Unlock();
    ASSERT_TRUE(lock.LockExclusive(0));
    EXPECT_FALSE(lock.LockShared(0));
    lock.Unlock();
}

// A reader holds and a writer waits: a new reader waits too; the writer gets
// the lock when the reader lets go, and the waiting readers get it together
// when the writer does.
TEST(CARWLock, WaitingWriterGoesBeforeNewReadersWhoThenRunTogether)
{
    CARWLock lock;
    std::mutex logLock;
    std::string log;
    auto note = [&](char c) {
        std::lock_guard<std::mutex> guard(logLock);
        log += c;
    };
    std::atomic<int> readersInside{0};
    std::atomic<bool> readersMet{true};

    ASSERT_TRUE(lock.LockShared());
    std::thread writer([&] {
        if (!lock.LockExclusive(kPatienceMs)) return;
        note('W');
        lock.Unlock();
    });
    if (!WaitForQueuedWriter(lock)) {
        ADD_FAILURE() << "a new reader was let in although a writer waits";
        lock.Unlock();
        writer.join();
        return;
    }

    std::vector<std::thread> readers;
    for (int i = 0; i < 2; ++i) {
        readers.emplace_back([&] {
            if (!lock.LockShared(kPatienceMs)) return;
            note('R');
            ++readersInside;
            // Both must be inside at once to pass here.
            if (!WaitUntil([&] { return readersInside == 2; })) readersMet = false;
            lock.Unlock();
        });
    }
    // Room for a faulty lock to let the new readers in early.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        std::lock_guard<std::mutex> guard(logLock);
        EXPECT_EQ(log, "") << "a reader or the writer got in while the first reader held the lock";
    }
    lock.Unlock();
    writer.join();
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(log, "WRR");
    EXPECT_TRUE(readersMet) << "the waiting readers were not let in together";
    EXPECT_TRUE(IsFree(lock));
}

// A request that timed out has withdrawn: the next Unlock leaves the lock
// free instead of handing it to a waiter that is gone.
TEST(CARWLock, TimedOutWaiterDoesNotReceiveTheLockLater)
{
    const struct {
        const char* name;
        bool holderWrites;
        bool waiterWrites;
    } cases[] = {
        {"writer behind a reader", false, true},
        {"writer behind a writer", true, true},
        {"reader behind a writer", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CARWLock lock;
        ASSERT_TRUE(c.holderWrites ? lock.LockExclusive() : lock.LockShared());
        bool got = true;
        Clock::duration waited{};
        std::thread waiter([&] {
            const auto start = Clock::now();
            got = c.waiterWrites ? lock.LockExclusive(30) : lock.LockShared(30);
            waited = Clock::now() - start;
        });
        waiter.join();
        EXPECT_FALSE(got);
        EXPECT_GE(waited, std::chrono::milliseconds(30));
        lock.Unlock();
        EXPECT_TRUE(IsFree(lock));
        ASSERT_TRUE(lock.LockShared(0));
        ASSERT_TRUE(lock.LockShared(0));
        lock.Unlock();
        lock.Unlock();
        EXPECT_TRUE(IsFree(lock));
    }
}

// Readers queued only behind a writer need not wait for the holders once
// that writer has given up.
TEST(CARWLock, WriterThatGivesUpLetsTheReadersBehindItIn)
{
    CARWLock lock;
    ASSERT_TRUE(lock.LockShared());
    std::atomic<bool> writerGot{true};
    std::thread writer([&] { writerGot = lock.LockExclusive(300); });
    if (!WaitForQueuedWriter(lock)) {
        ADD_FAILURE() << "a new reader was let in although a writer waits";
        lock.Unlock();
        writer.join();
        return;
    }
    std::atomic<bool> readerIn{false};
    std::thread reader([&] {
        if (lock.LockShared(kPatienceMs)) {
            readerIn = true;
            lock.Unlock();
        }
    });
    EXPECT_TRUE(WaitUntil([&] { return readerIn.load(); })) << "the reader waited for the first reader";
    writer.join();
    reader.join();
    EXPECT_FALSE(writerGot);
    lock.Unlock();
    EXPECT_TRUE(IsFree(lock));
}

// Grants and time-outs crossing in every way: holders never overlap wrongly,
// and the lock ends free with no waiter left counted.
TEST(CARWLock, ShortTimeOutsNeverBreakExclusion)
{
    CARWLock lock;
    std::atomic<int> readersInside{0};
    std::atomic<int> writersInside{0};
    std::atomic<int> violations{0};
    std::atomic<int> acquired{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            const bool writes = t % 2 == 0;
            for (int i = 0; i < 1500; ++i) {
                const DWORD timeout = static_cast<DWORD>((i + t) % 3);  // 0, 1 or 2 ms
                if (writes) {
                    if (!lock.LockExclusive(timeout)) continue;
                    if (++writersInside != 1 || readersInside != 0) ++violations;
                    std::this_thread::yield();
                    --writersInside;
                } else {
                    if (!lock.LockShared(timeout)) continue;
                    ++readersInside;
                    if (writersInside != 0) ++violations;
                    std::this_thread::yield();
                    --readersInside;
                }
                ++acquired;
                lock.Unlock();
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(violations, 0);
    EXPECT_GT(acquired, 0);
    EXPECT_TRUE(IsFree(lock));
    ASSERT_TRUE(lock.LockShared(0));
    EXPECT_TRUE(lock.LockShared(0)) << "a reader was refused: a writer is still counted as waiting";
    lock.Unlock();
    lock.Unlock();
}

}  // namespace
