// libFuzzer target for the RAID definition records 20 (mirror) and 21 (block
// RAID) with their layout tables, through the drive-level importer.
//
// The first byte chooses the form of the input:
//   0  the rest is a whole definitions stream;
//   1  a stream written by the writer (memory members, then a mirror or a
//      block RAID of a type, order and block size taken from the input) whose
//      RAID record is overlaid with the rest of the input;
//   2  written memory members, then one record 20 or 21 whose payload is
//      the rest of the input.
// Whatever is rebuilt is read at its start and end, mapped, written out
// again and rebuilt once more: the copy must have the same size and bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_io_sample.h"
#include "engine/drives/obj_defs_rebuild.h"
#include "engine/drives/raid_block_io.h"
#include "engine/drives/raid_io_factory.h"
#include "engine/drives/raid_mirror_io.h"
#include "engine/io/io_hook.h"
#include "engine/io/memory_io.h"

namespace {

using fuzz_io::Check;

constexpr uint32_t kReadLimit = 1 << 15;
constexpr uint32_t kMemberSize = 1 << 14;
constexpr uint32_t kMembers = 5;

// Unreadable pieces fail at once: retrying them only repeats the same work.
uint32_t FailAtOnce(IoRequest*) noexcept { return kIoHookFail; }

std::vector<uint8_t> Sample(IRIO* io) { return fuzz_io::Sample(io, kReadLimit, &FailAtOnce); }

void Exercise(IRIO* io)
{
    const std::vector<uint8_t> first = Sample(io);
    IoRegionMapping mapping;
    if (IRIO* parent = io->MapRegion(nullptr, 0, io->GetSize(), &mapping)) parent->Release();
    CTypedArray<> stream;
    if (!ExportObjectDefinitions(io, stream)) return;
    IRIO* copy = RebuildFromObjectDefinitions(stream.Data(), stream.Count(), nullptr);
    Check(copy != nullptr);
    Check(copy->GetSize() == io->GetSize());
    Check(Sample(copy) == first);
    copy->Release();
}

struct Members {
    std::vector<std::vector<uint8_t>> contents;
    std::vector<IRIO*> objects;
    Members()
    {
        contents.resize(kMembers);
        for (uint32_t m = 0; m < kMembers; ++m) {
            std::vector<uint8_t>& content = contents[m];
            content.resize(kMemberSize);
            uint8_t* bytes = content.data();
            for (uint32_t i = 0; i < kMemberSize; ++i) bytes[i] = uint8_t(i * (m + 3) + (i >> 9));
            objects.push_back(CreateMemStoreIo(CBufRef(bytes, kMemberSize), false));
        }
    }
    ~Members()
    {
        for (IRIO* object : objects)
            if (object != nullptr) object->Release();
    }
};

// A RAID over the members as the writer defines it.
std::vector<uint8_t> WrittenStream(const Members& members, const uint8_t* data, size_t size)
{
    const uint8_t kind = size > 0 ? data[0] : 0;
    const int32_t type = size > 1 ? data[1] % 7 - 1 : 2;
    const int32_t order = size > 2 ? data[2] % 5 - 1 : 0;
    const uint32_t blockSize = 512u << (size > 3 ? data[3] % 4 : 0);
    const uint32_t count = 2 + (size > 4 ? data[4] % (kMembers - 1) : 2);
    IRIO* raid = (kind & 1) != 0 ? NewMirrorIo() : NewBlockRaidIo(type, blockSize, order, CBufRef());
    std::vector<uint8_t> bytes;
    if (raid == nullptr) return bytes;
    if (auto* chunks = static_cast<ITChunksAp<CRRaidChunk>*>(raid->QueryInterface(IID_ChunksRaid))) {
        for (uint32_t m = 0; m < count; ++m) {
            const bool absent = (kind & 1) == 0 && (size > 5 ? (data[5] >> m & 1) != 0 : false);
            chunks->AppendChunk(CRRaidChunk{absent ? nullptr : members.objects[m], int64_t(m) * 512});
        }
        chunks->Release();
    }
    CTypedArray<> stream;
    if (ExportObjectDefinitions(raid, stream)) bytes.assign(stream.Data(), stream.Data() + stream.Count());
    raid->Release();
    return bytes;
}

std::vector<uint8_t> MembersOnly(const Members& members)
{
    CRFileObjDefsWriter writer;
    for (IRIO* object : members.objects) writer.ExportObject(object);
    return std::vector<uint8_t>(writer.Data(), writer.Data() + writer.Size());
}

void Append32(std::vector<uint8_t>& bytes, uint32_t value)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
    bytes.insert(bytes.end(), p, p + 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = [] {
        RegisterRaidIo();
        return true;
    }();
    (void)registered;
    if (size == 0) return 0;
    const uint8_t mode = data[0] % 3;
    ++data;
    --size;
    std::vector<uint8_t> stream;
    static const Members members;  // read only: every import makes its own copies
    if (mode == 0) {
        stream.assign(data, data + size);
    } else if (mode == 1) {
        stream = WrittenStream(members, data, size);
        if (stream.empty()) return 0;
        // Overlay the rest of the input onto the last record, header included.
        size_t at = 0, last = 0;
        while (at + 12 <= stream.size()) {
            uint32_t length;
            std::memcpy(&length, stream.data() + at + 4, 4);
            last = at;
            at += 12 + size_t(length);
        }
        for (size_t i = 6; i < size && last + 4 + (i - 6) < stream.size(); ++i) stream[last + 4 + (i - 6)] ^= data[i];
    } else {
        stream = MembersOnly(members);
        const uint32_t type = size > 0 && (data[0] & 1) != 0 ? kObjDefMirror : kObjDefBlockRaid;
        const uint32_t payload = size > 1 ? uint32_t(size - 1) : 0;
        Append32(stream, type);
        Append32(stream, payload);
        Append32(stream, 0x5000);
        if (payload != 0) stream.insert(stream.end(), data + 1, data + size);
    }
    if (IRIO* root = RebuildFromObjectDefinitions(stream.data(), stream.size(), nullptr)) {
        Exercise(root);
        root->Release();
    }
    return 0;
}
