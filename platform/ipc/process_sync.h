// Process-shared waiting for the preview channel.
//
// Mutexes are robust and process-shared and are only ever tried, never
// blocked on: a side that finds one busy sleeps on the channel's doorbell (a
// 32-bit futex word in shared memory that every set, release, data move and
// stop bumps) and tries again. A mutex whose owner died answers Abandoned
// and is then held by the caller, made consistent. A PeerWatcher holds a
// pidfd of the peer process and bumps the doorbell when the peer ends, so a
// side asleep on it wakes and finds the peer's mutexes abandoned.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace ipc {

enum class LockResult { Acquired, Abandoned, Busy, Failed };

// Initialises a robust process-shared mutex in shared memory.
bool InitRobustMutex(pthread_mutex_t* mutex) noexcept;
LockResult TryLockRobust(pthread_mutex_t* mutex) noexcept;
bool UnlockRobust(pthread_mutex_t* mutex) noexcept;

// The bell's value and the count of its sleepers: a ring makes the wake-up
// system call only when somebody sleeps.
struct Doorbell {
    std::atomic<uint32_t> value{0};
    std::atomic<uint32_t> sleepers{0};

    uint32_t load(std::memory_order order = std::memory_order_seq_cst) const noexcept { return value.load(order); }
};
static_assert(sizeof(Doorbell) == 8 && std::atomic<uint32_t>::is_always_lock_free);

// A pidfd of the process (close-on-exec), -1 when it is gone or not ours.
int OpenPidfd(pid_t pid) noexcept;
// waitpid(pid, status, 0), asked again when a signal cuts it short.
pid_t WaitForChild(pid_t pid, int* status) noexcept;

// Milliseconds of the monotonic clock.
int64_t MonotonicMs() noexcept;
// Deadline for a time-out in ms (0xFFFFFFFF: none, answered as -1).
int64_t DeadlineAfter(uint32_t timeoutMs) noexcept;

// `force` wakes sleepers whatever the count says: for the rings this side
// cannot do without (stop, the peer's end), since the peer can write the
// count too.
void RingDoorbell(Doorbell* bell, bool force = false) noexcept;
// Sleeps while the bell still shows `seen`, until the deadline (-1: none).
// False when the deadline passed.
bool WaitDoorbell(Doorbell* bell, uint32_t seen, int64_t deadline) noexcept;

// Watches one process; when it ends, marks it gone and rings the bell.
class PeerWatcher {
public:
    PeerWatcher() = default;
    ~PeerWatcher() { Stop(); }
    PeerWatcher(const PeerWatcher&) = delete;
    PeerWatcher& operator=(const PeerWatcher&) = delete;

    // Starts watching `pid` (stopping an earlier watch). False when no pidfd
    // could be had for it: the process is already gone or was never ours to
    // see; the peer then counts as gone.
    bool Watch(pid_t pid, Doorbell* bell) noexcept;
    // Ends the watch and joins its thread; the bell is no longer touched.
    void Stop() noexcept;
    bool Watching() const noexcept { return m_thread.joinable(); }
    bool PeerGone() const noexcept { return m_gone.load(std::memory_order_acquire); }
    pid_t Pid() const noexcept { return m_pid; }

private:
    void Run() noexcept;

    std::thread m_thread;
    std::atomic<bool> m_gone{false};
    Doorbell* m_bell = nullptr;
    int m_pidfd = -1;
    int m_quitfd = -1;
    pid_t m_pid = 0;
};

}  // namespace ipc
