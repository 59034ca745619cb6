/*
 * Building blocks for processes that share memory: a robust mutex, a futex doorbell, a monotonic
 * clock and a watcher for a peer's death. A waiter notes the doorbell's value, checks its own
 * condition and then sleeps in WaitDoorbell until the value moves or a deadline from DeadlineAfter
 * passes. PeerWatcher runs a thread that polls the peer's pidfd and rings the same kind of
 * doorbell, so a sleeper also wakes when the peer ends.
 */
#include "platform/ipc/process_sync.h"

#include <cerrno>
#include <climits>
#include <ctime>

#include <linux/futex.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ipc {

// The shared attribute lets the mutex work from memory mapped by several processes, and the robust
// one reports an owner's death instead of leaving the lock held. Error checking makes an unlock by
// a thread that does not hold it fail, which UnlockRobust returns as false.
bool InitRobustMutex(pthread_mutex_t* mutex) noexcept
{
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0) return false;
    bool ok = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED) == 0 &&
              pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
              pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ERRORCHECK) == 0 &&
              pthread_mutex_init(mutex, &attributes) == 0;
    pthread_mutexattr_destroy(&attributes);
    return ok;
}

LockResult TryLockRobust(pthread_mutex_t* mutex) noexcept
{
    const int rc = pthread_mutex_trylock(mutex);
    if (rc == 0) return LockResult::Acquired;
    // EDEADLK: this thread holds it already, as busy as any other owner.
    if (rc == EBUSY || rc == EDEADLK) return LockResult::Busy;
    if (rc == EOWNERDEAD) {
        // Without this call, the next unlock would make the mutex permanently unusable. The caller
        // owns the lock after Abandoned just as after Acquired and must release it, but the
        // guarded data may be half updated.
        pthread_mutex_consistent(mutex);
        return LockResult::Abandoned;
    }
    return LockResult::Failed;
}

bool UnlockRobust(pthread_mutex_t* mutex) noexcept { return pthread_mutex_unlock(mutex) == 0; }

int OpenPidfd(pid_t pid) noexcept { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

pid_t WaitForChild(pid_t pid, int* status) noexcept
{
    pid_t done;
    do {
        done = waitpid(pid, status, 0);
    } while (done < 0 && errno == EINTR);
    return done;
}

int64_t MonotonicMs() noexcept
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Both parts round down to whole milliseconds: 5 s and 250999999 ns give 5250.
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int64_t DeadlineAfter(uint32_t timeoutMs) noexcept
{
    // The largest value means no limit; WaitDoorbell treats a negative deadline that way.
    if (timeoutMs == 0xFFFFFFFFu) return -1;
    return MonotonicMs() + timeoutMs;
}

void RingDoorbell(Doorbell* bell, bool force) noexcept
{
    if (bell == nullptr) return;
    // Sequentially consistent on both sides: either the sleeper sees the new
    // value before it sleeps, or this side sees the sleeper and wakes it.
    bell->value.fetch_add(1, std::memory_order_seq_cst);
    // The system call is skipped when nobody sleeps, unless forced. The plain, non-private futex
    // operation reaches sleepers in other processes, and INT_MAX wakes all of them.
    if (force || bell->sleepers.load(std::memory_order_seq_cst) != 0)
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&bell->value), FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// Read seen before checking the condition being waited for: a ring after that read changes the
// value, so the wait returns at once instead of missing it. True means look again, not that the
// condition holds; false means the deadline passed or bell is null.
bool WaitDoorbell(Doorbell* bell, uint32_t seen, int64_t deadline) noexcept
{
    if (bell == nullptr) return false;
    for (;;) {
        if (bell->value.load(std::memory_order_seq_cst) != seen) return true;
        timespec relative{};
        timespec* timeout = nullptr;
        if (deadline >= 0) {
            // Recomputed on every pass, so interruptions do not stretch the deadline.
            const int64_t left = deadline - MonotonicMs();
            if (left <= 0) return false;
            relative.tv_sec = left / 1000;
            // With 1500 ms left this gives 1 s and 500000000 ns.
            relative.tv_nsec = (left % 1000) * 1000000;
            timeout = &relative;
        }
        // Announced before the value is read again; in the other order a ringer could see no
        // sleepers and skip the wake just as this side goes to sleep.
        bell->sleepers.fetch_add(1, std::memory_order_seq_cst);
        long rc = 0;
        // If the value has moved, the futex call is skipped and rc stays 0, which returns true
        // below. The kernel compares with seen once more, so a change just before sleeping gives
        // EAGAIN.
        if (bell->value.load(std::memory_order_seq_cst) == seen)
            rc = syscall(SYS_futex, reinterpret_cast<uint32_t*>(&bell->value), FUTEX_WAIT, seen, timeout, nullptr, 0);
        const int error = errno;
        bell->sleepers.fetch_sub(1, std::memory_order_seq_cst);
        errno = error;
        if (rc == 0) return true;
        if (errno == EAGAIN) return true;  // the value had changed already
        if (errno == ETIMEDOUT) return false;
        // EINTR: look again.
    }
}

// Ends an earlier watch first, so one object can be reused for another peer. The descriptors and
// the bell are set before the thread starts, which lets Run read them without a lock; the bell
// must outlive the watch.
bool PeerWatcher::Watch(pid_t pid, Doorbell* bell) noexcept
{
    Stop();
    m_gone.store(false, std::memory_order_release);
    m_pid = pid;
    if (pid <= 0 || pid == getpid()) {
        m_gone.store(true, std::memory_order_release);
        return false;
    }
    m_pidfd = OpenPidfd(pid);
    m_quitfd = eventfd(0, EFD_CLOEXEC);
    if (m_pidfd < 0 || m_quitfd < 0) {
        if (m_pidfd >= 0) close(m_pidfd);
        if (m_quitfd >= 0) close(m_quitfd);
        m_pidfd = m_quitfd = -1;
        m_gone.store(true, std::memory_order_release);
        return false;
    }
    m_bell = bell;
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (...) {
        close(m_pidfd);
        close(m_quitfd);
        m_pidfd = m_quitfd = -1;
        return false;
    }
    return true;
}

void PeerWatcher::Run() noexcept
{
    pollfd fds[2] = {{m_pidfd, POLLIN, 0}, {m_quitfd, POLLIN, 0}};
    for (;;) {
        const int rc = poll(fds, 2, -1);
        if (rc < 0 && errno == EINTR) continue;
        // The quit descriptor is tested before the peer's, so a stop that coincides with the
        // peer's end returns without touching the bell.
        if (rc < 0 || (fds[1].revents & POLLIN) != 0) return;
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            // Stored before the ring, so a waiter woken by it already finds the flag set.
            m_gone.store(true, std::memory_order_release);
            RingDoorbell(m_bell, true);
            return;
        }
    }
}

// Wakes the thread through the quit descriptor and joins it before closing anything; closing first
// could leave Run polling a number that has been reused. A second call finds no thread and
// descriptors of -1, and so does nothing. m_gone keeps its last value.
void PeerWatcher::Stop() noexcept
{
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        while (write(m_quitfd, &one, sizeof one) < 0 && errno == EINTR) {
        }
        m_thread.join();
    }
    if (m_pidfd >= 0) close(m_pidfd);
    if (m_quitfd >= 0) close(m_quitfd);
    m_pidfd = m_quitfd = -1;
    m_bell = nullptr;
}

}  // namespace ipc
