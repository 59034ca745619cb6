// CADuplexChannel: two one-way rings between two processes of one user.
//
// One side creates the channel under a base name B, the other opens it. The
// channel's objects are three private shared-memory objects: "B_CG" (the
// connection guard, the four role-pair guards, each section's events and
// buffer/reader/writer guards, and the doorbell every wait sleeps on), and
// the sections "B0_MF" and "B1_MF" (a 4096-byte header and the ring). The
// creator makes them O_EXCL, 0600, and removes the names once the peer is
// in and at close. A handshake gives each side one role pair: pair 0 writes
// section 0 and reads section 1, pair 1 the other way round.
//
// Every header word is written by the peer too: each is read once per step
// and checked against the capacity; a bad header reads as Broken (5). The
// peer's death (its guard abandoned, or its pidfd reporting the end) reads
// as Broken and empties the ring. stop() makes every blocked or later
// operation of this side answer Stopped (4).
//
// The thread that creates or opens the channel holds its role pair and must
// be the one that closes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/ipc/process_sync.h"
#include "platform/ipc/shared_memory.h"
#include "preview/channel_stop_event.h"

enum ChannelResult : int32_t {
    kChannelOk = 1,
    kChannelIncomplete = 2,
    kChannelBadArgument = 3,
    kChannelStopped = 4,
    kChannelBroken = 5,
    kChannelPeerReset = 6,
    kChannelTimedOut = 7,
    kChannelWaitFailed = 8,
    kChannelCreateFailed = 9,
    kChannelOpenFailed = 10,
    kChannelNoName = 11,
    kChannelNotWriter = 12,
    kChannelNotReader = 13,
    kChannelNoRole = 14,
};

constexpr uint32_t kChannelInfinite = 0xFFFFFFFFu;
constexpr int32_t kChannelHeaderSize = 4096;

namespace preview_detail {
struct ChannelControl;
struct SectionControl;
}  // namespace preview_detail

class CASectionPipe {
public:
    static constexpr int32_t kRoleReader = 1;
    static constexpr int32_t kRoleWriter = 2;

    CASectionPipe() = default;
    ~CASectionPipe() { close(); }
    CASectionPipe(const CASectionPipe&) = delete;
    CASectionPipe& operator=(const CASectionPipe&) = delete;

    int32_t role() const noexcept { return m_role; }
    void setRole(int32_t role) noexcept { m_role = role; }
    bool isSetUp() const noexcept { return m_view.address != nullptr && m_capacity != 0; }
    uint32_t capacity() const noexcept { return m_capacity; }
    // The mapped section (header and ring), for tests.
    uint8_t* view() const noexcept { return static_cast<uint8_t*>(m_view.address); }
    // Tests: runs after every chunk a transfer moved (null: nothing).
    static void SetAfterChunkHookForTest(void (*hook)(void* context), void* context) noexcept;

private:
    friend class CADuplexChannel;

    ChannelResult create(const char* sectionName, uint32_t ringSize, int32_t extraSize) noexcept;
    ChannelResult open(const char* sectionName) noexcept;
    ChannelResult connect() noexcept;
    ChannelResult transfer(void* data, uint32_t length, uint32_t timeoutMs, uint32_t* transferred) noexcept;
    ChannelResult waitStep(bool polling, int64_t deadline) noexcept;
    ChannelResult peerGone(int64_t deadline) noexcept;
    // A reader whose peer has gone still finds bytes in the ring.
    bool peerLeftData() const noexcept;
    ChannelResult acquire(pthread_mutex_t* mutex, int64_t deadline) noexcept;
    void release(pthread_mutex_t* mutex) noexcept;
    ChannelResult moveChunk(uint8_t* data, uint32_t length, int64_t deadline, uint32_t* moved) noexcept;
    ChannelResult updateEvents(int64_t deadline) noexcept;
    bool headerWords(int32_t* count, int32_t* writePos, int32_t* readPos) const noexcept;
    std::atomic_ref<int32_t> word(int offset) const noexcept;
    void stop() noexcept;
    void close() noexcept;

    preview_detail::ChannelControl* m_control = nullptr;
    preview_detail::SectionControl* m_sync = nullptr;
    ipc::SharedMemory m_view;
    uint32_t m_capacity = 0;
    int32_t m_headerSize = kChannelHeaderSize;
    int32_t m_extraSize = 0;
    int32_t m_dataOffset = 0;
    // The role-pair guards of this section (one of them is this side's),
    // and the one the peer holds.
    pthread_mutex_t* m_readerGuard = nullptr;
    pthread_mutex_t* m_writerGuard = nullptr;
    pthread_mutex_t* m_peerGuard = nullptr;
    int32_t m_peerCounter = 0;
    int32_t m_role = 0;
    bool m_mustSleep = false;
    uint32_t m_sleepSeen = 0;
    const std::atomic<bool>* m_stopped = nullptr;
    const ipc::PeerWatcher* m_watcher = nullptr;
};

class CADuplexChannel {
public:
    CADuplexChannel() = default;
    ~CADuplexChannel();
    CADuplexChannel(const CADuplexChannel&) = delete;
    CADuplexChannel& operator=(const CADuplexChannel&) = delete;

    ChannelResult create(const char* baseName, uint32_t readRingSize, uint32_t writeRingSize, int32_t extraSize,
                         uint32_t timeoutMs, ChannelStopEvent* stopEvent, bool* existed = nullptr) noexcept;
    ChannelResult open(const char* baseName, uint32_t timeoutMs, ChannelStopEvent* stopEvent) noexcept;
    // Watch this process as the peer (the creator passes the process it
    // started): its end also ends waitForPeer. Without it the peer's pid
    // comes from the handshake.
    bool watchPeerProcess(pid_t pid) noexcept;
    ChannelResult waitForPeer(uint32_t timeoutMs) noexcept;
    ChannelResult read(void* buffer, uint32_t length, uint32_t timeoutMs, uint32_t* transferred = nullptr) noexcept;
    ChannelResult write(const void* data, uint32_t length, uint32_t timeoutMs,
                        uint32_t* transferred = nullptr) noexcept;
    void stop() noexcept;
    void close() noexcept;
    bool stoppedBothWays() const noexcept;

    int roleIndex() const noexcept { return m_roleIndex; }
    const CASectionPipe& readPipe() const noexcept { return m_read; }
    const CASectionPipe& writePipe() const noexcept { return m_write; }

private:
    ChannelResult setUp(const char* baseName, bool creating, uint32_t readRingSize, uint32_t writeRingSize,
                        int32_t extraSize, uint32_t timeoutMs, ChannelStopEvent* stopEvent) noexcept;
    ChannelResult handshake(int64_t deadline) noexcept;
    void unlinkNames() noexcept;
    bool stopRequested() const noexcept;

    CASectionPipe m_read;
    CASectionPipe m_write;
    ChannelStopEvent m_defaultStop;
    ChannelStopEvent* m_stopEvent = nullptr;
    ipc::SharedMemory m_controlView;
    preview_detail::ChannelControl* m_control = nullptr;
    ipc::PeerWatcher m_watcher;
    std::string m_names[3];
    bool m_namesLinked = false;
    int m_roleIndex = -1;
    pthread_mutex_t* m_pair[2] = {nullptr, nullptr};
    std::atomic<bool> m_stopped{false};
    // Keeps stop() from ringing a doorbell that close() is unmapping.
    mutable std::mutex m_lock;
};
