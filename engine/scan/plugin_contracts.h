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

// The file-system handler of a file system read as it is on a drive, made
// of the parts the file system gives: the types it serves, its recognition,
// the infos that name a recognised volume, its enumerator and its
// boot-sector geometry. It keeps no infos of its own to clear.
struct SFsHandlerParts {
    bool (*accepts)(uint32_t fsType, bool recognized) noexcept;
    bool (*recognize)(IRInfosRW* infos, IRIO* io) noexcept;
    bool (*name)(IRInfosRW* infos) noexcept;
    IRInterface* (*createFsObject)(void* argument, IRInfos* infos) noexcept;
    bool (*bootFields)(uint32_t operation, CBufRef data, IRIO* io, IRInfos* extra) noexcept;
};

class CRPlainFsHandler final : public CRFsHandler {
public:
    explicit CRPlainFsHandler(const SFsHandlerParts& parts) noexcept : m_parts(parts) {}
    bool Accepts(uint32_t fsType, bool recognized) noexcept override { return m_parts.accepts(fsType, recognized); }
    bool Recognize(IRInfosRW* infos, IRIO* io) noexcept override { return m_parts.recognize(infos, io); }
    void AfterRecognize(IRInfosRW* infos) noexcept override { m_parts.name(infos); }
    bool ClearFsInfos(IRInfosRW*) noexcept override { return true; }
    IRInterface* CreateFsObject(void* argument, IRInfos* infos) noexcept override
    {
        return m_parts.createFsObject(argument, infos);
    }
    bool BootFields(uint32_t operation, CBufRef data, IRIO* io, IRInfos* extra) noexcept override
    {
        return m_parts.bootFields(operation, data, io, extra);
    }

private:
    const SFsHandlerParts& m_parts;
};

class CRAnalyzeHandler {
public:
    // A new analyzer for the drive whose scan items are source, or null.
    virtual CRFsAnalyzer* CreateAnalyzer(IRInterface* source) noexcept = 0;

protected:
    ~CRAnalyzeHandler() = default;
};
