// Background jobs of the scan run: a job is a series of steps; a controller
// runs a job's steps either on the caller's thread (simple) or on a worker
// thread of its own (separate thread); a controller list starts one step of
// every job together and waits until all have ended.
//
// No thread is ever killed. A job says through NextWaitMs how long its
// current step may take; when it answers 0, Wait raises the job's stop
// request (OnStopRequest: a scan job forwards it to its scanner, whose Scan
// tests it between sectors), waits for the step to end and keeps the
// worker for the next step. A worker that ended (its job refused the thread,
// a step answered false, or an exception escaped a step) makes Wait return
// at once; an escaped exception also leaves the controller inactive. A Wait
// with no step started since the last one returns at once too.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/runtime/dyn_array.h"
#include "engine/runtime/semaphore.h"
#include "engine/runtime/spin_lock.h"
#include "engine/runtime/thread.h"

// Exit code of a worker whose step let an exception escape.
constexpr unsigned kJobExceptionExitCode = 995;
constexpr uint32_t kJobWaitForever = 0xFFFFFFFF;

class CRJobBase {
public:
    virtual ~CRJobBase() = default;
    // Called once on the thread that will run the job, before its first
    // step; false refuses the thread.
    virtual bool OnThread(bool /*threaded*/) { return true; }
    // One step; false ends the worker thread.
    virtual bool DoWork(bool threaded) = 0;
    // How long to wait for the current step, given the milliseconds waited
    // in it so far; 0 asks the step to stop now.
    virtual uint32_t NextWaitMs(uint32_t /*elapsedMs*/) { return kJobWaitForever; }
    // Asks the running step to end early; the base raises the job's own
    // flag, which a step may test.
    virtual void OnStopRequest() noexcept { m_stopRequested.store(true); }

    bool IsStopRequested() const noexcept { return m_stopRequested.load(); }
    void ClearStopRequest() noexcept { m_stopRequested.store(false); }

private:
    std::atomic<bool> m_stopRequested{false};
};

class CRJobControllerBase {
public:
    // Owns the job; active when a job is given.
    explicit CRJobControllerBase(CRJobBase* job) noexcept : m_job(job), m_active(job != nullptr) {}
    virtual ~CRJobControllerBase() { delete m_job; }
    CRJobControllerBase(const CRJobControllerBase&) = delete;
    CRJobControllerBase& operator=(const CRJobControllerBase&) = delete;

    virtual void Start() noexcept = 0;
    virtual void Wait() noexcept = 0;

    bool IsActive() const noexcept { return m_active.load(); }
    // Whether the job's steps run on a worker of their own that is still
    // there (false for one run on the caller's thread).
    virtual bool RunsOnOwnThread() const noexcept { return false; }
    CRJobBase* GetJob() const noexcept { return m_job; }
    // Lets go of the job without destroying it.
    CRJobBase* ReleaseJob() noexcept
    {
        CRJobBase* job = m_job;
        m_job = nullptr;
        m_active.store(false);
        return job;
    }

protected:
    CRJobBase* m_job;
    std::atomic<bool> m_active;
};

class CRJobControllerSimple final : public CRJobControllerBase {
public:
    using CRJobControllerBase::CRJobControllerBase;
    // Runs one step on the caller's thread; an exception escaping it leaves
    // the controller inactive.
    void Start() noexcept override;
    void Wait() noexcept override {}
};

class CRJobControllerSeparateThread final : public CRJobControllerBase {
public:
    // Starts the worker; the controller is active when it started.
    explicit CRJobControllerSeparateThread(CRJobBase* job) noexcept;
    // Stops the worker after its current step and joins it; destroys the job.
    ~CRJobControllerSeparateThread() override;

    void Start() noexcept override;
    void Wait() noexcept override;

    // The worker's thread id (0 when none), for tests.
    uint32_t GetWorkerId() const noexcept { return m_thread != nullptr ? m_thread->GetId() : 0; }
    bool IsWorkerRunning() const noexcept { return m_workerRunning.load(); }
    bool RunsOnOwnThread() const noexcept override { return m_active.load() && m_workerRunning.load(); }

private:
    static unsigned ThreadBody(void* argument);

    CAThread* m_thread = nullptr;
    CASemaphore m_start;
    CASemaphore m_done;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_workerRunning{false};
    bool m_stepPending = false;  // a Start not yet waited for (controller thread only)
};

class CRJobControllerList {
public:
    CRJobControllerList() noexcept = default;
    ~CRJobControllerList() { DestroyAll(); }
    CRJobControllerList(const CRJobControllerList&) = delete;
    CRJobControllerList& operator=(const CRJobControllerList&) = delete;

    // Takes the job (false for a null job). With separateThread the job gets
    // a worker of its own, or, when none starts, runs on the caller's thread.
    // False when no controller could be made; the job is then destroyed.
    bool AddJob(CRJobBase* job, bool separateThread) noexcept;
    // Starts one step of every job, in list order; a cycle still running is
    // waited for first.
    void StartAll() noexcept;
    // Waits for every job of the cycle, in list order.
    void WaitAll() noexcept;
    // Destroys the controllers from the last to the first, and their jobs.
    void DestroyAll() noexcept;

    uint32_t GetCount() const noexcept { return m_controllers.Count(); }
    CRJobControllerBase* Get(uint32_t index) const noexcept
    {
        return index < m_controllers.Count() ? m_controllers[index] : nullptr;
    }

private:
    CADynArray<CRJobControllerBase*> m_controllers;
    SpinLockWord m_cycle{0};  // 1 while a cycle runs
};
