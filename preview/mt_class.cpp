/*
 * Runs worker threads for an owner object and lets it wait until they have ended. StartWorker
 * hands a new thread its routine through a record on the starter's stack and lists the thread;
 * WorkerMain copies the record, releases the starter and calls the entry. When the entry returns,
 * the worker moves its own handle from the running list to the ended list, and a later wait joins
 * it. The list is shared by the owner and its workers, and one lock guards both vectors.
 */
#include "preview/mt_class.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "engine/runtime/critical_section.h"
#include "engine/runtime/event.h"
#include "platform/win32/thread_api.h"
#include "platform/win32/sync_api.h"
#include "platform/win32/time_api.h"

namespace preview_detail {

namespace {

constexpr size_t kFirstCapacity = 5;
constexpr size_t kMinGrowth = 4;
constexpr size_t kMaxGrowth = 4096;
constexpr DWORD kSelfWaitPollMs = 10;

// Any negative timeout means no limit: -1 gives INFINITE, 250 gives 250. WaitWorkers replaces -2
// by the default wait before calling this.
DWORD WaitMilliseconds(int timeoutMs) { return timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs); }

}  // namespace

class WorkerList {
public:
    WorkerList()
    {
        m_running.reserve(kFirstCapacity);
        m_listEmpty.Create(true, true);
    }

    struct Running {
        DWORD id;
        std::unique_ptr<CAThread> thread;
    };

    CriticalSection lock;
    // Starts as true and is cleared by the first wait; nothing here sets it again, so a list that
    // was waited on takes no new workers, even if that wait timed out.
    std::atomic<bool> allowed{true};

    // Under the lock: lists a started worker.
    void Add(std::unique_ptr<CAThread> thread)
    {
        if (m_running.size() == m_running.capacity()) {
            // Grows by an eighth, but by at least 4 and at most 4096 entries: from 5 the eighth is
            // 0, so 9 are asked for; from 80 it is 10, so 90.
            const size_t growth = std::clamp(m_running.capacity() / 8, kMinGrowth, kMaxGrowth);
            m_running.reserve(m_running.capacity() + growth);
        }
        if (m_running.empty()) m_listEmpty.Reset();
        const DWORD id = thread->GetId();
        m_running.push_back(Running{id, std::move(thread)});
    }

    // Called by a worker when its routine has returned: takes it off the
    // list, keeping its handle to be joined.
    void Remove(DWORD id)
    {
        ScopedCriticalSectionLock hold(lock);
        const auto found =
            std::find_if(m_running.begin(), m_running.end(), [id](const Running& entry) { return entry.id == id; });
        if (found == m_running.end()) return;
        // The handle is moved, not dropped, because a thread cannot join itself; the next
        // WaitEnded does it.
        m_ended.push_back(std::move(found->thread));
        m_running.erase(found);
        if (m_running.empty()) m_listEmpty.Set();
    }

    bool IsListed(DWORD id)
    {
        ScopedCriticalSectionLock hold(lock);
        return std::any_of(m_running.begin(), m_running.end(), [id](const Running& entry) { return entry.id == id; });
    }

    size_t Count()
    {
        ScopedCriticalSectionLock hold(lock);
        return m_running.size();
    }

    // Waits until the list is empty; a worker waiting waits until only it is
    // left. Joins the workers that ended.
    bool WaitEnded(DWORD milliseconds)
    {
        const DWORD self = GetCurrentThreadId();
        bool ended;
        // A listed caller cannot use the event, which is set only once the list is empty and so
        // never while the caller is on it. It polls the count instead.
        if (!IsListed(self)) {
            ended = m_listEmpty.Wait(milliseconds) == kWaitSignalled;
        } else {
            const ULONGLONG start = GetTickCount64();
            for (;;) {
                // Tested before the timeout, so a wait of 0 ms still succeeds when the caller is
                // the only one left.
                if (Count() <= 1) {
                    ended = true;
                    break;
                }
                const ULONGLONG spent = GetTickCount64() - start;
                if (milliseconds != INFINITE && spent >= milliseconds) {
                    ended = false;
                    break;
                }
                SleepMs(kSelfWaitPollMs);
            }
        }
        // Runs after a timeout too, for those workers that have already ended. The caller is never
        // among them, as it is still listed while it waits.
        JoinEnded();
        return ended;
    }

private:
    void JoinEnded()
    {
        std::vector<std::unique_ptr<CAThread>> ended;
        {
            ScopedCriticalSectionLock hold(lock);
            ended.swap(m_ended);
        }
        // Joined outside the lock, so that other workers can still take themselves off the list
        // meanwhile.
        for (const auto& thread : ended) thread->Join();
    }

    std::vector<Running> m_running;
    std::vector<std::unique_ptr<CAThread>> m_ended;
    CAEvent m_listEmpty;
};

namespace {

// What a new worker takes before its starter goes on. Lives on the
// starter's stack until `taken` is set.
struct StartRecord {
    std::shared_ptr<WorkerList> list;
    CMTWorkers::Entry entry;
    void* owner;
    alignas(std::max_align_t) unsigned char routine[32];
    void* argument;
    CAEvent taken;
};

// Takes the worker off its list however its routine ends (also when the
// routine ends its thread, which unwinds the stack).
class ListedWorker {
public:
    explicit ListedWorker(std::shared_ptr<WorkerList> list) : m_list(std::move(list)) {}
    ~ListedWorker() { m_list->Remove(GetCurrentThreadId()); }

    ListedWorker(const ListedWorker&) = delete;
    ListedWorker& operator=(const ListedWorker&) = delete;

private:
    // Keeps the list alive until Remove has returned, even if the CMTWorkers object is destroyed
    // after a wait that timed out.
    std::shared_ptr<WorkerList> m_list;
};

unsigned WorkerMain(void* argument)
{
    auto* record = static_cast<StartRecord*>(argument);
    const CMTWorkers::Entry entry = record->entry;
    void* const owner = record->owner;
    void* const routineArgument = record->argument;
    // A copy on the worker's own stack, since the entry uses the routine long after the starter's
    // record may be gone.
    alignas(std::max_align_t) unsigned char routine[sizeof record->routine];
    std::memcpy(routine, record->routine, sizeof routine);
    ListedWorker listed(record->list);
    record->taken.Set();  // the record may be gone from here on
    return entry(owner, routine, routineArgument);
}

}  // namespace

CMTWorkers::CMTWorkers(int defaultWaitMs) : m_list(std::make_shared<WorkerList>()), m_defaultWaitMs(defaultWaitMs) {}

CMTWorkers::~CMTWorkers() { StopWorkers(-2); }

bool CMTWorkers::StartWorker(Entry entry, void* owner, const void* routine, size_t routineSize, void* argument,
                             CAThread* handle)
{
    StartRecord record;
    // The routine travels as raw bytes and must fit the 32-byte buffer: 16 bytes pass, 40 are
    // refused before a thread is started.
    if (routineSize > sizeof record.routine || !record.taken.Create(true, false)) return false;
    record.list = m_list;
    record.entry = entry;
    record.owner = owner;
    std::memcpy(record.routine, routine, routineSize);
    record.argument = argument;

    {
        ScopedCriticalSectionLock hold(m_list->lock);
        if (!m_list->allowed.load()) return false;
        auto thread = std::make_unique<CAThread>();
        if (!thread->Start(&WorkerMain, &record)) return false;
        // Must come before Add, which takes the thread pointer away.
        if (handle != nullptr) handle->CopyFrom(*thread);
        // The worker cannot take itself off before this: removal takes the lock.
        m_list->Add(std::move(thread));
    }
    // The record must stay in place until the worker has copied it, so this wait has no timeout.
    record.taken.Wait(INFINITE);
    return true;
}

bool CMTWorkers::WaitWorkers(int timeoutMs)
{
    m_list->allowed.store(false);
    return m_list->WaitEnded(WaitMilliseconds(timeoutMs == -2 ? m_defaultWaitMs : timeoutMs));
}

bool CMTWorkers::StopWorkers(int timeoutMs) { return WaitWorkers(timeoutMs); }

size_t CMTWorkers::WorkerCount() const { return m_list->Count(); }

bool CMTWorkers::WorkersAllowed() const { return m_list->allowed.load(); }

}  // namespace preview_detail
