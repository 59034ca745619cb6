/*
 * Checks a block cache placed between a reader and its source, along with the block window, the
 * sector size choice and the out-of-memory codes. A fake source logs the offset and length of the
 * reads reaching it, so a test can tell a cached block from a fetched one and not merely compare
 * bytes. Taking the log also empties it, so an expectation covers only the reads since the last
 * take. The fixtures keep a raw pointer to the source for this, while a counted reference keeps it
 * alive.
 */
#include "engine/io/cached_io.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "engine/io/memory_io.h"
#include "engine/objects/if_ptr.h"
#include "io_test_support.h"

namespace {

using io_test::Pattern;

// A source that records every read reaching it, can carry an info set
// with a sector size, and fails reads at and after `failFrom` (storing
// 0x2B810000) as a drive with a bad area would.
class CountingSource final : public CRFileStd {
public:
    explicit CountingSource(std::vector<uint8_t> data) noexcept : m_data(std::move(data)) {}
    ~CountingSource() override
    {
        DestroyBase();
        if (infos != nullptr) infos->Release();
    }

    bool ProvidesDynInfo(InfoId) noexcept override { return false; }
    uint32_t GetAccessMode() noexcept override { return kIoAccessRead | kIoAccessWrite; }
    int64_t GetSize() noexcept override { return int64_t(m_data.size()); }
    uint32_t ReadImpl(void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept override
    {
        {
            std::lock_guard<std::mutex> lock(m_logLock);
            reads.push_back({offset, length});
        }
        // Only bytes below failFrom are served. With failFrom at 10340, a read of 15360 bytes at
        // 5120 copies 5220 and stores the error; one starting at or past 10340 copies nothing.
        uint32_t n = length;
        if (uint64_t(offset) + n > failFrom)
            n = uint64_t(offset) >= failFrom ? 0 : uint32_t(failFrom - uint64_t(offset));
        std::memcpy(buffer, &m_data[size_t(offset)], n);
        if (n < length) CRIoStatus::StoreError(status, kStatusReadFailed);
        return n;
    }
    uint32_t WriteImpl(const void*, int64_t, uint32_t, CRIoStatus*) noexcept override
    {
        ++writes;
        return 0;
    }
    // Answers the info-set query only when a set is attached and leaves all else to the base
    // class. The size check has to precede the cast, because record.data carries no type of its
    // own.
    MessageAnswer HandleMessage(MessageType type, CBufRef record) noexcept override
    {
        if (type == kMsgQueryInterface && infos != nullptr && record.size == sizeof(SRInterfaceQuery)) {
            auto* query = static_cast<SRInterfaceQuery*>(record.data);
            if (query->id == IID_IRInfos) {
                query->result = infos->QueryInterface(IID_IRInfos);
                return kMsgHandled;
            }
        }
        return CRFileStd::HandleMessage(type, record);
    }

    std::vector<std::pair<int64_t, uint32_t>> TakeReads()
    {
        std::lock_guard<std::mutex> lock(m_logLock);
        return std::exchange(reads, {});
    }

    std::vector<std::pair<int64_t, uint32_t>> reads;
    uint64_t failFrom = UINT64_MAX;
    int writes = 0;
    IRInfosRW* infos = nullptr;

private:
    std::vector<uint8_t> m_data;
    std::mutex m_logLock;
};

using Reads = std::vector<std::pair<int64_t, uint32_t>>;

// One cache over one counting source. The default capacity of 65536 bytes holds 128 blocks of 512,
// the number the long-run and replacement tests count on.
struct Fixture {
    explicit Fixture(size_t size, uint32_t readAhead = 0, uint32_t capacity = 65536, uint32_t sectorSize = 0)
        : bytes(Pattern(size, 3))
    {
        source = new (std::nothrow) CountingSource(bytes);
        if (sectorSize != 0) {
            source->infos = CreateDynInfos();
            SetInfoDword(source->infos, DI_SECSIZE, &sectorSize);
        }
        sourceIo.attach(static_cast<IRIO*>(TakeInterface(source, IID_IRIO, true)));
        cached.attach(CreateCachedIo(sourceIo.get(), readAhead, capacity));
    }

    // Reads through the cache and checks the bytes against the source.
    void ExpectRead(int64_t offset, uint32_t length)
    {
        std::vector<uint8_t> out(length, 0xEE);
        ASSERT_EQ(cached->Read(out.data(), offset, length, nullptr), length) << offset << "+" << length;
        ASSERT_EQ(std::memcmp(out.data(), &bytes[size_t(offset)], length), 0) << offset << "+" << length;
    }

    std::vector<uint8_t> bytes;
    CountingSource* source = nullptr;  // owned through sourceIo
    if_ptr<IRIO> sourceIo;
    if_ptr<IRIO> cached;
};

// The size is rounded down to whole blocks: 1000 bytes show as 512, and 10340 bytes with 2048-byte
// sectors as 10240. Only read access is reported, although the source also offers writing.
TEST(CreateCachedIo, SizeAccessAndNoSource)
{
    Fixture f(1000);
    ASSERT_TRUE(f.cached);
    EXPECT_EQ(f.cached->GetSize(), 512) << "the partial last sector is not visible";
    EXPECT_EQ(f.cached->GetAccessMode(), kIoAccessRead);
    EXPECT_EQ(CreateCachedIo(nullptr, 0, 65536), nullptr);

    Fixture cd(5 * 2048 + 100, 0, 65536, 2048);
    EXPECT_EQ(cd.cached->GetSize(), 5 * 2048) << "blocks follow DI_SECSIZE of the source";
}

TEST(CreateCachedIo, WriteWritesNothing)
{
    Fixture f(4096);
    const std::vector<uint8_t> data(512, 0x55);
    EXPECT_EQ(f.cached->Write(data.data(), 0, 512, nullptr), 0u);
    EXPECT_EQ(f.source->writes, 0);
    f.ExpectRead(0, 512);
}

TEST(CachedIo, SmallReadFetchesOneSectorOnce)
{
    Fixture f(64 * 512);
    f.ExpectRead(513, 1);
    EXPECT_EQ(f.source->TakeReads(), (Reads{{512, 512}}));
    f.ExpectRead(513, 1);
    f.ExpectRead(600, 300);
    EXPECT_TRUE(f.source->TakeReads().empty());
}

// A read-ahead of 4096 bytes is 8 blocks on top of the missed one, so blocks 10 to 18 come in a
// single source call. At block 62 of 64 only two are left.
TEST(CachedIo, ReadAheadOnAMiss)
{
    Fixture f(64 * 512, 4096);
    f.ExpectRead(10 * 512 + 7, 20);
    EXPECT_EQ(f.source->TakeReads(), (Reads{{10 * 512, 9 * 512}}));
    for (int64_t block = 10; block < 19; ++block) f.ExpectRead(block * 512, 512);
    EXPECT_TRUE(f.source->TakeReads().empty());
    // Read-ahead stops at the end of the object.
    f.ExpectRead(62 * 512, 3);
    EXPECT_EQ(f.source->TakeReads(), (Reads{{62 * 512, 2 * 512}}));
}

// Only the tail of a long run enters the store, so one big read does not push out everything
// cached before it. Block 31, just ahead of the kept 32, has to be fetched again.
TEST(CachedIo, LongRunGoesStraightThroughAndKeepsItsLastBlocks)
{
    Fixture f(256 * 512);
    f.ExpectRead(0, 64 * 512);
    EXPECT_EQ(f.source->TakeReads(), (Reads{{0, 64 * 512}})) << "one source call";
    // 128 blocks of capacity: the last 32 blocks of the run are kept.
    f.ExpectRead(32 * 512, 32 * 512);
    EXPECT_TRUE(f.source->TakeReads().empty());
    f.ExpectRead(31 * 512, 1);
    EXPECT_EQ(f.source->TakeReads(), (Reads{{31 * 512, 512}}));
}

TEST(CachedIo, LongRunWithReadAheadFetchesTheNextBlocks)
{
    Fixture f(256 * 512, 4096);
    f.ExpectRead(0, 64 * 512);
    // keep 32, ahead min(8, 16): 24 blocks of the run kept, then 9 more.
    EXPECT_EQ(f.source->TakeReads(), (Reads{{0, 64 * 512}, {64 * 512, 9 * 512}}));
    // This covers blocks 40 to 72: 40 to 63 were kept from the run, and 64 to 72 came with the
    // second call.
    f.ExpectRead(40 * 512, 33 * 512);
    EXPECT_TRUE(f.source->TakeReads().empty());
}

// The range is bytes 100 to 2659. Blocks 0 and 5 are only partly wanted and are fetched singly,
// while the whole blocks 1 to 4 between them go in one call.
TEST(CachedIo, UnalignedRangeMixesHeadRunAndTail)
{
    Fixture f(64 * 512);
    f.ExpectRead(100, 5 * 512);
    EXPECT_EQ(f.source->TakeReads(), (Reads{{0, 512}, {512, 4 * 512}, {5 * 512, 512}}));
}

TEST(CachedIo, TheBlockPastCapacityReplacesTheOldestUnlessHitsMovedIt)
{
    for (bool hitFirst : {false, true}) {
        Fixture f(200 * 512);
        for (int64_t block = 0; block < 128; ++block) f.ExpectRead(block * 512, 1);
        f.source->TakeReads();
        if (hitFirst) f.ExpectRead(0, 1);  // moves block 0 one slot away from replacement
        // The store is full with blocks 0 to 127, so this read replaces one. Without the earlier
        // hit that is block 0, the oldest; with it, block 1 is next in line.
        f.ExpectRead(128 * 512, 1);
        f.source->TakeReads();
        // The survivor first: a hit replaces nothing.
        const int64_t survivor = hitFirst ? 0 : 1;
        const int64_t replaced = hitFirst ? 1 : 0;
        f.ExpectRead(survivor * 512, 1);
        f.ExpectRead(replaced * 512, 1);
        const Reads expected = {{replaced * 512, 512}};
        EXPECT_EQ(f.source->TakeReads(), expected) << "hit first: " << hitFirst;
    }
}

TEST(CachedIo, SourceFailuresGiveShortReadsWithTheStatus)
{
    Fixture f(64 * 512);
    // The run read below gets 5220 bytes from the source, that is 10 whole blocks and 100 bytes of
    // block 20. The broken block is dropped, which leaves 5120.
    f.source->failFrom = 20 * 512 + 100;
    std::vector<uint8_t> out(30 * 512);
    CRIoStatus status;
    // A run that breaks in block 20: the 10 whole blocks before it.
    EXPECT_EQ(f.cached->Read(out.data(), 10 * 512, 30 * 512, &status), 10u * 512);
    EXPECT_EQ(status.statusCode, kStatusReadFailed);
    EXPECT_EQ(std::memcmp(out.data(), &f.bytes[10 * 512], 10 * 512), 0);

    CRIoStatus second;
    // The wanted bytes 5 to 14 of block 20 do lie before the failure point at 100, yet the block
    // never arrives whole, so the answer is 0.
    EXPECT_EQ(f.cached->Read(out.data(), 20 * 512 + 5, 10, &second), 0u) << "a partial block is not served";
    EXPECT_EQ(second.statusCode, kStatusReadFailed);
}

TEST(CachedIo, ExportsAReferenceToItsSource)
{
    const std::vector<uint8_t> memory = Pattern(2048);
    if_ptr<IRIO> source(CreateMemStoreIo(CBufRef(memory.data(), 2048), false));
    if_ptr<IRIO> cached(CreateCachedIo(source.get(), 0, 65536));
    CRFileObjDefsWriter writer;
    ASSERT_TRUE(writer.ExportObject(cached.get()));
    ByteReader stream(writer.Data(), writer.Size());
    EXPECT_EQ(stream.ReadU32(), kObjDefMemory) << "the source first";
    // A record is its kind, the payload length, the object's uid and the payload, as the second
    // one below shows. The extra 4 skips the uid.
    stream.Skip(stream.ReadU32() + 4);
    EXPECT_EQ(stream.ReadU32(), kObjDefReference);
    EXPECT_EQ(stream.ReadU32(), 4u);
    EXPECT_EQ(stream.ReadU32(), cached->GetUid());
    EXPECT_EQ(stream.ReadU32(), source->GetUid());
    EXPECT_TRUE(stream.Ok());
    EXPECT_EQ(stream.Remaining(), 0u);
}

// Several threads read random ranges through one cached object over a
// memory object; every read must give the memory's bytes, whatever the
// others do to the store meanwhile.
TEST(CachedIo, ConcurrentReadersGetTheRightBytes)
{
    const std::vector<uint8_t> memory = Pattern(300 * 512 + 77, 9);
    if_ptr<IRIO> source(CreateMemRefIo(CBufRef(memory.data(), uint32_t(memory.size())), false));
    // A small store, so blocks are replaced all the time.
    if_ptr<IRIO> cached(CreateCachedIo(source.get(), 4096, 16 * 512));
    ASSERT_TRUE(cached);
    const int64_t size = cached->GetSize();
    ASSERT_EQ(size, 300 * 512);

    std::atomic<int> failures{0};
    // Fixed seeds give each thread the same sequence of ranges in every run; only the interleaving
    // varies. Threads just count failures, and the main thread checks the count after the joins.
    auto reader = [&](unsigned seed) {
        std::mt19937 random(seed);
        std::vector<uint8_t> out;
        for (int i = 0; i < 1500 && failures.load() == 0; ++i) {
            const int64_t offset = int64_t(random() % uint32_t(size));
            const uint32_t longest = uint32_t(size - offset);
            uint32_t length = (random() % 4 == 0) ? random() % (48 * 512) : random() % 1500;
            // Brings the length into 0 to longest, so no read passes the end and a full count is
            // the right answer. Zero stays possible; memcmp is then skipped because an empty
            // vector may give a null pointer.
            length = length % (longest + 1);
            out.assign(length, 0);
            if (cached->Read(out.data(), offset, length, nullptr) != length ||
                (length != 0 && std::memcmp(out.data(), &memory[size_t(offset)], length) != 0))
                failures.fetch_add(1);
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 6; ++t) threads.emplace_back(reader, 1000 + t);
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

// The low 16 bits are the site and the byte above them codes the size. Doubling the size adds 8 to
// that code: 65536 gives 0x74 and 131072 gives 0x7C, while 512, seven doublings below 65536, gives
// 0x3C. The small size 3 is coded as itself.
TEST(OutOfMemoryStatus, SizeCodeAndSite)
{
    EXPECT_EQ(OutOfMemoryStatus(65536, 0x1005), 0xA1741005u);
    EXPECT_EQ(OutOfMemoryStatus(128 * 1024, 0x140C), 0xA17C140Cu);
    EXPECT_EQ(OutOfMemoryStatus(512, kOutOfMemorySiteStore), 0xA13C1409u);
    EXPECT_EQ(OutOfMemoryStatus(3, kOutOfMemorySiteWindow), 0xA1031402u);
}

// An accepted sector size wins over the drive type: 65536 with type 3 stays 65536. Sizes 256 and
// 131072 are refused, and then the type decides: 2048 for types 3 and 5, 512 for type 1 or none.
TEST(SectorSizeOfInfos, SectorSizeRules)
{
    EXPECT_EQ(SectorSizeOfInfos(nullptr), 512u);
    struct Case {
        uint32_t secsize;  // 0: absent
        uint32_t driveType;
        uint32_t expected;
    };
    const Case cases[] = {{4096, 0, 4096}, {65536, 3, 65536}, {256, 0, 512}, {131072, 3, 2048},
                          {0, 5, 2048},    {0, 1, 512},       {0, 0, 512}};
    for (const Case& c : cases) {
        if_ptr<IRInfosRW> infos(CreateDynInfos());
        if (c.secsize != 0) SetInfoDword(infos.get(), DI_SECSIZE, &c.secsize);
        if (c.driveType != 0) SetInfoDword(infos.get(), DI_OS_DRIVE_TYPE, &c.driveType);
        EXPECT_EQ(SectorSizeOfInfos(infos.get()), c.expected) << c.secsize << " " << c.driveType;
    }
}

// ---- Block window ------------------------------------------------------------

struct WindowFixture {
    explicit WindowFixture(size_t size) : bytes(Pattern(size, 5))
    {
        source = new (std::nothrow) CountingSource(bytes);
        sourceIo.attach(static_cast<IRIO*>(TakeInterface(source, IID_IRIO, true)));
    }
    std::vector<uint8_t> bytes;
    CountingSource* source = nullptr;
    if_ptr<IRIO> sourceIo;
};

// The window takes 8 blocks per read, so block 3 loads blocks 3 to 10. The available count runs
// from the asked block to the window's end, which gives 8 for block 3 and 4 for block 7.
TEST(CIoBlockCache, WindowRefillsAndCountsAvailableBlocks)
{
    WindowFixture f(20 * 512);
    CIoBlockCache window(f.sourceIo.get(), 512, 20, 8);
    uint32_t status = 1, available = 0;
    uint8_t* block = window.GetBlock(3, &status, nullptr, &available);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(available, 8u);
    EXPECT_EQ(std::memcmp(block, &f.bytes[3 * 512], 512), 0);
    block = window.GetBlock(7, &status, nullptr, &available);
    EXPECT_EQ(available, 4u);
    EXPECT_EQ(std::memcmp(block, &f.bytes[7 * 512], 512), 0);
    EXPECT_EQ(f.source->TakeReads(), (Reads{{3 * 512, 8 * 512}}));

    block = window.GetBlock(19, &status, nullptr, &available);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(available, 1u) << "the last block gives a window of one block";
    EXPECT_EQ(std::memcmp(block, &f.bytes[19 * 512], 512), 0);
    EXPECT_EQ(f.source->TakeReads(), (Reads{{19 * 512, 512}}));

    EXPECT_EQ(window.GetBlock(20, &status, nullptr, &available), nullptr);
    EXPECT_EQ(status, kStatusWindowBlockOutOfRange);
}

TEST(CIoBlockCache, FailedRefillFreesTheWindow)
{
    WindowFixture f(20 * 512);
    f.source->failFrom = 10 * 512;
    CIoBlockCache window(f.sourceIo.get(), 512, 20, 4);
    uint32_t status = 0, available = 0;
    CRIoStatus record;
    // Blocks 8 to 11 are asked for, but the source fails from block 10 on. A partial refill still
    // counts as success as long as the wanted block is in it.
    ASSERT_NE(window.GetBlock(8, &status, &record, &available), nullptr);
    EXPECT_EQ(available, 2u) << "the blocks read before the failure";
    EXPECT_EQ(window.GetBlock(12, &status, &record, &available), nullptr);
    EXPECT_EQ(status, kStatusReadFailed);
    EXPECT_EQ(window.WindowBlocks(), 0u);
}

TEST(CIoBlockCache, SetBlockSizeKeepsWholeNewBlocks)
{
    WindowFixture f(32 * 512);
    CIoBlockCache window(f.sourceIo.get(), 512, 32, 8);
    uint32_t status = 0, available = 0;
    ASSERT_NE(window.GetBlock(3, &status, nullptr, &available), nullptr);
    f.source->TakeReads();

    // Bytes 1536..5631: from 2048 on, three whole 1024-byte blocks.
    window.SetBlockSize(1024, 16);
    // The bytes per read stay the same: 8 blocks of 512 become 4 of 1024. The 512 bytes at either
    // end of the window belong to incomplete new blocks and are dropped.
    EXPECT_EQ(window.BlocksPerRead(), 4u);
    EXPECT_EQ(window.WindowFirst(), 2u);
    EXPECT_EQ(window.WindowBlocks(), 3u);
    uint8_t* block = window.GetBlock(4, &status, nullptr, &available);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(available, 1u);
    EXPECT_EQ(std::memcmp(block, &f.bytes[4 * 1024], 1024), 0);
    EXPECT_TRUE(f.source->TakeReads().empty()) << "served from the kept bytes";

    // A size larger than the whole window: the window goes, one block per
    // read from then on.
    window.SetBlockSize(8192, 2);
    // The 4096 bytes per read hold no 8192-byte block, so the count is held at one instead of
    // falling to zero.
    EXPECT_EQ(window.BlocksPerRead(), 1u);
    EXPECT_EQ(window.WindowBlocks(), 0u);
    block = window.GetBlock(1, &status, nullptr, &available);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::memcmp(block, &f.bytes[8192], 8192), 0);
    EXPECT_EQ(f.source->TakeReads(), (Reads{{8192, 8192}}));
}

}  // namespace
