// recovery::CSetWriters: the threads that write the shares of a set beside
// the recovery task's thread. run(count, job) calls job(i) once for every i
// below count and returns once every call has returned: the calling thread
// runs job(0), helper k (1, 2, ...) job(k) when no thread has begun it yet,
// and then each thread takes the next job no thread has begun until none is
// left. So the same job index runs on the same thread from run to run while
// every helper wakes in time (a share's memory is freed where it was made),
// and a helper that is slow to wake (on a loaded machine) costs the run
// nothing: its jobs are taken by the threads that are running, and the run
// never waits for a thread that has not begun a job. The helpers are started
// with the object and stopped and joined by its destructor (a join that
// waits for the thread's end, not only its function's), so none outlives the
// task that made it. Only one thread calls run at a time.
//
// Between runs a helper, and the caller while the helpers finish, first
// looks for its event a short while, yielding the CPU between looks, before
// it sleeps; a run or a job's end wakes a sleeper only when there is one. A
// task writes its sets a few milliseconds apart: a helper woken for each of
// them is put on the waking thread's CPU and takes it from the task thread
// (measured on a loaded machine: the task thread lost about half its time so,
// twice a set), and the wake itself waits for helpers woken before that have
// not yet run. Looking awhile keeps the threads on their CPUs; a task that
// waits longer (a question, a pause) has sleeping helpers.
//
// A job must end on its own (a cancelled engine run ends within moments):
// run waits for the jobs begun, in steps of a bounded wait. A job may run
// on any of the threads.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace recovery {

class CSetWriters {
public:
    // Starts up to `helpers` threads; fewer when one cannot be started.
    explicit CSetWriters(uint32_t helpers);
    ~CSetWriters();
    CSetWriters(const CSetWriters&) = delete;
    CSetWriters& operator=(const CSetWriters&) = delete;

    // The helper threads running.
    uint32_t helpers() const { return uint32_t(m_threads.size()); }
    // Runs job(i) once for every i below count.
    void run(uint32_t count, const std::function<void(uint32_t)>& job);
    // The runs made so far.
    uint64_t runCount() const { return m_runs.load(std::memory_order_relaxed); }
    // Tests: while held, no helper takes a job (as if none woke).
    void holdHelpersForTest(bool hold);
    // Tests: how long a thread looks before it sleeps; the helpers asleep
    // now; the runs that had to wake a helper.
    void setLookForTest(std::chrono::microseconds look) { m_look = look.count(); }
    uint32_t sleepingHelpersForTest();
    uint64_t wakesForTest() const { return m_wakes.load(std::memory_order_relaxed); }

private:
    void helperLoop(uint32_t index);
    // Runs the run's jobs no thread has begun, one after another, until
    // none is left, `own` first; called and returns with m_lock held.
    void takeJobs(std::unique_lock<std::mutex>& guard, uint32_t own);
    // Looks for a while (unlocked, yielding between looks) whether `ready`
    // holds; true when it did before the time was up.
    bool lookAwhile(const std::function<bool()>& ready) const;

    std::vector<std::thread> m_threads;
    std::mutex m_lock;
    std::condition_variable m_wake;  // a run started, the helpers let go, or the end
    std::condition_variable m_done;  // the run's last job returned
    // Guarded by m_lock: the run's number (helpers compare it with the
    // last they looked at), its job and count, which jobs a thread has
    // begun, the lowest index not yet begun but for own jobs taken out of
    // turn, the jobs that returned, whether the helpers are held and
    // whether they are to end; the helpers asleep on m_wake and whether the
    // caller is asleep on m_done. The words a thread looks at while it looks
    // awhile are atomic (written under m_lock, read without it too).
    std::atomic<uint64_t> m_generation{0};
    const std::function<void(uint32_t)>* m_job = nullptr;
    uint32_t m_count = 0;
    std::vector<bool> m_begun;
    uint32_t m_next = 0;
    std::atomic<uint32_t> m_ended{0};
    std::atomic<bool> m_held{false};
    std::atomic<bool> m_stop{false};
    uint32_t m_sleepers = 0;
    bool m_callerAsleep = false;
    std::atomic<uint64_t> m_runs{0};
    std::atomic<uint64_t> m_wakes{0};
    std::atomic<int64_t> m_look;  // microseconds
};

// recovery::CShareQueue: the shares a run's jobs write, each job owning
// some of them. take(job) gives the job's next own share, in their order;
// once its own are all taken, the last share not yet taken of the job with
// the most files left. A writer that lost its CPU for a while (on a loaded
// machine) is so helped by those done before it instead of the set waiting
// for it, while every share is taken once and most shares are still
// written on the thread of their job (a share's memory is freed where it
// was made). Any thread may take.
class CShareQueue {
public:
    // Share s belongs to job owners[s] and holds files[s] files; jobs is
    // above every owner.
    CShareQueue(const std::vector<uint32_t>& owners, const std::vector<uint32_t>& files, uint32_t jobs);
    // The share taken into `share`; false when every share is taken.
    bool take(uint32_t job, uint32_t* share);

private:
    struct SPart {
        std::vector<uint32_t> shares;  // in their order
        size_t next = 0, end = 0;      // those not yet taken: [next, end)
        uint64_t filesLeft = 0;
    };
    std::mutex m_lock;
    std::vector<SPart> m_parts;
    std::vector<uint32_t> m_files;
};

}  // namespace recovery
