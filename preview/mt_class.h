// The worker-thread mix-in: an object that runs some of its member functions
// on worker threads derives from __CMTClass<Owner, DefaultWait, A, B>.
//
// The mix-in keeps the list of its running workers, an event that is set
// whenever that list is empty, and a flag that says whether new workers may
// still start. Starting a worker waits until the new thread has taken its
// start record; the thread's exit code is the member function's result, and
// the thread takes itself off the list when the function returns.
//
// A thread is never killed here: stopping forbids new workers and waits for
// the running ones (DefaultWait milliseconds, -1 without limit). Workers that
// are still running when a bounded wait runs out stay listed and keep their
// bookkeeping alive on their own, so the owner may be destroyed without a
// dangling list; the destructor waits with the default wait. The mix-in is a
// base, so by the time its destructor runs the owner's own members are gone:
// an owner whose routines use them stops its workers in its own destructor. A worker that
// destroys its own owner is not waited for (it cannot wait for itself): it
// goes on after the destructor returns and touches only that bookkeeping.
#pragma once

#include <memory>

#include "engine/runtime/thread.h"
#include "platform/win32/win_types.h"

namespace preview_detail {

// The shared bookkeeping of one mix-in: its worker list, its lock, its
// list-empty event, the start flag. Held by the mix-in and by every worker,
// so the last of them frees it.
class WorkerList;

// The non-template part of the mix-in.
class CMTWorkers {
public:
    // A routine the worker runs: entry(owner, argument) with the owner and
    // the member function bound by the template layer.
    using Entry = unsigned (*)(void* owner, const void* routine, void* argument);

    explicit CMTWorkers(int defaultWaitMs);
    ~CMTWorkers();

    CMTWorkers(const CMTWorkers&) = delete;
    CMTWorkers& operator=(const CMTWorkers&) = delete;

    // Starts a worker running entry(owner, routine, argument). False when new
    // workers are no longer allowed or no thread could be made. When handle
    // is given it receives a handle of the new thread of its own.
    bool StartWorker(Entry entry, void* owner, const void* routine, size_t routineSize, void* argument,
                     CAThread* handle);

    // Forbids new workers and waits up to timeoutMs (-1 without limit, -2 the
    // default wait) until no worker other than the calling thread runs.
    // True when they all ended; ended workers are joined.
    bool WaitWorkers(int timeoutMs);

    // Forbids new workers and waits as WaitWorkers does. No thread is ended
    // from outside: workers still running after a bounded wait stay listed
    // and keep running. True when none but the calling thread is left.
    bool StopWorkers(int timeoutMs);

    // Workers now running.
    size_t WorkerCount() const;
    bool WorkersAllowed() const;

private:
    std::shared_ptr<WorkerList> m_list;
    int m_defaultWaitMs;
};

}  // namespace preview_detail

template <class Owner, int DefaultWait, int A, int B>
class __CMTClass {
public:
    using Routine = unsigned (Owner::*)(void* argument);

    __CMTClass() : m_workers(DefaultWait) {}
    // Waits for the workers as a last line; an owner whose routines use its
    // own members stops them in its own destructor, since a worker still
    // starting would otherwise call into an owner already half destroyed.
    virtual ~__CMTClass() { m_workers.StopWorkers(-2); }

    __CMTClass(const __CMTClass&) = delete;
    __CMTClass& operator=(const __CMTClass&) = delete;

    // Runs (owner->*routine)(argument) on a new worker thread; see CMTWorkers.
    bool startWorker(Routine routine, void* argument, CAThread* handle = nullptr)
    {
        return m_workers.StartWorker(&Run, static_cast<Owner*>(this), &routine, sizeof routine, argument, handle);
    }

    bool waitWorkers(int timeoutMs) { return m_workers.WaitWorkers(timeoutMs); }
    bool stopWorkers(int timeoutMs) { return m_workers.StopWorkers(timeoutMs); }
    size_t workerCount() const { return m_workers.WorkerCount(); }
    bool workersAllowed() const { return m_workers.WorkersAllowed(); }

private:
    static unsigned Run(void* owner, const void* routine, void* argument)
    {
        const Routine member = *static_cast<const Routine*>(routine);
        return (static_cast<Owner*>(owner)->*member)(argument);
    }

    preview_detail::CMTWorkers m_workers;
};
