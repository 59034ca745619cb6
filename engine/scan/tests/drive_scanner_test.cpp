#include <gtest/gtest.h>
#include <sys/resource.h>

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
        SetPretestWorkersForTest(0, false);
        SetPretestBlockHookForTest(nullptr, nullptr);
        SetScanThreadObserver(nullptr, nullptr);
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

    // Scans the object while another thread cancels during the read of the
    // given number (1 for the first), which waits for the cancel: the scan
    // is then at a known place whatever the machine's speed.
    static void ScanCancelledAtRead(Scanner& scanner, CTestIo* io, uint32_t read)
    {
        std::promise<void> readReached, cancelled;
        io->onRead = [&](uint32_t number) {
            if (number != read) return;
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
    // The cancel comes during the fifth read: the reads the scan makes
    // after it are counted, not timed.
    constexpr uint32_t kCancelAt = 5;
    ScanCancelledAtRead(scanner, io, kCancelAt);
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

// A scanner that has scanned the last block sleeps until the pass ends,
// however long the others take over their last blocks: while the slower
// one holds its last piece, the faster one's thread uses next to no CPU.
TEST_F(DriveScanner, AScannerDoneWithThePassSleepsWhileTheOthersFinish)
{
    constexpr int64_t kSize = 3 * 1048576;
    constexpr int64_t kLastPiece = kSize - kScanBlockSize;
    constexpr auto kHold = std::chrono::milliseconds(300);
    CRecordingHandler runner{u"Runner", kScannerKindNtfs};
    GetScanHandlerDatabase().Add(&runner, 0);
    std::mutex mutex;
    std::condition_variable moved;
    bool runnerDone = false;
    runner.onScan = [&](int64_t position) {
        if (position != kLastPiece) return;
        std::lock_guard<std::mutex> lock(mutex);
        runnerDone = true;
        moved.notify_all();
    };
    m_fat.onScan = [&](int64_t position) {
        if (position != kLastPiece) return;
        std::unique_lock<std::mutex> lock(mutex);
        moved.wait(lock, [&] { return runnerDone; });
        lock.unlock();
        std::this_thread::sleep_for(kHold);  // the runner has its last block and only the end to wait for
    };
    struct CpuOfRunner {
        std::atomic<int64_t> microseconds{-1};
        static void Observe(const SScanThreadReport& report, void* context)
        {
            if (report.role != ScanThreadRole::Scanner || report.name == nullptr ||
                std::u16string_view(report.name) != u"Runner")
                return;
            rusage usage{};
            getrusage(RUSAGE_THREAD, &usage);
            static_cast<CpuOfRunner*>(context)->microseconds.store(
                int64_t(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000 + usage.ru_utime.tv_usec +
                usage.ru_stime.tv_usec);
        }
    } cpu;
    SetScanThreadObserver(&CpuOfRunner::Observe, &cpu);
    const std::vector<uint8_t> data = Pattern(size_t(kSize));
    if_ptr<IRIO> io(new CTestIo(data));
    Scanner scanner(CreateDriveRecognize(nullptr));
    EXPECT_TRUE(scanner.scanning->ScanObject(io.get(), 0, -1, 0xFFFFFFFF, nullptr, nullptr));
    SetScanThreadObserver(nullptr, nullptr);
    EXPECT_EQ(scanner.progress->GetState(), 0u);
    EXPECT_TRUE(runnerDone);
    ASSERT_GE(cpu.microseconds.load(), 0) << "the runner's thread gave no report";
    EXPECT_LT(cpu.microseconds.load(), std::chrono::microseconds(kHold).count() / 3)
        << "the runner's thread was busy while it waited for the end";
    ExpectBlocksCover(runner.last->blocks, data, 0, kSize, data);
    ExpectBlocksCover(m_fat.last->blocks, data, 0, kSize, data);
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

// Checks the answers against the sectors, that the pieces come in order
// and cover what the previous one left, and can stall on one piece until
// its stop request comes. The pretest it makes on call failPretestAt (1 is
// the first) is missing.
class CAnsweredScanner final : public CRFsScanner {
public:
    using CRFsScanner::CRFsScanner;
    uint32_t GetKind() noexcept override { return kind; }
    CRSectorPretest* CreatePretest() noexcept override
    {
        return ++pretestCalls == failPretestAt ? nullptr : new CDigestPretest;
    }
    bool Scan(int64_t position, const uint8_t* buffer, uint32_t length, uint32_t reserve) noexcept override
    {
        if (onScan) onScan(position);
        if (nextPosition >= 0 && position != nextPosition) ++outOfOrder;
        nextPosition = position + length - reserve;
        if (position == stallAt) {
            for (int i = 0; i < 20000 && !IsStopRequested(); ++i) SleepMs(1);
            stopped.store(IsStopRequested());
        }
        for (uint32_t offset = 0; offset + reserve < length; offset += 512) {
            const uint8_t answer = PretestAnswer(position + offset);
            ++(answer == 0 ? unanswered : answer == SectorDigest(buffer + offset) ? right : wrong);
        }
        return true;
    }
    std::atomic<uint32_t> right{0}, wrong{0}, unanswered{0}, outOfOrder{0};
    std::atomic<bool> stopped{false};
    int64_t nextPosition = -1;
    int64_t stallAt = -1;
    uint32_t pretestCalls = 0;
    uint32_t failPretestAt = 0;
    uint32_t kind = kScannerKindNtfs;
    std::function<void(int64_t)> onScan;
};

class CAnsweredHandler final : public CRScanHandler {
public:
    const char16_t* GetName() noexcept override { return u"Answered"; }
    uint32_t GetScannerCount() noexcept override { return 1; }
    CRFsScanner* CreateScanner(uint32_t, IRInterface*) noexcept override
    {
        last = new CAnsweredScanner(name);
        last->kind = kind;
        last->stallAt = stallAt;
        last->failPretestAt = failPretestAt;
        last->onScan = onScan;
        return last;
    }
    CAnsweredScanner* last = nullptr;
    int64_t stallAt = -1;
    uint32_t failPretestAt = 0;
    const char16_t* name = u"A";
    uint32_t kind = kScannerKindNtfs;
    std::function<void(int64_t)> onScan;
};

std::vector<uint8_t> RandomBytes(size_t n)
{
    std::vector<uint8_t> data(n);
    uint32_t seed = 11;
    for (uint8_t& byte : data) byte = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    return data;
}

// A scanner's pretest runs ahead on a stage of its own, and each block
// reaches the scanner with the answers for its own sectors: every sector
// of the range is answered, never with another sector's answer (random
// bytes make each answer a digest of its sector alone).
TEST_F(DriveScanner, EverySectorReachesItsScannerWithItsPretestAnswer)
{
    CAnsweredHandler answered;
    GetScanHandlerDatabase().Add(&answered, 0);
    const std::vector<uint8_t> data = RandomBytes(5 * 524288 + 3 * 512);  // the last block within one area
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

struct ThreadReports {
    std::mutex mutex;
    std::vector<SScanThreadReport> reports;
    static void Observe(const SScanThreadReport& report, void* context)
    {
        auto* self = static_cast<ThreadReports*>(context);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->reports.push_back(report);
    }
    const SScanThreadReport* Find(ScanThreadRole role, const char16_t* name = nullptr)
    {
        for (const SScanThreadReport& report : reports)
            if (report.role == role &&
                (name == nullptr || (report.name != nullptr && std::u16string_view(report.name) == name)))
                return &report;
        return nullptr;
    }
};

// Holds the pretest worker that takes one block until a later block has
// been answered, and keeps the order in which the blocks are answered.
struct HeldWorker {
    uint64_t held = UINT64_MAX;
    uint64_t releaseAfter = 0;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<uint64_t> answered;
    bool released = true;
    // When set, what lets the held worker go instead of a later answer.
    std::function<bool()> releaseWhen;

    static void Hook(uint64_t block, bool done, void* context)
    {
        auto* self = static_cast<HeldWorker*>(context);
        std::unique_lock<std::mutex> lock(self->mutex);
        if (done) {
            self->answered.push_back(block);
            self->changed.notify_all();
        } else if (block == self->held) {
            // Bounded only against a fault that never lets the others on.
            self->released = self->changed.wait_for(lock, std::chrono::seconds(60), [&] {
                if (self->releaseWhen) return self->releaseWhen();
                return std::any_of(self->answered.begin(), self->answered.end(),
                                   [&](uint64_t b) { return b >= self->releaseAfter; });
            });
        }
    }
    // Where the block stands in the order of answers.
    size_t Place(uint64_t block) const
    {
        return size_t(std::find(answered.begin(), answered.end(), block) - answered.begin());
    }
};

// The pool's workers finish blocks in any order, yet the scanner takes
// every block in order, each with the answers for its own sectors; also
// when one worker is held on a block until the blocks after it are
// answered.
TEST_F(DriveScanner, EveryBlockReachesItsScannerInOrderWithItsAnswersWhateverOrderTheWorkersFinishIn)
{
    struct Case {
        uint32_t workers;
        uint64_t held;  // the block a worker is held on, UINT64_MAX for none
    };
    const Case cases[] = {{1, UINT64_MAX}, {3, UINT64_MAX}, {3, 2}};
    CAnsweredHandler answered;
    GetScanHandlerDatabase().Add(&answered, 0);
    const std::vector<uint8_t> data = RandomBytes(7 * 1048576 - 3 * 512);  // the last block within one area
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.workers << " workers, held " << c.held);
        SetPretestWorkersForTest(c.workers, false);
        HeldWorker hold;
        hold.held = c.held;
        hold.releaseAfter = c.held + 3;
        SetPretestBlockHookForTest(&HeldWorker::Hook, &hold);
        ThreadReports threads;
        SetScanThreadObserver(&ThreadReports::Observe, &threads);
        if_ptr<IRIO> io(new CTestIo(data));
        Scanner scanner(CreateDriveRecognize(nullptr));
        EXPECT_TRUE(scanner.scanning->ScanObject(io.get(), 0, -1, 0xFFFFFFFF, nullptr, nullptr));
        SetPretestBlockHookForTest(nullptr, nullptr);
        SetScanThreadObserver(nullptr, nullptr);
        EXPECT_EQ(scanner.progress->GetState(), 0u);
        ASSERT_NE(answered.last, nullptr);
        EXPECT_EQ(answered.last->wrong.load(), 0u);
        EXPECT_EQ(answered.last->unanswered.load(), 0u);
        EXPECT_EQ(answered.last->right.load(), data.size() / 512);
        EXPECT_EQ(answered.last->outOfOrder.load(), 0u);
        EXPECT_EQ(answered.last->pretestCalls, c.workers + 1) << "one pretest per worker and the scanner's own";
        ExpectBlocksCover(m_fat.last->blocks, data, 0, int64_t(data.size()), data);
        // Each block is answered once: by a worker, or by the scanner when
        // it came to the block before any worker took it.
        const SScanThreadReport* lane = threads.Find(ScanThreadRole::Scanner, u"A");
        ASSERT_NE(lane, nullptr);
        EXPECT_EQ(hold.answered.size() + lane->answeredItself, 8u) << "the empty first block and seven";
        if (c.held != UINT64_MAX) {
            EXPECT_TRUE(hold.released);
            const size_t later = size_t(std::find_if(hold.answered.begin(), hold.answered.end(),
                                                     [&](uint64_t b) { return b >= hold.releaseAfter; }) -
                                        hold.answered.begin());
            EXPECT_LT(later, hold.Place(c.held)) << "a later block was answered before the held one, or the scanner "
                                                    "answered that one itself";
        }
    }
}

// A worker that waits for a core before it takes the block it claimed (held
// here until the scanner is past that block) holds up no scanner: the
// scanner answers that block itself, with the same answers, and goes on.
TEST_F(DriveScanner, AScannerAnswersABlockItselfWhenItsWorkerIsHeld)
{
    constexpr uint64_t kHeld = 2;
    constexpr int64_t kPast = 4 * 1048576;  // two blocks after the held one
    CAnsweredHandler answered;
    GetScanHandlerDatabase().Add(&answered, 0);
    SetPretestWorkersForTest(2, false);
    HeldWorker hold;
    hold.held = kHeld;
    int64_t scannedTo = -1;
    hold.releaseWhen = [&] { return scannedTo >= kPast; };
    answered.onScan = [&](int64_t position) {
        std::lock_guard<std::mutex> lock(hold.mutex);
        scannedTo = position;
        hold.changed.notify_all();
    };
    SetPretestBlockHookForTest(&HeldWorker::Hook, &hold);
    ThreadReports threads;
    SetScanThreadObserver(&ThreadReports::Observe, &threads);
    const std::vector<uint8_t> data = RandomBytes(6 * 1048576 - 512);
    if_ptr<IRIO> io(new CTestIo(data));
    Scanner scanner(CreateDriveRecognize(nullptr));
    EXPECT_TRUE(scanner.scanning->ScanObject(io.get(), 0, -1, 0xFFFFFFFF, nullptr, nullptr));
    SetPretestBlockHookForTest(nullptr, nullptr);
    SetScanThreadObserver(nullptr, nullptr);
    EXPECT_TRUE(hold.released) << "the scanner waited for the held worker";
    EXPECT_EQ(scanner.progress->GetState(), 0u);
    ASSERT_NE(answered.last, nullptr);
    EXPECT_EQ(answered.last->right.load(), data.size() / 512);
    EXPECT_EQ(answered.last->wrong.load() + answered.last->unanswered.load(), 0u);
    EXPECT_EQ(answered.last->outOfOrder.load(), 0u);
    const SScanThreadReport* lane = threads.Find(ScanThreadRole::Scanner, u"A");
    ASSERT_NE(lane, nullptr);
    EXPECT_GE(lane->answeredItself, 1u);
}

// A scanner that keeps up with the reader and takes a block itself takes
// it for itself alone: the worker still answers it for a slower scanner,
// which would otherwise run its pretest over the block on its own thread.
// The one worker is held on a block until the fast scanner has taken it,
// and the slow scanner comes to that block only once it is answered.
TEST_F(DriveScanner, AScannerThatTakesABlockItselfLeavesTheOthersToTheWorkers)
{
    constexpr uint64_t kHeld = 4;                 // the data from 3 MiB
    constexpr int64_t kHeldAt = 3 * 1048576;      // its first piece
    constexpr int64_t kBeforeHeld = 2 * 1048576;  // the first piece of the block before it
    CAnsweredHandler fast, slow;
    fast.name = u"Fast";
    slow.name = u"Slow";
    slow.kind = kScannerKindFileTypes;
    GetScanHandlerDatabase().Add(&fast, 0);
    GetScanHandlerDatabase().Add(&slow, 0);
    SetPretestWorkersForTest(1, false);
    HeldWorker hold;
    hold.held = kHeld;
    int64_t fastAt = -1;
    bool slowWaited = true;
    hold.releaseWhen = [&] { return fastAt >= kHeldAt; };
    fast.onScan = [&](int64_t position) {
        std::lock_guard<std::mutex> lock(hold.mutex);
        fastAt = position;
        hold.changed.notify_all();
    };
    slow.onScan = [&](int64_t position) {
        if (position != kBeforeHeld) return;
        std::unique_lock<std::mutex> lock(hold.mutex);
        // Bounded only against the fault where no worker answers the block.
        slowWaited = hold.changed.wait_for(lock, std::chrono::seconds(20),
                                           [&] { return hold.Place(kHeld) < hold.answered.size(); });
    };
    SetPretestBlockHookForTest(&HeldWorker::Hook, &hold);
    ThreadReports threads;
    SetScanThreadObserver(&ThreadReports::Observe, &threads);
    const std::vector<uint8_t> data = RandomBytes(8 * 1048576);
    if_ptr<IRIO> io(new CTestIo(data));
    Scanner scanner(CreateDriveRecognize(nullptr));
    EXPECT_TRUE(scanner.scanning->ScanObject(io.get(), 0, -1, 0xFFFFFFFF, nullptr, nullptr));
    SetPretestBlockHookForTest(nullptr, nullptr);
    SetScanThreadObserver(nullptr, nullptr);
    EXPECT_EQ(scanner.progress->GetState(), 0u);
    EXPECT_TRUE(hold.released) << "the fast scanner waited for the held worker";
    EXPECT_TRUE(slowWaited) << "no worker answered the block the fast scanner took for the slow one";
    for (CAnsweredHandler* handler : {&fast, &slow}) {
        ASSERT_NE(handler->last, nullptr);
        EXPECT_EQ(handler->last->right.load(), data.size() / 512);
        EXPECT_EQ(handler->last->wrong.load() + handler->last->unanswered.load(), 0u);
        EXPECT_EQ(handler->last->outOfOrder.load(), 0u);
    }
    const SScanThreadReport* lane = threads.Find(ScanThreadRole::Scanner, u"Fast");
    ASSERT_NE(lane, nullptr);
    EXPECT_GE(lane->answeredItself, 1u);
}

// Without answers a scanner does all its work itself: when the pool's
// workers cannot start, or one of the scanner's pretests cannot be made,
// every block still reaches it, unanswered.
TEST_F(DriveScanner, AScannerWhosePretestsCannotRunGetsEveryBlockUnanswered)
{
    struct Case {
        bool workersFail;
        uint32_t failPretestAt;
    };
    const Case cases[] = {{true, 0}, {false, 2}};
    CAnsweredHandler answered;
    GetScanHandlerDatabase().Add(&answered, 0);
    const std::vector<uint8_t> data = RandomBytes(3 * 1048576 + 5 * 512);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "workers fail " << c.workersFail << ", pretest fails at "
                                        << c.failPretestAt);
        SetPretestWorkersForTest(3, c.workersFail);
        answered.failPretestAt = c.failPretestAt;
        if_ptr<IRIO> io(new CTestIo(data));
        Scanner scanner(CreateDriveRecognize(nullptr));
        EXPECT_TRUE(scanner.scanning->ScanObject(io.get(), 0, -1, 0xFFFFFFFF, nullptr, nullptr));
        EXPECT_EQ(scanner.progress->GetState(), 0u);
        ASSERT_NE(answered.last, nullptr);
        EXPECT_EQ(answered.last->unanswered.load(), data.size() / 512);
        EXPECT_EQ(answered.last->outOfOrder.load(), 0u);
        ExpectBlocksCover(m_fat.last->blocks, data, 0, int64_t(data.size()), data);
    }
}

// Cancel and a stuck block during a pass with the pool: the cancel ends
// the pass within a cycle and the next scan answers all; a scanner stuck
// on a block is asked to stop it and the scan completes, every sector
// answered.
TEST_F(DriveScanner, CancelAndAStuckBlockEndAsWithoutThePool)
{
    CAnsweredHandler answered;
    GetScanHandlerDatabase().Add(&answered, 0);
    SetPretestWorkersForTest(3, false);
    const std::vector<uint8_t> data = RandomBytes(24 * 1048576 - 512);
    auto* io = new CTestIo(data);
    if_ptr<IRIO> held(io);
    {
        Scanner scanner(CreateDriveRecognize(nullptr));
        constexpr uint32_t kCancelAt = 5;
        ScanCancelledAtRead(scanner, io, kCancelAt);
        EXPECT_EQ(scanner.progress->GetState(), kStatusScanCancelled);
        EXPECT_LE(io->reads.load(), kCancelAt + 1);
        EXPECT_EQ(answered.last->wrong.load() + answered.last->unanswered.load(), 0u);
        EXPECT_EQ(answered.last->outOfOrder.load(), 0u);
        const uint32_t before = answered.last->right.load();
        EXPECT_TRUE(scanner.scanning->ScanObject(io, 0, -1, 0xFFFFFFFF, nullptr, nullptr));
        EXPECT_EQ(scanner.progress->GetState(), 0u);
        EXPECT_EQ(answered.last->right.load() - before, data.size() / 512);
    }
    SetScanBlockTimeoutForTest(100);
    answered.stallAt = 131072;
    LogCapture log;
    Scanner scanner(CreateDriveRecognize(nullptr));
    EXPECT_TRUE(scanner.scanning->ScanObject(io, 0, 4 * 1048576, 0xFFFFFFFF, nullptr, nullptr));
    EXPECT_EQ(scanner.progress->GetState(), 0u);
    EXPECT_TRUE(answered.last->stopped.load());
    EXPECT_EQ(
        log.Count("A scan thread has been restarted because of analysis timeout at sectors 256..512 (128..256KB)"), 1u);
    EXPECT_EQ(answered.last->right.load(), 4u * 1048576 / 512);
    EXPECT_EQ(answered.last->wrong.load() + answered.last->unanswered.load(), 0u);
}

// A scanner that does nothing, and one that digests every sector.
class CPacedScanner final : public CRFsScanner {
public:
    CPacedScanner(const char16_t* name, uint32_t kind, bool slow) : CRFsScanner(name), m_kind(kind), m_slow(slow) {}
    uint32_t GetKind() noexcept override { return m_kind; }
    bool Scan(int64_t, const uint8_t* buffer, uint32_t length, uint32_t reserve) noexcept override
    {
        for (uint32_t offset = 0; m_slow && offset + reserve < length; offset += 512)
            digest.fetch_add(SectorDigest(buffer + offset), std::memory_order_relaxed);
        return true;
    }
    std::atomic<uint64_t> digest{0};

private:
    uint32_t m_kind;
    bool m_slow;
};

class CPacedHandler final : public CRScanHandler {
public:
    const char16_t* GetName() noexcept override { return u"Paced"; }
    uint32_t GetScannerCount() noexcept override { return 2; }
    CRFsScanner* CreateScanner(uint32_t index, IRInterface*) noexcept override
    {
        return index == 0 ? new CPacedScanner(u"Fast", kScannerKindNtfs, false)
                          : new CPacedScanner(u"Slow", kScannerKindFileTypes, true);
    }
};

// A thread sleeps only when it has nothing to do and is then woken for
// several blocks at once: a scanner that keeps up with the reader is not
// woken for every block handed on, and the reader, held by a slow scanner,
// not for every area that scanner frees.
TEST_F(DriveScanner, AWaitingThreadIsWokenForSeveralBlocksNotForEach)
{
    CPacedHandler paced;
    GetScanHandlerDatabase().Add(&paced, 0);
    const std::vector<uint8_t> data = Pattern(40 * 1048576);
    const uint64_t blocks = data.size() / 1048576;
    struct Case {
        uint32_t mask;
        const char* sleeper;
    };
    const Case cases[] = {{kScannerKindNtfs, "the fast scanner"}, {kScannerKindFileTypes, "the reader"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sleeper);
        ThreadReports threads;
        SetScanThreadObserver(&ThreadReports::Observe, &threads);
        if_ptr<IRIO> io(new CTestIo(data));
        Scanner scanner(CreateDriveRecognize(nullptr));
        EXPECT_TRUE(scanner.scanning->ScanObject(io.get(), 0, -1, c.mask, nullptr, nullptr));
        SetScanThreadObserver(nullptr, nullptr);
        EXPECT_EQ(scanner.progress->GetState(), 0u);
        const SScanThreadReport* lane = threads.Find(ScanThreadRole::Scanner);
        const SScanThreadReport* reader = threads.Find(ScanThreadRole::Reader);
        ASSERT_NE(lane, nullptr);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(lane->blocks, blocks + 1) << "the empty first block and the data";
        EXPECT_EQ(reader->blocks, blocks);
        const uint64_t sleeps = c.mask == kScannerKindNtfs ? lane->sleeps : reader->sleeps;
        EXPECT_LE(sleeps, blocks / 2) << "woken " << sleeps << " times for " << blocks << " blocks";
        EXPECT_EQ(lane->readerSleeps, reader->sleeps);
    }
}

}  // namespace
