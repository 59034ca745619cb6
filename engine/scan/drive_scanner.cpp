#include "engine/scan/drive_scanner.h"

#include <atomic>
#include <cstring>
#include <new>

#include "engine/io/io_hook.h"
#include "engine/io/irio.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/runtime/aligned_buffer.h"
#include "engine/runtime/log_format.h"
#include "engine/runtime/message_texts.h"
#include "engine/runtime/string_routines.h"
#include "engine/runtime/time_calendar.h"
#include "engine/scan/jobs.h"
#include "engine/scan/scan_info_file.h"
#include "engine/scan/subj_database.h"
#include "platform/win32/process_cpus.h"
#include "platform/win32/time_api.h"

namespace {

constexpr uint32_t kReadSector = 512;
constexpr uint32_t kBufferAlignment = 4096;
// The reader reads this many blocks per cycle; the scanners still get them
// one block (and its look-ahead) at a time, in order.
constexpr uint32_t kBlocksPerCycle = 8;
constexpr uint32_t kReadUnit = kBlocksPerCycle * kScanBlockSize;
// A ring of areas: each cycle's data is read into the next area while the
// scanners work on the areas read before, each at its own pace, so one
// slow block of one scanner does not hold up the others. An area is read
// again only when every scanner is done with it. An area holds a block's
// data, its look-ahead and, after the last block, a look-ahead of zeros.
// Sixteen areas let a scanner fall 15 MiB behind the fastest: a worker
// that loses its core for a few time slices (on a busy machine, or while
// one scanner takes longer over a stretch of the disk than the others)
// then costs the others nothing, where four areas held every scanner to
// the pace of the slowest one at each moment.
constexpr uint32_t kReaderAreaSize = kReadUnit + 2 * kScanLookAhead;
constexpr uint32_t kReaderAreas = 16;
// The sectors of one cycle, each with a pretest answer of a scanner that
// has a pretest.
constexpr uint32_t kAreaSectors = kReadUnit / kReadSector;
constexpr uint32_t kLogKindDiskError = 0x404;
constexpr uint32_t kLogKindFsError = 0x2004;
constexpr uint32_t kLogKindError = 4;
constexpr uint32_t kTextScanTerminated = 45832;
constexpr uint32_t kTextScanTimeout = 46704;
constexpr uint32_t kScannerNamesCapacity = 512;
constexpr int64_t kNoPosition = INT64_MIN;

std::atomic<uint32_t> g_blockTimeoutMs{kScanBlockTimeoutMs};

// The block handed to the scanners: [position, position + length) as data,
// then lookAhead bytes the next block scans again. A read scan also tells
// the area of the ring that holds it and, for a scanner with a pretest,
// the pretest's answers for the block's sectors.
struct CRFRBlock {
    int64_t position = 0;
    const uint8_t* buffer = nullptr;
    uint32_t length = 0;
    uint32_t lookAhead = 0;
    uint32_t area = 0;
    const uint8_t* answers = nullptr;
    uint32_t answerCount = 0;
};

void LogReadFailure(IRInterface* object, int64_t position, const char16_t* detail) noexcept
{
    LogTransferFailure(kLogKindDiskError, object, false, uint64_t(position < 0 ? 0 : position), 0, detail);
}

// Reads with the failing-disk policy: what a read leaves unread (the drive
// has already run the error hook of the status record, else the process-wide
// one, on it) is read again sector by sector; sectors that stay
// unreadable are filled with the bad-sector pattern and logged once per bad
// area. Only cancel and a device that is gone cut the read short.
struct SBadAreaTracker {
    IRInterface* named = nullptr;  // the object whose name the log shows
    int64_t areaEnd = -1;          // end of the bad area logged last
    int64_t firstBad = -1;
};

uint32_t ReadMended(IRIO* io, CRIoStatus* status, uint8_t* target, int64_t position, uint32_t length,
                    SBadAreaTracker* tracker) noexcept
{
    if (length == 0) return 0;
    CRIoStatus::ClearError(status);
    uint32_t got = io->Read(target, position, length, status);
    if (got >= length) return length;
    if (CRIoStatus::IsCancelRequested(status) || status->statusCode == kStatusDeviceGone) return got;
    uint32_t offset = got;
    while (offset < length) {
        if (CRIoStatus::IsCancelRequested(status)) return offset;
        const int64_t at = position + offset;
        const uint32_t inSector = kReadSector - uint32_t(uint64_t(at) % kReadSector);
        const uint32_t n = inSector < length - offset ? inSector : length - offset;
        CRIoStatus::ClearError(status);
        uint32_t part = io->Read(target + offset, at, n, status);
        if (part > n) part = n;
        if (part < n) {
            if (CRIoStatus::IsCancelRequested(status) || status->statusCode == kStatusDeviceGone) return offset + part;
            CRIoStatus::FillUnreadable(status, target + offset, n, part);
            const int64_t bad = at + part;
            if (tracker != nullptr) {
                if (tracker->areaEnd != bad) {
                    if (status->statusCode == 0) CRIoStatus::StoreError(status, kStatusReadFailed);
                    LogReadFailure(tracker->named, bad, status->statusText);
                }
                tracker->areaEnd = at + n;
                if (tracker->firstBad < 0) tracker->firstBad = bad;
            }
        }
        offset += n;
    }
    CRIoStatus::ClearError(status);
    return length;
}

// Cuts a range to the object: a start of 0 or less becomes 0, the length
// ends at the object's end; false unless more than the look-ahead is left.
bool ClampScanRange(IRIO* io, int64_t* start, int64_t* length) noexcept
{
    const int64_t size = io->GetSize();
    if (*start <= 0) *start = 0;
    if (*start > size) return false;
    if (*length > size - *start) *length = size - *start;
    return *length > int64_t(kScanLookAhead);
}

// What a scan does with each block.
class CRFRActionBase {
public:
    virtual ~CRFRActionBase() = default;
    virtual bool Process(const CRFRBlock& block) noexcept = 0;
    virtual uint32_t OnTimeout(uint32_t elapsedMs, const CRFRBlock& block) noexcept = 0;
    virtual void OnStopRequest() noexcept {}
};

class CRActionScanner final : public CRFRActionBase {
public:
    CRActionScanner(CRFsScanner* scanner, const int64_t* adjustment) noexcept
        : m_scanner(scanner), m_adjustment(adjustment)
    {
    }
    // A cycle's data is handed on in blocks of 131072 bytes, each with the
    // look-ahead that follows it; the last block of the data takes up to
    // 131072 + 8192 bytes, as the last block of a scan does.
    bool Process(const CRFRBlock& block) noexcept override
    {
        if (m_scanner == nullptr) return false;
        uint32_t done = 0;
        uint32_t left = block.length;
        m_scanner->SetPretestAnswers(*m_adjustment + block.position, block.answers, block.answerCount);
        do {
            const uint32_t piece = left > kScanBlockSize + block.lookAhead ? kScanBlockSize : left;
            const int64_t position = *m_adjustment + block.position + done;
            m_scanner->ClearStopRequest();
            m_piecePosition.store(position);
            m_pieceLength.store(piece);
            m_pieceStart.store(GetTickMs());
            m_pieceNumber.fetch_add(1);
            m_busy.store(true);
            m_scanner->Scan(position, block.buffer + done, piece + block.lookAhead, block.lookAhead);
            m_busy.store(false);
            done += piece;
            left -= piece;
        } while (left != 0);
        m_scanner->SetPretestAnswers(0, nullptr, 0);
        return true;
    }
    // Asked by the controller for its next wait. A block that takes longer
    // than the time-out is logged and its scanner asked to stop that block;
    // the blocks after it are scanned as usual, each with a time-out of its
    // own, so the step itself never has to be stopped.
    uint32_t OnTimeout(uint32_t elapsedMs, const CRFRBlock&) noexcept override
    {
        const uint32_t timeout = g_blockTimeoutMs.load();
        if (elapsedMs == 0 || !m_busy.load()) return timeout;  // a scanner waiting for its next block overruns nothing
        const uint32_t number = m_pieceNumber.load();
        const uint32_t running = GetTickMs() - m_pieceStart.load();
        if (running < timeout) return timeout - running;
        if (number == m_stoppedPiece) return timeout;  // asked already; the block is ending
        m_stoppedPiece = number;
        const int64_t first = m_piecePosition.load();
        const int64_t end = first + m_pieceLength.load();
        CAFmtArg args[5];
        args[0].SetWStr(m_scanner != nullptr && m_scanner->GetName() != nullptr ? m_scanner->GetName() : u"", 0, 0, 0);
        args[1].SetInt(int32_t(uint32_t(first / 512)), 0, kFmtUnsigned);
        args[2].SetInt(int32_t(uint32_t(end / 512)), 0, kFmtUnsigned);
        args[3].SetInt(int32_t(uint32_t(first / 1024)), 0, kFmtUnsigned);
        args[4].SetInt(int32_t(uint32_t(end / 1024)), 0, kFmtUnsigned);
        const CAFmtArg* list[5] = {&args[0], &args[1], &args[2], &args[3], &args[4]};
        LogFormatArgs(kLogKindFsError, GetEngineText(kTextScanTimeout), list, 5);
        if (m_scanner != nullptr) m_scanner->RequestStop();
        return timeout;
    }
    void OnStopRequest() noexcept override
    {
        if (m_scanner != nullptr) m_scanner->RequestStop();
    }

private:
    CRFsScanner* m_scanner;
    const int64_t* m_adjustment;
    // The block being scanned: where, how long, since when, and its number.
    std::atomic<int64_t> m_piecePosition{0};
    std::atomic<uint32_t> m_pieceLength{0};
    std::atomic<uint32_t> m_pieceStart{0};
    std::atomic<uint32_t> m_pieceNumber{0};
    std::atomic<bool> m_busy{false};  // inside the scanner's Scan
    uint32_t m_stoppedPiece = 0;      // the controller's thread only
};

// The job of one action on its own thread: one Process per cycle.
class CRFRActionHandler final : public CRJobBase {
public:
    CRFRActionHandler(CRFRActionBase* action, const CRFRBlock* block) noexcept : m_action(action), m_block(block) {}
    ~CRFRActionHandler() override { delete m_action; }
    bool DoWork(bool) override
    {
        m_action->Process(*m_block);
        return true;
    }
    uint32_t NextWaitMs(uint32_t elapsedMs) override { return m_action->OnTimeout(elapsedMs, *m_block); }
    void OnStopRequest() noexcept override
    {
        CRJobBase::OnStopRequest();
        m_action->OnStopRequest();
    }

private:
    CRFRActionBase* m_action;
    const CRFRBlock* m_block;
};

// One thread's sleep until a count it follows reaches a mark. The sleeper
// sets the mark, looks once more and sleeps; whoever moves the count on
// wakes it only when it sleeps and the count has reached its mark, so a
// thread that keeps up is never woken and one that waits is woken once per
// mark, not once per block. A wake that comes while the sleeper finds its
// work on the second look leaves one count in the semaphore: the next
// sleep then returns at once and the sleeper looks again, as it always
// does after a wake.
struct SSleeper {
    static constexpr uint64_t kAwake = UINT64_MAX;

    CASemaphore wake;
    std::atomic<uint64_t> mark{kAwake};
    // Written by the sleeping thread, read for its report after the pass.
    std::atomic<uint64_t> sleeps{0};
    std::atomic<uint64_t> sleptNs{0};

    // The count is at reached now.
    void Reached(uint64_t reached) noexcept
    {
        if (mark.load() <= reached && mark.exchange(kAwake) != kAwake) wake.Release(1);
    }
    // Wakes the sleeper whatever its mark.
    void Rouse() noexcept { Reached(kAwake - 1); }
    // Sleeps until woken for the mark or until the milliseconds pass, unless
    // ready() holds on the look after the mark is set; the wait's result.
    template <class Ready>
    int Sleep(uint64_t at, const Ready& ready, DWORD milliseconds) noexcept
    {
        mark.store(at);
        if (ready()) {
            mark.store(kAwake);
            return kWaitSignalled;
        }
        const uint64_t begin = MonotonicNs();
        const int result = wake.Wait(milliseconds);
        sleeps.fetch_add(1, std::memory_order_relaxed);
        sleptNs.fetch_add(MonotonicNs() - begin, std::memory_order_relaxed);
        mark.store(kAwake);
        return result;
    }
    void Reset() noexcept
    {
        mark.store(kAwake);
        sleeps.store(0);
        sleptNs.store(0);
    }

    static uint64_t MonotonicNs() noexcept
    {
        LARGE_INTEGER count{};
        QueryPerformanceCounter(&count);
        return uint64_t(count.QuadPart);  // the counter's unit is the nanosecond
    }
};

// One scanner's place in the ring: the next block it scans, the end of
// what it has scanned, its sleep for its next block and the reader's sleep
// for it to be done with one. A scanner with a pretest is staged when the
// pass's pretest workers run: it then takes each block only once it is
// answered for it, with its answers. Each block is taken for the lane
// once, in its slot of `taken`: by the worker that claimed the block
// (TakenMark), or, when that worker has not yet come to it, by the lane's
// own thread (TakenMark + 1), which then answers it itself while the
// workers still answer the block for the other lanes: a scanner that keeps
// up with the reader does not leave the pretests of the slower ones to
// their own threads. `answered` holds the number (plus one) of the block a
// worker answered for the lane last in each slot.
struct SScanLane {
    SSleeper blockReady;  // the scanner's own thread sleeps here
    SSleeper areaFree;    // the reader sleeps here until the scanner frees an area
    std::atomic<int64_t> scannedEnd{0};
    // The next block it scans: advanced by its own thread, read by the
    // reader and by the thread that waits for the lane's step.
    std::atomic<uint64_t> next{0};
    const char16_t* name = nullptr;
    uint32_t index = 0;                         // the lane's place in the pass
    CRFRActionBase* action = nullptr;           // owned by its job
    CRJobControllerBase* controller = nullptr;  // owned by the reader's list
    // One pretest per pretest worker (each used by its worker alone) and
    // one for the scanner's own thread, or null; the answers for each area,
    // written by the worker that answers the area's block and read with the
    // block after it, and after them the answers the scanner's thread
    // makes itself.
    CRSectorPretest** pretests = nullptr;
    uint32_t pretestCount = 0;
    CRSectorPretest* own = nullptr;  // the last of pretests
    uint8_t* answers = nullptr;      // (kReaderAreas + 1) x kAreaSectors
    uint32_t answerCount[kReaderAreas] = {};
    std::atomic<uint64_t> taken[kReaderAreas] = {};
    std::atomic<uint64_t> answered[kReaderAreas] = {};
    // Set for a pass when its scanner and at least one pretest worker run
    // on threads of their own; otherwise the scanner goes without answers.
    bool staged = false;

    ~SScanLane()
    {
        for (uint32_t i = 0; i < pretestCount; ++i) delete pretests[i];
        delete[] pretests;
        delete[] answers;
    }
};

// The blocks of a pass as the scanners see them: one descriptor per area of
// the ring and how many blocks have been handed on. `claimed` is the next
// block a pretest worker takes in turn. `ended` says no block follows in
// this pass.
struct SBlockRing {
    CRFRBlock slots[kReaderAreas];
    std::atomic<uint64_t> published{0};
    std::atomic<uint64_t> claimed{0};
    std::atomic<bool> last{false};  // the last block is handed on
    std::atomic<bool> ended{false};
};

// The sectors of a block that get answers: its data is [0, length) of its
// area; a last block that runs on into zeros is answered as far as an
// area's answers go.
uint32_t AnsweredSectors(const CRFRBlock& block) noexcept
{
    return (block.length < kReadUnit ? block.length : kReadUnit) / kReadSector;
}

// What a lane's slot of `taken` holds once the block is taken: the marks
// only grow, from one use of the slot to the next.
constexpr uint64_t TakenMark(uint64_t block) noexcept { return (block + 1) * 2; }

bool IsAnswered(const SScanLane& lane, uint64_t block) noexcept
{
    return lane.answered[block % kReaderAreas].load() == block + 1;
}

// The scanner threads' observer and the pretest workers' test hooks.
std::atomic<ScanThreadObserver> g_threadObserver{nullptr};
std::atomic<void*> g_threadObserverContext{nullptr};
std::atomic<uint32_t> g_pretestWorkersForTest{0};
std::atomic<bool> g_pretestWorkersFailForTest{false};
std::atomic<PretestBlockHook> g_pretestBlockHook{nullptr};
std::atomic<void*> g_pretestBlockHookContext{nullptr};

void ReportThread(ScanThreadRole role, const char16_t* name, uint32_t index, uint64_t blocks, uint64_t sleeps,
                  uint64_t sleptNs, uint64_t heldSleeps, uint64_t heldNs, uint64_t answeredItself = 0) noexcept
{
    const ScanThreadObserver observer = g_threadObserver.load();
    if (observer == nullptr) return;
    SScanThreadReport report;
    report.role = role;
    report.name = name;
    report.index = index;
    report.blocks = blocks;
    report.sleeps = sleeps;
    report.sleptNs = sleptNs;
    report.readerSleeps = heldSleeps;
    report.readerSleptNs = heldNs;
    report.answeredItself = answeredItself;
    observer(report, g_threadObserverContext.load());
}

// The pretest workers of a pass: as many as the CPUs the process may run
// on, up to eight; at least one.
constexpr uint32_t kMaxPretestWorkers = 8;

uint32_t PretestWorkerCount() noexcept
{
    const uint32_t forced = g_pretestWorkersForTest.load();
    if (forced != 0) return forced < kMaxPretestWorkers ? forced : kMaxPretestWorkers;
    const uint32_t cpus = GetProcessCpuCount();
    return cpus == 0 ? 1 : (cpus < kMaxPretestWorkers ? cpus : kMaxPretestWorkers);
}

// A lane that keeps up with the reader sleeps until this many more blocks
// are handed on (or the last one is), and the reader, once the ring is
// full, until the slowest scanner has freed this many areas: both then
// wake once for several blocks instead of once for each.
constexpr uint64_t kWakeBatch = 4;
// The reader reads up to this many blocks in one step of its thread, and
// for no longer than kReadStepMs, before it hands back to the scan's
// thread, which then tells the progress and the export: each hand-off is
// two wake-ups, and the reader, on the scan's critical path once the
// pretests take the scanners' load, waits out both (on a busy machine each
// waits for a core). Fifty steps a second keep the progress and the saved
// scan as close as a user can see; a slow drive, whose blocks take longer
// than the time, still hands back after each block. Cancel is looked at
// before each read.
constexpr uint32_t kReadsPerStep = 64;
constexpr uint32_t kReadStepMs = 20;

}  // namespace

class CRFRBlockReader;

namespace {

// The reader job: one step reads up to kReadsPerStep blocks into the ring
// and hands each to the scanners as soon as it is read.
class CRFRJobFileReader final : public CRJobBase {
public:
    explicit CRFRJobFileReader(CRFRBlockReader* owner) noexcept : m_owner(owner) {}
    bool OnThread(bool threaded) override
    {
        if (threaded) {
            CAThread self;
            self.InitCurrent(true);
            const int priority = self.GetPriority();
            if (priority != kThreadPriorityUnknown) self.SetPriority(priority + 1);  // a refused raise is no error
        }
        return true;
    }
    bool DoWork(bool) override;

private:
    CRFRBlockReader* m_owner;
};

// The job of one scanner of a read scan. On a worker of its own one step
// scans every block of the pass, in order, each as soon as it is read (and,
// staged, answered), and ends with the pass. Run on the reader's thread (no
// worker could start), a step scans the blocks handed on so far.
class CRFRLaneJob final : public CRJobBase {
public:
    CRFRLaneJob(CRFRActionBase* action, SScanLane* lane, SBlockRing* ring) noexcept
        : m_action(action), m_lane(lane), m_ring(ring)
    {
    }
    ~CRFRLaneJob() override { delete m_action; }
    bool DoWork(bool threaded) override
    {
        uint64_t scanned = 0, answeredItself = 0;
        for (;;) {
            const uint64_t next = m_lane->next.load();
            BlockState state = kBlockHanded;
            if (threaded) {
                state = AwaitBlock(next);
                if (state == kBlockPastEnd) break;
            } else if (next >= m_ring->published.load()) {
                return true;
            }
            CRFRBlock block = m_ring->slots[next % kReaderAreas];
            if (m_lane->staged && block.area < kReaderAreas) {
                if (state == kBlockHanded) {
                    block.answers = m_lane->answers + block.area * kAreaSectors;
                    block.answerCount = m_lane->answerCount[block.area];
                } else {
                    uint8_t* own = m_lane->answers + size_t(kReaderAreas) * kAreaSectors;
                    block.answerCount = AnsweredSectors(block);
                    m_lane->own->Test(block.buffer, block.answerCount, own);
                    block.answers = own;
                    ++answeredItself;
                }
            }
            m_action->Process(block);
            ++scanned;
            m_lane->scannedEnd.store(block.position + block.length);
            m_lane->next.store(next + 1);
            m_lane->areaFree.Reached(next + 1);
        }
        ReportThread(ScanThreadRole::Scanner, m_lane->name, m_lane->index, scanned, m_lane->blockReady.sleeps.load(),
                     m_lane->blockReady.sleptNs.load(), m_lane->areaFree.sleeps.load(), m_lane->areaFree.sleptNs.load(),
                     answeredItself);
        return true;
    }
    uint32_t NextWaitMs(uint32_t elapsedMs) override
    {
        // The slots are written by the reader, which has handed on all it
        // will before the step is waited for.
        return m_action->OnTimeout(elapsedMs, m_ring->slots[m_lane->next.load() % kReaderAreas]);
    }
    void OnStopRequest() noexcept override
    {
        CRJobBase::OnStopRequest();
        m_action->OnStopRequest();
    }

private:
    enum BlockState { kBlockPastEnd, kBlockHanded, kBlockUnanswered };

    // Waits until the block is handed on and, staged, answered or left to
    // this scanner to answer; past the end when the pass has ended before
    // it. A block that no worker has taken for this scanner yet (its worker
    // waits for a core on a busy machine, or is still on an earlier block)
    // is not waited for: the scanner takes it and answers it itself.
    BlockState AwaitBlock(uint64_t number) noexcept
    {
        auto handed = [&] { return m_ring->published.load() > number; };
        std::atomic<uint64_t>& taken = m_lane->taken[number % kReaderAreas];
        for (;;) {
            if (handed()) {
                if (!m_lane->staged || IsAnswered(*m_lane, number)) return kBlockHanded;
                uint64_t mark = taken.load();
                while (mark < TakenMark(number))
                    if (taken.compare_exchange_weak(mark, TakenMark(number) + 1)) return kBlockUnanswered;
                // A worker has it: its answers come when it is done.
                m_lane->blockReady.Sleep(
                    number + 1, [&] { return IsAnswered(*m_lane, number); }, kJobWaitForever);
                continue;
            }
            if (m_ring->ended.load()) return kBlockPastEnd;
            // A staged lane that has caught up with the reader waits for its
            // next block; another for a few blocks more, or for the last
            // one. Once the last is out and scanned, only the pass's end
            // wakes it, so it sleeps through the other scanners' tail
            // instead of looking again and again.
            const uint64_t mark = m_lane->staged ? number + 1 : number + kWakeBatch;
            m_lane->blockReady.Sleep(
                mark,
                [&] {
                    return m_ring->ended.load() ||
                           (m_lane->staged ? handed()
                                           : m_ring->published.load() >= mark || (m_ring->last.load() && handed()));
                },
                kJobWaitForever);
        }
    }

    CRFRActionBase* m_action;
    SScanLane* m_lane;
    SBlockRing* m_ring;
};

// One pretest worker of a pass: claims the next block handed on, runs the
// pretest of every staged scanner that has not taken the block itself over
// it while it is in the core's cache, and marks it answered for each.
// Workers take blocks in turn but may finish them in any order; the
// scanners still take them in order.
class CRFRPretestWorker final : public CRJobBase {
public:
    CRFRPretestWorker(uint32_t index, SBlockRing* ring, const CADynArray<SScanLane*>* lanes) noexcept
        : m_index(index), m_ring(ring), m_lanes(lanes)
    {
    }
    bool DoWork(bool threaded) override
    {
        if (!threaded) return true;  // the workers are only ever threads of their own
        m_sleeper.Reset();
        uint64_t answered = 0;
        for (;;) {
            const uint64_t number = m_ring->claimed.fetch_add(1);
            if (!AwaitPublished(number)) break;
            const PretestBlockHook hook = g_pretestBlockHook.load();
            if (hook != nullptr) hook(number, false, g_pretestBlockHookContext.load());
            bool took = false;
            for (SScanLane* lane : *m_lanes) {
                if (!lane->staged || !Take(*lane, number)) continue;  // the scanner answers it itself
                // Taken for this lane, the block's area is not read into
                // again before it is answered: the lane waits for it.
                const CRFRBlock block = m_ring->slots[number % kReaderAreas];
                if (block.area < kReaderAreas) {
                    const uint32_t sectors = AnsweredSectors(block);
                    lane->pretests[m_index]->Test(block.buffer, sectors, lane->answers + block.area * kAreaSectors);
                    lane->answerCount[block.area] = sectors;
                }
                MarkAnswered(*lane, number);
                took = true;
            }
            if (!took) continue;
            ++answered;
            if (hook != nullptr) hook(number, true, g_pretestBlockHookContext.load());
        }
        ReportThread(ScanThreadRole::Pretest, nullptr, m_index, answered, m_sleeper.sleeps.load(),
                     m_sleeper.sleptNs.load(), 0, 0);
        return true;
    }

    SSleeper& Sleeper() noexcept { return m_sleeper; }

private:
    bool AwaitPublished(uint64_t number) noexcept
    {
        auto ready = [&] { return m_ring->published.load() > number || m_ring->ended.load(); };
        while (!ready()) m_sleeper.Sleep(number + 1, ready, kJobWaitForever);
        return m_ring->published.load() > number;
    }
    // Takes the block for this worker and the lane unless the lane took it
    // first.
    static bool Take(SScanLane& lane, uint64_t number) noexcept
    {
        std::atomic<uint64_t>& taken = lane.taken[number % kReaderAreas];
        uint64_t mark = taken.load();
        while (mark < TakenMark(number))
            if (taken.compare_exchange_weak(mark, TakenMark(number))) return true;
        return false;
    }
    // Marks the block answered for the lane and wakes it if it waits for it.
    static void MarkAnswered(SScanLane& lane, uint64_t number) noexcept
    {
        lane.answered[number % kReaderAreas].store(number + 1);
        if (lane.next.load() == number) lane.blockReady.Reached(number + 1);
    }

    uint32_t m_index;
    SBlockRing* m_ring;
    const CADynArray<SScanLane*>* m_lanes;
    SSleeper m_sleeper;
};

}  // namespace

// The reader of a read scan: reads the range into a ring of areas on its
// reader thread and hands each block to every scanner's lane.
class CRFRBlockReader {
public:
    CRFRBlockReader() noexcept
    {
        // Each area is an allocation of its own: freed at the end of the
        // scan, blocks of an area's size go back to the system, where a
        // single block of the whole ring would raise the C library's
        // threshold for doing so to the ring's size, and the found items'
        // arrays that grow past an area's size would then stay resident
        // after they were copied on.
        bool allocated = true;
        for (AlignedBuffer& area : m_areas) allocated = area.Allocate(kReaderAreaSize, kBufferAlignment) && allocated;
        m_started = allocated && controllers.AddJob(new (std::nothrow) CRFRJobFileReader(this), true);
        m_poolSize = PretestWorkerCount();
    }
    ~CRFRBlockReader()
    {
        DestroyJobs();
        for (SScanLane* lane : m_lanes) delete lane;
        if (m_io != nullptr) m_io->Release();
    }

    bool IsStarted() const noexcept { return m_started; }

    // Adds a scanner's action as a job of its own, on a worker of its own
    // where one starts, with one pretest of the scanner per pretest worker;
    // false (the action destroyed) when it cannot be. A scanner whose
    // pretests cannot all be made, or without room for their answers, goes
    // without.
    bool AddScanner(CRFRActionBase* action, CRFsScanner* scanner) noexcept
    {
        auto* lane = new (std::nothrow) SScanLane;
        if (lane != nullptr) {
            lane->name = scanner->GetName();
            lane->index = m_lanes.Count();
            AddPretests(lane, scanner);
        }
        auto* job = lane != nullptr ? new (std::nothrow) CRFRLaneJob(action, lane, &m_ring) : nullptr;
        if (job == nullptr || !m_lanes.Append(lane)) {
            if (job != nullptr)
                delete job;  // and its action
            else
                delete action;
            delete lane;
            return false;
        }
        if (!controllers.AddJob(job, true)) {
            m_lanes.RemoveItems(m_lanes.Count() - 1, 1);
            delete lane;
            return false;
        }
        lane->action = action;
        lane->controller = controllers.Get(controllers.GetCount() - 1);
        return true;
    }

    bool Begin(int64_t start, int64_t length, IRIO* io, CRIoStatus* status, SBadAreaTracker* tracker,
               int64_t* errorPosition) noexcept
    {
        EndPass();
        m_ended = true;
        if (!m_started || io == nullptr) return false;
        if (!ClampScanRange(io, &start, &length)) return false;
        StartPool();
        uint32_t running = 0;
        for (CRJobControllerBase* worker : m_workers) running += worker->RunsOnOwnThread() ? 1 : 0;
        bool staged = false;
        for (SScanLane* lane : m_lanes) {
            if (!lane->blockReady.wake.Create(0) || !lane->areaFree.wake.Create(0)) return false;
            lane->blockReady.Reset();
            lane->areaFree.Reset();
            lane->staged = lane->pretests != nullptr && running != 0 && lane->controller->RunsOnOwnThread();
            staged = staged || lane->staged;
            lane->next.store(0);
            lane->scannedEnd.store(start);
            for (uint32_t& count : lane->answerCount) count = 0;
            for (std::atomic<uint64_t>& slot : lane->taken) slot.store(0);
            for (std::atomic<uint64_t>& slot : lane->answered) slot.store(0);
        }
        for (CRJobControllerBase* worker : m_workers)
            if (!static_cast<CRFRPretestWorker*>(worker->GetJob())->Sleeper().wake.Create(0)) return false;
        m_rangeStart = start;
        m_rangeLength = length;
        io->AddRefInterface(io);
        if (m_io != nullptr) m_io->Release();
        m_io = io;
        m_status = status;
        m_tracker = tracker;
        m_ring.published.store(0);
        m_ring.claimed.store(0);
        m_ring.last.store(false);
        m_ring.ended.store(false);
        m_acquired = 0;
        m_readBlocks = 0;
        m_stepEndNs = 0;
        m_stepWaits = 0;
        m_stepWaitNs = 0;
        // The first area holds the bytes from the next block's start: its
        // first look-ahead, then what the next cycle reads after it.
        m_readArea = 0;
        AcquireArea();
        const uint32_t got = ReadMended(io, status, Area(m_readArea), start, kScanLookAhead, tracker);
        if (got != kScanLookAhead) {
            *errorPosition = start + got;
            return false;
        }
        m_ended = false;
        block = CRFRBlock{start, Area(m_readArea), 0, kScanLookAhead, m_readArea, nullptr, 0};
        m_readLength = 0;
        m_readPosition = start + kScanLookAhead;
        m_drained = 0;
        m_passOpen = true;
        m_poolOpen = staged;
        if (staged)
            for (CRJobControllerBase* worker : m_workers)
                if (worker->RunsOnOwnThread()) worker->Start();
        for (SScanLane* lane : m_lanes)
            if (lane->controller->RunsOnOwnThread()) lane->controller->Start();
        return true;
    }

    // Reads and hands on the next blocks, up to kReadsPerStep, on the
    // reader's thread; false when a read failed.
    bool Next() noexcept
    {
        if (!m_started || m_ended) return false;
        CRJobControllerBase* reader = controllers.Get(0);
        reader->Start();
        reader->Wait();
        return m_stepRead;
    }

    // One step of the reader's thread: the next reads, or after the last
    // block one more area of the drain.
    void ReadStep() noexcept
    {
        const uint64_t begin = SSleeper::MonotonicNs();
        if (m_stepEndNs != 0) {
            ++m_stepWaits;
            m_stepWaitNs += begin - m_stepEndNs;
        }
        if (m_ended) {
            ++m_drained;
            AcquireArea();
            if (m_drained == kReaderAreas) Report();
        } else {
            m_stepRead = true;
            const uint32_t started = GetTickMs();
            for (uint32_t i = 0; i < kReadsPerStep && m_stepRead && !m_ended; ++i) {
                if (i != 0 && (CRIoStatus::IsCancelRequested(m_status) || GetTickMs() - started >= kReadStepMs)) break;
                m_stepRead = ReadNext();
            }
            if (!m_stepRead) Report();
        }
        m_stepEndNs = SSleeper::MonotonicNs();
    }

    // After the last block of a pass: waits until every scanner is done
    // with one more of the blocks handed on; false once all are done.
    bool AwaitScanned() noexcept
    {
        if (!m_passOpen || !m_ended || m_drained >= kReaderAreas) return false;
        CRJobControllerBase* reader = controllers.Get(0);
        reader->Start();
        reader->Wait();
        return true;
    }

    // Ends the pass: every scanner scans what was handed on, and the call
    // returns when all have.
    void EndPass() noexcept
    {
        if (!m_passOpen) return;
        m_passOpen = false;
        m_ring.ended.store(true);
        for (CRJobControllerBase* worker : m_workers)
            static_cast<CRFRPretestWorker*>(worker->GetJob())->Sleeper().Rouse();
        for (SScanLane* lane : m_lanes) lane->blockReady.Rouse();
        // The workers answer every block handed on before they end, so the
        // staged scanners get them all.
        if (m_poolOpen)
            for (CRJobControllerBase* worker : m_workers) worker->Wait();
        m_poolOpen = false;
        for (SScanLane* lane : m_lanes)
            if (lane->controller->RunsOnOwnThread()) lane->controller->Wait();
    }

    // Ends the pass and the workers, before what they read goes.
    void DestroyJobs() noexcept
    {
        EndPass();
        m_workers.RemoveAll();
        controllers.DestroyAll();
    }

    // Where every scanner has scanned to.
    int64_t GetScannedPosition() const noexcept
    {
        int64_t position = block.position;
        for (const SScanLane* lane : m_lanes) {
            const int64_t end = lane->scannedEnd.load();
            if (end < position) position = end;
        }
        return position;
    }

    int64_t GetReadPosition() const noexcept { return m_readPosition; }
    int64_t GetFailedAt() const noexcept { return m_failedAt; }
    int64_t GetRangeEnd() const noexcept { return m_rangeStart + m_rangeLength; }
    int64_t GetRangeStart() const noexcept { return m_rangeStart; }

    // The file-reader job first, then one job per scanner, then the pretest
    // workers.
    CRJobControllerList controllers;
    CRFRBlock block;

private:
    uint8_t* Area(uint32_t index) noexcept { return m_areas[index].Data(); }

    // The reader's report: its waits are those for the scanners' areas.
    void Report() noexcept
    {
        uint64_t sleeps = 0, ns = 0;
        for (const SScanLane* lane : m_lanes) {
            sleeps += lane->areaFree.sleeps.load();
            ns += lane->areaFree.sleptNs.load();
        }
        ReportThread(ScanThreadRole::Reader, nullptr, 0, m_readBlocks, sleeps, ns, m_stepWaits, m_stepWaitNs);
    }

    void AddPretests(SScanLane* lane, CRFsScanner* scanner) noexcept
    {
        lane->pretests = new (std::nothrow) CRSectorPretest*[m_poolSize + 1]();
        lane->answers = new (std::nothrow) uint8_t[size_t(kReaderAreas + 1) * kAreaSectors];
        bool made = lane->pretests != nullptr && lane->answers != nullptr;
        for (uint32_t i = 0; made && i <= m_poolSize; ++i) {
            lane->pretests[i] = scanner->CreatePretest();
            made = lane->pretests[i] != nullptr;
            lane->pretestCount = i + 1;
        }
        if (made) {
            lane->own = lane->pretests[m_poolSize];
            return;
        }
        for (uint32_t i = 0; i < lane->pretestCount; ++i) delete lane->pretests[i];
        delete[] lane->pretests;
        delete[] lane->answers;
        lane->pretests = nullptr;
        lane->answers = nullptr;
        lane->pretestCount = 0;
    }

    // Starts the pretest workers once, when a scanner has pretests.
    void StartPool() noexcept
    {
        if (m_workers.Count() != 0) return;
        bool wanted = false;
        for (const SScanLane* lane : m_lanes) wanted = wanted || lane->pretests != nullptr;
        if (!wanted) return;
        const bool threaded = !g_pretestWorkersFailForTest.load();
        for (uint32_t i = 0; i < m_poolSize; ++i) {
            if (!controllers.AddJob(new (std::nothrow) CRFRPretestWorker(i, &m_ring, &m_lanes), threaded)) break;
            if (!m_workers.Append(controllers.Get(controllers.GetCount() - 1))) break;
        }
    }

    // What was read becomes the block, handed to the scanners; the next
    // area, once every scanner is done with it, gets the block's look-ahead
    // (the next block's first bytes) and the next read.
    bool ReadNext() noexcept
    {
        uint8_t* buffer = Area(m_readArea);
        const int64_t left = m_rangeStart + m_rangeLength - m_readPosition;
        const uint32_t n = left <= 0 ? 0 : (left < int64_t(kReadUnit) ? uint32_t(left) : kReadUnit);
        block.length = m_readLength;
        m_readLength = n;
        if (n == 0) {
            std::memset(buffer + block.length + kScanLookAhead, 0, kScanLookAhead);
            m_ended = true;
            block.length += kScanLookAhead;
        }
        block.buffer = buffer;
        block.lookAhead = kScanLookAhead;
        block.area = m_readArea;
        Publish();
        bool readAll = true;
        if (n != 0) {
            m_readArea = (m_readArea + 1) % kReaderAreas;
            AcquireArea();
            std::memcpy(Area(m_readArea), buffer + block.length, kScanLookAhead);
            const uint32_t got =
                ReadMended(m_io, m_status, Area(m_readArea) + kScanLookAhead, m_readPosition, n, m_tracker);
            ++m_readBlocks;
            readAll = got == n;
            if (!readAll) m_failedAt = m_readPosition + got;
        }
        // The block is scanned whatever the read gave.
        block.position += block.length;
        if (!readAll) return false;
        m_readPosition += n;
        return true;
    }

    // Hands the block to every scanner and to the pretest workers.
    void Publish() noexcept
    {
        const uint64_t number = m_ring.published.load();
        m_ring.slots[number % kReaderAreas] = block;
        if (m_ended) m_ring.last.store(true);
        m_ring.published.store(number + 1);
        for (CRJobControllerBase* worker : m_workers)
            static_cast<CRFRPretestWorker*>(worker->GetJob())->Sleeper().Reached(number + 1);
        for (SScanLane* lane : m_lanes) {
            if (!lane->controller->RunsOnOwnThread())
                lane->controller->Start();  // scans it here and now
            else if (m_ended)
                lane->blockReady.Rouse();
            else if (!lane->staged || lane->next.load() == number)  // a staged lane waits for this block alone
                lane->blockReady.Reached(number + 1);
        }
    }

    // Waits until every scanner is done with the area about to be read
    // into, the one it had sixteen blocks before. A scanner that overruns
    // its time on one block meanwhile is logged and asked to stop that
    // block, as in the wait at the end.
    void AcquireArea() noexcept
    {
        const uint64_t acquired = m_acquired++;
        if (acquired + 1 < kReaderAreas) return;
        const uint64_t need = acquired + 1 - kReaderAreas;
        const uint64_t published = m_ring.published.load();
        for (SScanLane* lane : m_lanes) {
            if (!lane->controller->RunsOnOwnThread()) continue;  // its steps ran on this thread
            auto done = [&] { return lane->next.load() >= need; };
            if (done()) continue;
            // A lane that has caught up sleeps until more is handed on:
            // at the end of a pass nothing more comes.
            lane->blockReady.Rouse();
            const uint64_t mark = need + kWakeBatch - 1 < published ? need + kWakeBatch - 1 : published;
            while (!done()) {
                const int result = lane->areaFree.Sleep(mark, done, lane->action->OnTimeout(1, block));
                if (!lane->controller->RunsOnOwnThread()) break;  // its worker has ended
                if (result != kWaitSignalled && result != kWaitTimedOut) SleepMs(1);
            }
        }
    }

    AlignedBuffer m_areas[kReaderAreas];
    SBlockRing m_ring;
    CADynArray<SScanLane*> m_lanes;
    CADynArray<CRJobControllerBase*> m_workers;  // owned by the list
    uint32_t m_poolSize = 1;
    uint32_t m_readArea = 0;
    bool m_started = false;
    bool m_ended = true;
    bool m_passOpen = false;
    bool m_poolOpen = false;  // the workers run a step of this pass
    bool m_stepRead = true;
    uint32_t m_drained = 0;  // areas waited for after the last block
    uint64_t m_acquired = 0;
    uint64_t m_readBlocks = 0;
    // The reader's waits for the scan's thread between its steps.
    uint64_t m_stepEndNs = 0;
    uint64_t m_stepWaits = 0;
    uint64_t m_stepWaitNs = 0;
    int64_t m_rangeStart = 0;
    int64_t m_rangeLength = 0;
    IRIO* m_io = nullptr;
    CRIoStatus* m_status = nullptr;
    SBadAreaTracker* m_tracker = nullptr;
    uint32_t m_readLength = 0;
    int64_t m_readPosition = 0;
    int64_t m_failedAt = -1;
};

namespace {

bool CRFRJobFileReader::DoWork(bool)
{
    m_owner->ReadStep();
    return true;
}

}  // namespace
// The push buffer of a pushed scan: keeps the last 8192 bytes of the pushed
// data as look-ahead of the next push. Short pushes stay pending until more
// data follows, and a push that does not continue the pending bytes first
// has those scanned alone and then starts afresh, so every pushed byte is
// scanned once, with the bytes after it as look-ahead where they exist.
class CRFRPushBuffer {
public:
    ~CRFRPushBuffer()
    {
        controllers.DestroyAll();
        std::free(m_raw);
    }

    bool Push(const void* data, int64_t position, uint32_t length) noexcept
    {
        if (data == nullptr && length != 0) return false;
        ScopedSpinLock lock(&m_lock);
        controllers.WaitAll();
        if (m_pendingLength != 0 && (m_pendingPosition + m_pendingLength != position || length == 0)) {
            std::memmove(m_buffer, m_buffer + m_consumed, m_pendingLength);
            m_consumed = 0;
            std::memset(m_buffer + m_pendingLength, 0, kScanLookAhead);
            RunCycle(m_pendingPosition, m_pendingLength, kScanLookAhead, true);
            m_pendingLength = 0;
        }
        if (length == 0) return true;
        if (m_pendingLength == 0) {
            m_pendingPosition = position;
            m_consumed = 0;
        }
        const uint64_t need = uint64_t(m_pendingLength) + length + kScanLookAhead;
        if (need > 0xFFFFFFFFu - kBufferAlignment) return false;
        if (m_capacity < need) {
            auto* raw = static_cast<uint8_t*>(std::malloc(size_t(need) + kBufferAlignment));
            if (raw == nullptr) return false;
            uint8_t* aligned = raw + (kBufferAlignment - uintptr_t(raw) % kBufferAlignment) % kBufferAlignment;
            if (m_pendingLength != 0) std::memcpy(aligned, m_buffer + m_consumed, m_pendingLength);
            std::free(m_raw);
            m_raw = raw;
            m_buffer = aligned;
            m_capacity = uint32_t(need);
            m_consumed = 0;
        } else if (m_consumed != 0) {
            std::memmove(m_buffer, m_buffer + m_consumed, m_pendingLength);
            m_consumed = 0;
        }
        std::memcpy(m_buffer + m_pendingLength, data, length);
        const uint32_t total = m_pendingLength + length;
        if (total <= kScanLookAhead) {
            m_pendingLength = total;  // too short to scan with its look-ahead yet
            return true;
        }
        const uint32_t data0 = total - kScanLookAhead;
        const int64_t blockStart = m_pendingPosition;
        m_pendingPosition = blockStart + data0;
        m_pendingLength = kScanLookAhead;
        m_consumed = data0;
        RunCycle(blockStart, data0, kScanLookAhead, false);
        return true;
    }

    int64_t GetScannedEnd() const noexcept { return m_scannedEnd; }

    CRJobControllerList controllers;
    CRFRBlock block;

private:
    void RunCycle(int64_t position, uint32_t length, uint32_t lookAhead, bool wait) noexcept
    {
        block = CRFRBlock{position, m_buffer, length, lookAhead};
        m_scannedEnd = position + length;
        controllers.StartAll();
        if (wait) controllers.WaitAll();
    }

    uint8_t* m_raw = nullptr;
    uint8_t* m_buffer = nullptr;
    uint32_t m_capacity = 0;
    int64_t m_pendingPosition = kNoPosition;
    uint32_t m_consumed = 0;
    uint32_t m_pendingLength = 0;
    int64_t m_scannedEnd = 0;
    SpinLockWord m_lock{0};
};

struct SScanRun {
    int64_t start = 0;
    int64_t length = 0;
    int64_t preparedStart = 0;
    int64_t preparedLength = 0;
    IRIO* io = nullptr;
    IRScanInfoSaver* saver = nullptr;
    bool pushed = false;
    CRFRBlockReader reader;
    CRFRPushBuffer push;
    int64_t adjustment = 0;
    char16_t names[kScannerNamesCapacity] = {};
    uint32_t namesUsed = 0;
    int64_t errorPosition = -1;
    bool locked = false;
    SBadAreaTracker tracker;

    ~SScanRun()
    {
        // The workers go first: they read the buffers and the tracker.
        reader.DestroyJobs();
        push.controllers.DestroyAll();
        if (io != nullptr) io->Release();
        if (saver != nullptr) saver->Release();
    }
};

// ---- progress part ----

CRDriveScanner::CScannerProgress::CScannerProgress(CRDriveScanner* owner) noexcept
    : CRProgressSimplePart(static_cast<IRObj*>(owner)), m_scanner(owner)
{
}

uint32_t CRDriveScanner::CScannerProgress::GetInfoSize(InfoId id) noexcept
{
    return id == DI_SIZE ? 8 : CRProgressSimplePart::GetInfoSize(id);
}

bool CRDriveScanner::CScannerProgress::GetInfo(InfoId id, CBufRef buffer) noexcept
{
    if (id != DI_SIZE) return CRProgressSimplePart::GetInfo(id, buffer);
    if (buffer.data == nullptr || buffer.size < 8) return false;
    const int64_t done = GetDone();
    std::memcpy(buffer.data, &done, 8);
    return true;
}

void CRDriveScanner::CScannerProgress::Cancel() noexcept
{
    CRIoStatus::RequestCancel(&m_scanner->m_status);
    CRProgressSimplePart::Cancel();
}

void CRDriveScanner::CScannerProgress::Start(uint32_t opCode, int64_t total) noexcept
{
    m_scanner->m_status.cancelRequested.store(false);
    CRProgressSimplePart::Start(opCode, total);
}

void CRDriveScanner::CScannerProgress::SetState(uint32_t state) noexcept
{
    m_scanner->m_status.cancelRequested.store(false);
    CRProgressSimplePart::SetState(state);
}

// ---- the scanner ----

CRDriveScanner::CRDriveScanner() noexcept : m_progress(this), m_autoExport(this)
{
    m_lock.Create(1);
    CTSubjDatabaseImp<CRScanHandler>& handlers = GetScanHandlerDatabase();
    for (uint32_t h = 0; h < handlers.GetCount(); ++h) {
        CRScanHandler* handler = handlers.Get(h);
        for (uint32_t i = 0; handler != nullptr && i < handler->GetScannerCount(); ++i) {
            CRFsScanner* scanner = handler->CreateScanner(i, PartOf<IRScanItemsInt>());
            if (scanner != nullptr && !m_scanners.Append(scanner)) scanner->Destroy();
        }
    }
    m_regions = new (std::nothrow) CSGRegions;
    if (m_regions != nullptr) AddGroup(m_regions);
}

CRDriveScanner::~CRDriveScanner()
{
    m_lock.Wait(kJobWaitForever);
    for (CScanGroupInt* group : m_groups) group->Clear();
    m_groups.RemoveAll();
    for (CRFsScanner* scanner : m_scanners) scanner->Destroy();
    m_scanners.RemoveAll();
    delete m_regions;
    m_lock.Release(1);
}

IRInterface* CRDriveScanner::GetInterface(InterfaceId id) noexcept
{
    switch (id) {
    case IID_IRScanItems:
    case IID_IRScanItemsWriter:
        return PartOf<IRScanItemsInt>();
    case IID_IRScanning:
    case IID_IRRecognizePart:
        return PartOf<IRRecognize>();
    case IID_IRProgressScan:
        return &m_progress;
    case IID_IRScanningInt:
        return PartOf<IRScanningInt>();
    default:
        return CRObj::GetInterface(id);
    }
}

CScanGroupInt* CRDriveScanner::FindGroup(uint32_t id) noexcept
{
    for (CScanGroupInt* group : m_groups)
        if (group->GetId() == id) return group;
    return nullptr;
}

bool CRDriveScanner::AddGroup(CScanGroupInt* group) noexcept { return group != nullptr && m_groups.Append(group); }

uint32_t CRDriveScanner::GetScannerKinds() noexcept
{
    uint32_t kinds = 0;
    for (CRFsScanner* scanner : m_scanners) kinds |= scanner->GetKind();
    return kinds;
}

const char16_t* CRDriveScanner::GetScannerName(uint32_t kind) noexcept
{
    for (CRFsScanner* scanner : m_scanners)
        if (scanner->GetKind() == kind) return scanner->GetName();
    return nullptr;
}

void CRDriveScanner::RemoveItemsHeld(int64_t start, int64_t length) noexcept
{
    for (CScanGroupInt* group : m_groups) {
        if (start == 0 && length == -1)
            group->Clear();
        else
            group->RemoveRange(start, length);
    }
}

void CRDriveScanner::RemoveItems(int64_t start, int64_t length) noexcept
{
    m_lock.Wait(kJobWaitForever);
    RemoveItemsHeld(start, length);
    m_lock.Release(1);
}

void CRDriveScanner::SetIoErrorHandler(IoHookRoutine callback, void* context) noexcept
{
    m_status.hook = callback;
    m_status.hookContext = context;
}

IRScanInfoSaver* CRDriveScanner::MakeSaver(IRVfs* fileSystem, const char16_t* path) noexcept
{
    return path != nullptr ? CreateScanInfoFileSaver(PartOf<IRScanItemsInt>(), fileSystem, path) : nullptr;
}

bool CRDriveScanner::ScanRange(int64_t start, int64_t length, uint32_t kindMask, IRVfs* fileSystem,
                               const char16_t* path) noexcept
{
    IRScanInfoSaver* saver = MakeSaver(fileSystem, path);
    const bool started = Scan(nullptr, start, length, kindMask, saver);
    if (saver != nullptr) saver->Release();
    return started;
}

bool CRDriveScanner::ScanObject(IRIO* io, int64_t start, int64_t length, uint32_t kindMask, IRVfs* fileSystem,
                                const char16_t* path) noexcept
{
    if (io == nullptr) return false;
    IRScanInfoSaver* saver = MakeSaver(fileSystem, path);
    const bool started = Scan(io, start, length, kindMask, saver);
    if (saver != nullptr) saver->Release();
    return started;
}

bool CRDriveScanner::Scan(IRIO* io, int64_t start, int64_t length, uint32_t kindMask, IRScanInfoSaver* saver) noexcept
{
    IRIO* own = nullptr;
    if (io == nullptr) {
        own = static_cast<IRIO*>(QueryInterface(IID_IRIO));
        io = own;
    }
    if (io == nullptr) return false;
    auto* run = new (std::nothrow) SScanRun;
    bool prepared = false;
    if (run != nullptr) {
        prepared = Prepare(*run, io, start, length, kindMask, saver);
        if (prepared) {
            ReadLoop(*run);
            Finish(*run, run->adjustment + run->reader.block.position);
        }
        Unlock(*run);
        delete run;
    }
    if (own != nullptr) own->Release();
    return prepared;
}

bool CRDriveScanner::Prepare(SScanRun& run, IRIO* io, int64_t start, int64_t length, uint32_t kindMask,
                             IRScanInfoSaver* saver) noexcept
{
    if (io != nullptr) {
        io->AddRefInterface(io);
        run.io = io;
        if (length == -1) length = io->GetSize();
    } else {
        run.pushed = true;
    }
    if (saver != nullptr) {
        saver->AddRefInterface(saver);
        run.saver = saver;
    }
    if (io != nullptr && !ClampScanRange(io, &start, &length)) return false;
    run.start = run.preparedStart = start;
    run.length = run.preparedLength = length;
    if (io != nullptr && !run.reader.IsStarted()) return false;

    for (CRFsScanner* scanner : m_scanners) {
        if ((scanner->GetKind() & kindMask) == 0) continue;
        auto* action = new (std::nothrow) CRActionScanner(scanner, &run.adjustment);
        if (action == nullptr) continue;
        if (run.pushed) {
            auto* job = new (std::nothrow) CRFRActionHandler(action, &run.push.block);
            if (job == nullptr) {
                delete action;
                continue;
            }
            if (!run.push.controllers.AddJob(job, true)) continue;
        } else if (!run.reader.AddScanner(action, scanner)) {
            continue;
        }
        const char16_t* name = scanner->GetName() != nullptr ? scanner->GetName() : u"";
        while (*name != 0 && run.namesUsed + 1 < kScannerNamesCapacity) run.names[run.namesUsed++] = *name++;
        if (run.namesUsed < kScannerNamesCapacity) run.names[run.namesUsed++] = 0;
    }

    m_lock.Wait(kJobWaitForever);
    run.locked = true;
    RemoveItemsHeld(run.preparedStart, run.preparedLength);
    m_progress.Start(kOpCodeScanObject, run.preparedLength);
    if (run.saver != nullptr) m_autoExport.Notify(run.saver, 0, run.start);
    for (CScanGroupInt* group : m_groups) group->SetRunBoundary(true);
    if (m_regions != nullptr) m_regions->AddRegion(1, true, run.preparedStart, run.preparedLength);
    run.tracker.named = static_cast<IRObj*>(this);
    return true;
}

void CRDriveScanner::ReadLoop(SScanRun& run) noexcept
{
    while (run.length > 0 && !m_progress.IsCanceled()) {
        if (!run.reader.Begin(run.start, run.length, run.io, &m_status, &run.tracker, &run.errorPosition)) break;
        for (;;) {
            if (m_progress.IsCanceled()) break;
            const int64_t done =
                run.reader.GetReadPosition() - run.reader.GetRangeStart() + (run.start - run.preparedStart);
            m_progress.AddDone(done - m_progress.GetDone());
            if (run.saver != nullptr)
                m_autoExport.Notify(run.saver, 1, run.adjustment + run.reader.GetScannedPosition());
            if (!run.reader.Next()) {
                run.errorPosition = run.reader.GetFailedAt() + run.adjustment;
                break;
            }
            if (run.reader.block.position >= run.reader.GetRangeEnd()) {
                // All is read: the scanners may still have up to a ring
                // of blocks to scan. Follow them, so that the saved scan
                // grows with what they find until they are done.
                while (!m_progress.IsCanceled() && run.reader.AwaitScanned())
                    if (run.saver != nullptr)
                        m_autoExport.Notify(run.saver, 1, run.adjustment + run.reader.GetScannedPosition());
                break;
            }
        }
        run.reader.EndPass();
        run.start += run.length;
        run.length = 0;
    }
    if (!m_progress.IsCanceled() && run.errorPosition < 0)
        m_progress.AddDone(run.preparedLength - m_progress.GetDone());
}

void CRDriveScanner::Finish(SScanRun& run, int64_t current) noexcept
{
    const bool cancelled = m_progress.IsCanceled() || CRIoStatus::IsCancelRequested(&m_status);
    if (run.errorPosition >= 0 && run.io != nullptr && !cancelled)
        LogReadFailure(static_cast<IRObj*>(this), run.errorPosition, GetEngineText(kTextScanTerminated));
    bool saved = true;
    if (run.saver != nullptr) saved = m_autoExport.Notify(run.saver, 2, current);
    for (CScanGroupInt* group : m_groups) group->SetRunBoundary(false);
    if (m_regions != nullptr) {
        if (current > run.preparedStart)
            m_regions->AddRegion(0, true, run.preparedStart, current - run.preparedStart);
        else
            m_regions->RemoveRange(run.preparedStart, 0);  // nothing scanned: only the marker goes
    }
    if (!saved && !cancelled) LogFormatA(kLogKindError, "The scan information file misses items: saving them failed\n");
    if (cancelled)
        m_progress.SetState(kStatusScanCancelled);
    else if (run.errorPosition >= 0 || run.tracker.firstBad >= 0)
        m_progress.SetState(kStatusReadFailed);
    else if (!saved)
        m_progress.SetState(kStatusWriteFailed);
    else
        m_progress.SetState(0);
}

void CRDriveScanner::NotifyExport(SScanRun& run, int64_t position) noexcept
{
    if (run.saver != nullptr) m_autoExport.Notify(run.saver, 1, position);
}

void CRDriveScanner::Unlock(SScanRun& run) noexcept
{
    if (run.locked) {
        run.locked = false;
        m_lock.Release(1);
    }
}

// ---- pushed scans ----

namespace {

class CRScanPure final : public CTRObjWithIfs<IRScanPure> {
public:
    CRScanPure(CRDriveScanner* scanner, int64_t start, int64_t length, uint32_t kindMask,
               IRScanInfoSaver* saver) noexcept
    {
        m_run = new (std::nothrow) SScanRun;
        if (m_run == nullptr || scanner == nullptr) return;
        IRInterface* scanning = scanner->QueryInterface(IID_IRScanning);
        if (scanning == nullptr) return;
        m_scanning = scanning;
        m_scanner = scanner;
        m_prepared = scanner->Prepare(*m_run, nullptr, start, length, kindMask, saver);
    }
    ~CRScanPure() override
    {
        if (m_prepared) {
            m_run->push.Push(nullptr, -1, 0);
            m_run->push.controllers.WaitAll();
            const int64_t end = m_run->push.GetScannedEnd();
            m_scanner->Finish(*m_run, end > m_run->preparedStart ? end : m_run->preparedStart);
        }
        if (m_scanner != nullptr && m_run != nullptr) m_scanner->Unlock(*m_run);
        delete m_run;
        if (m_scanning != nullptr) m_scanning->Release();
    }

    bool PushData(const void* buffer, int64_t position, uint32_t length) noexcept override
    {
        if (!m_prepared) return false;
        IRProgressSimple* progress = m_scanner->Progress();
        const int64_t reached = position - m_run->preparedStart;
        if (progress->GetDone() < reached) progress->AddDone(reached - progress->GetDone());
        m_scanner->NotifyExport(*m_run, m_run->push.GetScannedEnd());
        return m_run->push.Push(buffer, position, length);
    }

    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        return id == IID_IRScanPure ? PartOf<IRScanPure>() : CRObj::GetInterface(id);
    }

private:
    SScanRun* m_run = nullptr;
    CRDriveScanner* m_scanner = nullptr;
    IRInterface* m_scanning = nullptr;
    bool m_prepared = false;
};

}  // namespace

IRScanPure* CRDriveScanner::CreatePushScanner(int64_t start, int64_t length, uint32_t kindMask, IRVfs* fileSystem,
                                              const char16_t* path) noexcept
{
    IRScanInfoSaver* saver = MakeSaver(fileSystem, path);
    auto* pure = new (std::nothrow) CRScanPure(this, start, length, kindMask, saver);
    if (saver != nullptr) saver->Release();
    return pure;
}

void SetScanBlockTimeoutForTest(uint32_t milliseconds) noexcept
{
    g_blockTimeoutMs.store(milliseconds != 0 ? milliseconds : kScanBlockTimeoutMs);
}

void SetScanThreadObserver(ScanThreadObserver observer, void* context) noexcept
{
    g_threadObserver.store(nullptr);
    g_threadObserverContext.store(context);
    g_threadObserver.store(observer);
}

void SetPretestWorkersForTest(uint32_t count, bool failToStart) noexcept
{
    g_pretestWorkersForTest.store(count);
    g_pretestWorkersFailForTest.store(failToStart);
}

void SetPretestBlockHookForTest(PretestBlockHook hook, void* context) noexcept
{
    g_pretestBlockHook.store(nullptr);
    g_pretestBlockHookContext.store(context);
    g_pretestBlockHook.store(hook);
}
