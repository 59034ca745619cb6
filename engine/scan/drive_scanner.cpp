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

// One scanner's place in the ring: a count of the blocks handed to it and
// not yet taken, a count of the areas it may still be handed before it
// gives one back, and the end of what it has scanned. A scanner with a
// pretest has a stage of its own before it: the blocks handed on are
// counted in `filled` for the pretest's worker, which answers each block
// and then counts it in `tested` for the scanner.
struct SScanLane {
    CASemaphore filled;
    CASemaphore tested;
    CASemaphore free;
    std::atomic<int64_t> scannedEnd{0};
    // The next block it scans: advanced by its own thread, read by the
    // thread that waits for the lane's step when it asks for the time-out.
    std::atomic<uint64_t> next{0};
    CRFRActionBase* action = nullptr;           // owned by its job
    CRJobControllerBase* controller = nullptr;  // owned by the reader's list
    // The scanner's pretest, or null, and its answers for each area,
    // written by the pretest's worker and read with the block after it.
    CRSectorPretest* pretest = nullptr;
    uint8_t* answers = nullptr;  // kReaderAreas x kAreaSectors
    uint32_t answerCount[kReaderAreas] = {};
    std::atomic<uint64_t> nextTested{0};
    CRJobControllerBase* pretestController = nullptr;  // owned by the reader's list
    // Set for a pass when both the pretest and the scanner run on workers
    // of their own; otherwise the scanner goes without answers.
    bool staged = false;

    ~SScanLane()
    {
        delete pretest;
        delete[] answers;
    }
};

// The reader job: reads the next block into the read area while the
// scanners work on the scan area.
class CRFRJobFileReader final : public CRJobBase {
public:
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
    bool DoWork(bool) override
    {
        if (io == nullptr || target == nullptr) return false;
        if (length != 0) length = ReadMended(io, status, target, position, length, tracker);
        return true;
    }

    IRIO* io = nullptr;
    CRIoStatus* status = nullptr;
    SBadAreaTracker* tracker = nullptr;
    int64_t position = 0;
    uint8_t* target = nullptr;
    uint32_t length = 0;
};

// The blocks of a pass as the scanners see them: one descriptor per area of
// the ring, and how many blocks have been handed on.
struct SBlockRing {
    CRFRBlock slots[kReaderAreas];
    std::atomic<uint64_t> published{0};
};

// The job of one scanner of a read scan. On a worker of its own one step
// scans every block of the pass, in order, each as soon as it is read, and
// ends with the pass. Run on the caller's thread (no worker could start), a
// step scans the blocks handed on so far.
class CRFRLaneJob final : public CRJobBase {
public:
    CRFRLaneJob(CRFRActionBase* action, SScanLane* lane, const SBlockRing* ring) noexcept
        : m_action(action), m_lane(lane), m_ring(ring)
    {
    }
    ~CRFRLaneJob() override { delete m_action; }
    bool DoWork(bool threaded) override
    {
        for (;;) {
            CASemaphore& handed = m_lane->staged ? m_lane->tested : m_lane->filled;
            if (threaded && handed.Wait(kJobWaitForever) != kWaitSignalled) return true;
            const uint64_t next = m_lane->next.load();
            if (next >= m_ring->published.load()) return true;  // the pass has ended
            CRFRBlock block = m_ring->slots[next % kReaderAreas];
            if (m_lane->staged && m_lane->nextTested.load() > next && block.area < kReaderAreas) {
                block.answers = m_lane->answers + block.area * kAreaSectors;
                block.answerCount = m_lane->answerCount[block.area];
            }
            m_action->Process(block);
            m_lane->scannedEnd.store(block.position + block.length);
            m_lane->next.store(next + 1);
            m_lane->free.Release(1);
        }
    }
    uint32_t NextWaitMs(uint32_t elapsedMs) override
    {
        // The slots are written by the thread that asks, in Publish.
        return m_action->OnTimeout(elapsedMs, m_ring->slots[m_lane->next.load() % kReaderAreas]);
    }
    void OnStopRequest() noexcept override
    {
        CRJobBase::OnStopRequest();
        m_action->OnStopRequest();
    }

private:
    CRFRActionBase* m_action;
    SScanLane* m_lane;
    const SBlockRing* m_ring;
};

// The pretest stage of one scanner: on a worker of its own one step
// answers every block of the pass, in order, as soon as it is read, and
// hands it on to the scanner. The answers go with the block's area, which
// is not read into again before the scanner is done with it.
class CRFRPretestJob final : public CRJobBase {
public:
    CRFRPretestJob(SScanLane* lane, const SBlockRing* ring) noexcept : m_lane(lane), m_ring(ring) {}
    bool DoWork(bool threaded) override
    {
        if (!threaded) return true;  // a stage only on a worker of its own
        for (;;) {
            if (m_lane->filled.Wait(kJobWaitForever) != kWaitSignalled) return true;
            const uint64_t next = m_lane->nextTested.load();
            if (next >= m_ring->published.load()) {
                m_lane->tested.Release(1);  // the pass has ended: so it has for the scanner
                return true;
            }
            const CRFRBlock& block = m_ring->slots[next % kReaderAreas];
            if (block.area < kReaderAreas) {
                // The block's data is [0, length) of its area; a last block
                // that runs on into zeros is answered as far as was read.
                const uint32_t sectors = (block.length < kReadUnit ? block.length : kReadUnit) / kReadSector;
                m_lane->pretest->Test(block.buffer, sectors, m_lane->answers + block.area * kAreaSectors);
                m_lane->answerCount[block.area] = sectors;
            }
            m_lane->nextTested.store(next + 1);
            m_lane->tested.Release(1);
        }
    }

private:
    SScanLane* m_lane;
    const SBlockRing* m_ring;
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
        auto* reader = new (std::nothrow) CRFRJobFileReader;
        m_reader = reader;
        m_started = allocated && reader != nullptr && controllers.AddJob(reader, true);
        if (!m_started) m_reader = nullptr;
    }
    ~CRFRBlockReader()
    {
        DestroyJobs();
        for (SScanLane* lane : m_lanes) delete lane;
        if (m_io != nullptr) m_io->Release();
    }

    bool IsStarted() const noexcept { return m_started; }

    // Adds a scanner's action as a job of its own, on a worker of its own
    // where one starts, with the scanner's pretest (taken; may be null);
    // false (the action and the pretest destroyed) when it cannot be. A
    // pretest without room for its answers is left out.
    bool AddScanner(CRFRActionBase* action, CRSectorPretest* pretest) noexcept
    {
        auto* lane = new (std::nothrow) SScanLane;
        if (lane != nullptr && pretest != nullptr) {
            lane->answers = new (std::nothrow) uint8_t[size_t(kReaderAreas) * kAreaSectors];
            if (lane->answers != nullptr) lane->pretest = pretest;
        }
        if (lane == nullptr || lane->pretest == nullptr) delete pretest;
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
        if (lane->pretest != nullptr) {
            auto* stage = new (std::nothrow) CRFRPretestJob(lane, &m_ring);
            if (stage != nullptr && controllers.AddJob(stage, true))
                lane->pretestController = controllers.Get(controllers.GetCount() - 1);
        }
        return true;
    }

    bool Begin(int64_t start, int64_t length, IRIO* io, CRIoStatus* status, SBadAreaTracker* tracker,
               int64_t* errorPosition) noexcept
    {
        EndPass();
        m_ended = true;
        if (!m_started || io == nullptr) return false;
        if (!ClampScanRange(io, &start, &length)) return false;
        for (SScanLane* lane : m_lanes) {
            if (!lane->filled.Create(0) || !lane->tested.Create(0) || !lane->free.Create(LONG(kReaderAreas)))
                return false;
            lane->staged = lane->pretest != nullptr && lane->pretestController != nullptr &&
                           lane->pretestController->RunsOnOwnThread() && lane->controller->RunsOnOwnThread();
            lane->next.store(0);
            lane->nextTested.store(0);
            lane->scannedEnd.store(start);
            for (uint32_t& count : lane->answerCount) count = 0;
        }
        m_rangeStart = start;
        m_rangeLength = length;
        io->AddRefInterface(io);
        if (m_io != nullptr) m_io->Release();
        m_io = io;
        m_status = status;
        m_tracker = tracker;
        m_ring.published.store(0);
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
        for (SScanLane* lane : m_lanes) {
            if (lane->staged) lane->pretestController->Start();
            if (lane->controller->RunsOnOwnThread()) lane->controller->Start();
        }
        return true;
    }

    bool Next() noexcept
    {
        if (!m_started || m_ended) return false;
        // What was read becomes the block, handed to the scanners; the next
        // area, once every scanner is done with it, gets the block's
        // look-ahead (the next block's first bytes) and the next read.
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
            auto* reader = static_cast<CRFRJobFileReader*>(m_reader);
            reader->io = m_io;
            reader->status = m_status;
            reader->tracker = m_tracker;
            reader->position = m_readPosition;
            reader->target = Area(m_readArea) + kScanLookAhead;
            reader->length = n;
            CRJobControllerBase* controller = controllers.Get(0);
            controller->Start();
            controller->Wait();
            readAll = reader->length == n;
            if (!readAll) m_failedAt = m_readPosition + reader->length;
        }
        // The block is scanned whatever the read gave.
        block.position += block.length;
        if (!readAll) return false;
        m_readPosition += n;
        return true;
    }

    // After the last block of a pass: waits until every scanner is done
    // with one more of the blocks handed on; false once all are done.
    bool AwaitScanned() noexcept
    {
        if (!m_passOpen || m_drained >= kReaderAreas) return false;
        ++m_drained;
        AcquireArea();
        return true;
    }

    // Ends the pass: every scanner scans what was handed on, and the call
    // returns when all have.
    void EndPass() noexcept
    {
        if (!m_passOpen) return;
        m_passOpen = false;
        for (SScanLane* lane : m_lanes) {
            // A pretest stage ends first, and its end ends the scanner's
            // step, which has every block answered by then.
            if (lane->staged) {
                lane->filled.Release(1);
                lane->pretestController->Wait();
            }
            if (lane->controller->RunsOnOwnThread()) {
                if (!lane->staged) lane->filled.Release(1);
                lane->controller->Wait();
            }
        }
    }

    // Ends the pass and the workers, before what they read goes.
    void DestroyJobs() noexcept
    {
        EndPass();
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

    // The file-reader job first, then one job per scanner.
    CRJobControllerList controllers;
    CRFRBlock block;

private:
    uint8_t* Area(uint32_t index) noexcept { return m_areas[index].Data(); }

    // Hands the block to every scanner.
    void Publish() noexcept
    {
        const uint64_t number = m_ring.published.load();
        m_ring.slots[number % kReaderAreas] = block;
        m_ring.published.store(number + 1);
        for (SScanLane* lane : m_lanes) {
            if (lane->controller->RunsOnOwnThread())
                lane->filled.Release(1);
            else
                lane->controller->Start();  // scans it here and now
        }
    }

    // Waits until every scanner is done with the area about to be read
    // into. A scanner that overruns its time on one block meanwhile is
    // logged and asked to stop that block, as in the wait at the end.
    void AcquireArea() noexcept
    {
        for (SScanLane* lane : m_lanes) {
            if (!lane->controller->RunsOnOwnThread()) {
                lane->free.Wait(0);  // its steps ran on this thread: the area is free
                continue;
            }
            for (;;) {
                const int result = lane->free.Wait(lane->action->OnTimeout(1, block));
                if (result == kWaitSignalled || !lane->controller->RunsOnOwnThread())
                    break;  // done with the area, or its worker has ended
                if (result != kWaitTimedOut) SleepMs(1);
            }
        }
    }

    AlignedBuffer m_areas[kReaderAreas];
    SBlockRing m_ring;
    CADynArray<SScanLane*> m_lanes;
    uint32_t m_readArea = 0;
    CRJobBase* m_reader = nullptr;  // owned by its controller
    bool m_started = false;
    bool m_ended = true;
    bool m_passOpen = false;
    uint32_t m_drained = 0;  // areas waited for after the last block
    int64_t m_rangeStart = 0;
    int64_t m_rangeLength = 0;
    IRIO* m_io = nullptr;
    CRIoStatus* m_status = nullptr;
    SBadAreaTracker* m_tracker = nullptr;
    uint32_t m_readLength = 0;
    int64_t m_readPosition = 0;
    int64_t m_failedAt = -1;
};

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
        } else if (!run.reader.AddScanner(action, scanner->CreatePretest())) {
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
