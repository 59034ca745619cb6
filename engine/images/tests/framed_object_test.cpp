/*
 * Writes objects through CRFramedObjectWriter in many layouts and codings, and checks both the
 * frames left in the archive and what a reader gives back. The writer collects data in blocks,
 * encodes them on one or more threads, appends the frames in block order and, at Finish, adds the
 * index that a reader needs. Alongside that path the tests keep their own model of bytes and
 * present units. Further tests cover refused layouts, failing archives and differential writers,
 * which reuse frames of a base object in the same archive.
 */
#include <algorithm>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "engine/images/framed_object_reader.h"
#include "engine/images/framed_object_writer.h"
#include "engine/images/tests/framed_object_helpers.h"
#include <gtest/gtest.h>

using namespace img_test;

namespace {

// Rounds towards minus infinity, where plain division rounds towards zero: -1 / 512 is 0, but
// offset -1 belongs to unit -1. The divisor must be positive.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0 && a < 0) ? 1 : 0); }

// A source object: bytes (absent ones zero) and the units data touched.
struct SourceObject {
    // Block size, unit size and start offset as given to Layout. A unit size of 0 means the object
    // keeps no presence map.
    uint32_t B, U;
    int64_t S;
    std::vector<uint8_t> bytes;
    std::vector<bool> present;  // by unit number from object offset S

    // Without a map the whole block serves as the unit, which also keeps the divisions away from
    // zero.
    uint32_t Unit() const { return U != 0 ? U : B; }
    bool UnitPresent(int64_t unit) const
    {
        // An object without a map cannot tell absent bytes from zeros, so its units all count as
        // present.
        if (U == 0) return true;
        return unit >= 0 && uint64_t(unit) < present.size() && present[size_t(unit)];
    }
};

struct RoundTrip {
    const char* name;
    uint32_t B, U;
    int64_t S;
    uint32_t size;
    uint8_t coding;
    uint32_t workers;
    uint32_t macMode;
};

// Feeds the object as runs of data and of absent bytes, and remembers what
// a reader must give back.
SourceObject Feed(CRFramedObjectWriter* writer, const RoundTrip& c, uint32_t seed)
{
    SourceObject source{c.B, c.U, c.S, std::vector<uint8_t>(c.size, 0), {}};
    // Counts from the start offset, rounds up and keeps one spare. For 20000 bytes from -1536 in
    // units of 256 that is (21536 + 255) / 256 + 1 = 86, while the last unit touched is number 84.
    const uint64_t units = (uint64_t(c.size) - c.S + source.Unit() - 1) / source.Unit() + 1;
    source.present.assign(size_t(units), false);
    std::mt19937 rng(seed);
    const std::vector<uint8_t> data = RandomBytes(c.size, seed + 1);
    uint32_t at = 0;
    while (at < c.size) {
        // Runs of 1 byte to three blocks, cut at the end of the object, so boundaries fall inside
        // units, inside blocks and across several blocks.
        const uint32_t run = std::min<uint32_t>(c.size - at, 1 + rng() % (3 * c.B));
        // About one run in three is absent, but only where a map can record it.
        const bool absent = c.U != 0 && rng() % 3 == 0;
        ImgStatus status;
        if (absent) {
            EXPECT_EQ(writer->AppendAbsent(run, &status), run);
        } else {
            EXPECT_EQ(writer->Append(data.data() + at, run, &status), run) << std::hex << status.code;
            std::memcpy(source.bytes.data() + at, data.data() + at, run);
            // A single data byte makes its whole unit present. With units of 512 from offset 0, a
            // run of 20 bytes at 500 marks units 0 and 1.
            for (int64_t u = FloorDiv(at - c.S, source.Unit()); u <= FloorDiv(at + run - 1 - c.S, source.Unit()); ++u)
                source.present[size_t(u)] = true;
        }
        at += run;
    }
    return source;
}

// Makes 40 random reads, each done twice: once with Read, where absent bytes must come back as
// zeros, and once with ReadEx, where the bitmap tells which units hold data. The source must not
// be empty, since the offset is taken modulo its size.
void CheckReads(CRFramedObjectReader* reader, const SourceObject& source, uint32_t seed)
{
    std::mt19937 rng(seed);
    const uint32_t size = uint32_t(source.bytes.size());
    for (int round = 0; round < 40; ++round) {
        const uint32_t offset = rng() % size;
        // At most four blocks long and never past the end, so a full count is always expected.
        // Starting inside a block, such a read can touch five.
        const uint32_t n = 1 + rng() % std::min<uint32_t>(size - offset, 4 * source.B);
        // Filled with 0xEE so that absent bytes the reader merely skipped would not pass for
        // zeros.
        std::vector<uint8_t> out(n, 0xEE);
        ImgStatus status;
        ASSERT_EQ(reader->Read(out.data(), offset, n, &status), n) << std::hex << status.code;
        ASSERT_EQ(0, std::memcmp(out.data(), source.bytes.data() + offset, n)) << "offset " << offset;

        // The mixed pattern 0xA5 shows whether bits are both set and cleared. 64 bytes have room
        // for 512 units, the bound of the loop below.
        std::vector<uint8_t> bits(64, 0xA5);
        ImgReadStatusEx extended;
        std::fill(out.begin(), out.end(), 0);
        ASSERT_EQ(reader->ReadEx(out.data(), offset, n, {bits.data(), uint32_t(bits.size())}, &extended), n);
        // Bit 0 stands for the unit that holds the first byte of the read, not for the first unit
        // of the object.
        const int64_t first = FloorDiv(int64_t(offset) - source.S, source.Unit());
        const int64_t last = FloorDiv(int64_t(offset) + n - 1 - source.S, source.Unit());
        for (int64_t u = first; u <= last && u - first < 512; ++u) {
            ASSERT_EQ(TestBit(bits.data(), uint64_t(u - first)), source.UnitPresent(u)) << "unit " << u;
            if (source.UnitPresent(u)) {
                // Cuts the unit down to the part inside the read. With units of 512 from offset 0,
                // a read of 500 bytes at 100 compares 100 to 511 for unit 0 and 512 to 599 for
                // unit 1. Bytes of absent units are not compared here.
                const int64_t from = std::max<int64_t>(offset, source.S + u * source.Unit());
                const int64_t to = std::min<int64_t>(int64_t(offset) + n, source.S + (u + 1) * source.Unit());
                ASSERT_EQ(0, std::memcmp(out.data() + (from - offset), source.bytes.data() + from, size_t(to - from)));
            }
        }
    }
}

class FramedObjectRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(FramedObjectRoundTrip, BytesAndPresenceComeBackAndFramesLieInBlockOrder)
{
    const RoundTrip& c = GetParam();
    // The limit is shared by all writers, so it is set before the writer is created and put back
    // to 0 after the writer is gone.
    SetFramedWriterWorkerLimit(c.workers);
    MemoryImgIO archive;
    IndexRecorder recorder;
    FramedWriterParams params;
    params.coding = Coding(c.coding);
    params.imageData = &recorder;
    params.objectId = 7;
    params.objectTag = 9;
    params.macMode = c.macMode;
    ImgStatus status;
    CRFramedObjectWriter* writer = CreateFramedObjectWriter(&status, &archive, params, Layout(c.B, c.U, c.S, c.size));
    ASSERT_NE(writer, nullptr) << std::hex << status.code;
    // More than one worker is used only for compression or encryption, and then no more than the
    // limit, four or the hardware threads. hardware_concurrency may return 0 when it does not
    // know, hence the lower bound of 1.
    EXPECT_EQ(writer->WorkerCount(),
              (c.coding & (FRAME_F_ZIP | FRAME_F_GOST))
                  ? std::min(c.workers, std::min(4u, std::max(1u, std::thread::hardware_concurrency())))
                  : 1u);
    const SourceObject source = Feed(writer, c, c.size);
    EXPECT_EQ(writer->Finish(nullptr, 0, &status), 0u);
    EXPECT_EQ(status.code, 0u) << std::hex << status.code;
    delete writer;
    SetFramedWriterWorkerLimit(0);

    // The first block may start at a negative offset, so the comparison begins at the smallest
    // possible value.
    int64_t previous = INT64_MIN;
    uint32_t indexFrames = 0;
    for (const FrameSeen& frame : ListFrames(archive.bytes)) {
        if (frame.type == OBJ_FRAME_DATA) {
            // Strictly rising offsets rule out swapped and repeated blocks, even when several
            // threads finish their encoding out of order.
            EXPECT_GT(frame.blockOffset, previous);
            EXPECT_EQ(indexFrames, 0u) << "a data frame after the index";
            previous = frame.blockOffset;
        } else {
            ++indexFrames;
        }
    }
    // A MAC mode adds a second index over the same data frames, and the listener must hear of each
    // index once.
    EXPECT_EQ(indexFrames, c.macMode != 0 ? 2u : 1u);
    ASSERT_EQ(recorder.added.size(), indexFrames);
    for (uint8_t kind : {OBJ_INDEX_PLAIN, OBJ_INDEX_MAC}) {
        if (kind == OBJ_INDEX_MAC && c.macMode == 0) continue;
        ImgStatus openStatus;
        CRFramedObjectReader* reader = OpenReader(&archive, recorder, kind, params.coding, &openStatus);
        ASSERT_NE(reader, nullptr) << std::hex << openStatus.code;
        EXPECT_EQ(reader->GetSize(), c.size);
        // Adding the kind to the seed gives the two indexes different reads.
        CheckReads(reader, source, c.size + kind);
        delete reader;
    }
}

// The sizes are chosen to leave odd ends: 12345 bytes in blocks of 1000 are twelve full blocks and
// a tail of 345. zip_w1 and zip_w4 differ only in their worker limit, so a failure in one alone
// points at the threading.
INSTANTIATE_TEST_SUITE_P(
    Cases, FramedObjectRoundTrip,
    ::testing::Values(RoundTrip{"plain", 4096, 512, 0, 100000, 0, 1, 0},
                      RoundTrip{"no_map", 1000, 0, 0, 12345, FRAME_F_CRC32, 1, 0},
                      RoundTrip{"negative_start", 1024, 256, -1536, 20000, FRAME_F_CRC32, 1, 0},
                      RoundTrip{"zip_w1", 8192, 512, -512, 150000, FRAME_F_ZIP | FRAME_F_CRC32, 1, 0},
                      RoundTrip{"zip_w4", 8192, 512, -512, 150000, FRAME_F_ZIP | FRAME_F_CRC32, 4, 0},
                      RoundTrip{"gost_w4", 4096, 1024, 0, 90001, FRAME_F_GOST, 4, 0},
                      RoundTrip{"all_codings_mac1", 4096, 512, 0, 70000, 7, 4, 1},
                      RoundTrip{"mac2_w1", 2048, 512, -4096, 50000, FRAME_F_CRC32, 1, 2},
                      RoundTrip{"mac_no_map", 2048, 0, 0, 30000, FRAME_F_ZIP, 4, 1}),
    [](const ::testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

// Keeps together what must outlive a writer and its readers. After NewWriter the params point at
// the recorder beside them, so the object must not be copied or moved from then on.
struct WrittenObject {
    MemoryImgIO archive;
    IndexRecorder recorder;
    FramedWriterParams params;
};

// Leaves the coding in the object's params, where tests later take the key to open a reader. The
// caller deletes the writer.
CRFramedObjectWriter* NewWriter(WrittenObject* object, const FramedObjectLayout& layout, uint8_t sparse = 0,
                                uint8_t coding = 0, uint32_t macMode = 0)
{
    object->params.coding = Coding(coding);
    object->params.imageData = &object->recorder;
    object->params.sparse = sparse;
    object->params.macMode = macMode;
    ImgStatus status;
    CRFramedObjectWriter* writer = CreateFramedObjectWriter(&status, &object->archive, object->params, layout);
    EXPECT_NE(writer, nullptr) << std::hex << status.code;
    return writer;
}

size_t DataFrames(const MemoryImgIO& archive)
{
    size_t n = 0;
    for (const FrameSeen& f : ListFrames(archive.bytes)) n += f.type == OBJ_FRAME_DATA;
    return n;
}

TEST(FramedObjectWriter, TwoAndAHalfBlocksWriteTwoFramesAtOnceAndTheThirdAtFinish)
{
    WrittenObject object;
    CRFramedObjectWriter* writer = NewWriter(&object, Layout(4096, 0, 0, 10240));
    const std::vector<uint8_t> data = RandomBytes(10240, 3);
    ImgStatus status;
    EXPECT_EQ(writer->Append(data.data(), 4096, &status), 4096u);
    EXPECT_EQ(DataFrames(object.archive), 0u) << "a full slot waits for the next data";
    // The first bytes of this append push out the waiting block 0. The remaining 2048 do the same
    // for block 1 and stay behind as a half-filled block, which only Finish writes.
    EXPECT_EQ(writer->Append(data.data() + 4096, 6144, &status), 6144u);
    EXPECT_EQ(DataFrames(object.archive), 2u);
    writer->Finish(nullptr, 0, &status);
    EXPECT_EQ(status.code, 0u);
    EXPECT_EQ(DataFrames(object.archive), 3u);
    CRFramedObjectReader* reader =
        OpenReader(&object.archive, object.recorder, OBJ_INDEX_PLAIN, object.params.coding, &status);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->GetIndexCount(), 3u);
    EXPECT_EQ(writer->Finish(nullptr, 0, &status), 0u);
    EXPECT_EQ(status.code, kImgStatusClosed) << "a second Finish";
    EXPECT_EQ(writer->Append(data.data(), 1, &status), 0u);
    EXPECT_EQ(status.code, kImgStatusClosed);
    delete reader;
    delete writer;
}

TEST(FramedObjectWriter, AbsentBlocksHaveNoFrameAndTrailingOnesNoEntry)
{
    WrittenObject object;
    // Fourteen blocks: two absent, one with data and eleven absent.
    CRFramedObjectWriter* writer = NewWriter(&object, Layout(1024, 512, 0, 1024 * 14));
    const std::vector<uint8_t> data = RandomBytes(1024, 4);
    ImgStatus status;
    EXPECT_EQ(writer->AppendAbsent(2048, &status), 2048u);
    EXPECT_EQ(writer->Append(data.data(), 1024, &status), 1024u);
    EXPECT_EQ(writer->AppendAbsent(1024 * 11, &status), 1024u * 11);
    EXPECT_EQ(writer->GetSize(), 1024u * 14);
    writer->Finish(nullptr, 0, &status);
    EXPECT_EQ(DataFrames(object.archive), 1u);
    CRFramedObjectReader* reader =
        OpenReader(&object.archive, object.recorder, OBJ_INDEX_PLAIN, object.params.coding, &status);
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->GetIndexCount(), 3u) << "the last ten absent blocks have no entries";
    ObjectIndexEntry entry;
    // An entry's position is its block number, so the absent blocks before the data keep entries,
    // with a frame size of 0.
    EXPECT_EQ(reader->GetIndexEntry(0, &entry), 2u);
    EXPECT_EQ(entry.frameSize, 0u);
    // Absent blocks read as zeros, or as clear bits with a bitmap.
    std::vector<uint8_t> out(4096, 0x55);
    // The read also covers block 3, which lies past the end of the index and still counts as read.
    EXPECT_EQ(reader->Read(out.data(), 0, 4096, &status), 4096u);
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 2048, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(0, std::memcmp(out.data() + 2048, data.data(), 1024));
    uint8_t bits = 0xFF;
    ImgReadStatusEx extended;
    EXPECT_EQ(reader->ReadEx(out.data(), 0, 4096, {&bits, 1}, &extended), 4096u);
    EXPECT_EQ(bits, 0x30) << "units 4 and 5 only";
    delete reader;
    delete writer;
}

TEST(FramedObjectWriter, OnlyTheSecondUnitWrittenStoresAMapWithBitOne)
{
    WrittenObject object;
    // One block of 1 MiB in units of 4096 has 256 units, which is why its map takes 32 bytes.
    CRFramedObjectWriter* writer = NewWriter(&object, Layout(1 << 20, 4096, 0, 1 << 20));
    const std::vector<uint8_t> data = RandomBytes(4096, 5);
    ImgStatus status;
    writer->AppendAbsent(4096, &status);
    writer->Append(data.data(), 4096, &status);
    writer->AppendAbsent((1 << 20) - 8192, &status);
    writer->Finish(nullptr, 0, &status);
    const std::vector<FrameSeen> frames = ListFrames(object.archive.bytes);
    ASSERT_EQ(frames[0].type, OBJ_FRAME_DATA);
    // Header, block descriptor, map and the single present unit; the absent units take no room in
    // the frame.
    EXPECT_EQ(frames[0].length, 12u + 24u + 32u + 4096u) << "32-byte map and one unit";
    CRFramedObjectReader* reader =
        OpenReader(&object.archive, object.recorder, OBJ_INDEX_PLAIN, object.params.coding, &status);
    ASSERT_NE(reader, nullptr);
    std::vector<uint8_t> out(8192, 0x77);
    EXPECT_EQ(reader->Read(out.data(), 0, 8192, &status), 8192u);
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 4096, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(0, std::memcmp(out.data() + 4096, data.data(), 4096));
    uint8_t bits = 0;
    ImgReadStatusEx extended;
    reader->ReadEx(out.data(), 0, 8192, {&bits, 1}, &extended);
    EXPECT_EQ(bits & 3, 2) << "bit 0 clear, bit 1 set";
    delete reader;
    delete writer;
}

TEST(FramedObjectWriter, SparseWritesBecomeRunsReadInPlace)
{
    WrittenObject object;
    CRFramedObjectWriter* writer = NewWriter(&object, Layout(4096, 0, 0, 8192), 1, FRAME_F_ZIP);
    const std::vector<uint8_t> data = RandomBytes(200, 6);
    ImgStatus status;
    EXPECT_EQ(writer->WriteAt(data.data(), 0, 100, &status), 100u);
    EXPECT_EQ(writer->WriteAt(data.data() + 100, 5000, 10, &status), 10u);
    // This write starts exactly where the previous one ended, so the two join into one run of 30
    // bytes at 5000.
    EXPECT_EQ(writer->WriteAt(data.data() + 110, 5010, 20, &status), 20u);
    writer->Finish(nullptr, 0, &status);
    ASSERT_EQ(status.code, 0u);
    CRFramedObjectReader* reader =
        OpenReader(&object.archive, object.recorder, OBJ_INDEX_SPARSE, object.params.coding, &status);
    ASSERT_NE(reader, nullptr) << std::hex << status.code;
    ASSERT_EQ(reader->GetIndexCount(), 2u);
    ObjectIndexEntry run;
    // An entry of a sparse index answers 1 and describes a run by offset and length, where a block
    // index answers 2.
    EXPECT_EQ(reader->GetIndexEntry(1, &run), 1u);
    EXPECT_EQ(run.RunOffset(), 5000);
    EXPECT_EQ(run.RunLength(), 30u);
    FramedObjectLayout layout;
    reader->GetLayout(&layout);
    // The object was created without units, yet its presence is reported in sectors of 512 bytes.
    EXPECT_EQ(layout.UnitSize(), 512u);
    std::vector<uint8_t> out(6000, 0x99), bits(2, 0xFF);
    ImgReadStatusEx extended;
    EXPECT_EQ(reader->ReadEx(out.data(), 0, 6000, {bits.data(), 2}, &extended), 6000u);
    std::vector<uint8_t> expected(6000, 0);
    std::memcpy(expected.data(), data.data(), 100);
    std::memcpy(expected.data() + 5000, data.data() + 100, 30);
    EXPECT_EQ(out, expected);
    // Bytes 5000 to 5029 lie in sector 9, which starts at 4608 and is bit 1 of the second byte.
    // The request covers 12 sectors, and the four spare bits of that byte are cleared as well.
    EXPECT_EQ(bits[0], 0x01);
    EXPECT_EQ(bits[1], 0x02) << "sectors 0 and 9";
    delete reader;
    delete writer;
}

TEST(FramedObjectWriter, WriteAtAGapOfAPlainObjectAcceptsNothing)
{
    WrittenObject object;
    CRFramedObjectWriter* writer = NewWriter(&object, Layout(4096, 0, 0, 8192));
    uint8_t byte = 1;
    ImgStatus status;
    EXPECT_EQ(writer->WriteAt(&byte, 0, 1, &status), 1u);
    // The next byte of the object is 1, so a write at 2 would leave a gap. It is refused without
    // changing the size.
    EXPECT_EQ(writer->WriteAt(&byte, 2, 1, &status), 0u);
    EXPECT_EQ(status.code, kWriterNotNextByte);
    EXPECT_EQ(writer->GetSize(), 1u);
    delete writer;
}

struct BadLayout {
    FramedObjectLayout layout;
    uint8_t sparse;
    uint32_t macMode;
    uint32_t code;
};

TEST(FramedObjectWriter, BadLayoutsAreRefused)
{
    // Blocks may be 1 byte to 16 MiB, and a unit must divide its block. The last three layouts are
    // refused because the object is sparse, which allows no units, no negative start and no MAC
    // index.
    const BadLayout cases[] = {
        {Layout(0, 0, 0, 0), 0, 0, kWriterBadBlockSize},
        {Layout((16u << 20) + 1, 0, 0, 0), 0, 0, kWriterBadBlockSize},
        {Layout(1000, 512, 0, 0), 0, 0, kWriterBadLayout},
        {Layout(1024, 512, 0, 0), 1, 0, kWriterBadLayout},
        {Layout(1024, 0, -1024, 0), 1, 0, kWriterBadLayout},
        {Layout(1024, 0, 0, 0), 1, 1, kWriterBadLayout},
    };
    for (const BadLayout& c : cases) {
        MemoryImgIO archive;
        FramedWriterParams params;
        params.sparse = c.sparse;
        params.macMode = c.macMode;
        ImgStatus status;
        EXPECT_EQ(CreateFramedObjectWriter(&status, &archive, params, c.layout), nullptr);
        EXPECT_EQ(status.code, c.code);
    }
    ImgStatus status;
    EXPECT_EQ(CreateFramedObjectWriter(&status, nullptr, FramedWriterParams{}, Layout(512, 0, 0, 0)), nullptr);
    EXPECT_EQ(status.code, kWriterNoArchive);
}

// An archive whose appends fail once a number of data frames went through.
struct FailingArchive : MemoryImgIO {
    // Number of data frames let through before appends start to fail; dataFrames counts the
    // attempts, including the failing ones.
    uint32_t framesAllowed = 0;
    uint32_t dataFrames = 0;
    uint32_t Append(const void* buffer, uint32_t size, ImgStatus* status) noexcept override
    {
        // Byte 8 of a frame header is its type. The counter comes last in the condition, so only
        // data frames advance it: with three allowed, attempts 0, 1 and 2 pass and the fourth
        // fails, while an index frame would still go through.
        if (size >= 12 && static_cast<const uint8_t*>(buffer)[8] == OBJ_FRAME_DATA && dataFrames++ >= framesAllowed) {
            status->Set(0x2B820070);
            return 0;
        }
        return MemoryImgIO::Append(buffer, size, status);
    }
};

TEST(FramedObjectWriter, AFailedBlockStopsLaterFramesAndIsReported)
{
    // One worker and four take the same test, as a failure must stop the later blocks however far
    // their encoding has got.
    for (uint32_t workers : {1u, 4u}) {
        SetFramedWriterWorkerLimit(workers);
        FailingArchive archive;
        archive.framesAllowed = 3;
        IndexRecorder recorder;
        FramedWriterParams params;
        params.coding = Coding(FRAME_F_ZIP);
        params.imageData = &recorder;
        ImgStatus status;
        CRFramedObjectWriter* writer = CreateFramedObjectWriter(&status, &archive, params, Layout(4096, 0, 0, 1 << 20));
        ASSERT_NE(writer, nullptr);
        const std::vector<uint8_t> data = MixedBytes(4096 * 8, 8);
        uint32_t failedAt = 0;
        // With several workers the failure shows up some appends after the block that caused it.
        // The loop therefore goes up to 40 blocks and asks only that some append reports it.
        for (uint32_t i = 0; i < 40 && failedAt == 0; ++i)
            if (writer->Append(data.data() + (i % 8) * 4096, 4096, &status) == 0) failedAt = i + 1;
        EXPECT_NE(failedAt, 0u) << "a later append reports the failure";
        EXPECT_EQ(status.code, 0x2B820070u);
        writer->Finish(nullptr, 0, &status);
        EXPECT_EQ(status.code, 0x2B820070u) << "Finish reports the stored failure";
        EXPECT_EQ(DataFrames(archive), 3u) << "no frame after the failed block";
        EXPECT_TRUE(recorder.added.empty()) << "no index that lacks blocks";
        delete writer;
    }
    SetFramedWriterWorkerLimit(0);
}

// A differential writer over `base` into the object's archive, its index
// kept by `recorder`.
CRFramedObjectWriter* NewDiffWriter(WrittenObject* object, IndexRecorder* recorder, CRFramedObjectReader* base,
                                    ImgStatus* status)
{
    // Works on a copy, so the object's own params keep pointing at the recorder of the base index.
    FramedWriterParams params = object->params;
    params.imageData = recorder;
    return CreateFramedObjectWriterOnBase(status, &object->archive, params, base);
}

// The whole object read through the reader (which goes) is `expected`.
void ExpectReadsAs(CRFramedObjectReader* reader, const std::vector<uint8_t>& expected)
{
    // Takes the reader straight from OpenReader, so a null means the index was missing or could
    // not be opened.
    ASSERT_NE(reader, nullptr);
    ImgStatus status;
    std::vector<uint8_t> out(expected.size());
    EXPECT_EQ(reader->Read(out.data(), 0, uint32_t(out.size()), &status), out.size());
    EXPECT_EQ(out, expected);
    delete reader;
}

class DifferentialWriter : public ::testing::TestWithParam<uint32_t> {};

TEST_P(DifferentialWriter, UnchangedBlocksReuseTheBaseFrames)
{
    const uint32_t macMode = GetParam();
    const uint32_t B = 4096, blocks = 24;
    WrittenObject object;
    const std::vector<uint8_t> base = MixedBytes(B * blocks, 11);
    // The base has the same MAC mode as the differential writers made from it, since those copy
    // the object's params.
    CRFramedObjectWriter* writer = NewWriter(&object, Layout(B, 512, 0, base.size()), 0, FRAME_F_ZIP, macMode);
    ImgStatus status;
    writer->Append(base.data(), uint32_t(base.size()), &status);
    writer->Finish(nullptr, 0, &status);
    delete writer;
    const size_t baseFrames = DataFrames(object.archive);
    CRFramedObjectReader* baseReader =
        OpenReader(&object.archive, object.recorder, macMode != 0 ? OBJ_INDEX_MAC : OBJ_INDEX_PLAIN,
                   object.params.coding, &status);
    ASSERT_NE(baseReader, nullptr);

    size_t frames = baseFrames;
    // First an identical copy, then one with three changed blocks. Both compare against the same
    // base, not against each other.
    for (uint32_t changed : {0u, 3u}) {
        std::vector<uint8_t> next = base;
        // Changes one byte in each of blocks 1, 6 and 11 for the pass with three.
        for (uint32_t k = 0; k < changed; ++k) next[size_t(B) * (5 * k + 1) + 100] ^= 0x5A;
        // A fresh recorder for each pass, so that Find returns the index of this copy and not that
        // of an earlier one.
        IndexRecorder recorder;
        CRFramedObjectWriter* diff = NewDiffWriter(&object, &recorder, baseReader, &status);
        ASSERT_NE(diff, nullptr);
        diff->Append(next.data(), uint32_t(next.size()), &status);
        diff->Finish(nullptr, 0, &status);
        ASSERT_EQ(status.code, 0u);
        delete diff;
        // The archive keeps growing, so the count continues from the previous pass: 24 frames,
        // still 24 after the identical copy, then 27.
        EXPECT_EQ(DataFrames(object.archive), frames + changed) << "changed blocks " << changed;
        frames = DataFrames(object.archive);
        // The new index refers to old frames for unchanged blocks and to new ones for the rest,
        // yet the object must read as a whole.
        ExpectReadsAs(OpenReader(&object.archive, recorder, macMode != 0 ? OBJ_INDEX_MAC : OBJ_INDEX_PLAIN,
                                 object.params.coding, &status),
                      next);
    }
    delete baseReader;
}

INSTANTIATE_TEST_SUITE_P(MacModes, DifferentialWriter, ::testing::Values(0u, 1u, 2u));

// A differential copy into the image that holds its base: encoder threads
// read the base's frames from the archive while the thread whose frame is
// next appends to that same archive. An archive need not be read while it
// grows (the real one swaps its volume table when a volume is added), so
// the writer keeps the two apart; ThreadSanitizer reports it otherwise.
TEST(FramedObjectWriter, EncoderThreadsReadTheBaseFromTheArchiveTheyAppendTo)
{
    SetFramedWriterWorkerLimit(4);
    const uint32_t B = 4096, blocks = 96;
    WrittenObject object;
    const std::vector<uint8_t> base = MixedBytes(B * blocks, 21);
    CRFramedObjectWriter* writer = NewWriter(&object, Layout(B, 0, 0, base.size()), 0, FRAME_F_ZIP);
    ImgStatus status;
    writer->Append(base.data(), uint32_t(base.size()), &status);
    writer->Finish(nullptr, 0, &status);
    ASSERT_EQ(status.code, 0u);
    delete writer;
    CRFramedObjectReader* baseReader =
        OpenReader(&object.archive, object.recorder, OBJ_INDEX_PLAIN, object.params.coding, &status);
    ASSERT_NE(baseReader, nullptr);

    // Every other block changed: reads of the base and appends alternate.
    std::vector<uint8_t> next = base;
    // One byte in each even block, 48 of the 96, so half of the blocks are reused and half are
    // appended.
    for (uint32_t k = 0; k < blocks; k += 2) next[size_t(B) * k + 7] ^= 0xA5;
    IndexRecorder recorder;
    CRFramedObjectWriter* diff = NewDiffWriter(&object, &recorder, baseReader, &status);
    ASSERT_NE(diff, nullptr);
    for (uint32_t k = 0; k < blocks; ++k) diff->Append(next.data() + size_t(B) * k, B, &status);
    diff->Finish(nullptr, 0, &status);
    // Results of the single appends are not looked at, because Finish reports a failure stored
    // earlier.
    EXPECT_EQ(status.code, 0u);
    // The differential writer goes before the base reader it was created on.
    delete diff;
    SetFramedWriterWorkerLimit(0);

    ExpectReadsAs(OpenReader(&object.archive, recorder, OBJ_INDEX_PLAIN, object.params.coding, &status), next);
    delete baseReader;
}

}  // namespace

namespace {

// Answers each index with 0xFFFFFFFF, which the writer takes as a refusal.
struct RefusingListener : ObjectIndexListener {
    uint32_t AddEntry(uint32_t, uint8_t, const ImageFrameLocation&) noexcept override { return 0xFFFFFFFF; }
};

TEST(FramedObjectWriter, AnIndexTheTableCannotRecordFailsTheFinish)
{
    MemoryImgIO archive;
    RefusingListener listener;
    FramedWriterParams params;
    params.imageData = &listener;
    ImgStatus status;
    CRFramedObjectWriter* writer = CreateFramedObjectWriter(&status, &archive, params, Layout(512, 0, 0, 512));
    const std::vector<uint8_t> data = RandomBytes(512, 2);
    writer->Append(data.data(), 512, &status);
    writer->Finish(nullptr, 0, &status);
    // Bits 16 to 23 of the code are masked out, so the check holds whatever they contain.
    EXPECT_EQ(status.code & 0xFF00FFFF, 0xA1003073u);
    delete writer;
}

}  // namespace
