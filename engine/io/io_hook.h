// The I/O error hook: the record handed to it (IoRequest), the process-wide
// hook and the two policies of the engine.
//
// After a failed transfer a drive calls the status record's own hook, else
// the process-wide one (GetIoHook), which answers kIoHookFail (return the
// short count with its status), kIoHookSkip (fill a read's missing bytes,
// clear the status, count the full length) or kIoHookRetry.
//
// A short transfer that came without a status code is a failure like any
// other: the policies store 0x2B810000 (read) or 0x2B820000 (write) into
// the record before they decide, so it is logged, retried, counted and
// reported as unreadable, never taken as success.
#pragma once

#include <cstdint>

#include "engine/io/irio.h"

constexpr uint32_t kIoOperationRead = 1;
constexpr uint32_t kIoOperationWrite = 2;

struct IoRequest {
    uint32_t operation;
    CRIoStatus* status;
    IRIO* object;            // the failing object, used to reach its property set
    uint64_t failingOffset;  // the first byte not transferred
    uint32_t sectorSize;
    uint32_t attempt;      // 0 in the normal pass, 1, 2, ... in the sector-by-sector retry
    uint32_t maxAttempts;  // the object's DI_IO_TRIES, else the configuration's "io_tries"
    uint8_t noRetry;

    // Fills the first three fields and clears the rest.
    static void Init(IoRequest* request, uint32_t operation, CRIoStatus* status, IRIO* object) noexcept;
    // Copies the last five fields from another request.
    void CopyFrom(const IoRequest& other) noexcept;
    // Logs the failed transfer (LogTransferFailure, type 516); nothing when
    // the status code is 0.
    void LogFailure() const noexcept;
};

// Logs with `kind` that a read (or write) of `object`, named by its
// DI_NAME, failed at `position`: "Read disk %1 at position %2 failed. %3"
// with `detail` (the status text), or the form that names the number of
// attempts when it is not 0. Messages 45825 to 45828; the drive scanner
// logs its unreadable sectors through it too.
void LogTransferFailure(uint32_t kind, IRInterface* object, bool write, uint64_t position, uint32_t attempts,
                        const char16_t* detail) noexcept;

// Installs a non-null hook as the process-wide one; answers the hook now in
// force. Safe from any thread; a transfer already deciding keeps the hook it
// read.
IoHookRoutine SetIoHook(IoHookRoutine hook) noexcept;
IoHookRoutine GetIoHook() noexcept;
// The hook a drive calls: the record's own, else the process-wide one.
IoHookRoutine IoHookFor(const CRIoStatus* status) noexcept;

// Skips unreadable data after the retries.
uint32_t DefaultIoHook(IoRequest* request) noexcept;
// Fails instead of skipping after the retries (copying, image checks, hex
// dumps, RAID reading).
uint32_t StrictIoHook(IoRequest* request) noexcept;
// The decisions of the two hooks without storing or logging anything.
uint32_t DefaultIoHookDecision(const IoRequest& request) noexcept;
uint32_t StrictIoHookDecision(const IoRequest& request) noexcept;
