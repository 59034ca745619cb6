// A found file held in memory whose reads wait at a gate: a viewer reading
// it is held mid-preview until the test opens the gate (a file made open
// lets every read through). It tells when the reader has entered its first
// read and when it has read the file to its end, so that tests wait on what
// the viewer did rather than on time.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "engine/io/irio.h"

namespace testsupport {

class GatedFile final : public IRIO {
public:
    explicit GatedFile(std::string bytes, bool open = false) : m_bytes(std::move(bytes)), m_open(open) {}
    IRInterface* QueryInterface(InterfaceId) noexcept override { return nullptr; }
    IRInterface* AddRefInterface(IRInterface* part) noexcept override { return part; }
    void Release() noexcept override {}
    uint32_t Read(void* buffer, int64_t offset, uint32_t length, CRIoStatus*) noexcept override
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_entered = true;
        m_changed.notify_all();
        // Bounded so that a test that never opens its gate ends all the same.
        m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_open; });
        const int64_t size = int64_t(m_bytes.size());
        if (offset < 0 || offset >= size) return 0;
        const uint32_t n = uint32_t(std::min<int64_t>(length, size - offset));
        std::memcpy(buffer, m_bytes.data() + offset, n);
        m_readToEnd = m_readToEnd || offset + n == size;
        return n;
    }
    uint32_t Write(const void*, int64_t, uint32_t, CRIoStatus*) noexcept override { return 0; }
    uint32_t GetAccessMode() noexcept override { return kIoAccessRead; }
    int64_t GetSize() noexcept override { return int64_t(m_bytes.size()); }
    uint32_t GetUid() noexcept override { return 7; }
    IRIO* MapRegion(void*, int64_t, int64_t, IoRegionMapping*) noexcept override { return nullptr; }
    int64_t CollectRegions(uint32_t, int64_t, int64_t, CRIoStatus*) noexcept override { return 0; }

    bool Entered()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_entered;
    }
    bool ReadToItsEnd()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_readToEnd;
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::string m_bytes;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_open = false;
    bool m_readToEnd = false;
};

}  // namespace testsupport
