// Test objects shared by the I/O tests: a container that plays the drive
// array (or a drive entry) for the objects under test, a leaf whose region
// kinds are known in advance, and a drive-like source that fails chosen
// sectors and runs the I/O error hook the way the drives' transfer loop
// does.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "engine/io/file_std.h"
#include "engine/io/io_hook.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/ifs_container.h"
#include "engine/objects/info_accessors.h"
#include "engine/runtime/status_codes.h"

namespace io_test {

// The bytes of `size` starting at `seed`, so every offset has its own value.
inline std::vector<uint8_t> Pattern(size_t size, uint8_t seed = 0)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(seed + i * 7 + (i >> 8));
    return bytes;
}

// Reads the whole object (or `length` bytes at `offset`) in one call.
inline std::vector<uint8_t> ReadAll(IRIO* io, int64_t offset, uint32_t length, CRIoStatus* status = nullptr,
                                    uint32_t* got = nullptr)
{
    std::vector<uint8_t> out(length, 0xEE);
    const uint32_t n = io->Read(out.data(), offset, length, status);
    if (got != nullptr) *got = n;
    out.resize(n);
    return out;
}

// A container of entries {IRIO, property set}. It answers interface 2 and
// 0x10010 as the drive list, answers IRInfos/IRInfosRW with its own set
// when it has one (so it can stand as the entry of one object), and records
// the messages that reach it and the entries taken out.
class TestContainer final : public CTRObjWithIfs<IRIfsContainer, IRDriveList> {
public:
    struct Slot {
        IRIO* io = nullptr;
        IRInfosRW* infos = nullptr;
    };

    ~TestContainer() override
    {
        for (Slot& slot : entries) {
            if (slot.io != nullptr) slot.io->Release();
            if (slot.infos != nullptr) slot.infos->Release();
        }
        if (ownInfos != nullptr) ownInfos->Release();
    }

    // Takes over the references given.
    void AddSlot(IRIO* io, IRInfosRW* infos) { entries.push_back(Slot{io, infos}); }

    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        if (id == IID_IRIfsContainer) return PartOf<IRIfsContainer>();
        if (id == IID_IRDriveArray) return PartOf<IRDriveList>();
        return CRObj::GetInterface(id);
    }

    MessageAnswer HandleMessage(MessageType type, CBufRef record) noexcept override
    {
        if (type == kMsgQueryInterface && ownInfos != nullptr && record.size == sizeof(SRInterfaceQuery)) {
            auto* query = static_cast<SRInterfaceQuery*>(record.data);
            if (query->id == IID_IRInfos || query->id == IID_IRInfosRW) {
                query->result = ownInfos->QueryInterface(query->id);
                return query->result != nullptr ? kMsgHandled : kMsgNotHandled;
            }
        }
        if (type != kMsgQueryInterface) messages.push_back(type);
        return CRObj::HandleMessage(type, record);
    }

    uint32_t GetCount() noexcept override { return uint32_t(entries.size()); }

    IRInterface* GetObject(void*, int32_t index, InterfaceId id) noexcept override
    {
        if (index < 0 || size_t(index) >= entries.size()) return nullptr;
        Slot& slot = entries[size_t(index)];
        if (id == IID_IRIO && slot.io != nullptr) return slot.io->AddRefInterface(slot.io);
        if ((id == IID_IRInfos || id == IID_IRInfosRW) && slot.infos != nullptr) return slot.infos->QueryInterface(id);
        return nullptr;
    }

    int32_t SetObject(IRInterface* object, int32_t index, uint32_t flags) noexcept override
    {
        removals.push_back({index, flags});
        if (onRemove) onRemove();
        return object == nullptr ? index : -1;
    }

    bool Received(MessageType type) const
    {
        for (MessageType m : messages)
            if (m == type) return true;
        return false;
    }

    std::vector<Slot> entries;
    IRInfosRW* ownInfos = nullptr;  // one reference
    std::vector<MessageType> messages;
    std::vector<std::pair<int32_t, uint32_t>> removals;
    void (*onRemove)() = nullptr;
};

inline TestContainer* NewContainer() { return new (std::nothrow) TestContainer(); }

// A leaf whose region kinds are known: CollectRegions answers from a
// tracker filled by the test, as a drive with a map of its bad sectors would.
class RegionLeaf final : public CRFileStd {
public:
    explicit RegionLeaf(int64_t size) noexcept : m_size(size) {}
    ~RegionLeaf() override { DestroyBase(); }

    bool ProvidesDynInfo(InfoId) noexcept override { return false; }
    uint32_t GetAccessMode() noexcept override { return kIoAccessRead; }
    int64_t GetSize() noexcept override { return m_size; }
    uint32_t ReadImpl(void* buffer, int64_t, uint32_t length, CRIoStatus*) noexcept override
    {
        std::memset(buffer, 0x11, length);
        return length;
    }
    uint32_t WriteImpl(const void*, int64_t, uint32_t, CRIoStatus*) noexcept override { return 0; }

    int64_t CollectRegions(uint32_t, int64_t offset, int64_t length, CRIoStatus* status) noexcept override
    {
        if (status != nullptr && status->tracker != nullptr) {
            for (uint32_t k = 0; k < known.Count(); ++k) {
                const RegionList& list = known.ListAt(k);
                for (uint32_t i = 0; i < list.Count(); ++i) {
                    const int64_t start = std::max(list.At(i).start, offset);
                    const int64_t end = std::min(IoRegionEnd(list.At(i)), offset + length);
                    if (end > start) status->tracker->Add(known.KindAt(k), IoRegion{start, end - start});
                }
            }
        }
        const int64_t available = std::max<int64_t>(0, std::min(length, m_size - offset));
        if (available < length) CRIoStatus::StoreError(status, coverShortCode);
        return available;
    }

    IoRegionsByKind known;
    uint32_t coverShortCode = 0;  // stored when the range passes the end

private:
    const int64_t m_size;
};

inline IRIO* NewRegionLeaf(int64_t size, RegionLeaf** leaf)
{
    auto* object = new (std::nothrow) RegionLeaf(size);
    *leaf = object;
    return static_cast<IRIO*>(TakeInterface(object, IID_IRIO, object != nullptr));
}

// A volume of bytes that counts how often its size is asked (an image's
// size costs an fstat) and whose size a test can change. Its reads keep
// the size they saw, as an OS file's do.
class SizeCountingVolume final : public CRFileStd {
public:
    explicit SizeCountingVolume(std::vector<uint8_t> bytes) noexcept : m_bytes(std::move(bytes)) { RememberSize(); }
    ~SizeCountingVolume() override { DestroyBase(); }

    bool ProvidesDynInfo(InfoId) noexcept override { return false; }
    uint32_t GetAccessMode() noexcept override { return kIoAccessRead; }
    int64_t GetSize() noexcept override
    {
        ++sizeQuestions;
        return size >= 0 ? size : int64_t(m_bytes.size());
    }
    uint32_t ReadImpl(void* buffer, int64_t offset, uint32_t length, CRIoStatus*) noexcept override
    {
        if (offset < 0 || uint64_t(offset) > m_bytes.size()) return 0;
        const uint32_t got = uint32_t(std::min<uint64_t>(length, m_bytes.size() - uint64_t(offset)));
        std::memcpy(buffer, m_bytes.data() + offset, got);
        return got;
    }
    uint32_t WriteImpl(const void*, int64_t, uint32_t, CRIoStatus*) noexcept override { return 0; }

    int sizeQuestions = 0;
    int64_t size = -1;  // -1: the bytes' size

private:
    std::vector<uint8_t> m_bytes;
};

inline IRIO* NewSizeCountingVolume(std::vector<uint8_t> bytes, SizeCountingVolume** volume)
{
    auto* object = new (std::nothrow) SizeCountingVolume(std::move(bytes));
    *volume = object;
    return static_cast<IRIO*>(TakeInterface(object, IID_IRIO, object != nullptr));
}

// A drive-like source of sectors. Sectors listed in `failures` fail their
// first n attempts (attempt 0 is the normal pass; a huge n never reads).
// ReadImpl runs the drives' transfer loop: a normal pass up to the first
// failing sector, then the status record's hook (or the process-wide one);
// on retry a sector-by-sector pass with attempts 1, 2, ..., a skip filling
// with the fill pattern, a fail returning the short count. Regions go to the
// caller's tracker: 4 first pass, 5 read in the retry pass, 17 skipped, 16
// failed. With `explainFailures` clear a failing transfer stores no status
// code, as a device that just comes up short.
class FaultySource final : public CRFileStd {
public:
    FaultySource(std::vector<uint8_t> data, uint32_t sectorSize) noexcept
        : m_data(std::move(data)), m_sectorSize(sectorSize)
    {
    }
    ~FaultySource() override { DestroyBase(); }

    bool ProvidesDynInfo(InfoId) noexcept override { return false; }
    uint32_t GetAccessMode() noexcept override { return kIoAccessRead; }
    int64_t GetSize() noexcept override { return int64_t(m_data.size()); }
    uint32_t WriteImpl(const void*, int64_t, uint32_t, CRIoStatus*) noexcept override { return 0; }

    uint32_t ReadImpl(void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override
    {
        auto* out = static_cast<uint8_t*>(buffer);
        ++reads;
        CRIoStatus local;
        CRIoStatus* record = status != nullptr ? status : &local;
        // Normal pass: everything up to the first sector that fails now.
        uint32_t good = 0;
        while (good < length && !Fails(uint64_t(offset) + good, 0))
            good += ChunkAt(uint64_t(offset) + good, length - good);
        std::memcpy(out, &m_data[size_t(offset)], good);
        if (reportFirstAttempt) AddIoRegion(record, kIoRegionReadFirstAttempt, out, good);
        if (good == length) return length;
        Fail(record);
        IoRequest request;
        IoRequest::Init(&request, kIoOperationRead, record, IoPart());
        request.failingOffset = uint64_t(offset) + good;
        request.sectorSize = m_sectorSize;
        request.maxAttempts = maxAttempts;
        const uint32_t first = Ask(request);
        if (first == kIoHookFail) {
            AddIoRegion(record, kIoRegionUnreadable, out + good, length - good);
            return good;
        }
        if (first == kIoHookSkip) {
            CRIoStatus::FillUnreadable(record, out, length, good);
            CRIoStatus::ClearError(record);
            AddIoRegion(record, kIoRegionUnreadableFilled, out + good, length - good);
            return length;
        }
        // Sector by sector.
        uint32_t done = good;
        while (done < length) {
            const uint64_t at = uint64_t(offset) + done;
            const uint32_t piece = ChunkAt(at, length - done);
            uint32_t attempt = 1;
            while (true) {
                if (!Fails(at, attempt)) {
                    std::memcpy(out + done, &m_data[size_t(at)], piece);
                    AddIoRegion(record, kIoRegionReadOnRetry, out + done, piece);
                    break;
                }
                Fail(record);
                request.failingOffset = at;
                request.attempt = attempt;
                const uint32_t answer = Ask(request);
                if (answer == kIoHookRetry) {
                    ++attempt;
                    continue;
                }
                if (answer == kIoHookFail) {
                    AddIoRegion(record, kIoRegionUnreadable, out + done, length - done);
                    return done;
                }
                CRIoStatus::FillUnreadable(record, out + done, piece, 0);
                CRIoStatus::ClearError(record);
                AddIoRegion(record, kIoRegionUnreadableFilled, out + done, piece);
                break;
            }
            done += piece;
        }
        return length;
    }

    std::map<uint64_t, uint32_t> failures;  // sector number -> failing attempts
    uint32_t maxAttempts = 3;
    bool explainFailures = true;
    uint32_t hookCalls = 0;
    uint32_t reads = 0;  // the reads asked of the source
    // Whether the parts read at the first attempt are reported, as a failing
    // disk's reader reports them.
    bool reportFirstAttempt = true;

private:
    bool Fails(uint64_t at, uint32_t attempt) const
    {
        const auto found = failures.find(at / m_sectorSize);
        return found != failures.end() && attempt < found->second;
    }
    uint32_t ChunkAt(uint64_t at, uint32_t rest) const
    {
        const uint32_t toBorder = m_sectorSize - uint32_t(at % m_sectorSize);
        return toBorder < rest ? toBorder : rest;
    }
    void Fail(CRIoStatus* record) const
    {
        if (explainFailures) CRIoStatus::StoreError(record, kStatusReadFailed);
    }
    uint32_t Ask(IoRequest& request)
    {
        ++hookCalls;
        return IoHookFor(request.status)(&request);
    }

    std::vector<uint8_t> m_data;
    const uint32_t m_sectorSize;
};

inline IRIO* NewFaultySource(std::vector<uint8_t> data, uint32_t sectorSize, FaultySource** source)
{
    auto* object = new (std::nothrow) FaultySource(std::move(data), sectorSize);
    *source = object;
    return static_cast<IRIO*>(TakeInterface(object, IID_IRIO, object != nullptr));
}

}  // namespace io_test
