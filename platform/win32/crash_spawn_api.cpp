#include "platform/win32/crash_spawn_api.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/win32/crash_file_api.h"

extern "C" char** environ;

long CrashSpawnProcess(const char* const* argv, int* toChild, int* fromChild) noexcept
{
    if (argv == nullptr || argv[0] == nullptr) return -1;
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if (toChild != nullptr && pipe2(in, O_CLOEXEC) != 0) return -1;
    if (fromChild != nullptr && pipe2(out, O_CLOEXEC) != 0) {
        if (in[0] >= 0) {
            close(in[0]);
            close(in[1]);
        }
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (toChild != nullptr) posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    if (fromChild != nullptr) posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (in[0] >= 0) close(in[0]);
    if (out[1] >= 0) close(out[1]);
    if (rc != 0) {
        if (in[1] >= 0) close(in[1]);
        if (out[0] >= 0) close(out[0]);
        return -1;
    }
    if (toChild != nullptr) *toChild = in[1];
    if (fromChild != nullptr) *fromChild = out[0];
    return static_cast<long>(pid);
}

bool CrashWaitProcess(long pid, unsigned timeoutMs, int* exitCode) noexcept
{
    if (pid <= 0) return false;
    for (unsigned waited = 0;; waited += 10) {
        int status = 0;
        const pid_t done = waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
        if (done == static_cast<pid_t>(pid)) {
            if (exitCode != nullptr)
                *exitCode =
                    WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
            return true;
        }
        if (done < 0 && errno != EINTR) return false;
        if (waited >= timeoutMs) return false;
        const timespec tick{0, 10 * 1000 * 1000};
        nanosleep(&tick, nullptr);
    }
}

bool CrashWritePipe(int fd, const void* bytes, size_t count) noexcept
{
    sigset_t pipeSet, old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    const bool ok = CrashWriteFile(fd, bytes, count);
    if (!ok) {
        // Take the SIGPIPE this write raised, so it is not delivered later.
        const timespec none{0, 0};
        sigtimedwait(&pipeSet, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return ok;
}

const char* CrashGetEnvironment(const char* name) noexcept
{
    if (name == nullptr || environ == nullptr) return nullptr;
    const size_t n = std::strlen(name);
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, name, n) == 0 && (*e)[n] == '=') return *e + n + 1;
    return nullptr;
}
