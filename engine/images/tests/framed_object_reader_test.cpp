/*
 * Writes objects into memory archives, then reads them back through CRFramedObjectReader under
 * awkward conditions: an index too large for its memory limit, damaged frames, index frames with
 * impossible fields and an object that starts below offset zero. A writer reports its index frame
 * to an IndexRecorder, and OpenReader uses that location to open the object again. The index
 * exists only after Finish, so reading comes after it. Index frames that a writer would not
 * produce are assembled byte by byte instead.
 */
#include <algorithm>
#include <random>
#include <thread>
#include <vector>

#include "engine/images/framed_object_reader.h"
#include "engine/images/framed_object_writer.h"
#include "engine/images/tests/framed_object_helpers.h"
#include <gtest/gtest.h>

using namespace img_test;

namespace {

// The expected byte at any object offset, computed so that threads can check reads without sharing
// a copy of the 51 MB object. Only blocks 7, 1007, 2007 and so on hold data; the others are absent
// and read as zeros.
uint8_t ReferenceByte(uint64_t offset)
{
    const uint64_t block = offset / 512;
    if (block % 1000 != 7) return 0;
    return uint8_t(block * 131 + offset % 512);
}

// An index of a hundred thousand entries (1.6 MB) under a limit of 64 KiB:
// four windows of 1024 entries hold a part of it at a time, and eight
// threads reading at random move them all the time.
TEST(FramedObjectReader, AnIndexOverItsMemoryLimitUsesWindowsAndReadsRightFromEightThreads)
{
    constexpr uint32_t kBlocks = 100000;
    MemoryImgIO archive;
    archive.bytes.reserve(size_t(5) << 20);
    IndexRecorder recorder;
    FramedWriterParams params;
    params.coding = Coding(0);
    params.imageData = &recorder;
    ImgStatus status;
    CRFramedObjectWriter* writer =
        CreateFramedObjectWriter(&status, &archive, params, Layout(512, 512, 0, uint64_t(kBlocks) * 512));
    ASSERT_NE(writer, nullptr);
    std::vector<uint8_t> block(512);
    for (uint32_t k = 0; k < kBlocks; ++k) {
        // This must pick the same blocks as ReferenceByte, or the expected bytes and the stored
        // ones drift apart.
        if (k % 1000 == 7) {
            for (uint32_t i = 0; i < 512; ++i) block[i] = ReferenceByte(uint64_t(k) * 512 + i);
            ASSERT_EQ(writer->Append(block.data(), 512, &status), 512u);
        } else {
            ASSERT_EQ(writer->AppendAbsent(512, &status), 512u);
        }
    }
    writer->Finish(nullptr, 0, &status);
    ASSERT_EQ(status.code, 0u);
    delete writer;

    // 64 KiB at 16 bytes an entry is 4096 entries, which the four windows share at 1024 each.
    CRFramedObjectReader* reader = OpenReader(&archive, recorder, OBJ_INDEX_PLAIN, params.coding, &status, 64 << 10);
    ASSERT_NE(reader, nullptr) << std::hex << status.code;
    EXPECT_EQ(reader->WindowSize(), 1024u);
    // The last block with data is 99007, so the index needs entries 0 to 99007 and the 992 absent
    // blocks after it get none.
    EXPECT_EQ(reader->GetIndexCount(), 99008u) << "the index ends with the last stored block";

    std::atomic<uint32_t> mismatches{0};
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            // Each thread has its own fixed seed, so the offsets differ between threads but repeat
            // from run to run.
            std::mt19937_64 rng(t + 1);
            std::vector<uint8_t> out(4096);
            for (int i = 0; i < 300; ++i) {
                // Leaves room for a full 4096 bytes before the end of the object, so a shorter
                // result is an error and not the end of the data. An unaligned offset makes the
                // read touch nine blocks of 512.
                const uint64_t offset = rng() % (uint64_t(kBlocks) * 512 - 4096);
                ImgStatus readStatus;
                if (reader->Read(out.data(), offset, 4096, &readStatus) != 4096) {
                    mismatches.fetch_add(1);
                    continue;
                }
                for (uint32_t j = 0; j < 4096; ++j)
                    if (out[j] != ReferenceByte(offset + j)) {
                        mismatches.fetch_add(1);
                        break;
                    }
            }
        });
    }
    // The counter is final, and the shared reader may be deleted, only after every thread has
    // ended.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0u);
    delete reader;
}

// One object of four blocks of 4 KiB with CRC-checked frames; the frames
// can be damaged afterwards.
struct SmallObject {
    // The params point at the recorder of the same object, so a SmallObject must stay where it was
    // built.
    MemoryImgIO archive;
    IndexRecorder recorder;
    FramedWriterParams params;
    std::vector<uint8_t> data = MixedBytes(4 * 4096, 21);
    std::vector<FrameSeen> frames;

    explicit SmallObject(uint8_t sparse = 0)
    {
        params.coding = Coding(FRAME_F_CRC32);
        params.imageData = &recorder;
        params.sparse = sparse;
        ImgStatus status;
        CRFramedObjectWriter* writer =
            CreateFramedObjectWriter(&status, &archive, params, Layout(4096, sparse ? 0 : 1024, 0, data.size()));
        // Two separate runs, 0 to 99 and 5000 to 5029, give two data frames with a hole between
        // them. The other branch stores four full blocks in four frames.
        if (sparse) {
            writer->WriteAt(data.data(), 0, 100, &status);
            writer->WriteAt(data.data() + 5000, 5000, 30, &status);
        } else {
            writer->Append(data.data(), uint32_t(data.size()), &status);
        }
        writer->Finish(nullptr, 0, &status);
        delete writer;
        frames = ListFrames(archive.bytes);
    }
    // Flips the last byte of a frame, leaving its header and length intact, so the frame is still
    // found and fails only at its CRC. The index must be a valid position in frames, which lists
    // data frames first.
    void Damage(size_t frame) { archive.bytes[frames[frame].offset + frames[frame].length - 1] ^= 0xFF; }
};

// Counts its calls through the context and returns 1, on which the reader fills the block with the
// pattern instead of failing.
int AnswerFill(BadBlockRequest* request) noexcept
{
    ++*static_cast<int*>(request->context);
    return 1;
}

TEST(FramedObjectReader, ADamagedBlockEndsTheReadUnlessTheHandlerSubstitutesThePattern)
{
    SmallObject object;
    object.Damage(1);
    ImgStatus status;
    CRFramedObjectReader* reader =
        OpenReader(&object.archive, object.recorder, OBJ_INDEX_PLAIN, object.params.coding, &status);
    ASSERT_NE(reader, nullptr);
    std::vector<uint8_t> out(4 * 4096);
    // The read starts at offset 100 and breaks off where block 1 begins, so 4096 - 100 = 3996
    // bytes are delivered.
    EXPECT_EQ(reader->Read(out.data(), 100, 3 * 4096, &status), 4096u - 100) << "the bytes done";
    EXPECT_EQ(status.code, kFrameCrcMismatch);

    int calls = 0;
    const uint8_t pattern = 0xAA;
    ImgReadStatusEx extended;
    extended.handler = AnswerFill;
    extended.handlerContext = &calls;
    extended.fillPattern = &pattern;
    extended.fillLength = 1;
    uint8_t bits = 0;
    // Exactly the damaged block is read. Its four units of 1024 bytes give the bits 0x0F, so
    // substituted data counts as present.
    EXPECT_EQ(reader->ReadEx(out.data(), 4096, 4096, {&bits, 1}, &extended), 4096u);
    EXPECT_EQ(extended.status.code, 0u);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(std::all_of(out.begin(), out.begin() + 4096, [](uint8_t b) { return b == 0xAA; }));
    EXPECT_EQ(bits, 0x0F) << "all four units present";
    delete reader;
}

TEST(FramedObjectReader, ASparseReadEndsAtTheFailedRunWithTheBytesBeforeIt)
{
    SmallObject object(1);
    object.Damage(1);
    ImgStatus status;
    CRFramedObjectReader* reader =
        OpenReader(&object.archive, object.recorder, OBJ_INDEX_SPARSE, object.params.coding, &status);
    ASSERT_NE(reader, nullptr) << std::hex << status.code;
    std::vector<uint8_t> out(6000);
    // The hole from 100 to 4999 needs no frame and counts as read, so the count reaches the start
    // of the damaged second run.
    EXPECT_EQ(reader->Read(out.data(), 0, 6000, &status), 5000u) << "not the whole request";
    EXPECT_EQ(status.code, kFrameCrcMismatch);
    EXPECT_EQ(0, std::memcmp(out.data(), object.data.data(), 100));
    delete reader;
}

// Index frames made by hand: a header and entries of kind 16.
uint64_t AppendIndex(MemoryImgIO* archive, uint8_t type, uint32_t block, uint32_t unit,
                     const std::vector<std::pair<uint64_t, uint32_t>>& entries, uint32_t claimed, int64_t start = 0)
{
    // The payload is a 28-byte header, made of object size, start, block size, unit size and entry
    // count, followed by 12 bytes for each entry: frame offset and frame size. The claimed count
    // is written as given and may differ from the entries that follow.
    std::vector<uint8_t> payload(28 + entries.size() * 12);
    const uint64_t size = uint64_t(block) * (entries.size() + 1);
    std::memcpy(payload.data(), &size, 8);
    std::memcpy(payload.data() + 8, &start, 8);
    std::memcpy(payload.data() + 16, &block, 4);
    std::memcpy(payload.data() + 20, &unit, 4);
    std::memcpy(payload.data() + 24, &claimed, 4);
    for (size_t i = 0; i < entries.size(); ++i) {
        std::memcpy(payload.data() + 28 + 12 * i, &entries[i].first, 8);
        std::memcpy(payload.data() + 36 + 12 * i, &entries[i].second, 4);
    }
    const uint64_t at = archive->bytes.size();
    WriteOne(archive, 0, payload, type);
    return at;
}

// One impossible index: the fields to put into the frame, whether its entry reaches past the start
// of the index, and the status expected on opening.
struct HostileIndex {
    const char* name;
    uint8_t type;
    uint32_t block, unit, claimed;
    int64_t start;
    bool entryBehindIndex;
    uint32_t code;
};

TEST(FramedObjectReader, HostileIndexFramesEndInAStatus)
{
    const HostileIndex cases[] = {
        {"entry behind the index", 0x90, 4096, 0, 1, 0, true, kReaderBadEntry},
        {"wrong frame type", 0x91, 4096, 0, 1, 0, false, kReaderFrameTypeMismatch},
        {"more entries than bytes", 0x90, 4096, 0, 2, 0, false, kReaderIndexTooShort},
        {"block size zero", 0x90, 0, 0, 1, 0, false, kReaderBadLayout},
        {"unit not a divisor", 0x90, 1000, 512, 1, 0, false, kReaderBadLayout},
        {"positive start", 0x90, 4096, 0, 1, 4096, false, kReaderBadLayout},
    };
    for (const HostileIndex& c : cases) {
        MemoryImgIO archive;
        // The data frame is 12 + 64 = 76 bytes long and the index starts at 76. An entry of 77
        // bytes from offset 0 therefore runs one byte into the index frame.
        const uint32_t frame = WriteOne(&archive, 0, std::vector<uint8_t>(64, 1), OBJ_FRAME_DATA);
        const uint64_t at = AppendIndex(&archive, c.type, c.block, c.unit,
                                        {{0, c.entryBehindIndex ? frame + 1 : frame}}, c.claimed, c.start);
        ImgStatus status;
        uint8_t key[40] = {};
        CRFramedObjectReader* reader = CreateFramedObjectReader(
            &status, &archive, OBJ_INDEX_PLAIN, {at, uint32_t(archive.bytes.size() - at)}, key, false, kReaderNoLimit);
        EXPECT_EQ(reader, nullptr) << c.name;
        EXPECT_EQ(status.code, c.code) << c.name << std::hex << " " << status.code;
    }
    MemoryImgIO archive;
    ImgStatus status;
    uint8_t key[40] = {};
    // The archive is empty, so a location of 100 bytes cannot lie inside it.
    EXPECT_EQ(CreateFramedObjectReader(&status, &archive, OBJ_INDEX_PLAIN, {0, 100}, key, false, 0), nullptr);
    EXPECT_EQ(status.code, kReaderBadLayout) << "an index beyond the archive";
    EXPECT_EQ(CreateFramedObjectReader(&status, &archive, 19, {0, 0}, key, false, 0), nullptr);
    EXPECT_EQ(status.code, kReaderBadKind);
}

TEST(FramedObjectReader, NegativeStartPutsOffsetZeroInsideTheSecondBlock)
{
    MemoryImgIO archive;
    IndexRecorder recorder;
    FramedWriterParams params;
    params.coding = Coding(0);
    params.imageData = &recorder;
    ImgStatus status;
    // Blocks of 1024 counted from -1536 cover -1536 to -513, then -512 to 511, then 512 to 1535.
    // Offset 0 therefore falls in the middle of block 1, and the 2048 bytes need blocks 1 to 3.
    CRFramedObjectWriter* writer = CreateFramedObjectWriter(&status, &archive, params, Layout(1024, 0, -1536, 2048));
    const std::vector<uint8_t> data = RandomBytes(2048, 31);
    EXPECT_EQ(writer->Append(data.data(), 2048, &status), 2048u);
    writer->Finish(nullptr, 0, &status);
    CRFramedObjectReader* reader = OpenReader(&archive, recorder, OBJ_INDEX_PLAIN, params.coding, &status);
    ASSERT_NE(reader, nullptr);
    ObjectIndexEntry entry;
    ASSERT_EQ(reader->GetIndexEntry(0, &entry), 2u);
    EXPECT_EQ(entry.frameSize, 0u) << "block 0 lies wholly before offset 0";
    ASSERT_EQ(reader->GetIndexEntry(1, &entry), 2u);
    EXPECT_NE(entry.frameSize, 0u);
    std::vector<uint8_t> out(2048);
    EXPECT_EQ(reader->Read(out.data(), 0, 2048, &status), 2048u);
    EXPECT_EQ(out, data);
    FramedObjectLayout layout;
    reader->GetLayout(&layout);
    EXPECT_EQ(layout.start, -1536);
    delete reader;
    delete writer;
}

}  // namespace
