// What the event log's tests share: a sink that keeps every message sent to
// the system log, in order, for the test to read.
#pragma once

#include <string>
#include <vector>

namespace event_log_test {

struct Sent {
    std::string identity;
    int priority;
    std::string message;
};
inline std::vector<Sent> g_sent;

inline void Capture(const char* identity, int priority, const char* message) noexcept
{
    g_sent.push_back({identity, priority, message});
}

}  // namespace event_log_test
