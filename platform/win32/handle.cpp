/*
 * Maps handle values to reference-counted objects and lets threads sleep until those objects are
 * signalled. A sharded table holds one reference per open handle, and a lookup gives its caller
 * another, so an object outlives the closing of its handle while somebody still works on it. Waits
 * run under one global mutex: a thread that finds no signal links entries from its own stack into
 * each object's waiter list, and the thread that later signals an object takes the signal on the
 * waiter's behalf, stores the result and wakes it. The functions here do not hold a shard lock and
 * the wait lock together.
 */
#include "platform/win32/handle.h"

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <new>
#include <unordered_map>

#include "platform/win32/thread_api.h"

namespace {

// Neither pseudo value is a multiple of 4, while registry values are, so a real handle cannot
// collide with one.
constexpr uintptr_t kCurrentProcessValue = static_cast<uintptr_t>(-1);
constexpr uintptr_t kCurrentThreadValue = static_cast<uintptr_t>(-2);
constexpr DWORD kInfinite = 0xFFFFFFFF;
constexpr DWORD kWaitTimeout = 258;

// Owns one reference to the object, from CreateHandleForObject until CloseHandle. The mask belongs
// to the handle, so two handles to one object may differ in it.
struct HandleRecord {
    KernelObject* object;
    DWORD access;
};

// Live handles by value, in shards by value so that threads working on
// handles of their own (every file a recovery writes is opened, written,
// stamped and closed through them) do not take turns at one lock. Values
// grow by 4 from 0x1000 and are never given twice, so a stale handle can
// never name a newer object.
constexpr size_t kRegistryShards = 64;

// The alignment keeps two shards from sharing a 64-byte cache line, so locking one does not slow
// threads on its neighbour.
struct alignas(64) RegistryShard {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    std::unordered_map<uintptr_t, HandleRecord> live;
};

struct HandleRegistry {
    RegistryShard shards[kRegistryShards];
    std::atomic<uintptr_t> nextValue{0x1000};

    // The two low bits of a value are zero, so they are shifted out; otherwise only every fourth
    // shard would be used. 0x1000 goes to shard 0, 0x1004 to shard 1, and 0x1100 to shard 0 again.
    RegistryShard& shardOf(uintptr_t value) noexcept { return shards[(value >> 2) % kRegistryShards]; }
};

// Never destroyed: handles may still be closed from static destructors of
// other files while the process ends.
HandleRegistry* Registry() noexcept
{
    // Runs once: if the allocation fails, the null stays for the life of the process, which is why
    // callers test for it.
    static HandleRegistry* registry = new (std::nothrow) HandleRegistry;
    return registry;
}

class RegistryLock {
public:
    explicit RegistryLock(RegistryShard& shard) noexcept : m_shard(shard) { pthread_mutex_lock(&m_shard.mutex); }
    ~RegistryLock() { pthread_mutex_unlock(&m_shard.mutex); }
    RegistryLock(const RegistryLock&) = delete;
    RegistryLock& operator=(const RegistryLock&) = delete;

private:
    RegistryShard& m_shard;
};

bool IsPseudoOrNull(uintptr_t value) noexcept
{
    return value == 0 || value == kCurrentProcessValue || value == kCurrentThreadValue;
}

// Looks a handle up and references its object; fills the access mask.
KernelObject* Lookup(HANDLE handle, DWORD* access) noexcept
{
    const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    // Resolved anew at each call, so the same value names a different object in each thread.
    if (value == kCurrentThreadValue) {
        if (access) *access = THREAD_ALL_ACCESS;
        return ReferenceCurrentThreadObject();
    }
    HandleRegistry* registry = Registry();
    if (IsPseudoOrNull(value) || !registry) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    RegistryShard& shard = registry->shardOf(value);
    RegistryLock lock(shard);
    const auto it = shard.live.find(value);
    if (it == shard.live.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Must happen under the shard lock. Once it is released, another thread may close the handle
    // and drop the last reference, leaving this pointer dangling.
    it->second.object->AddRef();
    if (access) *access = it->second.access;
    return it->second.object;
}

pthread_mutex_t g_waitLock = PTHREAD_MUTEX_INITIALIZER;

}  // namespace

// ---------------------------------------------------------------------------
// Objects and handles

KernelObject::~KernelObject() = default;

void KernelObject::AddRef() noexcept { m_references.fetch_add(1, std::memory_order_relaxed); }

void KernelObject::Release() noexcept
{
    // fetch_sub answers the old count, so 1 means this was the last reference. The acquire-release
    // order makes other threads' writes to the object visible before it is deleted.
    if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

HANDLE CreateHandleForObject(KernelObject* object, DWORD access) noexcept
{
    if (!object) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HandleRegistry* registry = Registry();
    if (!registry) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // This reference belongs to the table entry; it is taken before the entry can be found and
    // given back below if storing fails.
    object->AddRef();
    // A value taken and then not stored is never given either.
    const uintptr_t value = registry->nextValue.fetch_add(4, std::memory_order_relaxed);
    bool stored = false;
    {
        RegistryShard& shard = registry->shardOf(value);
        RegistryLock lock(shard);
        // Growing the map may throw, and an exception leaving this noexcept function would end the
        // process.
        try {
            stored = shard.live.emplace(value, HandleRecord{object, access}).second;
        } catch (...) {
            stored = false;
        }
    }
    if (!stored) {
        object->Release();
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return reinterpret_cast<HANDLE>(value);
}

HANDLE HandleForNewObject(KernelObject* object, DWORD access) noexcept
{
    if (!object) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    HANDLE handle = CreateHandleForObject(object, access);
    // A new object goes from 1 reference to 2 with its handle and back to 1 here. Without a handle
    // the count falls to 0 and the object is deleted, so the caller must not use it afterwards.
    object->Release();
    return handle;
}

KernelObject* ReferenceObjectByHandle(HANDLE handle) noexcept { return Lookup(handle, nullptr); }

BOOL CloseHandle(HANDLE handle) noexcept
{
    const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    if (value == kCurrentThreadValue) return TRUE;
    HandleRegistry* registry = Registry();
    if (IsPseudoOrNull(value) || !registry) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    KernelObject* object = nullptr;
    {
        RegistryShard& shard = registry->shardOf(value);
        RegistryLock lock(shard);
        const auto it = shard.live.find(value);
        if (it != shard.live.end()) {
            // Found and erased under one lock hold, so of two threads closing the same value only
            // one gets the object and the reference is dropped once.
            object = it->second.object;
            shard.live.erase(it);
        }
    }
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Outside the registry lock: the object's destructor may close handles
    // of its own.
    object->Release();
    return TRUE;
}

BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE sourceHandle, HANDLE targetProcess, HANDLE* targetHandle,
                     DWORD desiredAccess, BOOL /*inheritHandle*/, DWORD options) noexcept
{
    if (!IsCurrentProcessPseudoHandle(sourceProcess) || !IsCurrentProcessPseudoHandle(targetProcess)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if ((options & ~(DUPLICATE_CLOSE_SOURCE | DUPLICATE_SAME_ACCESS)) != 0 || !targetHandle) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *targetHandle = nullptr;
    DWORD access = 0;
    KernelObject* object = Lookup(sourceHandle, &access);
    if (!object) return FALSE;
    if ((options & DUPLICATE_SAME_ACCESS) == 0) access = desiredAccess;
    HANDLE duplicate = CreateHandleForObject(object, access);
    // Saved because the Release and CloseHandle below may run destructors or fail themselves, and
    // so overwrite the reason.
    const DWORD error = GetLastError();
    object->Release();
    // A duplicate already holds its own reference, so closing the source leaves the object alive;
    // without one, this may delete it.
    if ((options & DUPLICATE_CLOSE_SOURCE) != 0) CloseHandle(sourceHandle);
    if (!duplicate) {
        SetLastError(error);
        return FALSE;
    }
    *targetHandle = duplicate;
    return TRUE;
}

HANDLE GetCurrentProcess() noexcept { return reinterpret_cast<HANDLE>(kCurrentProcessValue); }

bool IsCurrentProcessPseudoHandle(HANDLE handle) noexcept
{
    return reinterpret_cast<uintptr_t>(handle) == kCurrentProcessValue;
}

HANDLE CurrentThreadPseudoHandle() noexcept { return reinterpret_cast<HANDLE>(kCurrentThreadValue); }

size_t GetLiveHandleCountForTest() noexcept
{
    HandleRegistry* registry = Registry();
    if (!registry) return 0;
    size_t count = 0;
    // Locks one shard at a time, so the sum is exact only while no other thread opens or closes
    // handles.
    for (RegistryShard& shard : registry->shards) {
        RegistryLock lock(shard);
        count += shard.live.size();
    }
    return count;
}

// ---------------------------------------------------------------------------
// Waits

// One object of one wait, linked into that object's list of waiters.
struct WaitEntry {
    WaitBlock* block;
    WaitableObject* object;
    DWORD index;
    WaitEntry* previous;
    WaitEntry* next;
};

// One waiting thread. Lives on the waiter's stack; it is finished (done set,
// every entry unlinked) under the wait lock before the waiter may leave.
struct WaitBlock {
    pthread_cond_t wake;
    WaitEntry* entries;
    DWORD count;
    bool waitAll;
    bool done;
    DWORD result;
};

// A friend of WaitableObject, to reach its private list and protected signal methods. Its
// functions expect the wait lock to be held.
struct WaitEngine {
    static WaitEntry* FirstWaiter(WaitableObject* object) noexcept { return object->m_firstWaiter; }

    // Appends at the tail, which keeps the list in order of arrival; Wake relies on that to serve
    // the oldest first.
    static void Link(WaitEntry* entry) noexcept
    {
        WaitableObject* object = entry->object;
        entry->next = nullptr;
        entry->previous = object->m_lastWaiter;
        if (object->m_lastWaiter) {
            object->m_lastWaiter->next = entry;
        } else {
            object->m_firstWaiter = entry;
        }
        object->m_lastWaiter = entry;
    }

    // The entry must be linked. With both links null, a second call would clear the object's head
    // and tail and lose its other waiters.
    static void Unlink(WaitEntry* entry) noexcept
    {
        WaitableObject* object = entry->object;
        if (entry->previous) {
            entry->previous->next = entry->next;
        } else {
            object->m_firstWaiter = entry->next;
        }
        if (entry->next) {
            entry->next->previous = entry->previous;
        } else {
            object->m_lastWaiter = entry->previous;
        }
        entry->previous = entry->next = nullptr;
    }

    static bool AllSignalled(WaitableObject* const* objects, DWORD count) noexcept
    {
        for (DWORD i = 0; i < count; ++i) {
            if (!objects[i]->IsSignalledLocked()) return false;
        }
        return true;
    }

    // Takes the signals a wait needs when they are there; answers whether it
    // did and the wait's result.
    static bool TrySatisfy(WaitableObject* const* objects, DWORD count, bool waitAll, DWORD* result) noexcept
    {
        if (waitAll) {
            // Tests all objects before consuming from any, so a wait-all with one object missing
            // leaves the others' signals to other threads.
            if (!AllSignalled(objects, count)) return false;
            for (DWORD i = 0; i < count; ++i) objects[i]->ConsumeLocked();
            *result = 0;
            return true;
        }
        for (DWORD i = 0; i < count; ++i) {
            if (objects[i]->IsSignalledLocked()) {
                objects[i]->ConsumeLocked();
                *result = i;
                return true;
            }
        }
        return false;
    }

    // The waiter cannot return until the caller releases the wait lock, so its stack block stays
    // valid through the signal call.
    static void Complete(WaitBlock* block, DWORD result) noexcept
    {
        for (DWORD i = 0; i < block->count; ++i) Unlink(&block->entries[i]);
        block->result = result;
        block->done = true;
        pthread_cond_signal(&block->wake);
    }

    static void Wake(WaitableObject* object) noexcept
    {
        // Completing a block unlinks all its entries, possibly the next one
        // in this list too, so the walk starts over after each completion.
        bool progressed = true;
        // A semaphore with count 2 and three wait-any waiters completes the first, starts over,
        // completes the second and stops at 0. A walk that completes nobody also ends the loop,
        // since an object may stay signalled with no waiter able to use it.
        while (progressed && object->IsSignalledLocked()) {
            progressed = false;
            for (WaitEntry* entry = object->m_firstWaiter; entry; entry = entry->next) {
                WaitBlock* block = entry->block;
                if (block->waitAll) {
                    WaitableObject* objects[64];
                    for (DWORD i = 0; i < block->count; ++i) objects[i] = block->entries[i].object;
                    DWORD result = 0;
                    // An incomplete wait-all stays linked and does not hold up the waiters behind
                    // it.
                    if (!TrySatisfy(objects, block->count, true, &result)) continue;
                    Complete(block, result);
                } else {
                    // Still signalled here: the loop condition tested it, and a failed TrySatisfy
                    // consumes nothing.
                    object->ConsumeLocked();
                    Complete(block, entry->index);
                }
                progressed = true;
                break;
            }
        }
    }
};

WaitableObject::~WaitableObject() = default;

size_t GetWaiterCountForTest(HANDLE handle) noexcept
{
    KernelObject* object = ReferenceObjectByHandle(handle);
    if (!object) return 0;
    size_t count = 0;
    if (WaitableObject* waitable = object->AsWaitable()) {
        // Ends before the Release below, which may run a destructor; the wait lock is not
        // re-entrant.
        WaitStateLock lock;
        for (WaitEntry* entry = WaitEngine::FirstWaiter(waitable); entry; entry = entry->next) ++count;
    }
    object->Release();
    return count;
}

void WaitableObject::WakeWaitersLocked() noexcept { WaitEngine::Wake(this); }

WaitStateLock::WaitStateLock() noexcept { pthread_mutex_lock(&g_waitLock); }

WaitStateLock::~WaitStateLock() { pthread_mutex_unlock(&g_waitLock); }

timespec DeadlineAfter(DWORD milliseconds) noexcept
{
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(milliseconds / 1000);
    // At 10.8 s, 1500 ms gives 11 s and 1,300,000,000 ns, carried to 12.3 s. Both parts are below
    // one second, so one carry is enough.
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_nsec -= 1000000000L;
        ++deadline.tv_sec;
    }
    return deadline;
}

namespace {

// Condition variables measure against the real-time clock by default; the deadlines here are
// monotonic, so the clock must be set to match.
bool InitMonotonicCondition(pthread_cond_t* condition) noexcept
{
    pthread_condattr_t attributes;
    if (pthread_condattr_init(&attributes) != 0) return false;
    bool made =
        pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC) == 0 && pthread_cond_init(condition, &attributes) == 0;
    pthread_condattr_destroy(&attributes);
    return made;
}

}  // namespace

DWORD WaitForWaitableObjects(WaitableObject* const* objects, DWORD count, bool waitAll, DWORD milliseconds) noexcept
{
    // The limit of 64 is also the size of the arrays here and in Wake.
    if (!objects || count == 0 || count > 64) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0xFFFFFFFF;
    }
    WaitStateLock lock;
    DWORD result = 0;
    // Tested under the same lock hold that links the entries below, so no signal can arrive
    // unnoticed in between.
    if (WaitEngine::TrySatisfy(objects, count, waitAll, &result)) return result;
    if (milliseconds == 0) return kWaitTimeout;

    WaitEntry entries[64];
    WaitBlock block{};
    block.entries = entries;
    block.count = count;
    block.waitAll = waitAll;
    // Done before linking, so a failure can return with nothing to undo.
    if (!InitMonotonicCondition(&block.wake)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0xFFFFFFFF;
    }
    for (DWORD i = 0; i < count; ++i) {
        entries[i] = WaitEntry{&block, objects[i], i, nullptr, nullptr};
        WaitEngine::Link(&entries[i]);
    }
    // Computed once, so spurious wake-ups do not lengthen the wait.
    const timespec deadline = DeadlineAfter(milliseconds == kInfinite ? 0 : milliseconds);
    while (!block.done) {
        if (milliseconds == kInfinite) {
            // Gives up the wait lock while asleep, letting other threads signal, and holds it
            // again on return.
            pthread_cond_wait(&block.wake, &g_waitLock);
            continue;
        }
        const int rc = pthread_cond_timedwait(&block.wake, &g_waitLock, &deadline);
        // A signal handed over as the time ran out still counts: done is
        // tested under the lock before giving up.
        if (rc == ETIMEDOUT && !block.done) {
            // The entries live in this stack frame, so none may stay in a list after the return.
            for (DWORD i = 0; i < count; ++i) WaitEngine::Unlink(&entries[i]);
            block.done = true;
            block.result = kWaitTimeout;
        }
    }
    pthread_cond_destroy(&block.wake);
    return block.result;
}
