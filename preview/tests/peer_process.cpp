/*
 * Starts the test binary again as a child and steers it through a pipe. Start makes the child's
 * standard input the pipe's read end and keeps the write end, which Go writes to and WaitForGo
 * reads from in the child. Wait gives up the pid once the child's end is known, and the destructor
 * kills and waits for a child still held.
 */
#include "preview/tests/peer_process.h"

#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <vector>

#include "platform/ipc/child_process.h"

extern char** environ;

PeerProcess::~PeerProcess()
{
    if (m_pid > 0) {
        Kill();
        Wait();
    }
    if (m_go >= 0) close(m_go);
}

bool PeerProcess::Start(const std::string& scenario, const std::string& channelName)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
    env.push_back("QM_CHANNEL_PEER=" + scenario);
    env.push_back("QM_CHANNEL_NAME=" + channelName);
    // Pointers are taken only once env is complete, since a later push_back could move the
    // strings.
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    // Runs after the dup2, so descriptor 0 survives while the child loses its inherited write end;
    // otherwise WaitForGo would never see end of file.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    const int rc = posix_spawn(&m_pid, "/proc/self/exe", &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    m_go = fds[1];
    if (rc != 0) m_pid = -1;
    return rc == 0;
}

bool PeerProcess::Go()
{
    const char byte = 'g';
    return m_go >= 0 && write(m_go, &byte, 1) == 1;
}

int PeerProcess::Wait(int timeoutMs)
{
    if (m_pid <= 0) return -1;
    const int code = ipc::WaitProcess(m_pid, timeoutMs);
    // After -2 the pid stays, so the caller can wait again or kill.
    if (code != -2) m_pid = -1;
    return code;
}

void PeerProcess::Kill()
{
    if (m_pid > 0) kill(m_pid, SIGKILL);
}

bool WaitForGo()
{
    char byte = 0;
    for (;;) {
        const ssize_t got = read(0, &byte, 1);
        if (got == 1) return true;
        if (got < 0 && errno == EINTR) continue;
        return false;
    }
}
