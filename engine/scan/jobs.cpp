/*
 * Runs jobs in steps, either inside Start on the caller's thread or on a worker thread per job.
 * For a threaded job, Start releases m_start, the worker does one DoWork and releases m_done, and
 * Wait takes that up. The list joins these into cycles: StartAll opens one through m_cycle and
 * WaitAll closes it.
 */
#include "engine/scan/jobs.h"

#include <new>

#include "engine/runtime/time_calendar.h"

void CRJobControllerSimple::Start() noexcept
{
    if (!m_active.load() || m_job == nullptr) return;
    try {
        m_job->DoWork(false);
    } catch (...) {
        // A job that threw is not run again: later Start calls return at the test above.
        m_active.store(false);
    }
}

CRJobControllerSeparateThread::CRJobControllerSeparateThread(CRJobBase* job) noexcept : CRJobControllerBase(job)
{
    m_active.store(false);
    if (job == nullptr || !m_start.Create(0) || !m_done.Create(0)) return;
    m_thread = new (std::nothrow) CAThread;
    if (m_thread == nullptr) return;
    // Set before the thread starts, because the worker may clear it at once and a later store
    // would hide that.
    m_workerRunning.store(true);
    if (!m_thread->Start(&ThreadBody, this)) {
        m_workerRunning.store(false);
        delete m_thread;
        m_thread = nullptr;
        return;
    }
    m_active.store(true);
}

CRJobControllerSeparateThread::~CRJobControllerSeparateThread()
{
    if (m_thread != nullptr) {
        // The flag must be up before the release, so that the woken worker leaves its loop instead
        // of running another step.
        m_stop.store(true);
        m_start.Release(1);
        m_thread->Join();
        m_thread->Close();
        delete m_thread;
    }
    // Closed only after the join, since the worker uses both semaphores until it ends.
    m_start.Close();
    m_done.Close();
}

unsigned CRJobControllerSeparateThread::ThreadBody(void* argument)
{
    auto* self = static_cast<CRJobControllerSeparateThread*>(argument);
    try {
        if (!self->m_job->OnThread(true)) {
            self->m_workerRunning.store(false);
            self->m_done.Release(1);
            return 0;
        }
        for (;;) {
            self->m_start.Wait(kJobWaitForever);
            if (self->m_stop.load()) break;
            const bool more = self->m_job->DoWork(true);
            if (!more) {
                // Cleared before m_done is released, so whoever that release wakes already sees
                // the worker as ended.
                self->m_workerRunning.store(false);
                self->m_done.Release(1);
                return 0;
            }
            self->m_done.Release(1);
        }
    } catch (...) {
        self->m_active.store(false);
        self->m_workerRunning.store(false);
        self->m_done.Release(1);
        return kJobExceptionExitCode;
    }
    self->m_workerRunning.store(false);
    return 0;
}

void CRJobControllerSeparateThread::Start() noexcept
{
    if (!m_active.load() || !m_workerRunning.load()) return;
    // A request left from an overrun step would otherwise cut the new one short, so it is cleared
    // before the worker wakes.
    m_job->ClearStopRequest();
    m_stepPending = true;
    m_start.Release(1);
}

void CRJobControllerSeparateThread::Wait() noexcept
{
    // Without a started step nothing would release m_done; a second Wait in a row also returns
    // here.
    if (!m_stepPending) return;
    m_stepPending = false;
    if (m_job == nullptr || !m_active.load() || !m_workerRunning.load()) return;
    const uint32_t t0 = GetTickMs();
    for (;;) {
        uint32_t ms = 0;
        try {
            // The job gets the milliseconds since this Wait began and answers how long to wait
            // next; 0, or an exception, counts as an overrun.
            ms = m_job->NextWaitMs(GetTickMs() - t0);
        } catch (...) {
            ms = 0;
        }
        if (ms == 0) {
            // Overrun: ask the step to stop and wait for it to end. The
            // worker may hold its group's locks; ending it from outside
            // would leave them taken.
            m_job->OnStopRequest();
            // No time limit applies here, so DoWork has to heed the stop request and return.
            if (m_workerRunning.load() || m_active.load()) m_done.Wait(kJobWaitForever);
            return;
        }
        const int result = m_done.Wait(ms);
        if (!m_active.load() || result == 0) return;
        if (result != 1) {
            // The wait itself failed: stop the step the same way.
            m_job->OnStopRequest();
            SleepMs(1);
        }
    }
}

bool CRJobControllerList::AddJob(CRJobBase* job, bool separateThread) noexcept
{
    if (job == nullptr) return false;
    CRJobControllerBase* controller = nullptr;
    if (separateThread) {
        auto* threaded = new (std::nothrow) CRJobControllerSeparateThread(job);
        if (threaded != nullptr && threaded->IsActive()) {
            controller = threaded;
        } else if (threaded != nullptr) {
            // Detaches the job first, so that it outlives the failed controller and can go to the
            // simple one below.
            threaded->ReleaseJob();
            delete threaded;
        }
    }
    if (controller == nullptr) controller = new (std::nothrow) CRJobControllerSimple(job);
    if (controller == nullptr) {
        // The list takes the job over even when it fails, so the caller must not use it after
        // false.
        delete job;
        return false;
    }
    if (!m_controllers.Append(controller)) {
        delete controller;
        return false;
    }
    return true;
}

void CRJobControllerList::StartAll() noexcept
{
    while (AtomicCompareExchange(&m_cycle, 1, 0) != 0) WaitAll();
    // A simple controller does its whole step inside this loop, delaying the controllers after it.
    for (CRJobControllerBase* controller : m_controllers) controller->Start();
}

void CRJobControllerList::WaitAll() noexcept
{
    for (CRJobControllerBase* controller : m_controllers) controller->Wait();
    AtomicExchange(&m_cycle, 0);
}

void CRJobControllerList::DestroyAll() noexcept
{
    // Runs from last to first; deleting a threaded controller blocks until its worker has ended.
    for (uint32_t i = m_controllers.Count(); i-- > 0;) delete m_controllers[i];
    m_controllers.RemoveAll();
}
