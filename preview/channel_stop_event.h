// A process-local manual-reset event that a channel watches while it sets
// itself up. Setting it wakes every channel waiting with it (their doorbells
// are rung), so the wait ends at once instead of at its next look.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/ipc/process_sync.h"

class ChannelStopEvent {
public:
    ChannelStopEvent() = default;
    ChannelStopEvent(const ChannelStopEvent&) = delete;
    ChannelStopEvent& operator=(const ChannelStopEvent&) = delete;

    void Set() noexcept;
    void Reset() noexcept { m_set.store(false, std::memory_order_release); }
    bool IsSet() const noexcept { return m_set.load(std::memory_order_acquire); }

    // A channel's doorbell to ring on Set, until detached.
    void Attach(ipc::Doorbell* bell);
    void Detach(ipc::Doorbell* bell) noexcept;

private:
    std::atomic<bool> m_set{false};
    std::mutex m_lock;
    std::vector<ipc::Doorbell*> m_bells;
};
