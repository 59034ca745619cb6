/*
 * Exercises a file object that presents a list of chunks as one continuous stream: pieces stored
 * in a parent, runs of zeros, and compressed units that are expanded when read. Tests edit the
 * list through a second interface of the same object, then read through the plain one and compare
 * with bytes worked out by hand. Scripted parents count their reads and can fail or cancel at a
 * chosen call, which makes partial results checkable. The objects are reference counted, so a test
 * releases what it creates or queries, with the parent last.
 */
#include "engine/io/chunked_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "engine/io/memory_io.h"
#include "io_test_support.h"
#include "log_capture_support.h"

namespace {

using io_test::Pattern;
using io_test::ReadAll;

ITChunksAp<CRFileChunk>* Chunks(IRIO* file)
{
    // QueryInterface hands out a reference of its own, so a caller must release the result as well
    // as the file.
    return static_cast<ITChunksAp<CRFileChunk>*>(file->QueryInterface(IID_ChunksFile));
}

CRFileChunk Stored(int64_t parentOffset, int64_t length)
{
    // A stored chunk takes as many bytes from the parent as it shows in the file, hence length
    // twice. Its start is left at 0 because the list works it out from the chunks before it.
    return CRFileChunk{kChunkStored, parentOffset, length, length, 0, 0};
}

CRFileChunk Zeros(int64_t length) { return CRFileChunk{kChunkZeroFilled, 0, 0, length, 0, 0}; }

// A memory parent that counts its reads and can do something on the n-th.
class ScriptedSource final : public CRFileStd {
public:
    explicit ScriptedSource(std::vector<uint8_t> data) noexcept : m_data(std::move(data)) {}
    ~ScriptedSource() override { DestroyBase(); }

    bool ProvidesDynInfo(InfoId) noexcept override { return false; }
    uint32_t GetAccessMode() noexcept override { return kIoAccessRead | kIoAccessWrite; }
    int64_t GetSize() noexcept override { return int64_t(m_data.size()); }
    uint32_t ReadImpl(void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override
    {
        // The call number is taken once from the atomic increment, so parallel readers get
        // different numbers. Counting starts at 1, so a trigger left at 0 never fires.
        const int call = ++reads;
        // The cancel is only requested; this read still delivers all its bytes, and the caller has
        // to notice the request before its next piece.
        if (call == cancelOnRead) CRIoStatus::RequestCancel(status);
        if (call == failOnRead) {
            CRIoStatus::StoreError(status, kStatusReadFailed);
            length /= 2;
        }
        std::memcpy(buffer, &m_data[size_t(offset)], length);
        return length;
    }
    uint32_t WriteImpl(const void* buffer, int64_t offset, uint32_t length, CRIoStatus*) noexcept override
    {
        std::memcpy(&m_data[size_t(offset)], buffer, length);
        return length;
    }

    const std::vector<uint8_t>& Data() const { return m_data; }

    std::atomic<int> reads{0};
    int cancelOnRead = 0;
    int failOnRead = 0;

private:
    std::vector<uint8_t> m_data;
};

// A chunked file over a 4096-byte parent:
// [0, 100) parent [1000, 1100); [100, 150) zeros; [150, 400) parent [0, 250).
class ChunkedFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        parentData = Pattern(4096, 3);
        source = new ScriptedSource(parentData);
        parent = source->IoPart();
        // -1 declares no size, so the file is as long as its chunks together.
        file = CreateChunkedFile(parent, -1);
        ASSERT_NE(file, nullptr);
        chunks = Chunks(file);
        ASSERT_NE(chunks, nullptr);
        ASSERT_TRUE(chunks->AppendChunk(Stored(1000, 100)));
        ASSERT_TRUE(chunks->AppendChunk(Zeros(50)));
        ASSERT_TRUE(chunks->AppendChunk(Stored(0, 250)));
        for (int i = 0; i < 100; ++i) expected.push_back(parentData[size_t(1000 + i)]);
        expected.insert(expected.end(), 50, 0);
        expected.insert(expected.end(), parentData.begin(), parentData.begin() + 250);
    }
    void TearDown() override
    {
        chunks->Release();
        file->Release();
        parent->Release();
    }

    std::vector<uint8_t> parentData;
    ScriptedSource* source = nullptr;
    IRIO* parent = nullptr;
    IRIO* file = nullptr;
    ITChunksAp<CRFileChunk>* chunks = nullptr;
    std::vector<uint8_t> expected;
};

TEST_F(ChunkedFileTest, AReadSpansStoredAndZeroFilledChunks)
{
    EXPECT_EQ(file->GetSize(), 400);
    EXPECT_EQ(ReadAll(file, 0, 400), expected);
    // 70 bytes from 90 take 10 from the first chunk, all 50 zeros and 10 from the third.
    EXPECT_EQ(ReadAll(file, 90, 70), std::vector<uint8_t>(expected.begin() + 90, expected.begin() + 160));
    EXPECT_EQ(ReadAll(file, 399, 10), std::vector<uint8_t>(1, expected[399]));
}

TEST_F(ChunkedFileTest, ThreadsReadingAtOnceGetTheRightBytes)
{
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([this, t, &wrong] {
            std::mt19937 random(uint32_t(t) * 7919u);
            for (int i = 0; i < 400; ++i) {
                const uint32_t offset = random() % 400;
                const uint32_t length = 1 + random() % 200;
                std::vector<uint8_t> out(length);
                CRIoStatus status;
                const uint32_t got = file->Read(out.data(), offset, length, &status);
                const uint32_t want = std::min<uint32_t>(length, 400 - offset);
                // The count is compared first: once got equals want, offset + got is at most 400
                // and the byte comparison stays inside expected.
                if (got != want || !std::equal(out.begin(), out.begin() + got, expected.begin() + offset)) ++wrong;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(ChunkedFileTest, ThreeViewsShareTheChunks)
{
    auto* stored = static_cast<IRIO*>(file->QueryInterface(IID_IRIOChunkedDirect));
    auto* expanded = static_cast<IRIO*>(file->QueryInterface(IID_IRIOChunkedCompressed));
    ASSERT_NE(stored, nullptr);
    ASSERT_NE(expanded, nullptr);
    // The stored view holds only the stored bytes: 100 + 0 + 250.
    EXPECT_EQ(stored->GetSize(), 350);
    std::vector<uint8_t> storedBytes(expected.begin(), expected.begin() + 100);
    storedBytes.insert(storedBytes.end(), parentData.begin(), parentData.begin() + 250);
    EXPECT_EQ(ReadAll(stored, 0, 350), storedBytes);
    EXPECT_EQ(expanded->GetSize(), 400);
    EXPECT_NE(stored->GetUid(), expanded->GetUid());
    stored->Release();
    expanded->Release();

    // A declared size cuts the sized view (and only that one).
    IRIO* cut = CreateChunkedFile(parent, 120);
    ITChunksAp<CRFileChunk>* cutChunks = Chunks(cut);
    cutChunks->AppendChunk(Stored(1000, 100));
    cutChunks->AppendChunk(Zeros(50));
    EXPECT_EQ(cut->GetSize(), 120);
    // The declared 120 falls inside the zero-filled chunk: 100 stored bytes, then 20 of its 50
    // zeros.
    EXPECT_EQ(ReadAll(cut, 0, 400), std::vector<uint8_t>(expected.begin(), expected.begin() + 120));
    cutChunks->Release();
    cut->Release();
}

TEST_F(ChunkedFileTest, WritesReachOnlyStoredChunks)
{
    std::vector<uint8_t> ones(400, 1);
    EXPECT_EQ(file->Write(ones.data(), 140, 20, nullptr), 0u);  // starts in the zero-filled chunk
    EXPECT_EQ(file->Write(ones.data(), 90, 20, nullptr), 10u);  // stops at its end
    // File bytes 90 to 99 land at parent 1090 to 1099, so 1095 is changed and 1100 is not.
    EXPECT_EQ(source->Data()[1095], 1);
    EXPECT_EQ(source->Data()[1100], parentData[1100]);
    EXPECT_EQ(file->Write(ones.data(), 390, 20, nullptr), 10u);  // cut at the size
    EXPECT_EQ(source->Data()[249], 1);
    EXPECT_EQ(source->Data()[250], parentData[250]);
}

TEST_F(ChunkedFileTest, ACancelAfterSomePiecesAnswersTheBytesDone)
{
    source->cancelOnRead = 1;  // the first piece is read, then the cancel comes
    CRIoStatus status;
    uint32_t got = 0;
    const std::vector<uint8_t> read = ReadAll(file, 0, 400, &status, &got);
    // The request takes effect between pieces: 100 bytes are done, and the zeros after them are
    // not handed out even though they need no parent read.
    EXPECT_EQ(got, 100u);
    EXPECT_EQ(status.statusCode, kStatusCancelled);
    EXPECT_EQ(read, std::vector<uint8_t>(expected.begin(), expected.begin() + 100));
}

TEST_F(ChunkedFileTest, AParentFailureEndsTheLoopWithItsCode)
{
    source->failOnRead = 2;  // the third chunk comes back half read
    CRIoStatus status;
    uint32_t got = 0;
    ReadAll(file, 0, 400, &status, &got);
    // The zero-filled chunk makes no parent read, so the parent's second read is for the third
    // chunk. It asks for 250 bytes and gets 125, which still count towards the answer.
    EXPECT_EQ(got, 150u + 125u);
    EXPECT_EQ(status.statusCode, kStatusReadFailed);
}

// The record already holds an error when the read begins. A loop that stopped on the code alone
// would end after the first piece with 100 bytes, so a full count from the parent has to outweigh
// it.
TEST_F(ChunkedFileTest, AnOlderCodeInTheRecordDoesNotCutACompleteRead)
{
    CRIoStatus status;
    status.statusCode = kStatusReadFailed;  // left by an earlier transfer
    uint32_t got = 0;
    EXPECT_EQ(ReadAll(file, 0, 400, &status, &got), expected);
    EXPECT_EQ(got, 400u);
}

// A start is the sum of the lengths before the chunk. The list begins with lengths 10, 0 and 5,
// thus starts 0, 10 and 10; the edits after that each shift the chunks behind them.
TEST(CRFileChunks, DerivedStartsFollowEveryChange)
{
    static unsigned char memory[64];
    IRIO* parent = CreateMemRefIo(CBufRef(memory, sizeof memory), false);
    IRIO* file = CreateChunkedFile(parent, -1);
    ITChunksAp<CRFileChunk>* chunks = Chunks(file);
    ASSERT_TRUE(chunks->AppendChunk(Stored(0, 10)));
    ASSERT_TRUE(chunks->AppendChunk(Stored(20, 0)));
    ASSERT_TRUE(chunks->AppendChunk(Stored(30, 5)));
    EXPECT_EQ(file->GetSize(), 15);
    std::vector<uint8_t> expected(memory, memory + 10);
    expected.insert(expected.end(), memory + 30, memory + 35);
    EXPECT_EQ(ReadAll(file, 0, 15), expected);  // the empty chunk is skipped

    CRFileChunk chunk;
    ASSERT_TRUE(chunks->RemoveChunks(0, 1));
    ASSERT_TRUE(chunks->GetChunk(0, &chunk));
    EXPECT_EQ(chunk.start, 0);
    ASSERT_TRUE(chunks->GetChunk(1, &chunk));
    EXPECT_EQ(chunk.start, 0);
    EXPECT_EQ(chunk.parentOffset, 30);
    ASSERT_TRUE(chunks->InsertChunk(0, Zeros(7)));
    ASSERT_TRUE(chunks->GetChunk(2, &chunk));
    EXPECT_EQ(chunk.start, 7);
    // Replacing 7 zeros by 3 pulls the later start back to 3 and the file size to 3 + 0 + 5 = 8.
    ASSERT_TRUE(chunks->SetChunk(0, Zeros(3)));
    ASSERT_TRUE(chunks->GetChunk(2, &chunk));
    EXPECT_EQ(chunk.start, 3);
    EXPECT_EQ(file->GetSize(), 8);
    ASSERT_TRUE(chunks->GetChunk(99, &chunk));  // beyond the list: the first
    EXPECT_EQ(chunk.type, kChunkZeroFilled);

    // Refused: indexes past the end, negative values, sums past 64 bits.
    EXPECT_FALSE(chunks->SetChunk(3, Zeros(1)));
    // Inserting at an index equal to the count is refused too, so a chunk goes to the end only
    // through AppendChunk.
    EXPECT_FALSE(chunks->InsertChunk(3, Zeros(1)));
    EXPECT_FALSE(chunks->RemoveChunks(3, 1));
    EXPECT_FALSE(chunks->AppendChunk(Stored(-1, 5)));
    EXPECT_FALSE(chunks->AppendChunk(Zeros(-1)));
    // Here the parent range itself overflows, INT64_MAX - 2 plus 5. In the next call the chunk
    // alone would fit, but the 8 bytes already listed push the file size past the limit.
    EXPECT_FALSE(chunks->AppendChunk(Stored(INT64_MAX - 2, 5)));
    EXPECT_FALSE(chunks->AppendChunk(Zeros(INT64_MAX - 2)));
    EXPECT_EQ(chunks->GetCount(), 3u);
    EXPECT_EQ(file->GetSize(), 8);
    chunks->Release();
    file->Release();
    parent->Release();
}

TEST(CreateChunkedFile, RangesAndZeroTails)
{
    const std::vector<uint8_t> data = Pattern(100);
    IRIO* parent = CreateMemStoreIo(CBufRef(data.data(), 100), false);
    EXPECT_EQ(CreateChunkedFile(nullptr, 10), nullptr);

    IRIO* range = CreateChunkedFileRange(parent, 20, 30);
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(ReadAll(range, 0, 100), std::vector<uint8_t>(data.begin() + 20, data.begin() + 50));
    EXPECT_EQ(range->GetAccessMode(), kIoAccessRead);

    // 60 is how many parent bytes show through; the file keeps the parent's 100 bytes of length,
    // the rest being zeros. The number can be neither negative nor larger than the parent, so 101
    // is refused below.
    IRIO* tail = CreateZeroTailFile(parent, 60);
    ASSERT_NE(tail, nullptr);
    std::vector<uint8_t> expected(data.begin(), data.begin() + 60);
    expected.insert(expected.end(), 40, 0);
    EXPECT_EQ(ReadAll(tail, 0, 100), expected);
    EXPECT_EQ(CreateZeroTailFile(parent, 101), nullptr);
    EXPECT_EQ(CreateZeroTailFile(parent, -1), nullptr);
    tail->Release();
    range->Release();
    parent->Release();
}

// A compressed unit of 8192 bytes: "abcabc..." in its first 12 bytes, then
// zeros; stored at parent offset 512 of a drive-like source.
std::vector<uint8_t> CompressedUnit() { return {0x05, 0xB0, 0x08, 'a', 'b', 'c', 0x06, 0x20, 0x00, 0x00}; }

TEST(CompressedChunks, UnitsAreExpandedOnceAndReportTheirRegionKind)
{
    std::vector<uint8_t> data(2048, 0x77);
    const std::vector<uint8_t> unit = CompressedUnit();
    std::copy(unit.begin(), unit.end(), data.begin() + 512);
    io_test::FaultySource* source;
    IRIO* parent = io_test::NewFaultySource(data, 512, &source);
    source->failures[1] = 1;  // the stored bytes read only on the retry
    IRIO* file = CreateChunkedFile(parent, -1);
    ITChunksAp<CRFileChunk>* chunks = Chunks(file);
    ASSERT_TRUE(chunks->AppendChunk(Stored(0, 4)));
    // The unit's 10 stored bytes stand for 8192 in the file, right behind the 4 stored ones, so it
    // covers file offsets 4 to 8195.
    ASSERT_TRUE(chunks->AppendChunk(CRFileChunk{kChunkCompressed, 512, int64_t(unit.size()), 8192, 0, 0}));
    EXPECT_EQ(file->GetSize(), 4 + 8192);

    CRIoStatus status;
    IoRegionsByKind tracker;
    status.tracker = &tracker;
    EXPECT_EQ(ReadAll(file, 4, 6, &status), (std::vector<uint8_t>{'a', 'b', 'c', 'a', 'b', 'c'}));
    const uint32_t callsAfterLoad = source->hookCalls;
    EXPECT_EQ(callsAfterLoad, 1u);
    // Starts where the last read ended. The unit is already expanded, so these 8 bytes need no
    // parent call, yet they are still reported with the region kind found at load.
    const std::vector<uint8_t> next = ReadAll(file, 10, 8, &status);
    EXPECT_EQ(next, (std::vector<uint8_t>{'a', 'b', 'c', 'a', 'b', 'c', 0, 0}));
    EXPECT_EQ(source->hookCalls, callsAfterLoad);  // served from the cache
    const RegionList* retried = tracker.Find(kIoRegionReadOnRetry);
    ASSERT_NE(retried, nullptr);
    ASSERT_EQ(retried->Count(), 1u);
    EXPECT_EQ(retried->At(0).start, 4);
    // File offsets 4 to 9 and 10 to 17 touch, so they are joined into one region of 6 + 8 bytes.
    EXPECT_EQ(retried->At(0).length, 14);

    // The stored view maps the unit as its stored bytes; CollectRegions
    // sees a derived piece with no region knowledge below and stops.
    IoRegionMapping mapping;
    // Offset 100 has no single parent byte behind it, so the parent side is the whole stored unit.
    // Both lengths are 10 by coincidence: mapping.length is the range asked for, parentLength the
    // stored size.
    IRIO* mapped = file->MapRegion(nullptr, 100, 10, &mapping);
    ASSERT_EQ(mapped, parent);
    EXPECT_EQ(mapping.kind, kIoMapDerived);
    EXPECT_EQ(mapping.parentOffset, 512);
    EXPECT_EQ(mapping.parentLength, int64_t(unit.size()));
    EXPECT_EQ(mapping.length, 10);
    mapped->Release();
    chunks->Release();
    file->Release();
    parent->Release();
}

TEST(CompressedChunks, BadUnitsReadAsNothing)
{
    std::vector<uint8_t> data(64, 0xFF);  // no valid chunk header
    IRIO* parent = CreateMemStoreIo(CBufRef(data.data(), 64), false);
    IRIO* file = CreateChunkedFile(parent, -1);
    ITChunksAp<CRFileChunk>* chunks = Chunks(file);
    chunks->AppendChunk(CRFileChunk{kChunkCompressed, 0, 64, 4096, 0, 0});
    chunks->AppendChunk(CRFileChunk{kChunkCompressed, 0, 64, 32, 0, 0});               // stored longer than the unit
    chunks->AppendChunk(CRFileChunk{kChunkCompressed, 0, 8, int64_t(1) << 40, 0, 0});  // too long to expand
    CRIoStatus status;
    uint32_t got = 1;
    ReadAll(file, 0, 16, &status, &got);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(status.statusCode, kStatusFileCorrupted);
    CRIoStatus second;
    ReadAll(file, 4096, 16, &second, &got);
    EXPECT_EQ(got, 0u);
    CRIoStatus third;
    ReadAll(file, 4096 + 32, 16, &third, &got);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(third.statusCode, kStatusFileCorrupted);
    chunks->Release();
    file->Release();
    parent->Release();
}

// A unit of 8192 bytes whose stored bytes are split over three entries
// (257, 257, 256) at scattered parent offsets, then a stored chunk.
TEST(CompressedChunks, AUnitOverThreeEntriesIsReadWhole)
{
    // Chunk 1: "abc" then a 9-byte copy; chunk 2: "xy" then a 6-byte copy.
    const std::vector<uint8_t> stream = {0x05, 0xB0, 0x08, 'a', 'b',  'c',  0x06, 0x20, 0x04,
                                         0xB0, 0x04, 'x',  'y', 0x03, 0x10, 0x00, 0x00};
    // The filler differs from the stream, so pieces taken from a wrong offset would not expand to
    // the expected text.
    std::vector<uint8_t> data(1024, 0x55);
    // The first cut falls ahead of the letters abc, inside chunk 1, so the pieces must be joined
    // before that chunk can be expanded.
    std::copy(stream.begin(), stream.begin() + 3, data.begin() + 100);
    std::copy(stream.begin() + 3, stream.begin() + 8, data.begin() + 300);
    std::copy(stream.begin() + 8, stream.end(), data.begin() + 700);
    IRIO* parent = CreateMemStoreIo(CBufRef(data.data(), uint32_t(data.size())), false);
    IRIO* file = CreateChunkedFile(parent, -1);
    ITChunksAp<CRFileChunk>* chunks = Chunks(file);
    // The first entry carries the unit's full size and the others 0, so the file counts 8192 only
    // once. A kChunkCompressedAlt entry is continued by the next one, and kChunkCompressed ends
    // the unit.
    ASSERT_TRUE(chunks->AppendChunk(CRFileChunk{kChunkCompressedAlt, 100, 3, 8192, 0, 0}));
    ASSERT_TRUE(chunks->AppendChunk(CRFileChunk{kChunkCompressedAlt, 300, 5, 0, 0, 0}));
    ASSERT_TRUE(chunks->AppendChunk(CRFileChunk{kChunkCompressed, 700, int64_t(stream.size() - 8), 0, 0, 0}));
    ASSERT_TRUE(chunks->AppendChunk(Stored(0, 4)));
    ASSERT_EQ(file->GetSize(), 8192 + 4);

    CRIoStatus status;
    IoRegionsByKind tracker;
    status.tracker = &tracker;
    const std::vector<uint8_t> all = ReadAll(file, 0, 8196, &status);
    ASSERT_EQ(all.size(), 8196u);
    EXPECT_EQ(std::string(all.begin(), all.begin() + 12), "abcabcabcabc");
    EXPECT_EQ(all[12], 0);
    // Each compressed chunk fills its own 4096 bytes of the unit, with zeros behind its text, so
    // chunk 2 shows at 4096 and not at 12.
    EXPECT_EQ(std::string(all.begin() + 4096, all.begin() + 4104), "xyxyxyxy");
    EXPECT_EQ(all[4104], 0);
    EXPECT_EQ(std::vector<uint8_t>(all.end() - 4, all.end()), std::vector<uint8_t>(4, 0x55));
    // The memory parent reports no regions, so the unit keeps kind 16.
    const RegionList* unreported = tracker.Find(kIoRegionUnreadable);
    ASSERT_NE(unreported, nullptr);
    EXPECT_EQ(unreported->TotalLength(), 8192);
    chunks->Release();
    file->Release();
    parent->Release();
}

TEST(CompressedChunks, FailedLoadsLogTheirReason)
{
    std::vector<uint8_t> data(64, 0);
    const std::vector<uint8_t> copyFirst = {0x02, 0xB0, 0x01, 0x00, 0x00};
    std::copy(copyFirst.begin(), copyFirst.end(), data.begin() + 32);
    // Stored bytes must be fewer than the plain size: 10 + 6 already reaches 16 and is refused, as
    // is a single piece of 16. The third case passes that test with 5 of 4096, but it begins with
    // a copy while there is nothing yet to copy from.
    const struct {
        const char* what;
        std::vector<CRFileChunk> entries;
        const char* reason;
    } cases[] = {
        {"pieces reaching the plain size",
         {{kChunkCompressedAlt, 0, 10, 16, 0, 0}, {kChunkCompressed, 20, 6, 0, 0, 0}},
         "Sum of compressed units sizes exceed uncompressed, aborting"},
        {"one piece as long as the unit",
         {{kChunkCompressed, 0, 16, 16, 0, 0}},
         "Sum of compressed units sizes exceed uncompressed, aborting"},
        {"a first copy token", {{kChunkCompressed, 32, 5, 4096, 0, 0}}, "Invalid data to decompress"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IRIO* parent = CreateMemStoreIo(CBufRef(data.data(), uint32_t(data.size())), false);
        IRIO* file = CreateChunkedFile(parent, -1);
        ITChunksAp<CRFileChunk>* chunks = Chunks(file);
        // The list accepts all of these entries; only the load during a read finds them bad.
        for (const CRFileChunk& entry : c.entries) ASSERT_TRUE(chunks->AppendChunk(entry));
        // A new capture for each case, so that the counts of 2 come from the two attempts of this
        // case alone.
        log_test::LogCapture log;
        for (int attempt = 0; attempt < 2; ++attempt) {  // the key stays cleared: each read tries again
            CRIoStatus status;
            uint32_t got = 1;
            ReadAll(file, 0, 8, &status, &got);
            EXPECT_EQ(got, 0u);
        }
        EXPECT_EQ(log.matching(c.reason).size(), 2u);
        EXPECT_EQ(log.matching("Decompression failed").size(), 2u);
        chunks->Release();
        file->Release();
        parent->Release();
    }
}

}  // namespace
