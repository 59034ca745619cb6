// Running a program from a test and reading what it prints. Every test
// binary includes this header by its path from the project root; it needs
// nothing but the C++ library and POSIX.
//
// The program is started with posix_spawnp, not QProcess: QProcess clones a
// child that shares the test's memory, and ThreadSanitizer takes that child
// for a fork of a process with threads. From then on it reports nothing on
// the thread that started it and ends the test binary at its next new thread
// ("starting new threads after multi-threaded fork is not supported").
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

// Runs `program` (looked up in PATH) with `arguments`, its standard input and
// error on /dev/null; true when it exited with 0. `out`, when given, gets
// its standard output.
inline bool RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                       std::string* out = nullptr)
{
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return false;
    }
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    std::string printed;
    if (rc == 0) {
        char buffer[4096];
        ssize_t n;
        while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0) printed.append(buffer, static_cast<size_t>(n));
    }
    close(pipeFds[0]);
    if (rc != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    if (out != nullptr) *out = printed;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace testsupport
