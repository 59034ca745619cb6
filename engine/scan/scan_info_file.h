// The scan information file (".scn"): a 112-byte signature, the format
// version 1, 12 zero bytes, then records {size, kind, group id, CRC-32 of the
// payload} + payload back to back: 'INSE'/'INOT' information sets of the
// drive array's objects, 'FITY' user file types, 'SH' stored items of one
// scan group, 'RGOO' the scanned range.
//
// CRScanItemsExporter writes a whole file from a scan object;
// CRScanInfoFileSaver is what a scan holds to write the file once and then
// append blocks while it runs; CRScanItemsImporterImp reads a file (or
// record blocks) into a target's scan groups and collects the information
// sets it holds, which BuildVirtualComputer adds to the drive array under a
// "Virtual Computer".
//
// A file is outside data: every size is checked against what is left before
// anything is allocated for it, and a broken record ends the load with a
// "File is corrupted" status, keeping what was read before.
#pragma once

#include <cstdint>

#include "engine/objects/infos.h"
#include "engine/runtime/wide_char_array.h"
#include "engine/objects/robj.h"
#include "engine/scan/scan_interfaces.h"

class IRIOSequential;
class IRVfs;

constexpr uint32_t kScanFileHeaderSize = 128;
constexpr uint32_t kScanFileSignatureSize = 112;
constexpr uint32_t kScanFileVersion = 1;
extern const uint8_t kScanFileSignature[kScanFileSignatureSize];

constexpr uint32_t kInfoSetRecordKind = 0x494E5345;    // 'INSE'
constexpr uint32_t kOtherInfoRecordKind = 0x494E4F54;  // 'INOT'
constexpr uint32_t kFileTypesRecordKind = 0x46495459;  // 'FITY'

constexpr uint32_t kOpCodeScanFileLoad = 0x53490001;
constexpr uint32_t kOpCodeScanFileSave = 0x53490002;

// Statuses of the file's progress (besides the runtime's
// kStatusInvalidParameter and kStatusFileNotFound).
constexpr uint32_t kStatusScanFileTooShort = 0x2B411810;
constexpr uint32_t kStatusScanFileSignature = 0x2B411811;
constexpr uint32_t kStatusScanFileVersion = 0x2B411812;
constexpr uint32_t kStatusScanRecordTooSmall = 0x2B411813;
constexpr uint32_t kStatusScanRecordCut = 0x2B411815;
constexpr uint32_t kStatusScanRecordRejected = 0x2B411816;

// The not-enough-memory status for a record of n bytes (0xA1xx1814).
uint32_t ScanRecordMemoryStatus(uint32_t n) noexcept;

class IRScanItemsExporterInt : public IRInterface {
public:
    virtual uint32_t ExportAll(IRInterface* scanObject) noexcept = 0;
    virtual bool WriteBlock(CBufRef block) noexcept = 0;
    virtual void Flush() noexcept = 0;

protected:
    ~IRScanItemsExporterInt() = default;
};

class IRScanItemsImporterInt : public IRInterface {
public:
    virtual uint32_t Load(IRVfs* vfs, const char16_t* path) noexcept = 0;
    virtual uint32_t GetImportedCount() noexcept = 0;
    // A new reference, or null.
    virtual IRInfos* GetImportedInfos(uint32_t index) noexcept = 0;
    virtual int32_t GetSelectedIndex() noexcept = 0;
    virtual bool BuildVirtualComputer() noexcept = 0;
    virtual void LogImported(uint32_t kind) noexcept = 0;
    virtual bool ImportRecords(CBufRef records) noexcept = 0;
    virtual void GetScannedRange(int64_t* start, int64_t* end) noexcept = 0;

protected:
    ~IRScanItemsImporterInt() = default;
};

// Null when the file cannot be opened (vfs null: a new local one).
IRScanItemsExporterInt* CreateScanItemsExporter(IRVfs* vfs, const char16_t* path) noexcept;
// Null without a scan object or a path; the file is untouched until Save.
IRScanInfoSaver* CreateScanInfoFileSaver(IRInterface* scanObject, IRVfs* vfs, const char16_t* path) noexcept;
IRScanItemsImporterInt* CreateScanItemsImporter(IRInterface* target) noexcept;
// A drive of the scan object's array that presents only the bytes of its
// scanned structures (every named group's items but the file starts), zeros
// elsewhere: its index in the drive array, or -1.
int32_t CreateScanItemsIoObject(IRInterface* scanObject) noexcept;
IRScanItemsImporterInt* CreateScanItemsImporterAt(IRInterface* target, int64_t baseOffset) noexcept;

// The whole structure of the scan information file at `path` (through
// `vfs`, the local one when null), checked without loading it, for a
// caller that takes no damaged file: 0 when its header is sound and whole
// records with right CRCs follow one another to its end. Otherwise the
// status Load answers for the same header or record fault, or
// kStatusScanRecordCut for bytes after the last whole record, or
// kStatusScanRecordRejected for a record whose CRC is wrong; *where (when
// given) is then the offset of the faulty record.
uint32_t CheckScanInfoFile(IRVfs* vfs, const char16_t* path, int64_t* where) noexcept;

// A scan information file written whole or not at all: Begin makes a new
// file in `folder` under a name of its own that no item has (made
// exclusively: no existing file or link is ever opened), Write puts the
// complete file of a scan object into it and checks its structure
// (CheckScanInfoFile), ReplaceOver renames it over the final path in one
// step. Whatever fails, is abandoned or is destroyed before ReplaceOver
// removes that file: the final path keeps what it held.
class CScanInfoFileWhole {
public:
    CScanInfoFileWhole() noexcept = default;
    ~CScanInfoFileWhole() { Abandon(); }
    CScanInfoFileWhole(const CScanInfoFileWhole&) = delete;
    CScanInfoFileWhole& operator=(const CScanInfoFileWhole&) = delete;

    // 0, or the OS error of the VFS (vfs null: a new local one) that kept
    // the file from being made.
    uint32_t Begin(IRVfs* vfs, const char16_t* folder) noexcept;
    // 0 when the file holds the whole scan and its structure checks;
    // otherwise the export's status (kStatusScanCancelled when stopped),
    // the check's, or kStatusWriteFailed, and the file is gone.
    uint32_t Write(IRInterface* scanObject) noexcept;
    // 0 when `path` now names the written file, else the OS error (the
    // file is gone then).
    uint32_t ReplaceOver(const char16_t* path) noexcept;
    // The file's path and its name in the folder, while there is one.
    const char16_t* TemporaryPath() const noexcept;
    const char16_t* TemporaryName() const noexcept;
    // Removes the file unless it was renamed.
    void Abandon() noexcept;
    // The caller moved the written file away itself (by a name this VFS
    // cannot spell): nothing is removed.
    void Forget() noexcept;

private:
    IRVfs* m_vfs = nullptr;
    IRIOSequential* m_file = nullptr;
    CWideCharArray m_path;  // terminated, while a file is held
    uint32_t m_nameStart = 0;
    bool m_written = false;
};

// The whole-or-nothing write of a scan's file at `path` (its folder is
// the part before the last separator of the VFS): 0, or the first failing
// step's status or OS error.
uint32_t SaveScanInfoFileWhole(IRVfs* vfs, const char16_t* path, IRInterface* scanObject) noexcept;
