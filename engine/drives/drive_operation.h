// CROperation: one planned action of the operations queue on one object of
// the drive array (scan it, find partitions, open or save its scan
// information, read, wipe, copy or check it as an image). It describes
// itself entirely through three info sets, members of its container:
// identity (0x10008 / 0x20009), parameters (0x1000A / 0x1000B) and results
// (0x1000C / 0x2000D). In each set DI_OP_VALID, DI_OP_COMMIT and
// DI_OP_DISCARD are dynamic: reading DI_OP_VALID runs the check once (the
// answer is cached until a dynamic value is written), writing DI_OP_COMMIT
// or DI_OP_DISCARD commits or discards the operation in its queue.
//
// Execute(phase) runs phase 0 (check), 1 (apply to the plan), 2 (perform)
// or 3 (undo the plan) on the queue's thread; outcomes go to DI_OP_STATUS
// of the result set.
#pragma once

#include <cstdint>

#include "engine/drives/drive_array.h"
#include "engine/drives/obj_container.h"
#include "engine/io/ops_queue_control.h"
#include "engine/objects/info_id.h"
#include "engine/objects/infos.h"

// Operation codes.
constexpr uint32_t kOpBackupPart = 0x42410001;
constexpr uint32_t kOpBackupDisk = 0x42410002;
constexpr uint32_t kOpCheckImage = 0x42410008;
constexpr uint32_t kOpReadObject = 0x42410009;
constexpr uint32_t kOpWipeObject = 0x4241000A;
constexpr uint32_t kOpCopyObject = 0x4241000B;
constexpr uint32_t kOpCopyPart = 0x434F0001;
constexpr uint32_t kOpDeleteLayout = 0x50410001;
constexpr uint32_t kOpCreatePart = 0x50410002;
constexpr uint32_t kOpDeletePart = 0x50410003;
constexpr uint32_t kOpChangePart = 0x50410004;
constexpr uint32_t kOpCopyMbr = 0x50410011;
constexpr uint32_t kOpMbrSetDiskId = 0x50410012;
constexpr uint32_t kOpScanObject = 0x52470001;
constexpr uint32_t kOpFindParts = 0x52470002;
constexpr uint32_t kOpScanInfoOpen = 0x53490001;
constexpr uint32_t kOpScanInfoSave = 0x53490002;

// Phases of Execute.
constexpr uint32_t kOpPhaseCheck = 0;
constexpr uint32_t kOpPhasePlan = 1;
constexpr uint32_t kOpPhasePerform = 2;
constexpr uint32_t kOpPhaseUndo = 3;

// The execution mark of the identity set ('ROPI':0x14, empty value).
constexpr InfoId kInfoOpExecutionMark = MakeInfoId("ROPI", 0x14);

class IROperation : public IRInterface {
public:
    // Slot 3.
    virtual bool Execute(uint32_t phase) noexcept = 0;

protected:
    ~IROperation() = default;
};

// What a phase function gets. No pointer is owned.
struct OperationContext {
    int32_t target = -1;
    uint32_t code = 0;
    IRDriveArray* array = nullptr;
    IROpsQueueControl* control = nullptr;
    IRDriveArrayShadow* shadow = nullptr;
    IRInfos* identity = nullptr;
    IRInfosRW* parameters = nullptr;
    IRInfosRW* results = nullptr;
};

// A new operation with its creation reference (the IROperation part), or
// null. Without its three sets it is made all the same and every phase
// fails.
IROperation* CreateOperation(uint32_t code, int32_t targetIndex) noexcept;

// Writes DI_OP_STATUS into the set.
void SetOperationStatus(IRInfosRW* results, uint32_t status) noexcept;

// The entry points of the scanning libraries that the scan and
// scan-information operations call. Each is optional; a missing one makes
// its operation fail.
struct ScanOperationHooks {
    // Scans the range (whole: the whole object) with the scanner object
    // (interface 0x10305); its progress (0x10309) is already the queue's.
    bool (*scan)(IRInterface* scanner, bool whole, int64_t offset, int64_t size) noexcept;
    // Runs the analysis of the recognizer (0x10308).
    bool (*analyse)(IRInterface* recognizer) noexcept;
    // An importer of scan information over the scan items (0x10300), or
    // null; it answers its progress (0x10309).
    IRInterface* (*createScanItemsImporter)(IRInterface* scanItems) noexcept;
    // An exporter of scan information to the file, or null.
    IRInterface* (*createScanItemsExporter)(const char16_t* path) noexcept;
    // Reads the file into the scan items (importer) or writes the scan
    // items into the file (exporter).
    bool (*runScanItemsPorter)(IRInterface* porter, IRInterface* scanItems, const char16_t* path) noexcept;
};
// Copied; null goes back to none.
void SetScanOperationHooks(const ScanOperationHooks* hooks) noexcept;
