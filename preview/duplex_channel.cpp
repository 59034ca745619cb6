#include "preview/duplex_channel.h"

#include <cstring>
#include <new>

#include <unistd.h>

namespace preview_detail {

enum : int { kEvRE, kEvWE, kEvNRE, kEvNWE, kEvRA, kEvWA, kEvRS, kEvWS, kEventCount };

struct SectionControl {
    std::atomic<uint32_t> events[kEventCount];
    pthread_mutex_t bufferGuard;
    pthread_mutex_t readGuard;
    pthread_mutex_t writeGuard;
};

// Guards of the role pairs, by name: writer and reader of section 0,
// reader and writer of section 1.
enum : int { kGuard0WPG, kGuard0RPG, kGuard1RPG, kGuard1WPG };

struct ChannelControl {
    uint32_t magic;
    ipc::Doorbell doorbell;
    // Set by a side that found the connection guard busy and sleeps for it.
    std::atomic<uint32_t> guardWaiters;
    std::atomic<int32_t> pid[2];
    pthread_mutex_t connectionGuard;
    pthread_mutex_t pairGuard[4];
    SectionControl section[2];
};

constexpr uint32_t kControlMagic = 0x51504331;  // "QPC1"

}  // namespace preview_detail

using namespace preview_detail;

namespace {

constexpr int kOffCount = 0;
constexpr int kOffWrite = 4;
constexpr int kOffRead = 8;
constexpr int kOffReaderCounter = 12;
constexpr int kOffWriterCounter = 16;
constexpr int kOffExtra = 20;

int32_t PageSize() noexcept
{
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 && page <= 65536 ? static_cast<int32_t>(page) : 4096;
}

int64_t RoundUp(int64_t value, int64_t unit) noexcept { return (value + unit - 1) / unit * unit; }

size_t ControlSize() noexcept { return static_cast<size_t>(RoundUp(sizeof(ChannelControl), PageSize())); }

void SetEvent(ChannelControl* control, SectionControl* sync, int event) noexcept
{
    sync->events[event].store(1, std::memory_order_release);
    ipc::RingDoorbell(&control->doorbell);
}

void ResetEvent(SectionControl* sync, int event) noexcept { sync->events[event].store(0, std::memory_order_release); }

bool EventSet(const SectionControl* sync, int event) noexcept
{
    return sync->events[event].load(std::memory_order_acquire) != 0;
}

// Takes an auto-reset event: true when it was set.
bool ConsumeEvent(SectionControl* sync, int event) noexcept
{
    return sync->events[event].exchange(0, std::memory_order_acq_rel) != 0;
}

std::string Joined(const char* base, const char* suffix) { return std::string(base) + "_" + suffix; }

}  // namespace

// ---- CASectionPipe -----------------------------------------------------------

namespace {
std::atomic<void (*)(void*)> g_afterChunkHook{nullptr};
std::atomic<void*> g_afterChunkContext{nullptr};
}  // namespace

void CASectionPipe::SetAfterChunkHookForTest(void (*hook)(void* context), void* context) noexcept
{
    g_afterChunkContext.store(context);
    g_afterChunkHook.store(hook);
}

std::atomic_ref<int32_t> CASectionPipe::word(int offset) const noexcept
{
    return std::atomic_ref<int32_t>(*reinterpret_cast<int32_t*>(static_cast<uint8_t*>(m_view.address) + offset));
}

bool CASectionPipe::headerWords(int32_t* count, int32_t* writePos, int32_t* readPos) const noexcept
{
    const int64_t capacity = m_capacity;
    const int32_t c = word(kOffCount).load(std::memory_order_acquire);
    const int32_t w = word(kOffWrite).load(std::memory_order_acquire);
    const int32_t r = word(kOffRead).load(std::memory_order_acquire);
    if (count != nullptr) *count = c;
    *writePos = w;
    *readPos = r;
    return c >= 0 && c <= capacity - 1 && w >= 0 && w < capacity && r >= 0 && r < capacity;
}

ChannelResult CASectionPipe::acquire(pthread_mutex_t* mutex, int64_t deadline) noexcept
{
    for (;;) {
        const uint32_t seen = m_control->doorbell.load(std::memory_order_acquire);
        if (m_stopped != nullptr && m_stopped->load(std::memory_order_acquire)) return kChannelStopped;
        switch (ipc::TryLockRobust(mutex)) {
        case ipc::LockResult::Acquired:
        case ipc::LockResult::Abandoned:
            return kChannelOk;
        case ipc::LockResult::Failed:
            return kChannelWaitFailed;
        case ipc::LockResult::Busy:
            break;
        }
        if (!ipc::WaitDoorbell(&m_control->doorbell, seen, deadline)) return kChannelTimedOut;
    }
}

void CASectionPipe::release(pthread_mutex_t* mutex) noexcept
{
    ipc::UnlockRobust(mutex);
    ipc::RingDoorbell(&m_control->doorbell);
}

ChannelResult CASectionPipe::create(const char* sectionName, uint32_t ringSize, int32_t extraSize) noexcept
{
    if (m_role == 0) return kChannelNoRole;
    if (ringSize < 3 || extraSize < 0 || ringSize > 0x7FFFFFFFu - 0x10000000u) return kChannelBadArgument;
    const int32_t page = PageSize();
    m_headerSize = static_cast<int32_t>(RoundUp(24, page));
    const int64_t dataOffset = RoundUp(static_cast<int64_t>(m_headerSize) + extraSize, page);
    if (dataOffset > 0x10000000) return kChannelBadArgument;
    const size_t size = static_cast<size_t>(dataOffset) + ringSize;
    const ipc::ShmStatus status = ipc::CreateSharedMemory((std::string(sectionName) + "_MF").c_str(), size, &m_view);
    if (status != ipc::ShmStatus::Ok) return kChannelCreateFailed;
    // A fresh object is zero-filled; the header's extra-area size is ours.
    word(kOffExtra).store(extraSize, std::memory_order_release);
    m_extraSize = extraSize;
    m_dataOffset = static_cast<int32_t>(dataOffset);
    m_capacity = ringSize;
    return kChannelOk;
}

ChannelResult CASectionPipe::open(const char* sectionName) noexcept
{
    if (m_role == 0) return kChannelNoRole;
    const ipc::ShmStatus status = ipc::OpenSharedMemory((std::string(sectionName) + "_MF").c_str(), &m_view);
    if (status != ipc::ShmStatus::Ok) return kChannelOpenFailed;
    const int32_t page = PageSize();
    m_headerSize = static_cast<int32_t>(RoundUp(24, page));
    if (m_view.size < static_cast<size_t>(m_headerSize)) {
        ipc::UnmapSharedMemory(&m_view);
        return kChannelBadArgument;
    }
    const int32_t extra = word(kOffExtra).load(std::memory_order_acquire);
    const int64_t dataOffset = RoundUp(static_cast<int64_t>(m_headerSize) + (extra < 0 ? 0 : extra), page);
    if (extra < 0 || static_cast<int64_t>(m_view.size) < dataOffset + 3 ||
        static_cast<int64_t>(m_view.size) - dataOffset > 0x7FFFFFFF) {
        ipc::UnmapSharedMemory(&m_view);
        return kChannelBadArgument;
    }
    m_extraSize = extra;
    m_dataOffset = static_cast<int32_t>(dataOffset);
    m_capacity = static_cast<uint32_t>(static_cast<int64_t>(m_view.size) - dataOffset);
    return kChannelOk;
}

ChannelResult CASectionPipe::connect() noexcept
{
    const bool reader = m_role == kRoleReader;
    word(reader ? kOffReaderCounter : kOffWriterCounter).fetch_add(1, std::memory_order_acq_rel);
    SetEvent(m_control, m_sync, reader ? kEvNRE : kEvNWE);
    m_peerCounter = word(reader ? kOffWriterCounter : kOffReaderCounter).load(std::memory_order_acquire);
    return updateEvents(-1);
}

ChannelResult CASectionPipe::updateEvents(int64_t deadline) noexcept
{
    const ChannelResult taken = acquire(&m_sync->bufferGuard, deadline);
    if (taken != kChannelOk) return taken;
    // The events change under the guard too, so that a stale count of one
    // side never overrides the other side's newer one.
    const int32_t count = word(kOffCount).load(std::memory_order_acquire);
    const int64_t capacity = m_capacity;
    if (count < 0 || count > capacity - 1) {
        release(&m_sync->bufferGuard);
        return kChannelBroken;
    }
    if (count == 0) {
        ResetEvent(m_sync, kEvRA);
        SetEvent(m_control, m_sync, kEvWA);
    } else if (count <= capacity - 2) {
        SetEvent(m_control, m_sync, kEvRA);
        SetEvent(m_control, m_sync, kEvWA);
    } else {
        ResetEvent(m_sync, kEvWA);
        SetEvent(m_control, m_sync, kEvRA);
    }
    release(&m_sync->bufferGuard);
    return kChannelOk;
}

ChannelResult CASectionPipe::peerGone(int64_t deadline) noexcept
{
    const bool reading = m_role == kRoleReader;
    ResetEvent(m_sync, reading ? kEvWE : kEvRE);
    // Nothing the peer left is read: the ring is emptied.
    if (acquire(&m_sync->bufferGuard, deadline) == kChannelOk) {
        word(kOffCount).store(0, std::memory_order_release);
        word(kOffWrite).store(0, std::memory_order_release);
        word(kOffRead).store(0, std::memory_order_release);
        release(&m_sync->bufferGuard);
        updateEvents(deadline);
    }
    return kChannelBroken;
}

bool CASectionPipe::peerLeftData() const noexcept
{
    if (m_role != kRoleReader) return false;
    int32_t w = 0;
    int32_t r = 0;
    return headerWords(nullptr, &w, &r) && w != r;
}

ChannelResult CASectionPipe::waitStep(bool polling, int64_t deadline) noexcept
{
    const bool reading = m_role == kRoleReader;
    const int stopEvent = reading ? kEvRS : kEvWS;
    const int notifyEvent = reading ? kEvNWE : kEvNRE;
    const int availableEvent = reading ? kEvRA : kEvWA;
    for (;;) {
        // After a step that moved nothing the event alone does not count (no
        // spinning on a stale or scribbled event): the doorbell must have
        // rung since before that step.
        const uint32_t seen = m_mustSleep ? m_sleepSeen : m_control->doorbell.load(std::memory_order_acquire);
        if ((m_stopped != nullptr && m_stopped->load(std::memory_order_acquire)) || EventSet(m_sync, stopEvent))
            return kChannelStopped;
        switch (ipc::TryLockRobust(m_peerGuard)) {
        case ipc::LockResult::Acquired:
        case ipc::LockResult::Abandoned: {
            // The wait made this thread the owner: give the guard back.
            ipc::UnlockRobust(m_peerGuard);
            // What the peer wrote before it went is still its message (a
            // viewer writes its result and ends): it is read first, and the
            // ring emptied only once nothing is left in it.
            if (peerLeftData()) return polling ? kChannelTimedOut : kChannelOk;
            return peerGone(deadline);
        }
        case ipc::LockResult::Failed:
            return kChannelWaitFailed;
        case ipc::LockResult::Busy:
            break;
        }
        if (m_watcher != nullptr && m_watcher->PeerGone()) {
            if (peerLeftData()) return polling ? kChannelTimedOut : kChannelOk;
            return peerGone(deadline);
        }
        if (ConsumeEvent(m_sync, notifyEvent)) {
            const int32_t counter =
                word(reading ? kOffWriterCounter : kOffReaderCounter).load(std::memory_order_acquire);
            if (counter != m_peerCounter) return kChannelPeerReset;
            continue;
        }
        if (polling) return kChannelTimedOut;
        if (!m_mustSleep && EventSet(m_sync, availableEvent)) return kChannelOk;
        if (!ipc::WaitDoorbell(&m_control->doorbell, seen, deadline)) return kChannelTimedOut;
        m_mustSleep = false;
    }
}

ChannelResult CASectionPipe::moveChunk(uint8_t* data, uint32_t length, int64_t deadline, uint32_t* moved) noexcept
{
    *moved = 0;
    if (length == 0) return kChannelBadArgument;
    ChannelResult taken = acquire(&m_sync->bufferGuard, deadline);
    if (taken != kChannelOk) return taken == kChannelStopped ? taken : kChannelTimedOut;
    int32_t w = 0;
    int32_t r = 0;
    const bool sound = headerWords(nullptr, &w, &r);
    release(&m_sync->bufferGuard);
    if (!sound) return kChannelBroken;
    const uint32_t capacity = m_capacity;
    uint8_t* ring = static_cast<uint8_t*>(m_view.address) + m_dataOffset;
    const uint32_t uw = static_cast<uint32_t>(w);
    const uint32_t ur = static_cast<uint32_t>(r);
    uint32_t done = 0;
    if (m_role == kRoleWriter) {
        const uint32_t used = uw == ur ? 0 : (uw > ur ? uw - ur : capacity + uw - ur);
        if (used >= capacity - 1) return kChannelOk;
        uint32_t pos = uw;
        if (uw >= ur) {
            uint32_t room = capacity - uw - (ur == 0 ? 1 : 0);
            const uint32_t first = room < length ? room : length;
            std::memcpy(ring + pos, data, first);
            done = first;
            pos += first;
            if (pos == capacity) pos = 0;
            if (ur > 1 && done < length && pos == 0) {
                const uint32_t second = (ur - 1) < (length - done) ? ur - 1 : length - done;
                std::memcpy(ring, data + done, second);
                done += second;
                pos = second;
            }
        } else {
            const uint32_t room = ur - uw - 1;
            done = room < length ? room : length;
            std::memcpy(ring + pos, data, done);
            pos += done;
        }
        taken = acquire(&m_sync->bufferGuard, deadline);
        if (taken != kChannelOk) return taken == kChannelStopped ? taken : kChannelTimedOut;
        word(kOffCount).fetch_add(static_cast<int32_t>(done), std::memory_order_acq_rel);
        word(kOffWrite).store(static_cast<int32_t>(pos), std::memory_order_release);
        release(&m_sync->bufferGuard);
    } else {
        const uint32_t available = (uw + capacity - ur) % capacity;
        if (available == 0) return kChannelOk;
        uint32_t pos = ur;
        if (ur < uw) {
            done = available < length ? available : length;
            std::memcpy(data, ring + pos, done);
            pos += done;
        } else {
            const uint32_t tail = capacity - ur;
            const uint32_t first = tail < length ? tail : length;
            std::memcpy(data, ring + pos, first);
            done = first;
            if (done < length) {
                const uint32_t second = uw < (length - done) ? uw : length - done;
                std::memcpy(data + done, ring, second);
                done += second;
                pos = second;
            } else {
                pos += first;
                if (pos == capacity) pos = 0;
            }
        }
        taken = acquire(&m_sync->bufferGuard, deadline);
        if (taken != kChannelOk) return taken == kChannelStopped ? taken : kChannelTimedOut;
        word(kOffCount).fetch_sub(static_cast<int32_t>(done), std::memory_order_acq_rel);
        word(kOffRead).store(static_cast<int32_t>(pos), std::memory_order_release);
        release(&m_sync->bufferGuard);
    }
    *moved = done;
    return kChannelOk;
}

ChannelResult CASectionPipe::transfer(void* data, uint32_t length, uint32_t timeoutMs, uint32_t* transferred) noexcept
{
    if (transferred != nullptr) *transferred = 0;
    if (!isSetUp() || m_control == nullptr) return m_role == 0 ? kChannelNoRole : kChannelBroken;
    if (length == 0 || data == nullptr) return kChannelBadArgument;
    const int64_t deadline = ipc::DeadlineAfter(timeoutMs);
    pthread_mutex_t* own = m_role == kRoleReader ? &m_sync->readGuard : &m_sync->writeGuard;
    ChannelResult result = acquire(own, deadline);
    if (result != kChannelOk) return result == kChannelStopped ? result : kChannelTimedOut;
    uint32_t done = 0;
    uint8_t* bytes = static_cast<uint8_t*>(data);
    while (done < length) {
        result = waitStep(false, deadline);
        if (result != kChannelOk) break;
        uint32_t moved = 0;
        m_sleepSeen = m_control->doorbell.load(std::memory_order_acquire);
        result = moveChunk(bytes + done, length - done, deadline, &moved);
        if (result != kChannelOk) break;
        done += moved;
        if (moved == 0) m_mustSleep = true;
        result = updateEvents(deadline);
        if (result != kChannelOk) break;
        if (auto hook = g_afterChunkHook.load(std::memory_order_acquire)) hook(g_afterChunkContext.load());
    }
    const ChannelResult last = waitStep(true, 0);
    // A read that got every byte it asked for keeps them when the peer went
    // right after writing them: the next transfer reports the peer gone.
    const bool readWhole = m_role == kRoleReader && result == kChannelOk && done == length;
    if (last != kChannelTimedOut && !(readWhole && last == kChannelBroken)) result = last;
    if (result == kChannelOk && done < length) result = kChannelIncomplete;
    release(own);
    if (transferred != nullptr) *transferred = done;
    return result;
}

void CASectionPipe::stop() noexcept
{
    if (m_sync == nullptr) return;
    SetEvent(m_control, m_sync, m_role == kRoleReader ? kEvRS : kEvWS);
}

void CASectionPipe::close() noexcept
{
    ipc::UnmapSharedMemory(&m_view);
    m_capacity = 0;
    m_sync = nullptr;
    m_control = nullptr;
    m_readerGuard = m_writerGuard = m_peerGuard = nullptr;
    m_mustSleep = false;
}

// ---- CADuplexChannel ---------------------------------------------------------

CADuplexChannel::~CADuplexChannel() { close(); }

bool CADuplexChannel::stopRequested() const noexcept
{
    return m_stopped.load(std::memory_order_acquire) || (m_stopEvent != nullptr && m_stopEvent->IsSet());
}

ChannelResult CADuplexChannel::create(const char* baseName, uint32_t readRingSize, uint32_t writeRingSize,
                                      int32_t extraSize, uint32_t timeoutMs, ChannelStopEvent* stopEvent,
                                      bool* existed) noexcept
{
    if (existed != nullptr) *existed = false;
    if (baseName == nullptr || baseName[0] == '\0') return kChannelNoName;
    if (readRingSize == 0 || writeRingSize == 0) return kChannelBadArgument;
    return setUp(baseName, true, readRingSize, writeRingSize, extraSize, timeoutMs, stopEvent);
}

ChannelResult CADuplexChannel::open(const char* baseName, uint32_t timeoutMs, ChannelStopEvent* stopEvent) noexcept
{
    if (baseName == nullptr || baseName[0] == '\0') return kChannelNoName;
    return setUp(baseName, false, 0, 0, 0, timeoutMs, stopEvent);
}

ChannelResult CADuplexChannel::setUp(const char* baseName, bool creating, uint32_t readRingSize, uint32_t writeRingSize,
                                     int32_t extraSize, uint32_t timeoutMs, ChannelStopEvent* stopEvent) noexcept
{
    close();
    // Names are cut at 259 characters, as the object names always were.
    std::string base(baseName);
    if (base.size() > 259) base.resize(259);
    const int64_t deadline = ipc::DeadlineAfter(timeoutMs);
    m_read.setRole(CASectionPipe::kRoleReader);
    m_write.setRole(CASectionPipe::kRoleWriter);
    const ChannelResult fail = creating ? kChannelCreateFailed : kChannelOpenFailed;
    m_names[0] = Joined(base.c_str(), "CG");
    m_names[1] = base + "0";
    m_names[2] = base + "1";
    ipc::ShmStatus status;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        status = creating ? ipc::CreateSharedMemory(m_names[0].c_str(), ControlSize(), &m_controlView)
                          : ipc::OpenSharedMemory(m_names[0].c_str(), &m_controlView);
        if (status == ipc::ShmStatus::Ok && m_controlView.size < sizeof(ChannelControl)) {
            ipc::UnmapSharedMemory(&m_controlView);
            return kChannelBadArgument;
        }
        if (status != ipc::ShmStatus::Ok) return fail;
        m_control = static_cast<ChannelControl*>(m_controlView.address);
        m_stopEvent = stopEvent != nullptr ? stopEvent : &m_defaultStop;
        m_stopEvent->Attach(&m_control->doorbell);
    }
    if (creating) {
        m_namesLinked = true;
        bool made = ipc::InitRobustMutex(&m_control->connectionGuard);
        for (pthread_mutex_t& guard : m_control->pairGuard) made = made && ipc::InitRobustMutex(&guard);
        for (SectionControl& section : m_control->section) {
            made = made && ipc::InitRobustMutex(&section.bufferGuard) && ipc::InitRobustMutex(&section.readGuard) &&
                   ipc::InitRobustMutex(&section.writeGuard);
        }
        if (!made) {
            close();
            return fail;
        }
        std::atomic_ref<uint32_t>(m_control->magic).store(kControlMagic, std::memory_order_release);
    } else if (std::atomic_ref<uint32_t>(m_control->magic).load(std::memory_order_acquire) != kControlMagic) {
        close();
        return fail;
    }

    ChannelResult result = handshake(deadline);
    if (result != kChannelOk) {
        close();
        return result;
    }
    // Index 0 writes section 0 and reads section 1; index 1 the other way.
    const int writeSection = m_roleIndex == 0 ? 0 : 1;
    const int readSection = 1 - writeSection;
    pthread_mutex_t* guards = m_control->pairGuard;
    auto wire = [&](CASectionPipe& pipe, int section) {
        pipe.m_control = m_control;
        pipe.m_sync = &m_control->section[section];
        pipe.m_writerGuard = &guards[section == 0 ? kGuard0WPG : kGuard1WPG];
        pipe.m_readerGuard = &guards[section == 0 ? kGuard0RPG : kGuard1RPG];
        pipe.m_peerGuard = pipe.role() == CASectionPipe::kRoleReader ? pipe.m_writerGuard : pipe.m_readerGuard;
        pipe.m_stopped = &m_stopped;
        pipe.m_watcher = &m_watcher;
    };
    wire(m_write, writeSection);
    wire(m_read, readSection);
    // The pipe on section 0 is set up first.
    CASectionPipe* order[2] = {&m_write, &m_read};
    if (writeSection != 0) std::swap(order[0], order[1]);
    for (CASectionPipe* pipe : order) {
        const bool isRead = pipe == &m_read;
        const std::string& name = m_names[1 + (isRead ? readSection : writeSection)];
        result = creating ? pipe->create(name.c_str(), isRead ? readRingSize : writeRingSize, extraSize)
                          : pipe->open(name.c_str());
        if (result != kChannelOk) break;
    }
    if (result == kChannelOk) result = m_write.connect();
    if (result == kChannelOk) result = m_read.connect();
    ipc::UnlockRobust(&m_control->connectionGuard);
    if (m_control->guardWaiters.exchange(0) != 0) ipc::RingDoorbell(&m_control->doorbell);
    if (result != kChannelOk) {
        close();
        return result;
    }
    return kChannelOk;
}

ChannelResult CADuplexChannel::handshake(int64_t deadline) noexcept
{
    ChannelControl* control = m_control;
    static constexpr int kPairs[2][2] = {{kGuard0WPG, kGuard1RPG}, {kGuard0RPG, kGuard1WPG}};
    for (;;) {
        const uint32_t seen = control->doorbell.load(std::memory_order_acquire);
        if (stopRequested()) return kChannelStopped;
        const ipc::LockResult guard = ipc::TryLockRobust(&control->connectionGuard);
        if (guard == ipc::LockResult::Failed) return kChannelWaitFailed;
        if (guard == ipc::LockResult::Busy) {
            control->guardWaiters.store(1, std::memory_order_release);
            // Looked at again after the mark, so a release in between is seen.
            const ipc::LockResult again = ipc::TryLockRobust(&control->connectionGuard);
            if (again == ipc::LockResult::Failed) return kChannelWaitFailed;
            if (again == ipc::LockResult::Busy) {
                if (!ipc::WaitDoorbell(&control->doorbell, seen, deadline)) return kChannelTimedOut;
                continue;
            }
        }
        for (int pair = 0; pair < 2; ++pair) {
            pthread_mutex_t* first = &control->pairGuard[kPairs[pair][0]];
            pthread_mutex_t* second = &control->pairGuard[kPairs[pair][1]];
            const ipc::LockResult a = ipc::TryLockRobust(first);
            if (a == ipc::LockResult::Busy) continue;
            const ipc::LockResult b =
                a == ipc::LockResult::Failed ? ipc::LockResult::Failed : ipc::TryLockRobust(second);
            if (a == ipc::LockResult::Acquired && b == ipc::LockResult::Acquired) {
                if (stopRequested()) {
                    ipc::UnlockRobust(first);
                    ipc::UnlockRobust(second);
                    ipc::UnlockRobust(&control->connectionGuard);
                    ipc::RingDoorbell(&control->doorbell);
                    return kChannelStopped;
                }
                m_roleIndex = pair;
                m_pair[0] = first;
                m_pair[1] = second;
                control->pid[pair].store(static_cast<int32_t>(getpid()), std::memory_order_release);
                return kChannelOk;
            }
            if (a != ipc::LockResult::Failed) ipc::UnlockRobust(first);
            if (b == ipc::LockResult::Acquired || b == ipc::LockResult::Abandoned) ipc::UnlockRobust(second);
            if (b == ipc::LockResult::Busy) continue;
            // An abandoned or unusable pair guard ends the handshake.
            ipc::UnlockRobust(&control->connectionGuard);
            ipc::RingDoorbell(&control->doorbell);
            return kChannelWaitFailed;
        }
        // No pair is free: wait for a side to leave.
        ipc::UnlockRobust(&control->connectionGuard);
        if (control->guardWaiters.exchange(0) != 0) ipc::RingDoorbell(&control->doorbell);
        if (!ipc::WaitDoorbell(&control->doorbell, seen, deadline)) return kChannelTimedOut;
    }
}

bool CADuplexChannel::watchPeerProcess(pid_t pid) noexcept
{
    if (m_control == nullptr) return false;
    return m_watcher.Watch(pid, &m_control->doorbell);
}

ChannelResult CADuplexChannel::waitForPeer(uint32_t timeoutMs) noexcept
{
    if (!m_read.isSetUp() || !m_write.isSetUp()) return kChannelNoRole;
    const int64_t deadline = ipc::DeadlineAfter(timeoutMs);
    SectionControl* readSync = m_read.m_sync;
    SectionControl* writeSync = m_write.m_sync;
    SetEvent(m_control, readSync, kEvRE);
    SetEvent(m_control, writeSync, kEvWE);
    bool haveReader = false;
    bool haveWriter = false;
    for (;;) {
        const uint32_t seen = m_control->doorbell.load(std::memory_order_acquire);
        if (m_stopped.load(std::memory_order_acquire) || EventSet(writeSync, kEvWS) || EventSet(readSync, kEvRS))
            return kChannelStopped;
        if (m_watcher.Watching() && m_watcher.PeerGone()) return kChannelBroken;
        haveReader = haveReader || ConsumeEvent(writeSync, kEvRE);
        haveWriter = haveWriter || ConsumeEvent(readSync, kEvWE);
        if (haveReader && haveWriter) break;
        if (!ipc::WaitDoorbell(&m_control->doorbell, seen, deadline)) return kChannelTimedOut;
    }
    m_read.m_peerCounter = m_read.word(kOffWriterCounter).load(std::memory_order_acquire);
    m_write.m_peerCounter = m_write.word(kOffReaderCounter).load(std::memory_order_acquire);
    // The peer is in: nobody else may join under these names.
    unlinkNames();
    if (!m_watcher.Watching()) {
        // A peer in this same process (tests) needs no watch: its guards
        // are released or abandoned by its own thread.
        const int32_t pid = m_control->pid[1 - m_roleIndex].load(std::memory_order_acquire);
        if (pid != static_cast<int32_t>(getpid())) m_watcher.Watch(static_cast<pid_t>(pid), &m_control->doorbell);
    }
    return kChannelOk;
}

ChannelResult CADuplexChannel::read(void* buffer, uint32_t length, uint32_t timeoutMs, uint32_t* transferred) noexcept
{
    if (transferred != nullptr) *transferred = 0;
    if (m_read.role() == CASectionPipe::kRoleWriter) return kChannelNotReader;
    if (m_read.role() == 0) return kChannelNoRole;
    return m_read.transfer(buffer, length, timeoutMs, transferred);
}

ChannelResult CADuplexChannel::write(const void* data, uint32_t length, uint32_t timeoutMs,
                                     uint32_t* transferred) noexcept
{
    if (transferred != nullptr) *transferred = 0;
    if (m_write.role() == CASectionPipe::kRoleReader) return kChannelNotWriter;
    if (m_write.role() == 0) return kChannelNoRole;
    return m_write.transfer(const_cast<void*>(data), length, timeoutMs, transferred);
}

void CADuplexChannel::stop() noexcept
{
    m_stopped.store(true, std::memory_order_release);
    std::lock_guard<std::mutex> hold(m_lock);
    m_read.stop();
    m_write.stop();
    if (m_control != nullptr) ipc::RingDoorbell(&m_control->doorbell, true);
}

bool CADuplexChannel::stoppedBothWays() const noexcept
{
    if (m_read.m_sync == nullptr || m_write.m_sync == nullptr) return false;
    return EventSet(m_read.m_sync, kEvRS) && EventSet(m_read.m_sync, kEvWS) && EventSet(m_write.m_sync, kEvRS) &&
           EventSet(m_write.m_sync, kEvWS);
}

void CADuplexChannel::unlinkNames() noexcept
{
    if (!m_namesLinked) return;
    ipc::UnlinkSharedMemory(m_names[0].c_str());
    ipc::UnlinkSharedMemory((m_names[1] + "_MF").c_str());
    ipc::UnlinkSharedMemory((m_names[2] + "_MF").c_str());
    m_namesLinked = false;
}

void CADuplexChannel::close() noexcept
{
    m_watcher.Stop();
    std::lock_guard<std::mutex> hold(m_lock);
    m_read.close();
    m_write.close();
    if (m_control != nullptr) {
        for (pthread_mutex_t*& guard : m_pair) {
            if (guard != nullptr) ipc::UnlockRobust(guard);
            guard = nullptr;
        }
        ipc::RingDoorbell(&m_control->doorbell, true);
        if (m_stopEvent != nullptr) m_stopEvent->Detach(&m_control->doorbell);
    }
    unlinkNames();
    m_stopEvent = nullptr;
    m_control = nullptr;
    ipc::UnmapSharedMemory(&m_controlView);
    m_roleIndex = -1;
}
