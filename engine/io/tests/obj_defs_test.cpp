#include "engine/io/obj_defs.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/io/chunked_file.h"
#include "engine/io/filled_io.h"
#include "engine/io/memory_io.h"
#include "engine/io/vol_set_io.h"
#include "io_test_support.h"

namespace {

using io_test::Pattern;
using io_test::ReadAll;

std::vector<uint8_t> Export(IRIO* object)
{
    CRFileObjDefsWriter writer;
    EXPECT_TRUE(writer.ExportObject(object));
    return std::vector<uint8_t>(writer.Data(), writer.Data() + writer.Size());
}

IRIO* Import(const std::vector<uint8_t>& stream)
{
    CRFileObjDefImporter importer(stream.data(), uint32_t(stream.size()));
    return importer.Import(nullptr);
}

// Equal objects: the same size and the same bytes everywhere.
void ExpectSameContent(IRIO* a, IRIO* b)
{
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(a->GetSize(), b->GetSize());
    const int64_t size = a->GetSize();
    ASSERT_LE(size, 1 << 20);
    EXPECT_EQ(ReadAll(a, 0, uint32_t(size)), ReadAll(b, 0, uint32_t(size)));
}

std::vector<uint32_t> RecordTypes(const std::vector<uint8_t>& stream)
{
    std::vector<uint32_t> types;
    ByteReader reader(stream.data(), stream.size());
    while (reader.Remaining() != 0) {
        types.push_back(reader.ReadU32());
        const uint32_t length = reader.ReadU32();
        reader.Skip(4 + size_t(length));
    }
    return types;
}

TEST(ObjDefs, FilledAndMemoryObjectsComeBackEqual)
{
    IRIO* filled = CreateFilledIo(1000, 0x3D, true);
    const std::vector<uint8_t> stream = Export(filled);
    ASSERT_EQ(stream.size(), 12u + 16u);
    ByteReader header(stream.data(), stream.size());
    EXPECT_EQ(header.ReadU32(), kObjDefFilled);
    EXPECT_EQ(header.ReadU32(), 16u);
    EXPECT_EQ(header.ReadU32(), filled->GetUid());
    EXPECT_EQ(header.ReadI64(), 1000);
    EXPECT_EQ(header.ReadU8(), 1u);
    EXPECT_EQ(header.ReadU8(), 0x3Du);
    IRIO* back = Import(stream);
    ExpectSameContent(filled, back);
    back->Release();
    filled->Release();

    const std::vector<uint8_t> bytes = Pattern(300);
    IRIO* memory = CreateMemStoreIo(CBufRef(bytes.data(), 300), false);
    IRIO* copy = Import(Export(memory));
    ExpectSameContent(memory, copy);
    // A memory object comes back writable.
    EXPECT_EQ(copy->Write("z", 5, 1, nullptr), 1u);
    copy->Release();
    memory->Release();
}

TEST(ObjDefs, AChunkedFileOverAVolumeSetComesBackEqual)
{
    const std::vector<uint8_t> bytes = Pattern(256, 9);
    IRIO* memory = CreateMemStoreIo(CBufRef(bytes.data(), 256), false);
    IRIO* filled = CreateFilledIo(128, 0x11, true);
    IRIO* set = CreateVolumeSet();
    auto* members = static_cast<ITChunksAp<CRVolChunk>*>(set->QueryInterface(IID_ChunksVolSet));
    members->AddMember(CRVolChunk{memory, -1, 0});
    members->AddMember(CRVolChunk{filled, 300, 0});
    members->AddMember(CRVolChunk{memory, -1, 0});  // the same member twice
    members->Release();

    IRIO* file = CreateChunkedFile(set, 700);
    auto* chunks = static_cast<ITChunksAp<CRFileChunk>*>(file->QueryInterface(IID_ChunksFile));
    chunks->AppendChunk({kChunkStored, 300, 150, 150, 0, 0});  // across two members
    chunks->AppendChunk({kChunkZeroFilled, 0, 0, 40, 0, 0});
    chunks->AppendChunk({kChunkStored, 400, 256, 256, 0, 0});
    chunks->Release();

    const std::vector<uint8_t> stream = Export(file);
    // Sub-objects first, each once: memory, filled, set, file.
    EXPECT_EQ(RecordTypes(stream),
              (std::vector<uint32_t>{kObjDefMemory, kObjDefFilled, kObjDefVolumeSet, kObjDefChunkedFile}));
    IRIO* back = Import(stream);
    ExpectSameContent(file, back);
    auto* backChunks = static_cast<ITChunksAp<CRFileChunk>*>(back->QueryInterface(IID_ChunksFile));
    ASSERT_NE(backChunks, nullptr);
    EXPECT_EQ(backChunks->GetCount(), 3u);
    backChunks->Release();
    // The set inside came back with its gap and members.
    auto* stored = static_cast<IRIO*>(back->QueryInterface(IID_IRIOChunkedDirect));
    IoRegionMapping mapping;
    IRIO* backSet = stored->MapRegion(nullptr, 0, 1, &mapping);
    ASSERT_NE(backSet, nullptr);
    ExpectSameContent(set, backSet);
    EXPECT_EQ(ReadAll(set, 300, 400), ReadAll(backSet, 300, 400));
    backSet->Release();
    stored->Release();
    back->Release();
    file->Release();
    set->Release();
    filled->Release();
    memory->Release();
}

TEST(ObjDefs, ObjectsOfSizeZeroAreEmptyMemoryRecords)
{
    IRIO* empty = CreateFilledIo(0, 0x99, false);
    const std::vector<uint8_t> stream = Export(empty);
    EXPECT_EQ(RecordTypes(stream), std::vector<uint32_t>{kObjDefMemory});
    EXPECT_EQ(stream.size(), 12u);
    IRIO* back = Import(stream);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetSize(), 0);
    back->Release();
    empty->Release();
}

TEST(ObjDefs, AReferenceRecordNamesAnEarlierObject)
{
    IRIO* filled = CreateFilledIo(50, 7, false);
    CRFileObjDefsWriter writer;
    ASSERT_TRUE(writer.AddParentRef(0x1234, filled));
    std::vector<uint8_t> stream(writer.Data(), writer.Data() + writer.Size());
    EXPECT_EQ(RecordTypes(stream), (std::vector<uint32_t>{kObjDefFilled, kObjDefReference}));
    CRFileObjDefImporter importer(stream.data(), uint32_t(stream.size()));
    IRIO* root = importer.Import(nullptr);
    IRIO* byUid = importer.ResolveObject(nullptr, 0x1234);
    EXPECT_EQ(root, byUid);
    EXPECT_EQ(root->GetSize(), 50);
    root->Release();
    byUid->Release();
    filled->Release();
}

// Writes one record by hand.
void Record(ByteWriter& out, uint32_t type, uint32_t uid, const std::vector<uint8_t>& payload)
{
    out.WriteU32(type);
    out.WriteU32(uint32_t(payload.size()));
    out.WriteU32(uid);
    out.WriteBytes(payload.data(), payload.size());
}

std::vector<uint8_t> ChunkedPayload(uint32_t parent, int64_t size, int64_t valid,
                                    const std::vector<std::vector<int64_t>>& chunks)
{
    ByteWriter out;
    out.WriteU32(parent);
    out.WriteU32(0);
    out.WriteI64(size);
    out.WriteI64(valid);
    for (const auto& c : chunks) {
        out.WriteU32(uint32_t(c[0]));
        out.WriteU32(0);
        out.WriteI64(c[1]);
        out.WriteI64(c[2]);
        out.WriteI64(c[3]);
    }
    return std::vector<uint8_t>(out.Data(), out.Data() + out.Size());
}

std::vector<uint8_t> VolumePayload(const std::vector<std::pair<uint32_t, int64_t>>& members)
{
    ByteWriter out;
    for (const auto& m : members) {
        out.WriteU32(m.first);
        out.WriteU32(0);
        out.WriteI64(m.second);
    }
    return std::vector<uint8_t>(out.Data(), out.Data() + out.Size());
}

// A stream of a 64-byte memory object under uid 5, then one record.
std::vector<uint8_t> WithParent(uint32_t type, const std::vector<uint8_t>& payload)
{
    ByteWriter out;
    Record(out, kObjDefMemory, 5, Pattern(64));
    Record(out, type, 6, payload);
    return std::vector<uint8_t>(out.Data(), out.Data() + out.Size());
}

TEST(ObjDefs, HostileChunkedAndVolumeRecordsAreRefused)
{
    const struct {
        const char* what;
        uint32_t type;
        std::vector<uint8_t> payload;
    } cases[] = {
        {"short header", kObjDefChunkedFile, std::vector<uint8_t>(23, 0)},
        {"partial chunk", kObjDefChunkedFile,
         [] {
             auto p = ChunkedPayload(5, 10, 10, {{0, 0, 10, 10}});
             p.pop_back();
             return p;
         }()},
        {"unknown parent", kObjDefChunkedFile, ChunkedPayload(77, 10, 10, {{0, 0, 10, 10}})},
        {"negative size", kObjDefChunkedFile, ChunkedPayload(5, -2, 0, {})},
        {"valid past size", kObjDefChunkedFile, ChunkedPayload(5, 10, 11, {})},
        {"negative valid", kObjDefChunkedFile, ChunkedPayload(5, 10, -1, {})},
        {"negative offset", kObjDefChunkedFile, ChunkedPayload(5, 10, 10, {{0, -1, 10, 10}})},
        {"negative length", kObjDefChunkedFile, ChunkedPayload(5, 10, 10, {{0, 0, 10, -10}})},
        {"offset overflow", kObjDefChunkedFile, ChunkedPayload(5, 10, 10, {{0, INT64_MAX, 10, 10}})},
        {"length sum overflow", kObjDefChunkedFile,
         ChunkedPayload(5, 10, 10, {{512, 0, 0, INT64_MAX}, {512, 0, 0, INT64_MAX}})},
        {"unknown chunk type", kObjDefChunkedFile, ChunkedPayload(5, 10, 10, {{3, 0, 10, 10}})},
        {"partial member", kObjDefVolumeSet, std::vector<uint8_t>(15, 0)},
        {"unknown member", kObjDefVolumeSet, VolumePayload({{5, 0}, {78, -1}})},
        {"member start below -1", kObjDefVolumeSet, VolumePayload({{5, -2}})},
        {"member end overflow", kObjDefVolumeSet, VolumePayload({{5, INT64_MAX - 10}})},
        {"short filled", kObjDefFilled, std::vector<uint8_t>(15, 0)},
        {"reference of 3 bytes", kObjDefReference, std::vector<uint8_t>(3, 0)},
        {"unknown type", 99, {}},
    };
    for (const auto& c : cases) {
        IRIO* imported = Import(WithParent(c.type, c.payload));
        EXPECT_EQ(imported, nullptr) << c.what;
        if (imported != nullptr) imported->Release();
    }
    // The same records with sound values are accepted.
    IRIO* file = Import(WithParent(kObjDefChunkedFile, ChunkedPayload(5, 30, 20, {{0, 4, 30, 30}})));
    ASSERT_NE(file, nullptr);
    const std::vector<uint8_t> parent = Pattern(64);
    std::vector<uint8_t> expected(parent.begin() + 4, parent.begin() + 24);
    expected.insert(expected.end(), 10, 0);  // a valid length below the size reads zeros after it
    EXPECT_EQ(ReadAll(file, 0, 30), expected);
    file->Release();
    IRIO* set = Import(WithParent(kObjDefVolumeSet, VolumePayload({{5, 0}, {5, -1}})));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->GetSize(), 128);
    set->Release();
}

TEST(ObjDefs, TruncatedStreamsImportAsNull)
{
    const std::vector<uint8_t> bytes = Pattern(40);
    IRIO* memory = CreateMemStoreIo(CBufRef(bytes.data(), 40), false);
    IRIO* file = CreateChunkedFileRange(memory, 8, 16);
    const std::vector<uint8_t> stream = Export(file);
    for (size_t cut = 0; cut < stream.size(); ++cut) {
        const std::vector<uint8_t> partial(stream.begin(), stream.begin() + cut);
        IRIO* imported = Import(partial);
        // A cut at a record border leaves a valid stream of the parent alone.
        if (cut == 12 + 40) {
            ASSERT_NE(imported, nullptr);
            EXPECT_EQ(imported->GetSize(), 40);
            imported->Release();
        } else {
            EXPECT_EQ(imported, nullptr) << cut;
        }
    }
    IRIO* whole = Import(stream);
    ExpectSameContent(file, whole);
    whole->Release();
    file->Release();
    memory->Release();
    CRFileObjDefImporter none(nullptr, 10);
    EXPECT_EQ(none.Import(nullptr), nullptr);
}

TEST(ObjDefs, AnObjectWithoutAnExporterCannotBeWritten)
{
    io_test::RegionLeaf* leaf;
    IRIO* io = io_test::NewRegionLeaf(100, &leaf);
    IRIO* file = CreateChunkedFileRange(io, 0, 10);
    CRFileObjDefsWriter writer;
    EXPECT_FALSE(writer.ExportObject(file));
    file->Release();
    io->Release();
}

}  // namespace
