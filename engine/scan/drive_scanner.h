// CRDriveScanner: the engine object that owns the scan items of one scanned
// object and runs detailed scans over byte ranges of it. It holds one sector
// scanner per scanner of the registered scan plug-ins, the groups those
// scanners fill and the regions group of what was scanned.
//
// A scan reads the range on a reader thread (priority raised by one), eight
// blocks of 131072 bytes per cycle, into a ring of sixteen areas, while one
// worker per selected sector scanner scans what was read, one block after
// the other in order, each with the 8192 bytes that follow it as
// look-ahead. Each worker goes at its own pace, up to fifteen cycles behind
// the reader; an area is read into again only when every worker is done
// with it, and the scan ends when every worker has scanned all. The
// pretests (CRSectorPretest) of the scanners that have one run on a pool of
// pretest workers, one per CPU the process may run on (up to eight): each
// worker takes the next cycle read and runs every pretest over it while it
// is in the core's cache; a scanner takes each cycle once it is answered,
// in order, whatever order the workers finish in, and answers a block
// itself when it needs the block before any worker has taken it for that
// scanner (a worker that waits for a core on a busy machine); the workers
// still answer the block for the others. A thread waits only when
// it has nothing to do, and is woken when there is (a worker that keeps up
// with the reader when a few cycles are ready, the reader when the slowest
// scanner has freed a few areas), not once per cycle. A
// failing disk does not end the scan: the unread part of a short read is
// read again sector by sector, what stays unreadable is filled with the
// bad-sector pattern and logged once per bad area, and the scan goes on;
// only cancel or a device that is gone end it early. A scanner that overruns its wait
// on one block is asked to stop that block (message 46704) and goes on
// with the next; no thread is ever killed.
//
// The scanner's lock (held by a scan, a pushed scan, an analysis and item
// removals) is an owner-less semaphore of count 1, because a pushed scan
// may be ended on another thread than the one that began it.
//
// CRDriveRecognize (drive_recognize.h) adds the analysis; the plain
// scanner's Analyse answers false and CreateFsObjectByName none.
#pragma once

#include <cstdint>

#include "engine/drives/simple_progress.h"
#include "engine/runtime/dyn_array.h"
#include "engine/runtime/io_status.h"
#include "engine/runtime/semaphore.h"
#include "engine/scan/auto_export.h"
#include "engine/scan/fs_scanner.h"
#include "engine/scan/scan_interfaces.h"
#include "engine/scan/scan_regions.h"

struct SScanRun;

constexpr uint32_t kScanBlockSize = 131072;
constexpr uint32_t kScanLookAhead = 8192;
constexpr uint32_t kScanBlockTimeoutMs = 50000;

class CRDriveScanner : public CTRObjWithIfs<IRScanItemsInt, IRScanningInt, IRRecognize> {
public:
    CRDriveScanner() noexcept;
    ~CRDriveScanner() override;

    IRInterface* GetInterface(InterfaceId id) noexcept override;

    // IRScanItems / IRScanItemsInt
    uint32_t GetGroupCount() noexcept override { return m_groups.Count(); }
    CScanGroupInt* GetGroup(uint32_t index) noexcept override
    {
        return index < m_groups.Count() ? m_groups[index] : nullptr;
    }
    CScanGroupInt* FindGroup(uint32_t id) noexcept override;
    bool AddGroup(CScanGroupInt* group) noexcept override;

    // IRScanningInt
    bool Scan(IRIO* io, int64_t start, int64_t length, uint32_t kindMask, IRScanInfoSaver* saver) noexcept override;

    // IRScanning / IRRecognize
    uint32_t GetScannerKinds() noexcept override;
    const char16_t* GetScannerName(uint32_t kind) noexcept override;
    void RemoveItems(int64_t start, int64_t length) noexcept override;
    void ClearItems() noexcept override { RemoveItems(0, -1); }
    void SetIoErrorHandler(IoHookRoutine callback, void* context) noexcept override;
    bool ScanRange(int64_t start, int64_t length, uint32_t kindMask, IRVfs* fileSystem,
                   const char16_t* path) noexcept override;
    bool ScanAll() noexcept override { return Scan(nullptr, 0, -1, 0xFFFFFFFF, nullptr); }
    bool ScanObject(IRIO* io, int64_t start, int64_t length, uint32_t kindMask, IRVfs* fileSystem,
                    const char16_t* path) noexcept override;
    IRScanPure* CreatePushScanner(int64_t start, int64_t length, uint32_t kindMask, IRVfs* fileSystem,
                                  const char16_t* path) noexcept override;
    bool Analyse(uint32_t) noexcept override { return false; }
    IRInterface* CreateFsObjectByName(const char16_t*) noexcept override { return nullptr; }

    IRProgressSimple* Progress() noexcept { return &m_progress; }
    uint32_t GetSectorScannerCount() const noexcept { return m_scanners.Count(); }

    // Shared with the pushed scan.
    bool Prepare(SScanRun& run, IRIO* io, int64_t start, int64_t length, uint32_t kindMask,
                 IRScanInfoSaver* saver) noexcept;
    void Finish(SScanRun& run, int64_t current) noexcept;
    // Tells the incremental export where a pushed scan stands.
    void NotifyExport(SScanRun& run, int64_t position) noexcept;
    void Unlock(SScanRun& run) noexcept;

protected:
    // The removal behind RemoveItems, with the lock held.
    virtual void RemoveItemsHeld(int64_t start, int64_t length) noexcept;
    CASemaphore& ScannerLock() noexcept { return m_lock; }
    // The cancel flag of the scanner's status record.
    bool CancelRequested() const noexcept { return m_status.cancelRequested.load(); }
    void ForgetGroups() noexcept { m_groups.RemoveAll(); }

private:
    class CScannerProgress final : public CRProgressSimplePart {
    public:
        explicit CScannerProgress(CRDriveScanner* owner) noexcept;
        uint32_t GetInfoSize(InfoId id) noexcept override;
        bool GetInfo(InfoId id, CBufRef buffer) noexcept override;
        void Cancel() noexcept override;
        void Start(uint32_t opCode, int64_t total) noexcept override;
        void SetState(uint32_t state) noexcept override;

    private:
        CRDriveScanner* m_scanner;
    };

    void ReadLoop(SScanRun& run) noexcept;
    // The saver of a scan with a path, none without.
    IRScanInfoSaver* MakeSaver(IRVfs* fileSystem, const char16_t* path) noexcept;

    CScannerProgress m_progress;
    CRScanItemsAutoExport m_autoExport;
    CASemaphore m_lock;  // count 1: the scanner's critical section
    CRIoStatus m_status;
    CADynArray<CScanGroupInt*> m_groups;
    CADynArray<CRFsScanner*> m_scanners;
    CSGRegions* m_regions = nullptr;
};

// A new scanner object (its IRObj with the creation reference), or null. The
// parameter is not looked at.
IRInterface* CreateDriveRecognize(void* parameter) noexcept;

// Test hook: the wait for one block before a scanner is asked to stop it
// (0 restores 50000 ms).
void SetScanBlockTimeoutForTest(uint32_t milliseconds) noexcept;

// What one thread of a read scan did in a pass, handed to the thread
// observer on that thread as its part of the pass ends, so that the
// observer can take the thread's own CPU time beside it: the blocks it
// scanned, answered or read, and how often and how long it slept waiting
// for work. A scanner's report also tells how long the reader slept
// waiting for that scanner to free an area (readerSleeps, readerSleptNs);
// the reader's, in those fields, how long it waited for the scan's thread
// to start its next step.
enum class ScanThreadRole : uint32_t { Reader, Scanner, Pretest };
struct SScanThreadReport {
    ScanThreadRole role = ScanThreadRole::Reader;
    const char16_t* name = nullptr;  // the scanner's; null for the others
    uint32_t index = 0;              // a scanner's place in the scan, a pretest worker's number
    uint64_t blocks = 0;
    uint64_t sleeps = 0;
    uint64_t sleptNs = 0;
    uint64_t readerSleeps = 0;
    uint64_t readerSleptNs = 0;
    uint64_t answeredItself = 0;  // a scanner's: blocks whose answers it made itself
};
using ScanThreadObserver = void (*)(const SScanThreadReport& report, void* context);
// Sets the observer (null: none) for the scans that begin afterwards; for
// benchmarks and tests. The observer runs on the scan's threads.
void SetScanThreadObserver(ScanThreadObserver observer, void* context) noexcept;

// Test hooks of the pretest workers: the workers a scan gets (0 restores
// the count sized by the CPUs) and whether they fail to start; and a call
// each worker makes with a block's number before it answers it (answered
// false) and once it has (true), on the worker's thread.
void SetPretestWorkersForTest(uint32_t count, bool failToStart) noexcept;
using PretestBlockHook = void (*)(uint64_t block, bool answered, void* context);
void SetPretestBlockHookForTest(PretestBlockHook hook, void* context) noexcept;
