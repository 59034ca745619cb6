#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <thread>

#include "engine/objects/if_ptr.h"
#include "engine/runtime/io_status.h"
#include "engine/filetypes/builtin_file_types.h"
#include "engine/filetypes/file_type_registry.h"
#include "engine/scan/drive_scanner.h"
#include "engine/scan/file_types_scanner.h"
#include "scan_test_support.h"

using namespace scan_tests;

namespace {

std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> data(n);
    for (size_t i = 0; i < n; ++i) data[i] = uint8_t(i * 131 + (i >> 9) * 7 + 1);
    return data;
}

class DriveScanner : public FreshScanRegistry {
protected:
    void SetUp() override
    {
        FreshScanRegistry::SetUp();
        GetScanHandlerDatabase().Add(&m_fat, 0);
    }
    void TearDown() override
    {
        SetScanBlockTimeoutForTest(0);
        SetBadSectorPattern(nullptr, 0);
        FreshScanRegistry::TearDown();
    }

    // A new scanner object and its parts.
    struct Scanner {
        if_ptr<IRInterface> object;
        IRScanning* scanning = nullptr;
        IRProgressSimple* progress = nullptr;
        IRScanItems* items = nullptr;
        explicit Scanner(IRInterface* made) : object(made)
        {
            scanning = Part<IRScanning>(made, IID_IRScanning);
            progress = Part<IRProgressSimple>(made, IID_IRProgressScan);
            items = Part<IRScanItems>(made, IID_IRScanItems);
        }
        ~Scanner()
        {
            scanning->Release();
            progress->Release();
            items->Release();
        }
        // The scanned regions {position, length, kind}.
        std::vector<std::tuple<int64_t, int64_t, uint32_t>> Regions()
        {
            std::vector<std::tuple<int64_t, int64_t, uint32_t>> out;
            CScanGroupInt* regions = items->FindGroup(kRegionsGroupId);
            for (uint32_t i = 0; regions != nullptr && i < regions->GetCount(); ++i) {
                uint32_t kind = 0;
                regions->GetItemInfo(i, CBufRef(&kind, 4));
                out.emplace_back(regions->GetItemOffset(i), regions->GetItemSize(i), kind);
            }
            return out;
        }
    };

    // Every block covers what the previous one left, holds the object's
    // bytes (zeros past the end, the fill pattern in bad areas) and has an
    // 8192-byte reserve.
    static void ExpectBlocksCover(const std::vector<RecordedBlock>& blocks, const std::vector<uint8_t>& data,
                                  int64_t start, int64_t end, const std::vector<uint8_t>& expected)
    {
        ASSERT_FALSE(blocks.empty());
        EXPECT_EQ(blocks.front().position, start);
        EXPECT_EQ(blocks.front().length, kScanLookAhead) << "the first block is empty";
        int64_t next = start;
        for (const RecordedBlock& block : blocks) {
            EXPECT_EQ(block.reserve, kScanLookAhead);
            EXPECT_EQ(block.position, next);
            next = block.position + block.length - block.reserve;
            for (uint32_t i = 0; i < block.length; ++i) {
                const int64_t at = block.position + i;
                const uint8_t want = at < end ? expected[size_t(at)] : 0;
                if (block.bytes[i] != want) {
                    ADD_FAILURE() << "byte at " << at << " in the block at " << block.position;
                    return;
                }
            }
        }
        EXPECT_EQ(next, end);
        (void)data;
    }

    CRecordingHandler m_fat{u"Recorder", kScannerKindFat};
};

TEST_F(DriveScanner, RangesAreClampedAndEveryByteReachesTheScannersInOrder)
{
    struct Case {
        size_t size;
        int64_t start;
        int64_t length;
        bool started;
        int64_t from;
        int64_t to;
        size_t blocks;
    };
    const Case cases[] = {
        {8192, 0, -1, false, 0, 0, 0},                      // 8192 bytes are too few
        {8193, 0, -1, true, 0, 8193, 2},                    // an empty block, then the whole range
        {300000, -5, -1, true, 0, 300000, 4},               // negative start: from 0
        {300000, 1000, 1000000, true, 1000, 300000, 4},     // cut at the end
        {400000, 131072, 139264, true, 131072, 270336, 2},  // one full block and its look-ahead
        {300000, 299000, 5000, false, 0, 0, 0},             // 1000 bytes left after clamping
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::vector<uint8_t> data = Pattern(c.size);
        if_ptr<IRIO> io(new CTestIo(data));
        Scanner scanner(CreateDriveRecognize(nullptr));
        EXPECT_EQ(scanner.scanning->ScanObject(io.get(), c.start, c.length, 0xFFFFFFFF, nullptr, nullptr), c.started);
        if (!c.started) {
            EXPECT_EQ(scanner.progress->GetState(), 0x10000u) << "a refused scan leaves the progress alone";
            continue;
        }
        EXPECT_EQ(scanner.progress->GetState(), 0u);
        EXPECT_EQ(scanner.progress->GetDone(), c.to - c.from);
        std::vector<RecordedBlock>& blocks = m_fat.last->blocks;
        EXPECT_EQ(blocks.size(), c.blocks);
        ExpectBlocksCover(blocks, data, c.from, c.to, data);
        const auto regions = scanner.Regions();
        ASSERT_EQ(regions.size(), 1u);
        EXPECT_EQ(regions[0], std::make_tuple(c.from, c.to - c.from, 0u));
    }
}

TEST_F(DriveScanner, AMaskWithoutItsScannerStillReadsTheRange)
{
    auto* io = new CTestIo(Pattern(500000));
    if_ptr<IRIO> held(io);
    Scanner scanner(CreateDriveRecognize(nullptr));
    EXPECT_EQ(scanner.scanning->GetScannerKinds(), kScannerKindFat);
    EXPECT_TRUE(scanner.scanning->ScanObject(io, 0, -1, kScannerKindFileTypes, nullptr, nullptr));
    EXPECT_TRUE(m_fat.last->blocks.empty());
    EXPECT_EQ(scanner.progress->GetState(), 0u);
    EXPECT_EQ(scanner.progress->GetDone(), 500000);
    EXPECT_GE(io->reads.load(), 2u);
    // The progress part answers DI_SIZE with the bytes done.
    int64_t size = 0;
    EXPECT_EQ(scanner.progress->GetInfoSize(DI_SIZE), 8u);
    EXPECT_TRUE(scanner.progress->GetInfo(DI_SIZE, CBufRef(&size, 8)));
    EXPECT_EQ(size, 500000);
}

TEST_F(DriveScanner, ScannerNamesComeInRegistryOrder)
{
    CRecordingHandler second{u"Second", kScannerKindFat};
    CRecordingHandler files{u"Files", kScannerKindFileTypes};
    GetScanHandlerDatabase().Add(&files, 16);
    GetScanHandlerDatabase().Add(&second, 0);
    Scanner scanner(CreateDriveRecognize(nullptr));
    EXPECT_EQ(std::u16string_view(scanner.scanning->GetScannerName(kScannerKindFat)), u"Recorder");
    EXPECT_EQ(std::u16string_view(scanner.scanning->GetScannerName(kScannerKindFileTypes)), u"Files");
    EXPECT_EQ(scanner.scanning->GetScannerName(kScannerKindNtfs), nullptr);
    EXPECT_EQ(scanner.scanning->GetScannerKinds(), kScannerKindFat | kScannerKindFileTypes);
    if_ptr<IRRecognize> recognize(Part<IRRecognize>(scanner.object.get(), IID_IRRecognizePart));
    ASSERT_TRUE(recognize);
    EXPECT_TRUE(recognize->Analyse(0)) << "with no analyzer the run ends at once";
    EXPECT_EQ(recognize->CreateFsObjectByName(u"x"), nullptr);
    EXPECT_FALSE(scanner.scanning->ScanAll()) << "a scanner without a drive has nothing to read";
}

TEST_F(DriveScanner, BadAreasAreFilledLoggedOnceAndTheScanGoesOn)
{
    const std::vector<uint8_t> data = Pattern(600000);
    auto* io = new CTestIo(data);
    if_ptr<IRIO> held(io);
    io->badAreas = {{100, 700}, {200000, 201000}, {450001, 450002}};
    const uint8_t fill[4] = {'B', 'A', 'D', '!'};
    SetBadSectorPattern(fill, 4);
    std::vector<uint8_t> expected = data;
    // Whole sectors of the bad areas are filled; the readable part of a
    // sector keeps its bytes.
    auto fillSectors = [&](int64_t from, int64_t to) {
        for (int64_t s = from / 512 * 512; s < to; s += 512)
            for (int64_t i = s > from ? s : from; i < s + 512; ++i)
                expected[size_t(i)] = fill[(i - (s > from ? s : from)) % 4];
    };
    fillSectors(100, 700);
    fillSectors(200000, 201000);
    fillSectors(450001, 450002);
    LogCapture log;
    Scanner scanner(CreateDriveRecognize(nullptr));
    EXPECT_TRUE(scanner.scanning->ScanObject(io, 0, -1, 0xFFFFFFFF, nullptr, nullptr));
    EXPECT_EQ(scanner.progress->GetState(), kStatusReadFailed);
    ExpectBlocksCover(m_fat.last->blocks, data, 0, 600000, expected);
    const auto regions = scanner.Regions();
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0], std::make_tuple(int64_t(0), int64_t(600000), 0u));
    EXPECT_EQ(log.Count("Read disk"), 3u) << "one message per bad area";
    EXPECT_EQ(log.Count("at position 100 failed"), 1u);
    EXPECT_EQ(log.Count("at position 200000 failed"), 1u);
    EXPECT_EQ(log.Count("Scan process terminated."), 0u);
}

TEST_F(DriveScanner, FilesPastABadAreaAreFound)
{
    GetScanHandlerDatabase().ClearForTest();
    RegisterFileTypesScanHandler();
    ResetFileTypeRegistryForTest();
    ASSERT_TRUE(RegisterBuiltinFileTypes());
    std::vector<int64_t> starts;
    const std::vector<uint8_t> image = MakeImage(4 << 20, 4, &starts, 60);
    auto positions = [&](CTestIo* io) {
        if_ptr<IRIO> held(io);
        Scanner scanner(CreateDriveRecognize(nullptr));
        EXPECT_TRUE(scanner.scanning->ScanObject(io, 0, -1, 0xFFFFFFFF, nullptr, nullptr));
        std::vector<int64_t> out;
        CScanGroupInt* group = scanner.items->FindGroup(kFileTypeGroupId);
        for (uint32_t i = 0; i < group->GetCount(); ++i) out.push_back(group->GetItemOffset(i));
        return std::make_pair(out, scanner.progress->GetState());
    };
    const auto clean = positions(new CTestIo(image));
    auto* failing = new CTestIo(image);
    failing->badAreas = {{1 << 20, (1 << 20) + 20000}};
    const auto mended = positions(failing);
    EXPECT_EQ(clean.second, 0u);
    EXPECT_EQ(mended.second, kStatusReadFailed);
    size_t after = 0;
    for (int64_t at : clean.first) {
        if (at < (1 << 20) + 20000 + 8192) continue;
        ++after;
        EXPECT_NE(std::find(mended.first.begin(), mended.first.end(), at), mended.first.end()) << at;
    }
    EXPECT_GT(after, 20u);
    ResetFileTypeRegistryForTest();
}

TEST_F(DriveScanner, AGoneDeviceEndsTheScan)
{
    auto* io = new CTestIo(Pattern(3 << 20));
    if_ptr<IRIO> held(io);
    io->goneAt = 1500000;
    LogCapture log;
    Scanner scanner(CreateDriveRecognize(nullptr));
    EXPECT_TRUE(scanner.scanning->ScanObject(io, 0, -1, 0xFFFFFFFF, nullptr, nullptr));
    EXPECT_EQ(scanner.progress->GetState(), kStatusReadFailed);
    EXPECT_EQ(log.Count("Scan process terminated."), 1u);
    const auto regions = scanner.Regions();
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_LT(std::get<1>(regions[0]), 1500000);
    EXPECT_GT(std::get<1>(regions[0]), 0);
}

TEST_F(DriveScanner, CancelFromAnotherThreadEndsWithinACycle)
{
    auto* io = new CTestIo(Pattern(64 * 131072));
    if_ptr<IRIO> held(io);
    Scanner scanner(CreateDriveRecognize(nullptr));
    // The fifth read waits while another thread cancels: the scan is then
    // at a known place whatever the machine's speed, and the reads it makes
    // after the cancel are counted, not timed.
    constexpr uint32_t kCancelAt = 5;
    std::promise<void> readReached, cancelled;
    io->onRead = [&](uint32_t number) {
        if (number != kCancelAt) return;
        readReached.set_value();
        cancelled.get_future().wait();
    };
    std::thread canceller([&] {
        readReached.get_future().wait();
        scanner.progress->Cancel();
        cancelled.set_value();
    });
    EXPECT_TRUE(scanner.scanning->ScanObject(io, 0, -1, 0xFFFFFFFF, nullptr, nullptr));
    canceller.join();
    io->onRead = nullptr;
    EXPECT_EQ(scanner.progress->GetState(), kStatusScanCancelled);
    // Each read is one cycle's blocks: the read under way when the cancel
    // came ends the scan, or at most the next cycle's read.
    const uint32_t cancelledReads = io->reads.load();
    EXPECT_LE(cancelledReads, kCancelAt + 1);
    const auto regions = scanner.Regions();
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_LT(std::get<1>(regions[0]), 64 * 131072);
    // The scanner's object can be scanned again: the cancel is not sticky.
    EXPECT_TRUE(scanner.scanning->ScanObject(io, 0, -1, 0xFFFFFFFF, nullptr, nullptr));
    EXPECT_EQ(scanner.progress->GetState(), 0u);
    EXPECT_GT(io->reads.load() - cancelledReads, cancelledReads) << "a whole scan reads more";
}

TEST_F(DriveScanner, AnOverrunningScannerIsAskedToStopAndTheScanCompletes)
{
    SetScanBlockTimeoutForTest(100);
    m_fat.stallAt = 131072;
    const std::vector<uint8_t> data = Pattern(600000);
    if_ptr<IRIO> io(new CTestIo(data));
    LogCapture log;
    Scanner scanner(CreateDriveRecognize(nullptr));
    EXPECT_TRUE(scanner.scanning->ScanObject(io.get(), 0, -1, 0xFFFFFFFF, nullptr, nullptr));
    EXPECT_EQ(scanner.progress->GetState(), 0u);
    EXPECT_TRUE(m_fat.last->stopped.load());
    EXPECT_EQ(
        log.Count(
            "Recorder scan thread has been restarted because of analysis timeout at sectors 256..512 (128..256KB)"),
        1u);
    ExpectBlocksCover(m_fat.last->blocks, data, 0, 600000, data);
}

// Each scanner goes at its own pace: while one is held on a block, the
// other scans the cycles read after it, and both still get every block in
// order. Lock-step cycles never let the other past the held block's cycle,
// and a ring of fewer than ten areas not as far as the wait below asks, so
// the wait would run out.
TEST_F(DriveScanner, AHeldScannerDoesNotHoldUpTheOthers)
{
    constexpr int64_t kHeldAt = 131072;      // the second piece of the first cycle
    constexpr int64_t kAhead = 9 * 1048576;  // nine cycles further
    CRecordingHandler runner{u"Runner", kScannerKindNtfs};
    GetScanHandlerDatabase().Add(&runner, 0);
    std::mutex mutex;
    std::condition_variable moved;
    int64_t runnerAt = -1, runnerAtWaitEnd = -1;
    bool wentAhead = false;
    runner.onScan = [&](int64_t position) {
        std::lock_guard<std::mutex> lock(mutex);
        runnerAt = position;
        moved.notify_all();
    };
    m_fat.onScan = [&](int64_t position) {
        if (position != kHeldAt) return;
        std::unique_lock<std::mutex> lock(mutex);
        wentAhead = moved.wait_for(lock, std::chrono::seconds(30), [&] { return runnerAt >= kAhead; });
        runnerAtWaitEnd = runnerAt;
    };
    const std::vector<uint8_t> data = Pattern(11 * 1048576 + 5000);
    if_ptr<IRIO> io(new CTestIo(data));
    Scanner scanner(CreateDriveRecognize(nullptr));
    EXPECT_TRUE(scanner.scanning->ScanObject(io.get(), 0, -1, 0xFFFFFFFF, nullptr, nullptr));
    EXPECT_EQ(scanner.progress->GetState(), 0u);
    EXPECT_TRUE(wentAhead) << "the other scanner waited at " << runnerAtWaitEnd;
    ExpectBlocksCover(m_fat.last->blocks, data, 0, int64_t(data.size()), data);
    ExpectBlocksCover(runner.last->blocks, data, 0, int64_t(data.size()), data);
    const auto regions = scanner.Regions();
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(std::get<1>(regions[0]), int64_t(data.size()));
}

// A scanner with a pretest that answers each sector with a digest of its
// bytes; its Scan checks every answer it is handed against the sector it
// scans there.
uint8_t SectorDigest(const uint8_t* sector)
{
    uint32_t h = 0;
    for (uint32_t i = 0; i < 512; ++i) h = h * 31 + sector[i];
    return uint8_t(h % 255 + 1);
}

class CDigestPretest final : public CRSectorPretest {
public:
    void Test(const uint8_t* data, uint32_t sectors, uint8_t* answers) noexcept override
    {
        for (uint32_t k = 0; k < sectors; ++k) answers[k] = SectorDigest(data + size_t(k) * 512);
    }
};

class CAnsweredScanner final : public CRFsScanner {
public:
    using CRFsScanner::CRFsScanner;
    uint32_t GetKind() noexcept override { return kScannerKindNtfs; }
    CRSectorPretest* CreatePretest() noexcept override { return new CDigestPretest; }
    bool Scan(int64_t position, const uint8_t* buffer, uint32_t length, uint32_t reserve) noexcept override
    {
        for (uint32_t offset = 0; offset + reserve < length; offset += 512) {
            const uint8_t answer = PretestAnswer(position + offset);
            ++(answer == 0 ? unanswered : answer == SectorDigest(buffer + offset) ? right : wrong);
        }
        return true;
    }
    std::atomic<uint32_t> right{0}, wrong{0}, unanswered{0};
};

class CAnsweredHandler final : public CRScanHandler {
public:
    const char16_t* GetName() noexcept override { return u"Answered"; }
    uint32_t GetScannerCount() noexcept override { return 1; }
    CRFsScanner* CreateScanner(uint32_t, IRInterface*) noexcept override { return last = new CAnsweredScanner(u"A"); }
    CAnsweredScanner* last = nullptr;
};

// A scanner's pretest runs ahead on a stage of its own, and each block
// reaches the scanner with the answers for its own sectors: every sector
// of the range is answered, never with another sector's answer (random
// bytes make each answer a digest of its sector alone).
TEST_F(DriveScanner, EverySectorReachesItsScannerWithItsPretestAnswer)
{
    CAnsweredHandler answered;
    GetScanHandlerDatabase().Add(&answered, 0);
    std::vector<uint8_t> data(5 * 524288 + 3 * 512);  // the last block within one area
    uint32_t seed = 11;
    for (uint8_t& byte : data) byte = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    if_ptr<IRIO> io(new CTestIo(data));
    Scanner scanner(CreateDriveRecognize(nullptr));
    EXPECT_TRUE(scanner.scanning->ScanObject(io.get(), 0, -1, 0xFFFFFFFF, nullptr, nullptr));
    EXPECT_EQ(scanner.progress->GetState(), 0u);
    ASSERT_NE(answered.last, nullptr);
    EXPECT_EQ(answered.last->wrong.load(), 0u);
    EXPECT_EQ(answered.last->unanswered.load(), 0u);
    EXPECT_EQ(answered.last->right.load(), data.size() / 512);
    ExpectBlocksCover(m_fat.last->blocks, data, 0, int64_t(data.size()), data);
}

}  // namespace
