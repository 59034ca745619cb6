// The interfaces of a scanner object (the drive scanner and its recogniser):
// its scan-group container, its scan operations, pushed-data scanning and the
// scan-information saver the scan streams its items into.
//
// Ids: IRScanItems 0x10300 and IRScanItemsInt 0x20101 answer the same part;
// IRScanning 0x10305 and IRRecognize 0x10308 the same part; IRScanningInt
// 0x20102; the progress part 0x10309.
#pragma once

#include <cstdint>

#include "engine/objects/robj.h"
#include "engine/runtime/buf_ref.h"
#include "engine/runtime/io_status.h"
#include "engine/runtime/status_codes.h"
#include "engine/scan/scan_group.h"

class IRIO;
class IRVfs;

constexpr InterfaceId IID_IRScanItems = IID_IRScanItemsInt;           // 0x10300
constexpr InterfaceId IID_IRScanItemsWriter = IID_IRScanItemsIntAlt;  // 0x20101
constexpr InterfaceId IID_IRScanning = IID_IRRecognize;               // 0x10305
constexpr InterfaceId IID_IRRecognizePart = IID_IRRecognizeAlt;       // 0x10308
constexpr InterfaceId IID_IRScanPure = 1;                             // answered as the object itself

// Statuses of a scan's progress state (read and write failures are the
// runtime's kStatusReadFailed and kStatusWriteFailed).
constexpr uint32_t kStatusScanCancelled = 0x20000;
constexpr uint32_t kStatusDeviceGone = kStatusMediaRemoved;

// Operation code of a scan in the progress part ("SCAN_OBJ").
constexpr uint32_t kOpCodeScanObject = 0x52470001;

class IRScanItems : public IRInterface {
public:
    virtual uint32_t GetGroupCount() noexcept = 0;
    // Null for an index not below the count.
    virtual CScanGroupInt* GetGroup(uint32_t index) noexcept = 0;
    // The first group with the id, or null.
    virtual CScanGroupInt* FindGroup(uint32_t id) noexcept = 0;

protected:
    ~IRScanItems() = default;
};

class IRScanItemsInt : public IRScanItems {
public:
    // False for a null group; the group is not owned.
    virtual bool AddGroup(CScanGroupInt* group) noexcept = 0;

protected:
    ~IRScanItemsInt() = default;
};

// The object a scan streams its items into (the scan-information file).
// Steps: 0 writes the whole file once, 1 the same and then appends the block
// (whole records), 2 closes the file.
class IRScanInfoSaver : public IRInterface {
public:
    virtual bool Save(uint32_t step, CBufRef block) noexcept = 0;

protected:
    ~IRScanInfoSaver() = default;
};

class IRScanningInt : public IRInterface {
public:
    // Scans [start, start + length) of io (null: the scanner's own object)
    // with the scanners whose kind is in the mask; the answer says whether
    // the scan started, the progress state how it ended.
    virtual bool Scan(IRIO* io, int64_t start, int64_t length, uint32_t kindMask, IRScanInfoSaver* saver) noexcept = 0;

protected:
    ~IRScanningInt() = default;
};

// Pushed-data scanning: the caller hands every buffer it read; the last
// release ends the scan.
class IRScanPure : public IRInterface {
public:
    virtual bool PushData(const void* buffer, int64_t position, uint32_t length) noexcept = 0;

protected:
    ~IRScanPure() = default;
};

class IRScanning : public IRInterface {
public:
    virtual uint32_t GetScannerKinds() noexcept = 0;
    virtual const char16_t* GetScannerName(uint32_t kind) noexcept = 0;
    virtual void RemoveItems(int64_t start, int64_t length) noexcept = 0;
    virtual void ClearItems() noexcept = 0;
    virtual void SetIoErrorHandler(IoHookRoutine callback, void* context) noexcept = 0;
    virtual bool ScanRange(int64_t start, int64_t length, uint32_t kindMask, IRVfs* fileSystem,
                           const char16_t* path) noexcept = 0;
    virtual bool ScanAll() noexcept = 0;
    virtual bool ScanObject(IRIO* io, int64_t start, int64_t length, uint32_t kindMask, IRVfs* fileSystem,
                            const char16_t* path) noexcept = 0;
    virtual IRScanPure* CreatePushScanner(int64_t start, int64_t length, uint32_t kindMask, IRVfs* fileSystem,
                                          const char16_t* path) noexcept = 0;

protected:
    ~IRScanning() = default;
};

class IRRecognize : public IRScanning {
public:
    virtual bool Analyse(uint32_t request) noexcept = 0;
    virtual IRInterface* CreateFsObjectByName(const char16_t* name) noexcept = 0;

protected:
    ~IRRecognize() = default;
};
