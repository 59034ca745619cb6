#include "preview/channel_stop_event.h"

#include <algorithm>

void ChannelStopEvent::Set() noexcept
{
    m_set.store(true, std::memory_order_release);
    std::lock_guard<std::mutex> hold(m_lock);
    for (ipc::Doorbell* bell : m_bells) ipc::RingDoorbell(bell, true);
}

void ChannelStopEvent::Attach(ipc::Doorbell* bell)
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_bells.push_back(bell);
}

void ChannelStopEvent::Detach(ipc::Doorbell* bell) noexcept
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto found = std::find(m_bells.begin(), m_bells.end(), bell);
    if (found != m_bells.end()) m_bells.erase(found);
}
