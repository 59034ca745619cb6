// Running a program from a test and reading what it prints. Every test
// binary includes this header by its path from the project root; it needs
// nothing but the C++ library and POSIX (and Linux's pidfd).
//
// Programs are started with posix_spawnp, never with QProcess: QProcess
// (Qt 6.4) starts its child with vfork semantics, the child sharing the
// test's memory, and ThreadSanitizer takes that child for a fork of a
// process with threads in the test process itself. From then on it checks
// nothing more in that process (with die_after_fork=0), or ends it at its
// next new thread ("starting new threads after multi-threaded fork is not
// supported"). posix_spawn starts the child without the fork hooks.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace testsupport {

// One program started by a test. Its standard output and error are read
// into Out() and Err() while Wait() waits; its standard input is fed from
// the input given to Start (through a socket, so a child that ends without
// reading it costs no SIGPIPE), or is /dev/null. A child still running when
// the object goes is killed.
class ChildProgram {
public:
    struct Options {
        // Changes to the test's environment: a value sets the variable, no
        // value removes it.
        std::vector<std::pair<std::string, std::optional<std::string>>> environment;
        std::optional<std::string> input;
    };

    ChildProgram() = default;
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;
    ~ChildProgram()
    {
        if (m_pid > 0 && !m_ended) Kill();
        CloseAll();
    }

    // Starts `program` (looked up in PATH) with `arguments`; false when it
    // could not be started.
    bool Start(const std::string& program, const std::vector<std::string>& arguments, const Options& options = {})
    {
        if (m_pid > 0) return false;
        int outFds[2] = {-1, -1}, errFds[2] = {-1, -1}, inFds[2] = {-1, -1};
        bool ok = pipe2(outFds, O_CLOEXEC) == 0;
        ok = ok && pipe2(errFds, O_CLOEXEC) == 0;
        if (ok && options.input) ok = socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, inFds) == 0;
        posix_spawn_file_actions_t actions;
        const bool haveActions = ok && posix_spawn_file_actions_init(&actions) == 0;
        if (haveActions) {
            if (options.input)
                posix_spawn_file_actions_adddup2(&actions, inFds[1], 0);
            else
                posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_adddup2(&actions, outFds[1], 1);
            posix_spawn_file_actions_adddup2(&actions, errFds[1], 2);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(program.c_str()));
            for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            std::vector<std::string> variables = Environment(options.environment);
            std::vector<char*> envp;
            for (std::string& variable : variables) envp.push_back(variable.data());
            envp.push_back(nullptr);
            pid_t pid = -1;
            if (posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) m_pid = pid;
            posix_spawn_file_actions_destroy(&actions);
        }
        for (int fd : {outFds[1], errFds[1], inFds[1]})
            if (fd >= 0) close(fd);
        m_outFd = outFds[0];
        m_errFd = errFds[0];
        m_inFd = inFds[0];
        if (m_pid <= 0) {
            CloseAll();
            return false;
        }
        // By system call: glibc 2.36's <sys/pidfd.h> declares pidfd_open
        // without C linkage.
        m_pidFd = static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0));
        for (int fd : {m_outFd, m_errFd, m_inFd})
            if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        if (options.input) m_input = *options.input;
        if (m_input.empty()) CloseInput();
        return true;
    }

    pid_t Pid() const { return m_pid; }

    // Feeds the input and reads the output until the child ends, at most
    // timeoutMs (negative: without a limit); true when it ended. Output a
    // child's own children still write after it ended is not waited for.
    bool Wait(int timeoutMs = -1)
    {
        if (m_pid <= 0) return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!m_ended) {
            if (m_pidFd < 0 || Reap(WNOHANG)) break;
            pollfd fds[4];
            nfds_t count = 0;
            fds[count++] = {m_pidFd, POLLIN, 0};
            if (m_outFd >= 0) fds[count++] = {m_outFd, POLLIN, 0};
            if (m_errFd >= 0) fds[count++] = {m_errFd, POLLIN, 0};
            if (m_inFd >= 0) fds[count++] = {m_inFd, POLLOUT, 0};
            int wait = -1;
            if (timeoutMs >= 0) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                        .count();
                if (left <= 0) break;
                wait = static_cast<int>(left);
            }
            if (poll(fds, count, wait) < 0 && errno != EINTR) break;
            Transfer();
        }
        if (m_pidFd < 0 && !m_ended) Reap(0);  // no pidfd: plain blocking wait
        Transfer();
        return m_ended;
    }

    // Ends the child with SIGKILL and reaps it.
    void Kill()
    {
        if (m_pid <= 0 || m_ended) return;
        kill(m_pid, SIGKILL);
        Reap(0);
        Transfer();
    }

    bool Exited() const { return m_ended && WIFEXITED(m_status); }
    // The exit code; -1 unless the child ended by exit.
    int ExitCode() const { return Exited() ? WEXITSTATUS(m_status) : -1; }
    // The signal that ended the child; 0 unless a signal did.
    int Signal() const { return m_ended && WIFSIGNALED(m_status) ? WTERMSIG(m_status) : 0; }
    const std::string& Out() const { return m_out; }
    const std::string& Err() const { return m_err; }

private:
    static std::vector<std::string> Environment(
        const std::vector<std::pair<std::string, std::optional<std::string>>>& changes)
    {
        std::vector<std::string> variables;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string variable = *entry;
            const std::string name = variable.substr(0, variable.find('='));
            bool changed = false;
            for (const auto& change : changes) changed = changed || change.first == name;
            if (!changed) variables.push_back(variable);
        }
        for (const auto& change : changes)
            if (change.second) variables.push_back(change.first + "=" + *change.second);
        return variables;
    }

    bool Reap(int flags)
    {
        int status = 0;
        pid_t got;
        while ((got = waitpid(m_pid, &status, flags)) < 0 && errno == EINTR) {
        }
        if (got != m_pid) return false;
        m_status = status;
        m_ended = true;
        CloseInput();
        return true;
    }

    // What can move without blocking: output read, input written.
    void Transfer()
    {
        ReadFrom(m_outFd, m_out);
        ReadFrom(m_errFd, m_err);
        while (m_inFd >= 0 && m_written < m_input.size()) {
            const ssize_t n =
                send(m_inFd, m_input.data() + m_written, m_input.size() - m_written, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                m_written += static_cast<size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                if (n < 0 && errno != EAGAIN) CloseInput();
                break;
            }
        }
        if (m_inFd >= 0 && m_written == m_input.size()) CloseInput();
    }

    static void ReadFrom(int& fd, std::string& to)
    {
        char buffer[4096];
        while (fd >= 0) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) {
                to.append(buffer, static_cast<size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                if (n == 0 || errno != EAGAIN) {
                    close(fd);
                    fd = -1;
                }
                break;
            }
        }
    }

    void CloseInput()
    {
        if (m_inFd < 0) return;
        shutdown(m_inFd, SHUT_WR);
        close(m_inFd);
        m_inFd = -1;
    }

    void CloseAll()
    {
        CloseInput();
        for (int* fd : {&m_outFd, &m_errFd, &m_pidFd})
            if (*fd >= 0) {
                close(*fd);
                *fd = -1;
            }
    }

    pid_t m_pid = -1;
    int m_pidFd = -1, m_outFd = -1, m_errFd = -1, m_inFd = -1;
    std::string m_input, m_out, m_err;
    size_t m_written = 0;
    bool m_ended = false;
    int m_status = 0;
};

// Runs `program` (looked up in PATH) with `arguments`, its standard input on
// /dev/null; true when it exited with 0. `out`, when given, gets its
// standard output.
inline bool RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                       std::string* out = nullptr)
{
    ChildProgram child;
    if (!child.Start(program, arguments) || !child.Wait()) return false;
    if (out != nullptr) *out = child.Out();
    return child.ExitCode() == 0;
}

// The child processes of this process, of every one of its threads.
inline std::vector<pid_t> ChildProcesses()
{
    std::vector<pid_t> children;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return children;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream in(std::string("/proc/self/task/") + entry->d_name + "/children");
        pid_t pid;
        while (in >> pid) children.push_back(pid);
    }
    closedir(tasks);
    return children;
}

}  // namespace testsupport
