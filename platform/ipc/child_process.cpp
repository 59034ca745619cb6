/*
 * Starts the viewer with posix_spawn, signals it through an eventfd, and ends or waits for it. The
 * parent creates the event and passes it to SpawnViewer, which places it at a fixed number in the
 * child. Timed waits go through EndsWithin, which watches a pidfd and leaves the child unreaped. A
 * caller can therefore await the end first and collect the exit code later with ReapProcess.
 */
#include "platform/ipc/child_process.h"

#include "platform/ipc/process_sync.h"

#include <cerrno>

#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

extern char** environ;

namespace ipc {

int CreateViewerEvent() noexcept { return eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

// Adds 1 to the eventfd counter, so several sets before a poll merge into one. A write interrupted
// by a signal is repeated.
bool SetViewerEvent(int fd) noexcept
{
    const uint64_t one = 1;
    for (;;) {
        if (write(fd, &one, sizeof one) == sizeof one) return true;
        if (errno != EINTR) return false;
    }
}

bool PollViewerEvent(int fd) noexcept
{
    if (fd < 0) return false;
    // A blocking descriptor (as the viewer inherits it) is asked first.
    pollfd entry{fd, POLLIN, 0};
    // The zero timeout makes this a pure check, so the read below is reached when there is
    // something to take.
    if (poll(&entry, 1, 0) <= 0 || (entry.revents & POLLIN) == 0) return false;
    uint64_t value = 0;
    // The read returns the whole count and zeroes it: after three sets, the first poll gives true
    // and the next false.
    return read(fd, &value, sizeof value) == sizeof value && value != 0;
}

void CloseDescriptor(int fd) noexcept
{
    if (fd >= 0) close(fd);
}

pid_t SpawnViewer(const char* path, char* const* argv, const char* directory, int eventFd) noexcept
{
    if (path == nullptr || argv == nullptr) return -1;
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return -1;
    int first = 3;
    bool ok = true;
    if (eventFd >= 0) {
        // dup2 onto the number clears close-on-exec (also when the numbers
        // are the same).
        ok = posix_spawn_file_actions_adddup2(&actions, eventFd, kViewerEventFd) == 0;
        first = kViewerEventFd + 1;
    }
    if (ok && directory != nullptr) ok = posix_spawn_file_actions_addchdir_np(&actions, directory) == 0;
    // File actions run in the order added, so this must follow the dup2. With eventFd 7 the child
    // copies 7 to 3 and then closes everything from 4 up, including 7; the other way round there
    // would be nothing left to copy.
    if (ok) ok = posix_spawn_file_actions_addclosefrom_np(&actions, first) == 0;
    posix_spawnattr_t attributes;
    // False if an earlier step failed, which skips the spawn and leaves pid at -1; it also guards
    // the destroy, as the attributes may be uninitialised.
    bool haveAttributes = ok && posix_spawnattr_init(&attributes) == 0;
    if (haveAttributes) {
        // The child starts with default signal handling and an empty mask.
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    pid_t pid = -1;
    if (haveAttributes && posix_spawn(&pid, path, &actions, &attributes, argv, environ) != 0) pid = -1;
    if (haveAttributes) posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

namespace {

// 1 when the process ends within the time, 0 when not, -1 on failure.
int EndsWithin(pid_t pid, int timeoutMs) noexcept
{
    // A pidfd becomes readable when the process ends, and polling it does not reap the child.
    const int pidfd = OpenPidfd(pid);
    if (pidfd < 0) return -1;
    pollfd entry{pidfd, POLLIN, 0};
    int rc;
    do {
        rc = poll(&entry, 1, timeoutMs);
    } while (rc < 0 && errno == EINTR);
    close(pidfd);
    return rc > 0 ? 1 : rc == 0 ? 0 : -1;
}

}  // namespace

// The check on pid matters: kill with 0 signals the caller's whole process group, and with -1
// every process it may signal.
bool KillProcess(pid_t pid) noexcept { return pid > 0 && kill(pid, SIGKILL) == 0; }

int WaitProcess(pid_t pid, int timeoutMs) noexcept
{
    if (pid <= 0) return -1;
    // A negative timeout skips the poll and blocks in waitpid instead.
    if (timeoutMs >= 0) {
        const int ended = EndsWithin(pid, timeoutMs);
        if (ended <= 0) return ended == 0 ? -2 : -1;
    }
    int status = 0;
    const pid_t done = WaitForChild(pid, &status);
    if (done != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 0;
}

bool AwaitProcessEnd(pid_t pid, int timeoutMs) noexcept
{
    if (pid <= 0) return false;
    if (timeoutMs >= 0 && EndsWithin(pid, timeoutMs) <= 0) return false;
    siginfo_t info{};
    int rc;
    do {
        // WNOWAIT leaves the ended child waitable, so ReapProcess can still fetch its status.
        rc = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    } while (rc < 0 && errno == EINTR);
    return rc == 0;
}

int ReapProcess(pid_t pid) noexcept { return WaitProcess(pid, -1); }

}  // namespace ipc
