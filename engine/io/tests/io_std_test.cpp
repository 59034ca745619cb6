#include "engine/io/io_std.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "engine/io/chunked_file.h"
#include "engine/io/file_std.h"
#include "engine/io/memory_io.h"
#include "io_test_support.h"

namespace {

using io_test::NewRegionLeaf;
using io_test::RegionLeaf;

// Records what reaches the implementation: the length it was given,
// whether the object's section was held, and the buffer map it saw.
class Probe final : public CRFileStd {
public:
    explicit Probe(int64_t size) noexcept : m_size(size) {}
    ~Probe() override { DestroyBase(); }

    bool ProvidesDynInfo(InfoId) noexcept override { return false; }
    uint32_t GetAccessMode() noexcept override { return kIoAccessRead | kIoAccessWrite; }
    int64_t GetSize() noexcept override { return m_size; }
    uint32_t ReadImpl(void*, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override
    {
        return Record(offset, length, status);
    }
    uint32_t WriteImpl(const void*, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override
    {
        return Record(offset, length, status);
    }

    void Kill() noexcept { DestroyBase(); }

    int calls = 0;
    uint32_t lastLength = 0;
    uint32_t mapEntries = 0;
    int64_t mapBase = -1;

private:
    uint32_t Record(int64_t, uint32_t length, CRIoStatus* status)
    {
        ++calls;
        lastLength = length;
        if (status != nullptr) {
            mapEntries = status->bufferMap.entries.Count();
            mapBase = status->bufferMap.base;
        }
        return length;
    }
    const int64_t m_size;
};

Probe* NewProbe(int64_t size, IRIO** io)
{
    auto* probe = new Probe(size);
    *io = probe->IoPart();  // carries the creation reference
    return probe;
}

TEST(CRIOStd, TransfersAreCutToAKnownSizeAndNeverExtendIt)
{
    const struct {
        int64_t size;
        int64_t offset;
        uint32_t length;
        uint32_t expected;  // bytes reaching the implementation, 0 when it is not called
    } cases[] = {
        {100, 90, 100, 10}, {100, 100, 10, 0},  {100, 101, 10, 0}, {100, 0, 0, 0},
        {100, -1, 10, 0},   {-1, 1000, 50, 50}, {0, 0, 10, 0},
    };
    char buffer[128] = {};
    for (const auto& c : cases) {
        for (bool write : {false, true}) {
            IRIO* io;
            Probe* probe = NewProbe(c.size, &io);
            CRIoStatus status;
            const uint32_t got =
                write ? io->Write(buffer, c.offset, c.length, &status) : io->Read(buffer, c.offset, c.length, &status);
            EXPECT_EQ(got, c.expected) << c.size << " " << c.offset << " " << write;
            EXPECT_EQ(probe->calls, c.expected != 0 ? 1 : 0);
            EXPECT_EQ(probe->lastLength, c.expected);
            EXPECT_EQ(status.statusCode, 0u);
            io->Release();
        }
    }
}

TEST(CRIOStd, NullBufferCancelAndDestroyedObjectsStopBeforeTheImplementation)
{
    IRIO* io;
    Probe* probe = NewProbe(100, &io);
    CRIoStatus status;
    EXPECT_EQ(io->Read(nullptr, 0, 10, &status), 0u);
    EXPECT_EQ(status.statusCode, 0u);

    char buffer[16];
    CRIoStatus::RequestCancel(&status);
    EXPECT_EQ(io->Read(buffer, 0, 10, &status), 0u);
    EXPECT_EQ(status.statusCode, kStatusCancelled);
    EXPECT_EQ(probe->calls, 0);

    CRIoStatus fresh;
    probe->Kill();
    EXPECT_EQ(io->Write(buffer, 0, 10, &fresh), 0u);
    EXPECT_EQ(fresh.statusCode, kStatusInternalError);
    EXPECT_EQ(probe->calls, 0);
    io->Release();
}

TEST(CRIOStd, TheCallersBufferIsMappedOnlyWhileATrackerCollects)
{
    IRIO* io;
    Probe* probe = NewProbe(1000, &io);
    char buffer[64];
    CRIoStatus status;
    io->Read(buffer, 300, 64, &status);
    EXPECT_EQ(probe->mapEntries, 0u);

    IoRegionsByKind tracker;
    status.tracker = &tracker;
    io->Read(buffer, 300, 64, &status);
    EXPECT_EQ(probe->mapEntries, 1u);
    EXPECT_EQ(probe->mapBase, 300);
    EXPECT_EQ(status.bufferMap.entries.Count(), 0u);  // taken out again
    io->Release();
}

TEST(CRIOStd, UidsDifferAndSkipZeroAndAllOnes)
{
    SetIoObjectUidCounterForTest(0xFFFFFFFDu);
    std::vector<uint32_t> uids;
    for (int i = 0; i < 4; ++i) uids.push_back(NewIoObjectUid());
    EXPECT_EQ(uids, (std::vector<uint32_t>{0xFFFFFFFEu, 1, 2, 3}));

    // Parts made on many threads at once still get distinct uids.
    std::vector<std::vector<uint32_t>> made(6);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < made.size(); ++t) {
        threads.emplace_back([&made, t] {
            for (int i = 0; i < 3000; ++i) made[t].push_back(NewIoObjectUid());
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<uint32_t> distinct;
    for (const auto& list : made) distinct.insert(list.begin(), list.end());
    EXPECT_EQ(distinct.size(), 6u * 3000u);
    EXPECT_EQ(distinct.count(0), 0u);
    EXPECT_EQ(distinct.count(0xFFFFFFFFu), 0u);
}

TEST(CollectRegions, ALeafWithoutRegionKnowledgeEndsTheWalk)
{
    static unsigned char bytes[64];
    IRIO* memory = CreateMemRefIo(CBufRef(bytes, sizeof bytes), false);
    ASSERT_NE(memory, nullptr);
    CRIoStatus status;
    IoRegionsByKind tracker;
    status.tracker = &tracker;
    EXPECT_EQ(memory->CollectRegions(0, 0, 64, &status), 0);
    EXPECT_EQ(status.statusCode, kStatusNotSupported);
    CRIoStatus negative;
    EXPECT_EQ(memory->CollectRegions(0, 0, -1, &negative), 0);
    EXPECT_EQ(negative.statusCode, kStatusInvalidParameter);
    memory->Release();
}

// A chunked file over a leaf whose regions are known:
// file [0, 100) = leaf [1000, 1100), file [100, 150) zero-filled,
// file [150, 250) = leaf [5000, 5100).
class CollectRegionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        leafIo = NewRegionLeaf(10000, &leaf);
        ASSERT_NE(leafIo, nullptr);
        file = CreateChunkedFile(leafIo, -1);
        ASSERT_NE(file, nullptr);
        auto* chunks = static_cast<ITChunksAp<CRFileChunk>*>(file->QueryInterface(IID_ChunksFile));
        ASSERT_NE(chunks, nullptr);
        EXPECT_TRUE(chunks->AppendChunk({kChunkStored, 1000, 100, 100, 0, 0}));
        EXPECT_TRUE(chunks->AppendChunk({kChunkZeroFilled, 0, 0, 50, 0, 0}));
        EXPECT_TRUE(chunks->AppendChunk({kChunkStored, 5000, 100, 100, 0, 0}));
        chunks->Release();
        status.tracker = &tracker;
    }
    void TearDown() override
    {
        file->Release();
        leafIo->Release();
    }

    RegionLeaf* leaf = nullptr;
    IRIO* leafIo = nullptr;
    IRIO* file = nullptr;
    CRIoStatus status;
    IoRegionsByKind tracker;
};

TEST_F(CollectRegionsTest, ParentRegionsAreTranslatedIntoTheFilesOffsets)
{
    leaf->known.Add(kIoRegionUnreadable, IoRegion{1010, 5});
    leaf->known.Add(kIoRegionReadOnRetry, IoRegion{5090, 40});  // partly outside the chunk
    leaf->known.Add(kIoRegionUnreadable, IoRegion{3000, 10});   // behind no chunk
    EXPECT_EQ(file->CollectRegions(0, 0, 250, &status), 250);
    EXPECT_EQ(status.statusCode, 0u);
    const RegionList* bad = tracker.Find(kIoRegionUnreadable);
    ASSERT_NE(bad, nullptr);
    ASSERT_EQ(bad->Count(), 1u);
    EXPECT_EQ(bad->At(0).start, 10);
    EXPECT_EQ(bad->At(0).length, 5);
    const RegionList* retried = tracker.Find(kIoRegionReadOnRetry);
    ASSERT_NE(retried, nullptr);
    EXPECT_EQ(retried->At(0).start, 240);
    EXPECT_EQ(retried->At(0).length, 10);
}

TEST_F(CollectRegionsTest, AParentCoveringLessThanItsRangeEndsTheWalk)
{
    IRIO* shortLeafIo;
    RegionLeaf* shortLeaf;
    shortLeafIo = NewRegionLeaf(1050, &shortLeaf);
    IRIO* shortFile = CreateChunkedFileRange(shortLeafIo, 1000, 100);
    ASSERT_NE(shortFile, nullptr);
    EXPECT_EQ(shortFile->CollectRegions(0, 0, 100, &status), 50);
    EXPECT_EQ(status.statusCode, kStatusReadFailed);
    shortFile->Release();
    shortLeafIo->Release();
}

TEST_F(CollectRegionsTest, ALengthOfZeroOnAGapIsNotSupported)
{
    EXPECT_EQ(file->CollectRegions(0, 120, 0, &status), 0);
    EXPECT_EQ(status.statusCode, kStatusNotSupported);
}

}  // namespace
