// An I/O of a found file for the file map tests: its recorded regions give
// chosen sectors chosen kinds (every other sector read on the first
// attempt, a query taking delayMs), cover the file up to `coveredEnd` bytes and leave the sectors of
// [gapFrom, gapTo) without any region (unmapped). Reading is counted: the
// check must never read the file's bytes.
//
// It is counted like the engine's objects: made by Make, held by RecordedIoPtr
// (one reference) and by every task that took one, and deleted by the last
// Release. A check still running after its test left thus never reads a
// freed object.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <thread>

#include "engine/io/irio.h"
#include "engine/runtime/io_status.h"
#include "engine/runtime/region_list.h"

namespace filemap_testing {

class RecordedIo;

struct ReleaseRecordedIo {
    void operator()(RecordedIo* io) const noexcept;
};
using RecordedIoPtr = std::unique_ptr<RecordedIo, ReleaseRecordedIo>;

class RecordedIo final : public IRIO {
public:
    static RecordedIoPtr Make(int64_t size, int64_t sectorSize)
    {
        return RecordedIoPtr(new RecordedIo(size, sectorSize));
    }
    IRInterface* QueryInterface(InterfaceId) noexcept override { return nullptr; }
    IRInterface* AddRefInterface(IRInterface* part) noexcept override
    {
        ++refs;
        return part;
    }
    void Release() noexcept override
    {
        if (--refs == 0) delete this;
    }
    uint32_t Read(void*, int64_t, uint32_t, CRIoStatus*) noexcept override
    {
        ++reads;
        return 0;
    }
    uint32_t Write(const void*, int64_t, uint32_t, CRIoStatus*) noexcept override { return 0; }
    uint32_t GetAccessMode() noexcept override { return 1; }
    int64_t GetSize() noexcept override { return m_size; }
    uint32_t GetUid() noexcept override { return 1; }
    IRIO* MapRegion(void*, int64_t, int64_t, IoRegionMapping*) noexcept override { return nullptr; }
    int64_t CollectRegions(uint32_t, int64_t offset, int64_t length, CRIoStatus* status) noexcept override
    {
        ++queries;
        if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
        const int64_t end = std::min(offset + length, coveredEnd);
        if (end <= offset) return 0;
        for (int64_t at = offset; at + m_sector <= end; at += m_sector) {
            const int64_t sector = at / m_sector;
            if (sector >= gapFrom && sector < gapTo) continue;
            auto it = kinds.find(sector);
            status->tracker->Add(it != kinds.end() ? it->second : kIoRegionReadFirstAttempt, IoRegion{at, m_sector});
        }
        return end - offset;
    }

    std::map<int64_t, uint32_t> kinds;
    int64_t gapFrom = -1, gapTo = -1;
    std::atomic<int> refs{1};
    // Each region query takes this long: a check that lasts.
    std::atomic<int> delayMs{0};
    int queries = 0;
    int reads = 0;

private:
    RecordedIo(int64_t size, int64_t sectorSize) : m_size(size), m_sector(sectorSize), coveredEnd(size) {}
    ~RecordedIo() = default;

    int64_t m_size;
    int64_t m_sector;

public:
    int64_t coveredEnd;
};

inline void ReleaseRecordedIo::operator()(RecordedIo* io) const noexcept { io->Release(); }

}  // namespace filemap_testing
