// recovery::CSetWriters: the threads that write the shares of a set beside
// the recovery task's thread. run(count, job) calls job(0) on the calling
// thread and job(1) .. job(count - 1) on the helper threads, one each, and
// returns once every call has returned; the helpers then wait for the next
// run. The helpers are started with the object and stopped and joined by
// its destructor (a join that waits for the thread's end, not only its
// function's), so none outlives the task that made it. Only one thread
// calls run at a time.
//
// A job must end on its own (a cancelled engine run ends within moments):
// run waits for it, in steps of a bounded wait.
#pragma once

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
    // Runs job(i) for every i below count, at most helpers() + 1 of them.
    void run(uint32_t count, const std::function<void(uint32_t)>& job);

private:
    void helperLoop(uint32_t index);

    std::vector<std::thread> m_threads;
    std::mutex m_lock;
    std::condition_variable m_wake;  // a run started, or the end
    std::condition_variable m_done;  // a helper's job returned
    // Guarded by m_lock: the run's number (helpers compare it with the
    // last they ran), its job and count, the helpers still in it, and
    // whether the helpers are to end.
    uint64_t m_generation = 0;
    const std::function<void(uint32_t)>* m_job = nullptr;
    uint32_t m_count = 0;
    uint32_t m_busy = 0;
    bool m_stop = false;
};

}  // namespace recovery
