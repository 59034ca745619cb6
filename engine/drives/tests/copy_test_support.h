// Byte sources for the copy tests: a memory object that records the writes
// it gets and can answer a used-cluster map, fail reads from an offset on,
// or hold a read until the target has seen a number of writes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/io/irio.h"
#include "engine/io/irio_bitmaped.h"
#include "engine/objects/robj.h"
#include "engine/runtime/status_codes.h"

namespace copy_test {

struct WriteRecord {
    int64_t offset;
    uint32_t length;
};

class CTestIo : public CTRObjWithIfs<IRIO, IRIOBitmaped> {
public:
    explicit CTestIo(std::vector<uint8_t> bytes) : data(std::move(bytes)) {}

    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        if (id == IID_IRIO) return PartOf<IRIO>();
        if (id == IID_IRIOBitmaped && unitSize != 0) return PartOf<IRIOBitmaped>();
        return CRObj::GetInterface(id);
    }

    uint32_t Read(void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override
    {
        return ReadWithPresence(buffer, offset, length, IoPresenceBitmap{}, status);
    }
    uint32_t Write(const void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override
    {
        if (offset < 0 || uint64_t(offset) + length > data.size())
            return CRIoStatus::SetError(status, 0u, kStatusWriteFailed);
        if (holdFirstWriteFor != nullptr && writeCount.load() == 0) HoldFirstWrite();
        std::memcpy(data.data() + offset, buffer, length);
        std::lock_guard<std::mutex> lock(m_mutex);
        writes.push_back(WriteRecord{offset, length});
        writeCount.fetch_add(1);
        return length;
    }
    uint32_t GetAccessMode() noexcept override { return kIoAccessRead | kIoAccessWrite; }
    int64_t GetSize() noexcept override { return int64_t(data.size()); }
    uint32_t GetUid() noexcept override { return 1; }
    IRIO* MapRegion(void*, int64_t, int64_t, IoRegionMapping*) noexcept override { return nullptr; }
    int64_t CollectRegions(uint32_t, int64_t, int64_t, CRIoStatus*) noexcept override { return 0; }

    uint32_t GetUnitSize() noexcept override { return unitSize; }
    int64_t GetUnitStart() noexcept override { return unitStart; }
    uint32_t ReadWithPresence(void* buffer, int64_t offset, uint32_t size, const IoPresenceBitmap& bitmap,
                              CRIoStatus* status) noexcept override
    {
        if (holdReadAt >= 0 && offset >= holdReadAt) {
            for (int i = 0; i < 2000 && holdTarget != nullptr && holdTarget->writeCount.load() < holdWrites; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (failFrom >= 0 && offset + int64_t(size) > failFrom)
            return CRIoStatus::SetError(status, 0u, kStatusReadFailed);
        if (offset < 0 || uint64_t(offset) >= data.size()) return 0;
        const uint32_t n = uint32_t(std::min<uint64_t>(size, data.size() - uint64_t(offset)));
        std::memcpy(buffer, data.data() + offset, n);
        reads.fetch_add(1);
        bytesRead.fetch_add(n);
        if (bitmap.bits != nullptr && unitSize != 0) {
            // Units from the one that holds the first byte.
            const int64_t first = FloorDiv(offset - unitStart, unitSize);
            const int64_t last = FloorDiv(offset + n - 1 - unitStart, unitSize);
            for (int64_t unit = first; unit <= last; ++unit) {
                const uint64_t i = uint64_t(unit - first);
                if (i / 8 < bitmap.bytes && Used(unit)) bitmap.bits[i / 8] |= uint8_t(1u << (i % 8));
            }
        }
        return n;
    }

    // The first write waits until the source object has finished
    // holdFirstWriteReads reads (a copier's reader has then filled that many
    // buffers while none was written back), then a moment longer in case the
    // reader goes on past them; readsBeforeFirstWrite keeps the count seen.
    void HoldFirstWrite() noexcept
    {
        const auto reached = [&](int most) { return holdFirstWriteFor->reads.load() >= most; };
        for (int i = 0; i < 10000 && !reached(holdFirstWriteReads); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (int i = 0; i < 50 && !reached(holdFirstWriteReads + 1); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        readsBeforeFirstWrite = holdFirstWriteFor->reads.load();
    }

    static int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
    bool Used(int64_t unit) const
    {
        if (unit < 0) return true;  // the area before the clusters (boot sector, tables) is always copied
        return uint64_t(unit) < usedUnits.size() && usedUnits[size_t(unit)];
    }

    std::vector<uint8_t> data;
    std::vector<bool> usedUnits;
    uint32_t unitSize = 0;
    int64_t unitStart = 0;
    int64_t failFrom = -1;
    int64_t holdReadAt = -1;
    CTestIo* holdTarget = nullptr;
    int holdWrites = 0;
    CTestIo* holdFirstWriteFor = nullptr;
    int holdFirstWriteReads = 0;
    std::atomic<int> readsBeforeFirstWrite{-1};
    std::vector<WriteRecord> writes;
    std::atomic<int> writeCount{0};
    std::atomic<int> reads{0};
    std::atomic<int64_t> bytesRead{0};

private:
    std::mutex m_mutex;
};

inline std::vector<uint8_t> Pattern(size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    uint32_t s = seed;
    for (size_t i = 0; i < size; ++i) {
        s = s * 1103515245u + 12345u;
        bytes[i] = uint8_t(s >> 16);
    }
    return bytes;
}

inline bool ToolPresent(const char* tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// A 16 MiB FAT16 volume made by mkfs.fat with two copies of a 300,000-byte
// file put in by mcopy, and its used-cluster map read from its allocation
// table.
struct FatVolume {
    // False (with the reason) when the tools are missing or failed.
    bool Make(const std::string& folder, std::string* why)
    {
        for (const char* tool : {"mkfs.fat", "mcopy"}) {
            if (!ToolPresent(tool)) {
                *why = std::string(tool) + " is not installed";
                return false;
            }
        }
        image = folder + "/fat.img";
        file = folder + "/file.bin";
        {
            std::ofstream out(file, std::ios::binary);
            const std::vector<uint8_t> content = Pattern(300000, 2);
            out.write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
        }
        const std::string make = "mkfs.fat -C -F 16 -s 8 " + image + " 16384 >/dev/null && mcopy -i " + image + " " +
                                 file + " ::/A.BIN && mcopy -i " + image + " " + file + " ::/B.BIN";
        if (std::system(make.c_str()) != 0) {
            *why = "mkfs.fat or mcopy failed";
            return false;
        }
        std::ifstream in(image, std::ios::binary | std::ios::ate);
        bytes.resize(size_t(in.tellg()));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
        auto u16 = [&](size_t at) { return uint32_t(bytes[at] | bytes[at + 1] << 8); };
        const uint32_t sector = u16(11);
        cluster = bytes[13] * sector;
        const uint32_t reserved = u16(14);
        start = int64_t((reserved + bytes[16] * u16(22)) * sector + u16(17) * 32);
        clusters = uint32_t((bytes.size() - size_t(start)) / cluster);
        used.resize(clusters);
        usedCount = 0;
        for (uint32_t k = 0; k < clusters; ++k) {
            used[k] = u16(reserved * sector + 2 * (k + 2)) != 0;
            usedCount += used[k] ? 1 : 0;
        }
        return true;
    }
    // The map as the object's used-cluster map.
    void ApplyMap(CTestIo* io) const
    {
        io->unitSize = cluster;
        io->unitStart = start;
        io->usedUnits = used;
    }
    // Empty when the target holds the used clusters (and what lies before
    // them) of the volume and the fill byte everywhere else; else where not.
    std::string CheckCopy(const std::vector<uint8_t>& target, uint8_t fill) const
    {
        if (target.size() != bytes.size() || !std::equal(bytes.begin(), bytes.begin() + start, target.begin()))
            return "the area before the clusters";
        const std::vector<uint8_t> untouched(cluster, fill);
        for (uint32_t k = 0; k < clusters; ++k) {
            const size_t at = size_t(start) + size_t(k) * cluster;
            const uint8_t* expected = used[k] ? bytes.data() + at : untouched.data();
            if (std::memcmp(target.data() + at, expected, cluster) != 0) return "cluster " + std::to_string(k);
        }
        return "";
    }

    std::string image;
    std::string file;
    std::vector<uint8_t> bytes;
    uint32_t cluster = 0;
    int64_t start = 0;
    uint32_t clusters = 0;
    std::vector<bool> used;
    uint32_t usedCount = 0;
};

}  // namespace copy_test
