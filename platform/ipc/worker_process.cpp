#include "platform/ipc/worker_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/ipc/process_sync.h"

namespace ipc {

namespace {

// Whether this process runs one thread (its /proc status says so).
bool RunsOneThread() noexcept
{
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[4096];
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) return false;
    text[got] = 0;
    const char* line = strstr(text, "\nThreads:");
    return line != nullptr && strtol(line + 9, nullptr, 10) == 1;
}

}  // namespace

bool StartWorkerProcess(const std::function<int(int fd)>& work, WorkerProcess* out) noexcept
{
    if (!RunsOneThread()) return false;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    const pid_t maker = getpid();
    const pid_t pid = fork();
    if (pid < 0) {
        close(ends[0]);
        close(ends[1]);
        return false;
    }
    if (pid == 0) {
        close(ends[0]);
        // A worker whose maker is gone stops as an interrupted one does;
        // the maker may have ended before the request took effect.
        prctl(PR_SET_PDEATHSIG, SIGINT);
        if (getppid() != maker) _exit(3);
        int answer = 1;
        try {
            answer = work(ends[1]);
        } catch (...) {
            answer = 1;
        }
        _exit(answer);
    }
    close(ends[1]);
    // A larger pipe lets a worker send a batch's answer and go on while its
    // maker still reads the one before (best effort: the default serves).
    fcntl(ends[0], F_SETPIPE_SZ, 1 << 20);
    out->pid = pid;
    out->fd = ends[0];
    return true;
}

bool WriteToPipe(int fd, const void* data, size_t size) noexcept
{
    // A reader that is gone answers EPIPE rather than ending the writer.
    sigset_t pipeSignal, old;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
    const auto* bytes = static_cast<const char*>(data);
    bool ok = true;
    while (size > 0) {
        const ssize_t put = write(fd, bytes, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            ok = false;
            break;
        }
        bytes += put;
        size -= size_t(put);
    }
    if (!ok && errno == EPIPE) {
        // Takes the SIGPIPE this write raised while it is still blocked.
        const timespec none{0, 0};
        sigtimedwait(&pipeSignal, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return ok;
}

bool ReadFromWorker(int fd, void* data, size_t size, int pollMs, const std::function<bool()>& keepWaiting) noexcept
{
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        pollfd watch{fd, POLLIN, 0};
        const int ready = poll(&watch, 1, pollMs);
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) {
            if (keepWaiting && !keepWaiting()) return false;
            continue;
        }
        const ssize_t got = read(fd, bytes, size);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return false;
        bytes += got;
        size -= size_t(got);
    }
    return true;
}

void* MapPageSharedWithWorkers(size_t size) noexcept
{
    void* page = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return page == MAP_FAILED ? nullptr : page;
}

bool FolderIdentity(const char* path, uint64_t* device, uint64_t* inode) noexcept
{
    struct stat st {};
    if (stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    *device = uint64_t(st.st_dev);
    *inode = uint64_t(st.st_ino);
    return true;
}

int HoldPathOpen(const char* path) noexcept { return open(path, O_PATH | O_CLOEXEC); }

int EndWorker(WorkerProcess& worker) noexcept
{
    if (worker.fd >= 0) close(worker.fd);
    worker.fd = -1;
    if (worker.pid <= 0) return -1;
    int status = 0;
    const pid_t got = WaitForChild(worker.pid, &status);
    worker.pid = -1;
    if (got < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

}  // namespace ipc
