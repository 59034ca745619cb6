// Attribute objects: the chunks a run list becomes, reads past the
// initialized size, resident values and their mapping into the $MFT data.
#include "engine/ntfs/ntfs_attr.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/io/held_length.h"
#include "engine/io/memory_io.h"
#include "engine/ntfs/tests/ntfs_record_builder.h"

using namespace ntfs_tests;

namespace {

constexpr uint32_t kCluster = 4096;

// A chunk measured in clusters, so the expected lists stay short. Stored is what lies on the
// volume, covered what it yields in the attribute: a compressed unit with 3 stored clusters covers
// 16, and a hole stores 0.
struct Chunk {
    uint32_t type;
    int64_t stored;  // clusters
    int64_t covered;
    bool operator==(const Chunk& o) const { return type == o.type && stored == o.stored && covered == o.covered; }
};
// Lets a failed comparison print readable chunks. Types come out in hex, so the 512 of the tables
// shows as 200.
std::ostream& operator<<(std::ostream& out, const Chunk& c)
{
    return out << "{" << std::hex << c.type << std::dec << " " << c.stored << " " << c.covered << "}";
}

// Keeps the record's bytes beside the parser that was given a pointer to them, so both live
// equally long. The record is taken by value, which leaves the caller's copy untouched by parsing.
struct Parsed {
    std::vector<uint8_t> record;
    CSingleMftRecParser parser;
    Parsed(std::vector<uint8_t> r) : record(std::move(r))
    {
        EXPECT_TRUE(parser.Init(-1, record.data(), uint32_t(record.size())));
        // Moves onto the first attribute, so that parser.Current() is ready for use once the
        // object is built.
        EXPECT_TRUE(parser.NextAttribute(nullptr));
    }
};

// A 2 MiB volume of 512 clusters. It owns one reference to its io, so it is passed by reference: a
// copy would release the same object twice.
struct Volume {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(2 << 20, 0);
    IRIO* io = nullptr;
    Volume()
    {
        // Every byte of a cluster holds the cluster's number plus one, modulo 256. A read
        // therefore tells where it came from (cluster 16 reads as 17), and for clusters below 255
        // real data never looks like the zeros of a hole.
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i / kCluster + 1);
        io = CreateMemRefIo(CBufRef(bytes.data(), uint32_t(bytes.size())), false);
    }
    ~Volume() { io->Release(); }
};

// An object without the chunk interface yields an empty list, just like one that has no chunks.
// The queried interface is a reference of its own and is released here.
std::vector<Chunk> ChunksOf(IRIO* attr)
{
    std::vector<Chunk> out;
    auto* chunks = static_cast<ITChunksAp<CRFileChunk>*>(attr->QueryInterface(IID_ChunksFile));
    for (uint32_t i = 0; chunks != nullptr && i < chunks->GetCount(); ++i) {
        CRFileChunk c;
        chunks->GetChunk(i, &c);
        out.push_back(Chunk{c.type, c.storedLength / kCluster, c.length / kCluster});
    }
    if (chunks != nullptr) chunks->Release();
    return out;
}

// Uses the interface without a null test, so it is meant for non-resident attributes only.
uint32_t ErrorsOf(IRIO* attr)
{
    auto* info = static_cast<IRNtfsAttrInfoNonRes*>(attr->QueryInterface(IID_IRNtfsAttrInfoNonRes));
    const uint32_t errors = info->GetErrorFlags();
    info->Release();
    return errors;
}

TEST(NtfsAttrNonRes, RunListsBecomeChunks)
{
    constexpr uint16_t kCompressed = 0x0001, kSparse = 0x8000;
    struct Case {
        const char* what;
        // Run list bytes: the header's low digit gives the size of the length, its high digit the
        // size of the position. The position is signed and relative to the previous run, and a
        // missing one means a hole. Thus 11 03 10 is 3 clusters at cluster 16, and 01 0D is 13
        // sparse ones.
        std::vector<uint8_t> pairs;
        // Also gives the last VCN, as clusters - 1, and the data size. Runs that add up to
        // something else must raise kAttrErrLastVcn and kAttrErrAllocated.
        int64_t clusters;  // allocated
        // The unit is a power of two: 4 means 16 clusters per compression unit.
        uint16_t unit, flags;
        std::vector<Chunk> chunks;
        uint32_t errors;
    };
    // Some values traced: F5 is -11, which takes position 10 to -1. 35 stored clusters split into
    // 32 in whole units and 3 that share a unit with the 13 sparse. For a unit in two pieces the
    // first chunk covers all 16 and the second 0, so the covered lengths still add up. A
    // seven-byte length ending in 04 is 2^50 clusters, or 2^62 bytes, so two of them, or such a
    // length at such a position, reach 2^63 and no longer fit a signed 64-bit value.
    const Case cases[] = {
        {"one unit: 3 stored, 13 sparse", {0x11, 0x03, 0x10, 0x01, 0x0D, 0}, 16, 4, kCompressed, {{256, 3, 16}}, 0},
        {"two whole units stored", {0x11, 0x20, 0x10, 0}, 32, 4, kCompressed, {{0, 32, 32}}, 0},
        {"a wholly sparse unit between two stored ones",
         {0x11, 0x10, 0x10, 0x01, 0x10, 0x11, 0x10, 0x40, 0},
         48,
         4,
         kCompressed,
         {{0, 16, 16}, {512, 0, 16}, {0, 16, 16}},
         0},
        {"3 stored, 29 sparse", {0x11, 0x03, 0x10, 0x01, 0x1D, 0}, 32, 4, kCompressed, {{256, 3, 16}, {512, 0, 16}}, 0},
        {"35 stored, 13 sparse", {0x11, 0x23, 0x10, 0x01, 0x0D, 0}, 48, 4, kCompressed, {{0, 32, 32}, {256, 3, 16}}, 0},
        {"a unit in two pieces",
         {0x11, 0x02, 0x10, 0x11, 0x02, 0x20, 0x01, 0x0C, 0},
         16,
         4,
         kCompressed,
         {{257, 2, 16}, {256, 2, 0}},
         0},
        {"stored after sparse inside a unit",
         {0x11, 0x03, 0x10, 0x01, 0x02, 0x11, 0x0B, 0x20, 0},
         16,
         4,
         kCompressed,
         {},
         kAttrErrAfterSparse | kAttrErrLastVcn | kAttrErrAllocated},
        {"sparse file, unit 0",
         {0x11, 0x04, 0x10, 0x01, 0x04, 0x11, 0x04, 0x20, 0},
         12,
         0,
         kSparse,
         {{0, 4, 4}, {512, 0, 4}, {0, 4, 4}},
         0},
        {"sparse file, unit 4 without the compressed flag",
         {0x11, 0x04, 0x10, 0x01, 0x04, 0x11, 0x04, 0x20, 0},
         12,
         4,
         kSparse,
         {{0, 4, 4}, {512, 0, 4}, {0, 4, 4}},
         0},
        {"compressed with unit 1", {0x11, 0x04, 0x10, 0}, 4, 1, kCompressed, {}, kAttrErrEngine | kAttrErrAllocated},
        {"new position -1 is sparse",
         {0x11, 0x04, 0x0A, 0x11, 0x02, 0xF5, 0},
         6,
         0,
         kSparse,
         {{0, 4, 4}, {512, 0, 2}},
         0},
        {"negative position",
         {0x11, 0x02, 0xF0, 0},
         2,
         0,
         0,
         {},
         kAttrErrNegative | kAttrErrLastVcn | kAttrErrAllocated},
        {"length overflowing with the cluster size",
         {0x18, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x01, 0},
         1,
         0,
         0,
         {},
         kAttrErrEndOfRuns | kAttrErrLastVcn | kAttrErrAllocated},
        {"lengths whose sum leaves 64 bits",
         {0x07, 0, 0, 0, 0, 0, 0, 0x04, 0x07, 0, 0, 0, 0, 0, 0, 0x04, 0},
         1,
         4,
         kCompressed,
         {{512, 0, int64_t(1) << 50}},
         kAttrErrEndOfRuns | kAttrErrLastVcn | kAttrErrAllocated},
        {"a run whose end leaves 64 bits",
         {0x77, 0, 0, 0, 0, 0, 0, 0x04, 0, 0, 0, 0, 0, 0, 0x04, 0},
         1,
         0,
         0,
         {},
         kAttrErrEndOfRuns | kAttrErrLastVcn | kAttrErrAllocated},
        {"a compressed run whose end leaves 64 bits",
         {0x77, 0, 0, 0, 0, 0, 0, 0x04, 0, 0, 0, 0, 0, 0, 0x04, 0},
         1,
         4,
         kCompressed,
         {},
         kAttrErrEndOfRuns | kAttrErrLastVcn | kAttrErrAllocated},
        {"pair past the end", {0x11, 0x02, 0x10, 0x33, 0x01}, 2, 0, 0, {{0, 2, 2}}, kAttrErrEndOfRuns},
        {"end marker at once", {0x00}, 0, 0, 0, {}, 0},
    };
    Volume volume;
    for (const Case& c : cases) {
        Parsed p(RecordBuilder(1024)
                     .NonResident(0x80, c.pairs, c.clusters - 1, c.clusters * kCluster, c.clusters * kCluster, c.unit,
                                  c.flags)
                     .Build());
        SNtfsAttrContext context;
        context.volume = volume.io;
        context.clusterSize = kCluster;
        context.recordNumber = 40;
        context.messageMask = 0;
        IRIO* attr = CreateNtfsAttr(context, p.parser.Current());
        ASSERT_NE(attr, nullptr) << c.what;
        auto* info = static_cast<IRNtfsAttrInfoNonRes*>(attr->QueryInterface(IID_IRNtfsAttrInfoNonRes));
        info->Finish();
        info->Release();
        EXPECT_EQ(ChunksOf(attr), c.chunks) << c.what;
        // Compared for equality, so a flag too many fails as well as one missing.
        EXPECT_EQ(ErrorsOf(attr), c.errors) << c.what;
        attr->Release();
    }
}

// A $DATA of 4 clusters from cluster 16 whose size says `dataSize`, of
// which the first 5000 bytes were written (its initialized size).
IRIO* PartlyWrittenData(const Volume& volume, int64_t dataSize)
{
    std::vector<uint8_t> record =
        RecordBuilder(1024, 0x30, 8).NonResident(0x80, {0x11, 0x04, 0x10, 0}, 3, 16384, dataSize).Build();
    // The first attribute starts at 0x38 in the record, and a non-resident header keeps its
    // initialized size at 0x38 from its own start.
    PutLe64(&record[0x38 + 0x38], 5000);
    Protect(record.data(), 1024, 0x30);
    Parsed p(record);
    SNtfsAttrContext context;
    context.volume = volume.io;
    context.clusterSize = kCluster;
    // The caller releases the attribute, and has to keep the volume alive until then because reads
    // go through its io.
    return CreateNtfsAttr(context, p.parser.Current());
}

TEST(NtfsAttrNonRes, ReadsZerosPastTheInitializedSizeAndTheBadStreamAsHoles)
{
    Volume volume;
    IRIO* attr = PartlyWrittenData(volume, 16384);
    ASSERT_NE(attr, nullptr);
    // Filled with 0xEE so that a byte the read never touched can't pass for a zero.
    std::vector<uint8_t> out(16384, 0xEE);
    EXPECT_EQ(attr->Read(out.data(), 0, 16384, nullptr), 16384u);
    EXPECT_EQ(out[0], 17);  // cluster 16
    // Offset 4999 is in the attribute's second cluster, cluster 17, which holds 18. The next byte
    // has the same 18 on the volume but must read as 0.
    EXPECT_EQ(out[4999], 18);
    EXPECT_EQ(out[5000], 0);
    EXPECT_EQ(out[16383], 0);
    attr->Release();

    // The hole of 6 clusters comes without the sparse or compressed flag. In the $Bad stream of
    // record 8 this is normal, so it must not be reported as an error.
    Parsed bad(RecordBuilder(1024, 0x30, 8)
                   .NonResident(0x80, {0x11, 0x02, 0x10, 0x01, 0x06, 0}, 7, 8 * kCluster, 8 * kCluster, 0, 0, u"$Bad")
                   .Build());
    SNtfsAttrContext context;
    context.volume = volume.io;
    context.clusterSize = kCluster;
    context.recordNumber = 8;
    attr = CreateNtfsAttr(context, bad.parser.Current());
    ASSERT_NE(attr, nullptr);
    EXPECT_EQ(ChunksOf(attr), (std::vector<Chunk>{{0, 2, 2}, {512, 0, 6}}));
    EXPECT_EQ(ErrorsOf(attr) & kAttrErrSparseUncompressed, 0u);
    attr->Release();
}

// The initialized size ends what the clusters hold of the value: past it,
// as far as the runs reach, no parent data stands behind the bytes; past
// the runs nothing maps, whatever the data size claims.
TEST(NtfsAttrNonRes, MapsNeverWrittenBytesAsHolesAndNothingPastTheRuns)
{
    Volume volume;
    IRIO* attr = PartlyWrittenData(volume, int64_t(1) << 40);
    ASSERT_NE(attr, nullptr);
    EXPECT_EQ(attr->GetSize(), int64_t(1) << 40);
    // The runs hold 16384 bytes. A request from 0 is cut to the 5000 written ones, at parent
    // offset 65536; one from 5000 gets the 11384 bytes up to the end of the runs. From 16384 on
    // the answer is kIoMapNone with length 0, although the data size is 2^40.
    const struct {
        int64_t offset, length;
        uint32_t kind;
        int64_t covered, parentOffset;
    } cases[] = {
        {0, 16384, kIoMapByteForByte, 5000, 16 * kCluster},
        {4000, 100, kIoMapByteForByte, 100, 16 * kCluster + 4000},
        {5000, int64_t(1) << 40, kIoMapNoParentData, 16384 - 5000, 0},
        {8192, 100, kIoMapNoParentData, 100, 0},
        {16384, 4096, kIoMapNone, 0, 0},
    };
    for (const auto& c : cases) {
        IoRegionMapping mapping;
        IRIO* parent = attr->MapRegion(nullptr, c.offset, c.length, &mapping);
        EXPECT_EQ(mapping.kind, c.kind) << c.offset;
        EXPECT_EQ(mapping.length, c.covered) << c.offset;
        // Only real data comes with a parent, and that parent is a reference the caller has to
        // release.
        EXPECT_EQ(parent != nullptr, c.kind == kIoMapByteForByte) << c.offset;
        if (parent != nullptr) {
            EXPECT_EQ(mapping.parentOffset, c.parentOffset) << c.offset;
            parent->Release();
        }
    }
    // The held length follows the runs, including their unwritten part, and not the claimed size.
    EXPECT_EQ(HeldLength(attr), 16384);
    attr->Release();
}

TEST(NtfsAttrRes, ValueAcrossASectorEndAndItsMappingIntoTheMft)
{
    // A value that covers bytes 0x1F0..0x210 of record 3: the sector's last
    // word lives in the update sequence array on disk.
    std::vector<uint8_t> value(0x1F0, 0);
    // Neighbouring bytes differ, so a word left over from the update sequence would show in the
    // comparison.
    for (size_t i = 0; i < value.size(); ++i) value[i] = uint8_t(i * 7 + 1);
    std::vector<uint8_t> record = RecordBuilder(1024, 0x30, 3).Resident(0x80, value).Build();
    std::vector<uint8_t> mft(4 * 1024, 0);
    std::memcpy(&mft[3 * 1024], record.data(), 1024);
    IRIO* mftData = CreateMemRefIo(CBufRef(mft.data(), uint32_t(mft.size())), true);
    // The parser works on its own copy, while the $MFT data keeps the record in its on-disk form.
    Parsed p(record);
    const SNtfsAttrDesc& d = p.parser.Current();
    // These two make sure the value really spans the last word of the first sector, at 510 and
    // 511; otherwise the mapping below would prove nothing.
    ASSERT_LT(d.valueOffset, 510u);
    ASSERT_GT(d.valueOffset + d.valueLength, 512u);
    SNtfsAttrContext context;
    context.volume = mftData;
    context.mftData = mftData;
    context.recordSize = 1024;
    // The record's number times its size finds it in the $MFT data (3 * 1024), and the sequence
    // offset finds its array there.
    context.recordNumber = 3;
    context.sequenceOffset = 0x30;
    IRIO* attr = CreateNtfsAttr(context, d);
    ASSERT_NE(attr, nullptr);
    std::vector<uint8_t> read(value.size());
    EXPECT_EQ(attr->Read(read.data(), 0, uint32_t(read.size()), nullptr), read.size());
    EXPECT_EQ(read, value);
    // Mapped: the piece at the sector's last word points into the array.
    const int64_t lastWord = 510 - d.valueOffset;
    IoRegionMapping mapping;
    IRIO* parent = attr->MapRegion(nullptr, lastWord, 2, &mapping);
    ASSERT_NE(parent, nullptr);
    // The array starts with the sequence number itself, so the first sector's saved word is 2
    // bytes in: 3072 + 48 + 2 = 3122.
    EXPECT_EQ(mapping.parentOffset, 3 * 1024 + 0x30 + 2);
    parent->Release();
    // Reading again shows that handing out a mapping left the value unchanged.
    EXPECT_EQ(attr->Read(read.data(), 0, uint32_t(read.size()), nullptr), read.size());
    EXPECT_EQ(read, value);
    attr->Release();
    // Without the $MFT data: read-only, no mapping.
    context.mftData = nullptr;
    attr = CreateNtfsAttr(context, d);
    ASSERT_NE(attr, nullptr);
    // A refused write reports 0 bytes. Reading still works below because the value is then taken
    // from the parsed record.
    EXPECT_EQ(attr->Write(read.data(), 0, 4, nullptr), 0u);
    EXPECT_EQ(attr->MapRegion(nullptr, 0, 4, &mapping), nullptr);
    EXPECT_EQ(attr->Read(read.data(), 0, uint32_t(read.size()), nullptr), read.size());
    attr->Release();
    mftData->Release();
}

}  // namespace

#include "engine/io/obj_defs.h"

namespace {

// Sizes the buffer from the object, so comparing two results also compares their sizes. An empty
// object is not read at all.
std::vector<uint8_t> ReadAllOf(IRIO* io)
{
    std::vector<uint8_t> out(size_t(io->GetSize()));
    if (!out.empty()) {
        EXPECT_EQ(io->Read(out.data(), 0, uint32_t(out.size()), nullptr), out.size());
    }
    return out;
}

TEST(NtfsAttr, DefinitionsRebuildObjectsThatReadTheSameBytes)
{
    Volume volume;
    // Two clusters at 16, a hole of one, and one cluster at 48. The initialized size of 9000 ends
    // inside the hole, so the last cluster must read as zeros although the volume holds 49 there;
    // a rebuilt object that lost this size would differ.
    std::vector<uint8_t> record =
        RecordBuilder(1024, 0x30, 3)
            .NonResident(0x80, {0x11, 0x02, 0x10, 0x01, 0x01, 0x11, 0x01, 0x20, 0}, 3, 16384, 16384, 0, 0x8000)
            .Build(false);
    PutLe64(&record[0x38 + 0x38], 9000);  // initialized 9000 of 16384
    // Protect comes after the size is patched, so the sector ends are prepared from the final
    // bytes.
    Protect(record.data(), 1024, 0x30);
    Parsed p(record);
    SNtfsAttrContext context;
    context.volume = volume.io;
    context.clusterSize = kCluster;
    IRIO* attr = CreateNtfsAttr(context, p.parser.Current());
    ASSERT_NE(attr, nullptr);
    CRFileObjDefsWriter writer;
    ASSERT_TRUE(writer.ExportObject(attr));
    // The importer reads from the writer's buffer, so the writer has to stay alive while it is
    // used.
    CRFileObjDefImporter importer(writer.Data(), writer.Size());
    // No object is passed in, so what is needed to reach the volume's bytes has to come from the
    // exported definitions.
    IRIO* rebuilt = importer.Import(nullptr);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(ReadAllOf(rebuilt), ReadAllOf(attr));
    rebuilt->Release();
    attr->Release();
}

}  // namespace
