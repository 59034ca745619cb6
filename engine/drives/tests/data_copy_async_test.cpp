/*
 * Runs the asynchronous copy on memory objects, on a FAT volume image and on the engine's file and
 * drive objects, then checks the returned byte count, the progress state and the target's bytes. A
 * test fills a DataCopyContext, source first and target second, starts a progress part and hands
 * both to StartAsyncCopy or to the copier itself; the context tests call ReadChunk and WriteChunk
 * directly. Reads and writes of a copy run on different threads, so tests whose outcome depends on
 * their order set the holds of the memory objects before the copy starts. The physical memory size
 * and the flush failure are settings outside the objects, and the tests that change them put them
 * back.
 */
#include "engine/drives/data_copy_async.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "engine/drives/drive_wnt.h"
#include "engine/drives/tests/copy_test_support.h"
#include "engine/io/os_file.h"
#include "engine/objects/if_ptr.h"
#include "platform/win32/file_api.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "testsupport/file_bytes.h"
#include "testsupport/scratch_dir.h"

namespace {

using copy_test::CTestIo;
using copy_test::Pattern;

constexpr uint32_t kMiB = 1 << 20;
constexpr uint32_t kBuf = kAsyncCopyBufferSize;

// Holds a test object by its creation reference.
struct Io {
    // The raw pointer stays typed as the test class so that tests can reach its fields through the
    // arrow operator; the engine only gets the IRIO view from io(). The one reference from
    // creation is dropped in the destructor, so an Io has to outlive the copy that uses it.
    explicit Io(std::vector<uint8_t> bytes) : p(new CTestIo(std::move(bytes))) {}
    ~Io() { static_cast<IRIO*>(p)->Release(); }
    CTestIo* operator->() const { return p; }
    IRIO* io() const { return static_cast<IRIO*>(p); }
    CTestIo* p;
};

// A progress part that is already started when the copy gets it. State and counts are read from it
// afterwards, so each copy gets a part of its own.
struct Progress {
    Progress() { part.Start(0x4241000B, 0); }
    CRProgressSimplePart part;
};

// A context over the two objects, as PrepareCopySource and the target
// attachment would leave it.
void Attach(DataCopyContext& context, const Io& source, const Io* target, uint32_t flags)
{
    context.flags = flags;
    // The source has to be prepared first: AttachImageWriter answers kStatusCopyTargetNoSource on
    // a context without one.
    ASSERT_EQ(PrepareCopySource(&context, source.io(), flags), 0u);
    // AttachImageWriter also has a form that takes an image writer, so a null pointer needs its
    // type spelled out to pick the IRIO form. Null is accepted only with kCopyNoTarget in the
    // flags; otherwise the answer is kStatusCopyNoWriter and the assertion fails.
    ASSERT_EQ(context.AttachImageWriter(target != nullptr ? target->io() : static_cast<IRIO*>(nullptr)), 0u);
}

// Fixture for tests that pretend another physical memory size. TearDown also runs after a failed
// assertion, so a pretended size does not leak into the copies of later tests.
class CopyMemory : public ::testing::Test {
protected:
    void TearDown() override { SetAsyncCopyMemoryForTest(0); }
};

TEST_F(CopyMemory, BufferCountFollowsPhysicalMemory)
{
    // The expected counts fit one buffer for each 32 MiB, held between 4 and 16: 160 MiB gives 5
    // and 256 MiB gives 8, while 96 MiB would give 3 and is raised to 4, and 1 GiB would give 32
    // and is cut to 16.
    struct Case {
        uint64_t memory;
        uint32_t buffers;
    } cases[] = {{0, 4},           {64ull << 20, 4}, {96ull << 20, 4}, {160ull << 20, 5}, {256ull << 20, 8},
                 {1ull << 30, 16}, {64ull << 30, 16}};
    for (const Case& c : cases) {
        EXPECT_EQ(AsyncCopyBufferCountFor(c.memory), c.buffers) << c.memory;
        // Zero is what TearDown sets to end the pretence, so it cannot stand for a machine with no
        // memory here; that case is checked through the pure function alone.
        if (c.memory != 0) {
            SetAsyncCopyMemoryForTest(c.memory);
            EXPECT_EQ(GetAsyncCopyBufferCount(), c.buffers) << c.memory;
        }
    }
}

TEST_F(CopyMemory, PoolNeverHoldsMoreBuffersThanMemoryAllows)
{
    // One size at the lower bound of the buffer count and one at the upper bound.
    for (const auto& [memory, most] : {std::pair<uint64_t, uint32_t>{96ull << 20, 4}, {1ull << 30, 16}}) {
        SetAsyncCopyMemoryForTest(memory);
        // The range must need more buffers than the largest pool. Otherwise the reader would stop
        // at the end of the data and not at the limit under test.
        Io source(Pattern(6 * kMiB, 3));
        Io target(std::vector<uint8_t>(6 * kMiB));
        // The first write waits for the reader: it fills every buffer the
        // pool may hold (and would read on into more, were they allowed).
        target->holdFirstWriteFor = source.p;
        // The target's first write blocks until the source has served this many reads, then gives
        // the reader up to 50 ms more to make one too many. No buffer comes back in that time, so
        // the reads seen equal the buffers in use.
        target->holdFirstWriteReads = int(most);
        DataCopyContext context;
        Attach(context, source, &target, 0);
        Progress progress;
        CRDataCopyAsync copier(&context, &progress.part, 0, kBuf, false, 0, 0, 6 * kMiB, 6 * kMiB);
        EXPECT_EQ(copier.Run(), int64_t(6 * kMiB));
        EXPECT_EQ(copier.GetMaxBuffers(), most);
        EXPECT_EQ(copier.GetLargestPool(), most) << memory;
        // Equality checks both sides: a lower count means the reader stalled before filling the
        // allowed pool and the hold ran out, a higher one means it took a buffer beyond the limit.
        EXPECT_EQ(target->readsBeforeFirstWrite.load(), int(most)) << memory;
        EXPECT_EQ(target->data, source->data);
    }
}

TEST(AsyncCopy, CopiesTheRangeByteForByte)
{
    // The expected count is the smallest of what is left in the source after its offset, what is
    // left in the target after its offset, and the given limit. With a 2 MiB source and a target
    // of kMiB + 7 bytes the target decides; between the offsets 4096 and 512 the limit of 700000
    // does. A source offset at or past the end leaves nothing to copy.
    struct Case {
        const char* what;
        uint32_t sourceSize, targetSize;
        int64_t sourceOffset, targetOffset, most;
        int64_t written;
    } cases[] = {
        {"whole object with a tail", 3 * kMiB + 1234, 3 * kMiB + 1234, 0, 0, INT64_MAX, 3 * kMiB + 1234},
        {"smaller target", 2 * kMiB, kMiB + 7, 0, 0, INT64_MAX, kMiB + 7},
        {"between offsets", 2 * kMiB, 2 * kMiB, 4096, 512, 700000, 700000},
        {"offset at the source end", kMiB, kMiB, kMiB, 0, INT64_MAX, 0},
        {"offset beyond the source", kMiB, kMiB, 2 * kMiB, 0, INT64_MAX, 0},
    };
    for (const Case& c : cases) {
        Io source(Pattern(c.sourceSize, 5));
        Io target(std::vector<uint8_t>(c.targetSize, 0xEE));
        DataCopyContext context;
        Attach(context, source, &target, 0);
        Progress progress;
        EXPECT_EQ(StartAsyncCopy(&context, &progress.part, c.sourceOffset, c.targetOffset, c.most, true), c.written)
            << c.what;
        // The same state is expected in every case, so a copy with nothing to do ends like one
        // that moved data and not as an error.
        EXPECT_EQ(progress.part.GetState(), 0x10000u) << c.what;
        EXPECT_EQ(progress.part.GetDone(), c.written) << c.what;
        // The whole target is compared, not just the copied range. In the case with offsets, bytes
        // 0 to 511 and those from 700512 on must still be 0xEE, which catches a write that starts
        // early or runs long.
        std::vector<uint8_t> expected(c.targetSize, 0xEE);
        std::copy(source->data.begin() + c.sourceOffset, source->data.begin() + c.sourceOffset + c.written,
                  expected.begin() + c.targetOffset);
        EXPECT_EQ(target->data, expected) << c.what;
    }
}

TEST(AsyncCopy, ReadErrorOnTheThirdBufferEndsAfterTwoWereWritten)
{
    Io source(Pattern(2 * kMiB, 7));
    Io target(std::vector<uint8_t>(2 * kMiB));
    // The test object fails a read whose end lies beyond this offset. The second read ends exactly
    // at 2 * kBuf and still succeeds; the third starts there and fails.
    source->failFrom = 2 * kBuf;
    // The third read waits until the writer has written the first two, so
    // that the outcome does not depend on which thread runs first.
    source->holdReadAt = 2 * kBuf;
    // The hold is tried before the failure check in the source's read, so the third read first
    // waits for two finished writes and then fails. The wait gives up after about two seconds, so
    // a stuck writer shows as a failed check and not as a hang.
    source->holdTarget = target.p;
    source->holdWrites = 2;
    DataCopyContext context;
    Attach(context, source, &target, 0);
    Progress progress;
    // The return value counts what reached the target even when the copy fails; the error itself
    // is found only in the progress state.
    EXPECT_EQ(StartAsyncCopy(&context, &progress.part, 0, 0, INT64_MAX, false), int64_t(2 * kBuf));
    EXPECT_EQ(progress.part.GetState(), kStatusReadFailed);
    EXPECT_EQ(target->writeCount.load(), 2);
    EXPECT_TRUE(std::equal(source->data.begin(), source->data.begin() + 2 * kBuf, target->data.begin()));
}

TEST(AsyncCopy, WithoutTargetReadsEverythingAndWritesNothing)
{
    // Five full buffers and a last one of 99 bytes, so the count also shows that a short final
    // read is not rounded up or dropped.
    Io source(Pattern(5 * kBuf + 99, 9));
    DataCopyContext context;
    Attach(context, source, nullptr, kCopyNoTarget);
    Progress progress;
    EXPECT_EQ(StartAsyncCopy(&context, &progress.part, 0, 0, INT64_MAX, true), int64_t(5 * kBuf + 99));
    EXPECT_EQ(source->bytesRead.load(), int64_t(5 * kBuf + 99));
    EXPECT_EQ(source->writeCount.load(), 0);
    EXPECT_EQ(progress.part.GetState(), 0x10000u);
}

TEST(AsyncCopy, MissingObjectsAndCancelReachTheProgress)
{
    Io source(Pattern(kMiB, 1));
    {
        DataCopyContext context;
        // The sizes are set by hand to give the copy a real length. With zero sizes it could end
        // for lack of work before it noticed the missing object.
        context.sourceSize = kMiB;
        context.targetSize = kMiB;
        Progress progress;
        EXPECT_EQ(StartAsyncCopy(&context, &progress.part, 0, 0, INT64_MAX, true), 0);
        EXPECT_EQ(progress.part.GetState(), kStatusCopyNoSource);
    }
    {
        DataCopyContext context;
        ASSERT_EQ(PrepareCopySource(&context, source.io(), 0), 0u);
        context.targetSize = kMiB;
        Progress progress;
        EXPECT_EQ(StartAsyncCopy(&context, &progress.part, 0, 0, INT64_MAX, true), 0);
        EXPECT_EQ(progress.part.GetState(), kStatusCopyNoTarget);
        EXPECT_EQ(context.AttachImageWriter(static_cast<IRIO*>(nullptr)), kStatusCopyNoWriter);
    }
    {
        // On a context without a source, even a valid object is refused as target.
        DataCopyContext context;
        EXPECT_EQ(context.AttachImageWriter(source.io()), kStatusCopyTargetNoSource);
        EXPECT_EQ(PrepareCopySource(&context, nullptr, 0), kStatusCopyNoSourceObject);
    }
    {
        Io target{std::vector<uint8_t>(kMiB)};
        DataCopyContext context;
        Attach(context, source, &target, 0);
        Progress progress;
        // Cancelled before the start, so the outcome does not depend on how far the threads got:
        // nothing may be written at all.
        progress.part.Cancel();
        EXPECT_EQ(StartAsyncCopy(&context, &progress.part, 0, 0, INT64_MAX, true), 0);
        EXPECT_EQ(progress.part.GetState(), kStatusCancelled);
        EXPECT_EQ(target->writeCount.load(), 0);
    }
}

// A source with a used-cluster map whose clusters start at an odd offset.
TEST(AsyncCopy, UsedClusterMapLeavesUnusedClustersUnwritten)
{
    constexpr uint32_t kCluster = 4096;
    // Clusters start at byte 1536, which is no multiple of the cluster size, so buffer boundaries
    // fall inside clusters and the map has to be counted from this start and not from offset 0.
    constexpr int64_t kStart = 3 * 512;
    constexpr uint32_t kClusters = 200;
    Io source(Pattern(size_t(kStart) + kClusters * kCluster, 11));
    // The map has to be set before Attach: the object offers IRIOBitmaped only while its unit size
    // is not 0, and the context takes cluster size and start from it.
    source->unitSize = kCluster;
    source->unitStart = kStart;
    source->usedUnits.resize(kClusters);
    uint64_t used = 0;
    for (uint32_t i = 0; i < kClusters; ++i) {
        // Mixes lone used clusters with one long run. Every third of 200 gives 67, clusters 60 to
        // 129 are 70 of which 24 are counted already, so 113 are used and 87 are not.
        source->usedUnits[i] = i % 3 == 0 || (i >= 60 && i < 130);
        used += source->usedUnits[i] ? 1 : 0;
    }
    Io target(std::vector<uint8_t>(source->data.size(), 0xEE));
    DataCopyContext context;
    Attach(context, source, &target, 0);
    EXPECT_EQ(context.clusterSize, kCluster);
    EXPECT_EQ(context.clusterStart, kStart);
    if_ptr<IRInfosRW> infos(CreateDynInfos());
    SetInfoQword(infos.get(), DI_VOL_USED_CLUSTERS, &used);
    // attach takes over a reference without adding one, and the local pointer still releases its
    // own at the end of the test. The extra reference pays for the second release.
    infos->AddRefInterface(infos.get());
    context.sourceInfos.attach(infos.get());
    Progress progress;
    const int64_t size = int64_t(source->data.size());
    // Skipped clusters count in the return value as if copied, while the progress below counts in
    // its own units.
    EXPECT_EQ(StartAsyncCopy(&context, &progress.part, 0, 0, INT64_MAX, true), size);
    // Expected units: the bytes before the clusters, the used clusters'
    // bytes and 20 for each unused one; the reader counts exactly that.
    const int64_t units = kStart + int64_t(used) * kCluster + int64_t(kClusters - used) * 20;
    // With 113 used and 87 unused clusters this is 1536 + 462848 + 1740 = 466124 units, against
    // 820736 bytes in the object. Total and done must agree, or the part would end short of or
    // beyond its full length.
    EXPECT_EQ(progress.part.GetTotal(), units);
    EXPECT_EQ(progress.part.GetDone(), units);
    for (int64_t at = 0; at < size; ++at) {
        const bool copied = at < kStart || source->usedUnits[size_t((at - kStart) / kCluster)];
        ASSERT_EQ(target->data[size_t(at)], copied ? source->data[size_t(at)] : 0xEE) << at;
    }
    for (const copy_test::WriteRecord& write : target->writes) {
        // Offsets before the clusters need their own case, because integer division rounds toward
        // zero and would turn them into cluster 0. Only the start of each write is checked here;
        // the byte loop above covers the rest.
        const int64_t firstCluster = write.offset < kStart ? -1 : (write.offset - kStart) / kCluster;
        EXPECT_TRUE(firstCluster < 0 || source->usedUnits[size_t(firstCluster)]) << write.offset;
    }
}

// The image writer of the tests: records appends and absent runs.
class CRecordingWriter final : public IImgIOWithAbsent {
public:
    uint64_t GetSize() noexcept override { return 0; }
    uint32_t Read(void*, uint64_t, uint32_t, ImgStatus* status) noexcept override
    {
        // Reading and writing at a position both fail, so a copy that did anything but append in
        // order would be noticed.
        status->Set(0x120000);
        return 0;
    }
    uint32_t GetPartCount() noexcept override { return 0; }
    IImgIO* GetPart(uint32_t) noexcept override { return nullptr; }
    uint32_t LocatePart(uint64_t*) noexcept override { return 0xFFFFFFFF; }
    CAbsFile* GetNativeFile() noexcept override { return nullptr; }
    uint64_t GetMaxSize() noexcept override { return 1ull << 40; }
    uint32_t GetPendingSize() noexcept override { return 0; }
    uint32_t Append(const void*, uint32_t size, ImgStatus*) noexcept override
    {
        // Accepts the full size without looking at the bytes; these tests check how a chunk is
        // split into runs and not its content.
        runs.push_back({true, size});
        return size;
    }
    uint32_t Finish(void*, uint32_t, ImgStatus*) noexcept override { return 0; }
    bool IsWritable() noexcept override { return true; }
    uint32_t WriteAt(const void*, int64_t, uint32_t, ImgStatus* status) noexcept override
    {
        status->Set(0x120000);
        return 0;
    }
    uint64_t AppendAbsent(uint64_t size, ImgStatus* status) noexcept override
    {
        // Recorded before the failure switch is looked at, so a refused run is listed too.
        runs.push_back({false, size});
        if (failAbsent) {
            status->Set(0xA0000001);
            return 0;
        }
        return size;
    }
    // One entry for each call in call order: true with the size of appended bytes, false with the
    // size of an absent run. Neighbouring blocks of one kind must arrive as a single entry.
    std::vector<std::pair<bool, uint64_t>> runs;
    bool failAbsent = false;
};

TEST(DataCopyContext, WriteChunkWritesRunsOfUsedBlocks)
{
    // The field first is the length of the first block, which may be shorter than a cluster, and
    // blocks is how many blocks the map describes. Bits count from the lowest: 0x0D marks blocks
    // 0, 2 and 3, giving 1024 written, 1024 absent and 2048 written in one run. In the last case
    // two blocks cover only 2048 of 4096 bytes; those are still written before the error is
    // reported.
    struct Case {
        const char* what;
        uint8_t bits;
        uint32_t length, first, blocks;
        std::vector<std::pair<bool, uint64_t>> runs;
        uint32_t answer;
        uint32_t code;
    } cases[] = {
        {"no block used", 0x00, 4096, 1024, 8, {{false, 4096}}, 4096, 0},
        {"a short first block opens the runs", 0x01, 2560, 512, 8, {{true, 512}, {false, 2048}}, 2560, 0},
        {"runs follow the bits", 0x0D, 4096, 1024, 8, {{true, 1024}, {false, 1024}, {true, 2048}}, 4096, 0},
        {"a bitmap too short for the chunk", 0xFF, 4096, 1024, 2, {{true, 2048}}, 2048, kStatusCopyMapTooShort},
    };
    for (const Case& c : cases) {
        Io source(std::vector<uint8_t>(8192));
        DataCopyContext context;
        context.flags = kCopyImageWriter;
        ASSERT_EQ(PrepareCopySource(&context, source.io(), kCopyImageWriter), 0u);
        CRecordingWriter writer;
        ASSERT_EQ(context.AttachImageWriter(&writer), 0u);
        // This source has a unit size of 0 and so offers no map to take a cluster size from; the
        // test sets it by hand after the source is prepared.
        context.clusterSize = 1024;
        uint8_t bitmap[2] = {c.bits, 0};
        CRIoStatus status;
        std::vector<uint8_t> chunk(c.length);
        EXPECT_EQ(context.WriteChunk(chunk.data(), 0, c.length, CopyBitmapRef{bitmap, 2}, c.first, c.blocks, &status,
                                     nullptr),
                  c.answer)
            << c.what;
        EXPECT_EQ(status.statusCode, c.code) << c.what;
        EXPECT_EQ(writer.runs, c.runs) << c.what;
    }
}

TEST(DataCopyContext, FailedAbsentRunStopsTheChunkWithTheWritersDetails)
{
    Io source(std::vector<uint8_t>(8192));
    DataCopyContext context;
    ASSERT_EQ(PrepareCopySource(&context, source.io(), kCopyImageWriter), 0u);
    context.flags = kCopyImageWriter;
    CRecordingWriter writer;
    writer.failAbsent = true;
    ASSERT_EQ(context.AttachImageWriter(&writer), 0u);
    context.clusterSize = 1024;
    uint8_t bitmap[1] = {0x01};
    CRIoStatus status;
    ImgStatus detail;
    std::vector<uint8_t> chunk(4096);
    // Block 0 is appended, then blocks 1 to 3 form an absent run of 3072 bytes that the writer
    // refuses. The answer is the 1024 bytes done before it. The status carries the copy's own
    // code, and the writer's code survives only in the detail object.
    EXPECT_EQ(context.WriteChunk(chunk.data(), 0, 4096, CopyBitmapRef{bitmap, 1}, 1024, 8, &status, &detail), 1024u);
    EXPECT_EQ(status.statusCode, kStatusCopyMapShortWrite);
    EXPECT_EQ(detail.code, 0xA0000001u);
}

TEST(DataCopyContext, ReadObserverSeesEveryChunkAndQueriesReachTheObjects)
{
    std::vector<uint8_t> bytes(8192);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
    Io source(bytes);
    DataCopyContext context;
    EXPECT_EQ(context.QuerySource(IID_IRIO), nullptr);
    EXPECT_EQ(context.QueryTarget(IID_IRIO), nullptr);
    ASSERT_EQ(PrepareCopySource(&context, source.io(), 0), 0u);
    // The observer is a plain callback with a data pointer, so its lambda cannot capture anything
    // and all it needs travels in this struct.
    struct Seen {
        std::vector<std::pair<int64_t, uint32_t>> calls;
        bool sameBytes = true;
        const std::vector<uint8_t>* expected;
    } seen{{}, true, &bytes};
    context.SetReadObserver(
        [](void* data, const void* buffer, int64_t position, uint32_t length) noexcept {
            auto* s = static_cast<Seen*>(data);
            s->calls.push_back({position, length});
            if (std::memcmp(buffer, s->expected->data() + position, length) != 0) s->sameBytes = false;
        },
        &seen);
    CRIoStatus status;
    std::vector<uint8_t> chunk(4096);
    EXPECT_EQ(context.ReadChunk(chunk.data(), 4096, 4096, CopyBitmapRef{}, &status), 4096u);
    EXPECT_EQ(context.ReadChunk(chunk.data(), 0, 1000, CopyBitmapRef{}, &status), 1000u);
    // Positions are offsets in the source, and calls are listed in the order the chunks were read,
    // not sorted.
    EXPECT_EQ(seen.calls, (std::vector<std::pair<int64_t, uint32_t>>{{4096, 4096}, {0, 1000}}));
    EXPECT_TRUE(seen.sameBytes);

    Io target(std::vector<uint8_t>(8192));
    ASSERT_EQ(context.AttachImageWriter(target.io()), 0u);
    if_ptr<IRInterface> io(context.QueryTarget(IID_IRIO));
    EXPECT_NE(io.get(), nullptr);
    if_ptr<IRInterface> sourceIo(context.QuerySource(IID_IRIO));
    EXPECT_NE(sourceIo.get(), nullptr);
}

TEST(DataCopyContext, NoTargetFlagWritesNothing)
{
    Io source(std::vector<uint8_t>(4096));
    DataCopyContext context;
    ASSERT_EQ(PrepareCopySource(&context, source.io(), kCopyNoTarget), 0u);
    ASSERT_EQ(context.AttachImageWriter(static_cast<IRIO*>(nullptr)), 0u);
    CRIoStatus status;
    uint8_t chunk[512] = {};
    // The full length is answered although nothing was stored, so that the caller does not take a
    // copy without target for a short write.
    EXPECT_EQ(context.WriteChunk(chunk, 0, 512, CopyBitmapRef{}, 0, 0, &status, nullptr), 512u);
    EXPECT_EQ(source->writeCount.load(), 0);
}

// A FAT16 volume made by mkfs.fat with a few files copied in by mcopy; the
// test reads its allocation table itself and hands the copy the map.
TEST(AsyncCopy, FatVolumeCopyWritesOnlyItsUsedClusters)
{
    testsupport::ScratchDir dir("fat_copy");
    copy_test::FatVolume fat;
    std::string why;
    if (!fat.Make(dir.Path(), &why)) {
        // Missing tools skip the test on a developer's machine, but where CI is set they fail it,
        // so that the check cannot silently drop out there.
        if (std::getenv("CI") != nullptr) FAIL() << why;
        GTEST_SKIP() << why;
    }
    ASSERT_EQ(fat.bytes.size(), 16u * kMiB);
    // These bounds guard the test's own reading of the allocation table. With 4096-byte clusters
    // each file needs 74, so at least 148 are used against a bound of 146; the upper bound makes
    // sure that plenty of unused clusters remain to be skipped.
    ASSERT_GT(fat.usedCount, 2 * 300000 / fat.cluster);
    ASSERT_LT(fat.usedCount, fat.clusters / 4);
    Io source(fat.bytes);
    fat.ApplyMap(source.p);
    Io target(std::vector<uint8_t>(fat.bytes.size(), 0xEE));
    DataCopyContext context;
    Attach(context, source, &target, 0);
    Progress progress;
    EXPECT_EQ(StartAsyncCopy(&context, &progress.part, 0, 0, INT64_MAX, true), int64_t(fat.bytes.size()));
    EXPECT_EQ(progress.part.GetState(), 0x10000u);
    // Whole clusters: the used ones (and everything before the first) are
    // the source's bytes, the others still hold the target's.
    EXPECT_EQ(fat.CheckCopy(target->data, 0xEE), "");
    const std::string& file = fat.file;
    // The copy reads back as the same volume: both files' bytes are there.
    const std::string copy = dir.Path() + "/copy.img";
    {
        // The stream lives in its own block so that it is flushed and closed before mcopy opens
        // the image.
        std::ofstream out(copy, std::ios::binary);
        out.write(reinterpret_cast<const char*>(target->data.data()), std::streamsize(target->data.size()));
    }
    // mcopy finds the file through the copied directory and allocation table, so this also fails
    // when the clusters are right but the area before them is not.
    const std::string check = "mcopy -n -i " + copy + " ::/B.BIN " + dir.Path() + "/back.bin && cmp -s " + file + " " +
                              dir.Path() + "/back.bin";
    EXPECT_EQ(std::system(check.c_str()), 0);
}

}  // namespace

namespace {

// Whether each descriptor of this process open on the path writes through
// (O_DSYNC in its flags).
std::vector<bool> WriteThroughOf(const std::string& path)
{
    // Gets one entry for each matching descriptor, so a comparison with a single true also proves
    // that the file is open exactly once. A path that cannot be resolved gives an empty list.
    std::vector<bool> found;
    char real[4096];
    // The links under /proc/self/fd hold resolved paths, so the name has to be resolved the same
    // way before the two are compared.
    if (realpath(path.c_str(), real) == nullptr) return found;
    for (int fd = 0; fd < 4096; ++fd) {
        char link[64], target[4096];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        // readlink does not end the text with a zero; one byte is kept free for the one set below.
        // Numbers without an open descriptor fail here and are passed over.
        const ssize_t n = readlink(link, target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = 0;
        if (std::string(target) != real) continue;
        std::ifstream info("/proc/self/fdinfo/" + std::to_string(fd));
        std::string key;
        unsigned long flags = 0;
        while (info >> key)
            if (key == "flags:") {
                // The kernel prints the flags in octal; read as decimal, the O_DSYNC test would
                // look at the wrong bits.
                info >> std::oct >> flags;
                break;
            }
        found.push_back((flags & O_DSYNC) != 0);
    }
    return found;
}

}  // namespace

// Copies onto the engine's OS file and drive objects: the writes are cached
// (no write-through while the copy runs), the target is flushed before the
// copy reports success, a failing flush fails the copy, and afterwards the
// target writes through again as its other users expect.
TEST(AsyncCopy, FileTargetsAreFlushedOnceAndAFailedFlushFailsTheCopy)
{
    struct Case {
        const char* what;
        bool drive;
        DWORD flushError;
        uint32_t state;
    } cases[] = {
        {"OS file", false, 0, 0x10000},
        {"OS file, flush fails", false, ERROR_IO_DEVICE, kStatusWriteFailed},
        {"drive object", true, 0, 0x10000},
        {"drive object, flush fails", true, ERROR_IO_DEVICE, kStatusWriteFailed},
    };
    testsupport::ScratchDir dir("copyflush");
    const std::string path = dir.File("target.bin");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Four buffers of the copy and a part of one.
        Io source(Pattern(kMiB + 4096, 9));
        // The temporary stream is closed at the end of this statement, so the target object opens
        // a file that already has its full size. The old content is dropped for each case, so
        // bytes of an earlier copy cannot pass for this one's.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(source->data.size(), '\0');
        if_ptr<IRInfosRW> infos(CreateDynInfos());
        const uint32_t mode = 3, type = 16;
        SetInfoDword(infos.get(), DI_ACCESS_MODE, &mode);
        SetInfoDword(infos.get(), DI_OBJ_TYPE, &type);
        const std::u16string name(path.begin(), path.end());
        // The length is in bytes and includes the terminating zero, hence one more character,
        // times two.
        infos->SetInfo(DI_OS_OBJ_NAME, CBufRef(name.c_str(), uint32_t((name.size() + 1) * 2)), 0, 0);
        if_ptr<IRIO> target(c.drive ? CreateDriveWNTForInfos(infos.get()) : CreateOsFileForInfos(infos.get()));
        ASSERT_TRUE(target);
        EXPECT_EQ(WriteThroughOf(path), std::vector<bool>{true}) << "opened writing through";
        DataCopyContext context;
        ASSERT_EQ(PrepareCopySource(&context, source.io(), 0), 0u);
        ASSERT_EQ(context.AttachImageWriter(target.get()), 0u);
        Progress progress;
        // The failure is switched on only around the copy and off again before the first check, so
        // neither the next case nor the closing of the target meets it.
        SetFlushFailureForTest(c.flushError);
        const int64_t written = StartAsyncCopy(&context, &progress.part, 0, 0, INT64_MAX, false);
        SetFlushFailureForTest(0);
        // A failed flush does not lower the count, since all bytes had been handed over; only the
        // state and the context's status tell that the copy failed.
        EXPECT_EQ(written, int64_t(source->data.size()));
        EXPECT_EQ(progress.part.GetState(), c.state);
        if (c.flushError != 0) {
            EXPECT_EQ(context.status.code, kStatusWriteFailed);
            EXPECT_EQ(context.status.systemError, c.flushError);
        }
        EXPECT_EQ(WriteThroughOf(path), std::vector<bool>{true}) << "writing through again after the copy";
        // The context and then the test let go of the target before the file is read back by its
        // path.
        context.Cleanup();
        target.reset();
        const std::vector<uint8_t> bytes = testsupport::ReadWholeFile(path);
        EXPECT_EQ(bytes, source->data);
    }
}
