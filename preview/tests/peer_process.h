// A peer process for the channel tests: this test binary started again with
// QM_CHANNEL_PEER naming what the peer does and QM_CHANNEL_NAME the channel;
// the peer runs before main (see RunChannelPeerIfAsked) and exits with its
// verdict. Its standard input is a pipe the test writes "go" bytes into.
#pragma once

#include <sys/types.h>

#include <string>

class PeerProcess {
public:
    PeerProcess() = default;
    ~PeerProcess();
    bool Start(const std::string& scenario, const std::string& channelName);
    // One byte to the peer's standard input.
    bool Go();
    // Its exit code, or -2 when it has not ended within the time.
    int Wait(int timeoutMs = 20000);
    void Kill();
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_go = -1;
};

// Blocks the peer until the test says go (false when the test went away).
bool WaitForGo();
