/*
 * Carries whole messages between two processes over a Unix packet socket pair and applies limits
 * to the calling process. SendPacket and ReceivePacket retry when interrupted and report through
 * their return values. The guards act on whichever process calls them, so a child calls them for
 * itself, while WaitChildExit belongs in the parent.
 */
#include "platform/ipc/packet_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/ipc/process_sync.h"

namespace ipc {

bool CreatePacketSocketPair(int fds[2]) noexcept
{
    return socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) == 0;
}

bool SendPacket(int fd, const void* data, size_t length) noexcept
{
    for (;;) {
        // MSG_NOSIGNAL turns a vanished peer into an error return; otherwise SIGPIPE would by
        // default end the process.
        const ssize_t n = send(fd, data, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        return n == static_cast<ssize_t>(length);
    }
}

ssize_t ReceivePacket(int fd, void* buffer, size_t capacity, int timeoutMs) noexcept
{
    if (timeoutMs >= 0) {
        pollfd p{fd, POLLIN, 0};
        int ready;
        do {
            ready = poll(&p, 1, timeoutMs);
        } while (ready < 0 && errno == EINTR);
        if (ready <= 0) return -1;
    }
    for (;;) {
        // MSG_TRUNC makes recv report the packet's real length: 5000 bytes sent into a 4096-byte
        // buffer return 5000, hence -2 below.
        const ssize_t n = recv(fd, buffer, capacity, MSG_TRUNC);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (static_cast<size_t>(n) > capacity) return -2;
        return n;
    }
}

bool KillWithParent() noexcept
{
    // Taken before the request, so that a parent dying in between shows up as a changed parent
    // pid.
    const pid_t parent = getppid();
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return false;
    // The parent may have ended before the signal was asked for.
    return getppid() == parent;
}

bool LimitAddressSpace(uint64_t bytes) noexcept
{
    // Sets the hard limit along with the soft one, so an unprivileged process cannot raise it
    // again.
    rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    return setrlimit(RLIMIT_AS, &limit) == 0;
}

bool StandardInputFromNull() noexcept
{
    const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // open returns the lowest free number, so fd is already 0 if standard input was closed; then
    // there is nothing to copy or close.
    const bool ok = fd == 0 || dup2(fd, 0) == 0;
    if (fd != 0) close(fd);
    return ok;
}

int WaitChildExit(pid_t pid, bool& signalled) noexcept
{
    signalled = false;
    if (pid <= 0) return -1;
    int status = 0;
    const pid_t done = WaitForChild(pid, &status);
    if (done != pid) return -1;
    if (WIFSIGNALED(status)) {
        signalled = true;
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace ipc
