#include "gui/recovery/set_writers.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace recovery {

namespace {

// The step of every wait: a helper or the caller looks again at least this
// often, whatever it was told.
constexpr auto kWaitStep = std::chrono::milliseconds(200);

}  // namespace

CSetWriters::CSetWriters(uint32_t helpers)
{
    m_threads.reserve(helpers);
    for (uint32_t i = 0; i < helpers; ++i) {
        try {
            m_threads.emplace_back([this, i] { helperLoop(i + 1); });
        } catch (const std::system_error&) {
            break;
        }
    }
}

CSetWriters::~CSetWriters()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    for (std::thread& thread : m_threads) thread.join();
}

void CSetWriters::helperLoop(uint32_t index)
{
    uint64_t ran = 0;
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        while (!m_stop && m_generation == ran) m_wake.wait_for(guard, kWaitStep);
        if (m_stop) return;
        ran = m_generation;
        if (index >= m_count) continue;
        const std::function<void(uint32_t)>* job = m_job;
        guard.unlock();
        (*job)(index);
        guard.lock();
        if (--m_busy == 0) m_done.notify_all();
    }
}

void CSetWriters::run(uint32_t count, const std::function<void(uint32_t)>& job)
{
    if (count == 0) return;
    const uint32_t shares = std::min<uint32_t>(count, helpers() + 1);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_job = &job;
        m_count = shares;
        m_busy = shares - 1;
        ++m_generation;
    }
    if (shares > 1) m_wake.notify_all();
    job(0);
    std::unique_lock<std::mutex> guard(m_lock);
    while (m_busy != 0) m_done.wait_for(guard, kWaitStep);
    m_job = nullptr;
    m_count = 0;
}

}  // namespace recovery
