// Members for the RAID tests: a byte store that can be made to fail reads
// or writes of a chosen range and to refuse writes altogether, and small
// helpers to reach a RAID's member list.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "engine/drives/raid_io.h"
#include "engine/io/simple_io_obj.h"
#include "engine/objects/if_ptr.h"
#include "engine/runtime/status_codes.h"

namespace raid_test {

// A fault range cuts a transfer to the bytes before it, and the error is stored beside that short
// count. ReadImpl and WriteImpl do not compare the range with data.size(), so offset and length
// must already lie inside the store.
class CTestMember final : public CRSimpleIoObj {
public:
    explicit CTestMember(std::vector<uint8_t> bytes) : data(std::move(bytes)) {}
    ~CTestMember() override { DestroyBase(); }

    int64_t GetSize() noexcept override { return int64_t(data.size()); }
    uint32_t GetAccessMode() noexcept override { return readOnly ? kIoAccessRead : kIoAccessRead | kIoAccessWrite; }

    uint32_t ReadImpl(void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override
    {
        ++reads;
        const uint32_t good = Usable(offset, length, failReadFrom, failReadTo);
        std::memcpy(buffer, data.data() + offset, good);
        if (good < length) CRIoStatus::StoreError(status, kStatusReadFailed);
        return good;
    }
    uint32_t WriteImpl(const void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override
    {
        // Counted before the checks, so refused and short writes count too.
        ++writes;
        if (readOnly) return CRIoStatus::SetError(status, 0u, kStatusWriteProtected);
        const uint32_t good = Usable(offset, length, failWriteFrom, failWriteTo);
        std::memcpy(data.data() + offset, buffer, good);
        if (good < length) CRIoStatus::StoreError(status, kStatusWriteFailed);
        return good;
    }
    bool ExportDefinition(uint32_t uid, CRFileObjDefsWriter* writer) noexcept override
    {
        return writer->WriteRecord(kObjDefMemory, uint32_t(data.size()), uid,
                                   CBufRef(data.data(), uint32_t(data.size())));
    }

    std::vector<uint8_t> data;
    int64_t failReadFrom = -1, failReadTo = -1;  // [from, to) fails
    int64_t failWriteFrom = -1, failWriteTo = -1;
    bool readOnly = false;
    int reads = 0;
    int writes = 0;

private:
    // Answers the length of the prefix before the first failing byte. With [4096, 8192) failing,
    // 16384 bytes at 0 give 4096, a request at 5000 gives 0 and one at 8192 is full. A request
    // that crosses the range also loses the bytes behind it.
    static uint32_t Usable(int64_t offset, uint32_t length, int64_t from, int64_t to)
    {
        if (from < 0 || to <= offset || from >= offset + int64_t(length)) return length;
        return from > offset ? uint32_t(from - offset) : 0;
    }
};

// A member with its own reference for the test and its IRIO.
struct Member {
    CTestMember* object = nullptr;
    IRIO* io = nullptr;
    explicit Member(std::vector<uint8_t> bytes)
    {
        object = new CTestMember(std::move(bytes));
        // The destructor releases `object` alone, so `io` may be used only while a reference to
        // the object is held.
        io = object->IoPart();
    }
    ~Member()
    {
        if (object != nullptr) object->Release();
    }
    // A copy would release the same reference twice.
    Member(const Member&) = delete;
    Member& operator=(const Member&) = delete;
};

// The same size and seed give the same bytes, so expected data can be made again. Each byte comes
// from bits 16 to 23 because the low bits of such a generator repeat after short periods.
inline std::vector<uint8_t> Pattern(size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = uint8_t(x >> 16);
    }
    return bytes;
}

inline if_ptr<ITChunksAp<CRRaidChunk>> ChunksOf(IRIO* raid)
{
    return if_ptr<ITChunksAp<CRRaidChunk>>(static_cast<ITChunksAp<CRRaidChunk>*>(raid->QueryInterface(IID_ChunksRaid)));
}

// False means either that the RAID has no chunk list or that the list refused the member.
inline bool Append(IRIO* raid, IRIO* member, int64_t start = 0)
{
    auto chunks = ChunksOf(raid);
    return chunks && chunks->AppendChunk(CRRaidChunk{member, start});
}

inline std::vector<uint8_t> ReadBytes(IRIO* io, int64_t offset, uint32_t length, CRIoStatus* status = nullptr)
{
    std::vector<uint8_t> bytes(length);
    const uint32_t got = io->Read(bytes.data(), offset, length, status);
    // Shrinking to the count lets callers see a short read from the vector's size.
    bytes.resize(got);
    return bytes;
}

}  // namespace raid_test
