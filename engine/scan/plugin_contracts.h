// The three plug-in contracts through which the scanning framework knows a
// file system: a scan plug-in creates its sector scanners for every scan, a
// file-system handler recognises, names and opens partitions of its types
// for the file-system database, and an analyze plug-in creates its analyzer
// for every recognition run. Plug-ins are process-wide static objects;
// registries hold them without owning them.
#pragma once

#include <cstdint>

#include "engine/runtime/buf_ref.h"

class CRFsScanner;
class CRFsAnalyzer;
class IRInfos;
class IRInfosRW;
class IRIO;
class IRInterface;
class IRScanItems;

// File-system type numbers (DI_FS_TYPE) of the NTFS and FAT handlers and
// of the pseudo file system of found files (lost_files.h), a bit no real
// file system's number carries.
constexpr uint32_t kFsTypeNtfs = 0x10;
constexpr uint32_t kFsTypeFat12 = 0x20;
constexpr uint32_t kFsTypeFat16 = 0x21;
constexpr uint32_t kFsTypeFat32 = 0x22;
constexpr uint32_t kFsTypeExFat = 0x23;
constexpr uint32_t kFsTypeBitLocker = 0x24;
constexpr uint32_t kFsTypeExtraFiles = 0x1000;

class CRScanHandler {
public:
    virtual const char16_t* GetName() noexcept = 0;
    virtual uint32_t GetScannerCount() noexcept = 0;
    // A new scanner (owned by the caller) whose groups register with owner,
    // the scan-items container of the running scan; null to leave it out.
    virtual CRFsScanner* CreateScanner(uint32_t index, IRInterface* owner) noexcept = 0;

protected:
    ~CRScanHandler() = default;
};

class CRFsHandler {
public:
    // Whether the handler serves the type for a plain partition (recognized
    // false) or a partition published by an analysis (true).
    virtual bool Accepts(uint32_t fsType, bool recognized) noexcept = 0;
    virtual bool Recognize(IRInfosRW* infos, IRIO* io) noexcept = 0;
    virtual void AfterRecognize(IRInfosRW* infos) noexcept = 0;
    virtual bool ClearFsInfos(IRInfosRW* infos) noexcept = 0;
    // The enumerator of the partition's contents (an IRFsEnum), or null.
    virtual IRInterface* CreateFsObject(void* argument, IRInfos* infos) noexcept = 0;
    // Reads (0) or writes (1) the boot-sector geometry; the base has none.
    virtual bool BootFields(uint32_t /*operation*/, CBufRef /*data*/, IRIO* /*io*/, IRInfos* /*extra*/) noexcept
    {
        return false;
    }

protected:
    ~CRFsHandler() = default;
};

class CRAnalyzeHandler {
public:
    // A new analyzer for the drive whose scan items are source, or null.
    virtual CRFsAnalyzer* CreateAnalyzer(IRInterface* source) noexcept = 0;

protected:
    ~CRAnalyzeHandler() = default;
};
