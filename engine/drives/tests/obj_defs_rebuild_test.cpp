#include "engine/drives/obj_defs_rebuild.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/io/filled_io.h"
#include "engine/io/memory_io.h"
#include "engine/io/vol_set_io.h"
#include "engine/objects/if_ptr.h"
#include "engine/runtime/byte_writer.h"

namespace {

std::vector<uint8_t> ReadAll(IRIO* io)
{
    std::vector<uint8_t> bytes(size_t(io->GetSize()));
    const uint32_t read = io->Read(bytes.data(), 0, uint32_t(bytes.size()), nullptr);
    bytes.resize(read);
    return bytes;
}

std::vector<uint8_t> Bytes(const CTypedArray<>& stream)
{
    return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.Count());
}

// A stream of records {type, payload length, uid, payload}.
class StreamBuilder {
public:
    StreamBuilder& Record(uint32_t type, uint32_t length, uint32_t uid, std::vector<uint8_t> payload = {})
    {
        m_writer.WriteU32(type);
        m_writer.WriteU32(length);
        m_writer.WriteU32(uid);
        if (!payload.empty()) m_writer.WriteBytes(payload.data(), payload.size());
        return *this;
    }
    StreamBuilder& Raw(std::vector<uint8_t> bytes)
    {
        m_writer.WriteBytes(bytes.data(), bytes.size());
        return *this;
    }
    std::vector<uint8_t> Take() const { return std::vector<uint8_t>(m_bytes.Data(), m_bytes.Data() + m_bytes.Count()); }

private:
    CTypedArray<> m_bytes;
    ByteWriter m_writer{m_bytes};
};

std::vector<uint8_t> FilledPayload(int64_t size, uint8_t fill)
{
    std::vector<uint8_t> payload(16, 0);
    std::memcpy(payload.data(), &size, 8);
    payload[9] = fill;
    return payload;
}

// A spanned volume over a memory object and a filled object: written out
// and read back, the graph comes back with the same layout and bytes.
TEST(ObjectDefinitions, VolumeSetStreamRebuildsTheSameObjects)
{
    std::vector<uint8_t> content(300);
    for (size_t i = 0; i < content.size(); ++i) content[i] = uint8_t(i * 7 + 1);
    if_ptr<IRIO> memory(CreateMemStoreIo(CBufRef(content.data(), uint32_t(content.size())), false));
    if_ptr<IRIO> filled(CreateFilledIo(200, 0x5A, false));
    if_ptr<IRIO> set(CreateVolumeSet());
    ASSERT_TRUE(memory && filled && set);
    {
        if_ptr<ITChunksAp<CRVolChunk>> members(
            static_cast<ITChunksAp<CRVolChunk>*>(set->QueryInterface(IID_ChunksVolSet)));
        ASSERT_TRUE(members);
        ASSERT_TRUE(members->AddMember(CRVolChunk{memory.get(), -1, 0}));
        ASSERT_TRUE(members->AddMember(CRVolChunk{filled.get(), -1, 0}));
        ASSERT_TRUE(members->AddMember(CRVolChunk{memory.get(), -1, 0}));  // the same member twice
    }

    CTypedArray<> stream;
    ASSERT_TRUE(ExportObjectDefinitions(set.get(), stream));
    // The shared member is defined once: memory, filled, then the set.
    ByteReader reader(stream.Data(), stream.Count());
    std::vector<uint32_t> types;
    while (reader.Remaining() != 0) {
        types.push_back(reader.ReadU32());
        const uint32_t length = reader.ReadU32();
        ASSERT_TRUE(reader.Skip(4 + size_t(length)));
    }
    EXPECT_EQ(types, (std::vector<uint32_t>{kObjDefMemory, kObjDefFilled, kObjDefVolumeSet}));

    if_ptr<IRIO> rebuilt(RebuildFromObjectDefinitions(stream.Data(), stream.Count(), nullptr));
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->GetSize(), 800);
    EXPECT_EQ(ReadAll(rebuilt.get()), ReadAll(set.get()));
    if_ptr<ITChunksAp<CRVolChunk>> members(
        static_cast<ITChunksAp<CRVolChunk>*>(rebuilt->QueryInterface(IID_ChunksVolSet)));
    ASSERT_TRUE(members);
    ASSERT_EQ(members->GetCount(), 3u);
    CRVolChunk first{}, third{};
    ASSERT_TRUE(members->GetChunk(0, &first));
    ASSERT_TRUE(members->GetChunk(2, &third));
    EXPECT_EQ(first.member, third.member);  // rebuilt as one shared object
    EXPECT_EQ(third.start, 500);
    first.member->Release();
    third.member->Release();

    // Exported again, the rebuilt graph gives the same stream.
    CTypedArray<> again;
    ASSERT_TRUE(ExportObjectDefinitions(rebuilt.get(), again));
    EXPECT_EQ(again.Count(), stream.Count());
}

TEST(ObjectDefinitions, FailedExportLeavesTheStreamAlone)
{
    CTypedArray<> stream;
    ASSERT_TRUE(stream.Append(0xEE));
    EXPECT_FALSE(ExportObjectDefinitions(nullptr, stream));
    EXPECT_EQ(Bytes(stream), std::vector<uint8_t>{0xEE});
}

// Streams that must rebuild nothing.
TEST(ObjectDefinitions, HostileStreamsRebuildNothing)
{
    // The "without a reader" cases need no RAID readers installed: an
    // earlier test of the same process may have registered the library.
    SetRaidObjDefBuilder(kObjDefMirror, nullptr);
    SetRaidObjDefBuilder(kObjDefBlockRaid, nullptr);
    const std::vector<uint8_t> filled = FilledPayload(64, 1);
    struct Case {
        const char* name;
        std::vector<uint8_t> stream;
    } cases[] = {
        {"cut in the header", StreamBuilder().Record(16, 16, 1, filled).Raw({17, 0, 0, 0, 0, 0}).Take()},
        {"payload longer than the rest", StreamBuilder().Record(17, 40, 1, std::vector<uint8_t>(39, 3)).Take()},
        // 12 + 0xFFFFFFF8 wraps to 4 in 32 bits; the check must not.
        {"payload length that wraps", StreamBuilder().Record(17, 0xFFFFFFF8u, 1, std::vector<uint8_t>(8, 0)).Take()},
        {"largest payload length", StreamBuilder().Record(17, 0xFFFFFFFFu, 1).Take()},
        {"reference of the wrong length",
         StreamBuilder().Record(16, 16, 1, filled).Record(1, 8, 2, {1, 0, 0, 0, 0, 0, 0, 0}).Take()},
        {"reference to nothing", StreamBuilder().Record(16, 16, 1, filled).Record(1, 4, 2, {9, 0, 0, 0}).Take()},
        {"unknown type", StreamBuilder().Record(16, 16, 1, filled).Record(99, 0, 2).Take()},
        {"filled record too short", StreamBuilder().Record(16, 8, 1, std::vector<uint8_t>(8, 0)).Take()},
        {"volume set with a member count that does not fit",
         StreamBuilder().Record(16, 16, 1, filled).Record(19, 20, 2, std::vector<uint8_t>(20, 0)).Take()},
        {"volume set naming an unknown member",
         StreamBuilder().Record(19, 16, 2, {7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Take()},
        {"mirror without a reader", StreamBuilder().Record(20, 0, 3).Take()},
        {"block RAID without a reader", StreamBuilder().Record(21, 4, 3, {1, 0, 0, 0}).Take()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IRIO* rebuilt = RebuildFromObjectDefinitions(c.stream.data(), c.stream.size(), nullptr);
        EXPECT_EQ(rebuilt, nullptr);
        if (rebuilt != nullptr) rebuilt->Release();
    }
    // A size beyond the importer's 32-bit range is refused before anything
    // is read (the bytes behind the pointer are never touched).
    const std::vector<uint8_t> small = StreamBuilder().Record(16, 16, 1, filled).Take();
    EXPECT_EQ(RebuildFromObjectDefinitions(small.data(), (size_t(1) << 32) + small.size(), nullptr), nullptr);
    EXPECT_EQ(RebuildFromObjectDefinitions(nullptr, 28, nullptr), nullptr);
    EXPECT_EQ(RebuildFromObjectDefinitions(small.data(), 0, nullptr), nullptr);
    // The well-formed stream itself rebuilds.
    if_ptr<IRIO> ok(RebuildFromObjectDefinitions(small.data(), small.size(), nullptr));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->GetSize(), 64);
}

IRIO* BuildTestMirror(CRFileObjDefImporter* importer, void* context) noexcept
{
    // Stands in for the RAID reader: a filled object as big as the first
    // payload word, built only from a member defined earlier.
    ByteReader payload = importer->CurrentPayload();
    const uint32_t memberUid = payload.ReadU32();
    if (payload.Failed()) return nullptr;
    IRIO* member = importer->ResolveObject(context, memberUid);
    if (member == nullptr) return nullptr;
    const int64_t size = member->GetSize();
    member->Release();
    return CreateFilledIo(size * 2, 0, false);
}

TEST(ObjectDefinitions, RaidRecordsGoToTheInstalledReader)
{
    const std::vector<uint8_t> stream =
        StreamBuilder().Record(16, 16, 1, FilledPayload(10, 0)).Record(20, 4, 2, {1, 0, 0, 0}).Take();
    EXPECT_FALSE(SetRaidObjDefBuilder(19, BuildTestMirror));
    ASSERT_TRUE(SetRaidObjDefBuilder(kObjDefMirror, BuildTestMirror));
    if_ptr<IRIO> rebuilt(RebuildFromObjectDefinitions(stream.data(), stream.size(), nullptr));
    SetRaidObjDefBuilder(kObjDefMirror, nullptr);
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->GetSize(), 20);
    // Without the reader the same stream rebuilds nothing.
    EXPECT_EQ(RebuildFromObjectDefinitions(stream.data(), stream.size(), nullptr), nullptr);
}

}  // namespace
