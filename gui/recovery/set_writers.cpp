/*
 * Spreads numbered jobs over helper threads and the thread that calls run(), keeping claims and
 * counts under one mutex that is released while a job runs. run() publishes the job and raises the
 * generation; helperLoop() sees the change and enters takeJobs(), which the caller also enters
 * after its own job 0. The caller leaves once the ended count reaches the job count. CShareQueue
 * has a lock of its own and hands out shares, first a job's own and then those of others.
 */
#include "gui/recovery/set_writers.h"

#include <chrono>
#include <system_error>

namespace recovery {

namespace {

// The step of every wait: a helper or the caller looks again at least this
// often, whatever it was told.
constexpr auto kWaitStep = std::chrono::milliseconds(200);
// How long a thread looks for its event before it sleeps: longer than the
// task thread's work between two sets of small files (under a millisecond),
// short beside a question's or a pause's wait.
constexpr auto kLookAwhile = std::chrono::milliseconds(3);

}  // namespace

CSetWriters::CSetWriters(uint32_t helpers)
    : m_look(std::chrono::duration_cast<std::chrono::microseconds>(kLookAwhile).count())
{
    m_threads.reserve(helpers);
    for (uint32_t i = 0; i < helpers; ++i) {
        try {
            // Helpers are numbered from 1 because job 0 belongs to the caller of run().
            m_threads.emplace_back([this, i] { helperLoop(i + 1); });
        } catch (const std::system_error&) {
            // The helpers already started are kept. Even with none, run() completes, since the
            // caller then takes every job itself.
            break;
        }
    }
}

CSetWriters::~CSetWriters()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads) thread.join();
}

void CSetWriters::holdHelpersForTest(bool hold)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_held = hold;
    }
    m_wake.notify_all();
}

uint32_t CSetWriters::sleepingHelpersForTest()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_sleepers;
}

// Tests the condition before the clock, so a look of zero still tests once. As m_lock is not held,
// `ready` may read only atomic members and the calling thread's own variables.
bool CSetWriters::lookAwhile(const std::function<bool()>& ready) const
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(m_look.load());
    for (;;) {
        if (ready()) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::yield();
    }
}

void CSetWriters::takeJobs(std::unique_lock<std::mutex>& guard, uint32_t own)
{
    // A helper that wakes after the run is over finds no job and goes back to waiting.
    while (m_job != nullptr) {
        while (m_next < m_count && m_begun[m_next]) ++m_next;
        // With 4 jobs, helper 2 takes 2 first. If no other helper has begun, it then takes 1, the
        // scan above skips the begun 1 and 2, and it takes 3.
        const uint32_t index = own < m_count && !m_begun[own] ? own : m_next;
        if (index >= m_count) return;
        // Claimed before the lock is released, so no other thread can pick the same index.
        m_begun[index] = true;
        const std::function<void(uint32_t)>* job = m_job;
        guard.unlock();
        (*job)(index);
        guard.lock();
        if (++m_ended == m_count && m_callerAsleep) m_done.notify_all();
    }
}

void CSetWriters::helperLoop(uint32_t index)
{
    uint64_t looked = 0;
    // A held helper stays idle even when the generation has moved on; only m_stop overrides the
    // hold.
    const auto idle = [this, &looked] { return !m_stop && (m_generation == looked || m_held); };
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        if (idle()) {
            guard.unlock();
            lookAwhile([&idle] { return !idle(); });
            guard.lock();
            // idle() is tested again under the lock before the first wait, so a run started just
            // after the look is not slept through, although run() counted no sleeper.
            ++m_sleepers;
            while (idle()) m_wake.wait_for(guard, kWaitStep);
            --m_sleepers;
        }
        if (m_stop) return;
        looked = m_generation;
        takeJobs(guard, index);
    }
}

void CSetWriters::run(uint32_t count, const std::function<void(uint32_t)>& job)
{
    if (count == 0) return;
    m_runs.fetch_add(1, std::memory_order_relaxed);
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_job = &job;
        m_count = count;
        m_begun.assign(count, false);
        m_begun[0] = true;  // the caller's
        m_next = 1;
        m_ended = 0;
        ++m_generation;
        // Helpers still looking see the new run without a wake.
        wake = m_sleepers > 0;
    }
    if (count > 1 && wake) {
        m_wakes.fetch_add(1, std::memory_order_relaxed);
        m_wake.notify_all();
    }
    job(0);
    std::unique_lock<std::mutex> guard(m_lock);
    // Job 0 ran outside takeJobs(), so its end is counted here.
    ++m_ended;
    takeJobs(guard, 0);
    if (m_ended != m_count) {
        guard.unlock();
        // Compares with the parameter because m_count is not atomic and the lock is not held here.
        lookAwhile([this, count] { return m_ended == count; });
        guard.lock();
        m_callerAsleep = true;
        while (m_ended != m_count) m_done.wait_for(guard, kWaitStep);
        m_callerAsleep = false;
    }
    // The pointer refers to the caller's function object, which may be gone once run() returns.
    m_job = nullptr;
    m_count = 0;
    m_next = 0;
}

// Owners {0, 1, 0} with files {5, 2, 3} and 2 jobs give job 0 shares 0 and 2 with 8 files left,
// and job 1 share 1 with 2. A share whose owner is not below jobs is left out.
CShareQueue::CShareQueue(const std::vector<uint32_t>& owners, const std::vector<uint32_t>& files, uint32_t jobs)
    : m_parts(jobs), m_files(files)
{
    for (uint32_t s = 0; s < uint32_t(owners.size()) && s < uint32_t(files.size()); ++s) {
        if (owners[s] >= jobs) continue;
        SPart& part = m_parts[owners[s]];
        part.shares.push_back(s);
        part.end = part.shares.size();
        part.filesLeft += files[s];
    }
}

bool CShareQueue::take(uint32_t job, uint32_t* share)
{
    std::lock_guard<std::mutex> guard(m_lock);
    SPart* from = nullptr;
    if (job < m_parts.size() && m_parts[job].next < m_parts[job].end) {
        from = &m_parts[job];
        *share = from->shares[from->next++];
    } else {
        // Helping takes from the back while the owner takes from the front. In the example above,
        // job 1 takes share 1, then share 2 from job 0, leaving it share 0 and 5 files. On a tie
        // the lowest job is helped.
        for (SPart& part : m_parts)
            if (part.next < part.end && (from == nullptr || part.filesLeft > from->filesLeft)) from = &part;
        if (from == nullptr) return false;
        *share = from->shares[--from->end];
    }
    from->filesLeft -= m_files[*share];
    return true;
}

}  // namespace recovery
