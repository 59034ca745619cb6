// CRNtfsEnum: the file enumerator of one NTFS volume, intact or rebuilt
// from the scan's MFT runs. It lists every MFT record (deleted ones too),
// then the further names of records with several hard links, then folder
// names recovered from the $LogFile, from index blocks the scan found and
// from the change journal, and last the base's lost files.
//
// A locator is 8 bytes: the 48-bit record number in the low 6 bytes, and
// in the top 16 bits markers: 0x4000 the record's data comes through the
// $LogFile source, 0x2000 no data; bit 31 of the high word makes the low
// word a lost-file index.
//
// A name's parent reference stands only when the record there is a folder
// of the same life: its sequence number equal to the reference's, or one
// above it for a folder deleted after the file (NTFS counts the number up
// as it frees a record). A reference to a record since taken by another
// file or folder, or to one that is no folder, makes the entry an orphan:
// it is listed without a parent, and its parent id is the named record
// number plus kNtfsOrphanParentBase, an id no entry has, so that a consumer
// that places files by their parent id puts the orphans of one lost folder
// together, apart from every listed folder. A chain of folders that comes
// back to a folder is cut there: that folder is listed without a parent.
// The links are checked once per folder, so the checks are linear in the
// records.
//
// An open whose record the walk kept no copy of (the walk has moved on, or
// the opens come long after it, as a recovery of marked files does) reads
// a window of records from its own on, and keeps them as the walk's clean
// copies are kept: the opens of files listed together take their records
// from one read instead of one read each. The window is read with a hook
// of its own that fails at once, so a part no open asked for is never
// retried, filled or asked about; a window that does not read clean gives
// no copies, and the open reads its record as it would without it.
//
// OpenData may run on another thread while Next walks: the lazily made
// $LogFile source and the index-block and journal readers are made and
// dropped only under the enumerator's spin lock.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/io/cached_io.h"
#include "engine/ntfs/ntfs_params.h"
#include "engine/ntfs/ntfs_record_set.h"
#include "engine/runtime/dyn_array.h"
#include "engine/runtime/growing_hash_map.h"
#include "engine/runtime/spin_lock.h"
#include "engine/scan/fs_database.h"
#include "engine/scan/fs_enum_base.h"

class CNtfsLogFileSource;
class CIndexBlockReader;
class CUsnRecordReader;
class CScanGroupInt;

// A run of the rebuilt $MFT: the records [firstRecord, firstRecord +
// count) carry the match keys keyBase + (record - firstRecord).
struct SNtfsMftFragment {
    int64_t firstRecord = 0;
    int64_t count = 0;
    int64_t keyBase = 0;
};

// Added to the record number an orphan's name refers to (see above).
constexpr int64_t kNtfsOrphanParentBase = int64_t(1) << 48;

// Create-option bits the enumerator reads.
constexpr uint32_t kNtfsCreateLiveOnly = 0x1;
constexpr uint32_t kNtfsCreateNoLogRecords = 0x1000;
constexpr uint32_t kNtfsCreateNoLogNames = 0x1001;
constexpr uint32_t kNtfsCreateNoIndexNames = 0x2001;
constexpr uint32_t kNtfsCreateNoUsnNames = 0x4001;

class CRNtfsEnum final : public CRFsEnum, public IRFsLabelInfo, public IRFsEnumStreams {
public:
    // A recognised volume; mftData null opens the $MFT from record 0.
    // A rebuilt volume passes its $MFT data and fragments.
    CRNtfsEnum(bool& opened, IRInfos* fsObject, IRIO* mftData, const SNtfsMftFragment* fragments,
               uint32_t fragmentCount) noexcept;
    ~CRNtfsEnum() override;

    IRInterface* QueryInterface(InterfaceId id) noexcept override { return CRObj::QueryInterface(id); }
    IRInterface* AddRefInterface(IRInterface* part) noexcept override { return CRObj::AddRefInterface(part); }
    void Release() noexcept override { CRObj::Release(); }
    IRInterface* GetInterface(InterfaceId id) noexcept override;
    bool IsFsParamId(InfoId id) noexcept override;

    void Rewind() noexcept override;
    bool Next() noexcept override;
    bool ScanFolder(const void*, uint32_t, void*) noexcept override { return false; }
    bool GotoEntry(int64_t id) noexcept override;
    const void* GetLocator() noexcept override { return &m_locator; }
    IRIO* OpenData(IRIO** out, void* context, const void* locator, uint32_t locatorSize,
                   CRIoStatus* status) noexcept override;
    bool WriteVolumeLabel(IRInfosRW* infos) noexcept override;
    bool CurrentMayHaveNamedStreams() noexcept override { return m_mayHaveStreams; }
    bool CurrentDataHeldWhole() noexcept override { return m_dataHeldWhole; }

    int64_t RecordCount() const noexcept { return m_recordCount; }
    // Records read and folders walked by the parent checks so far.
    uint64_t LinkSteps() const noexcept { return m_linkSteps; }

private:
    // What the parent checks know of one record.
    struct SLinkInfo {
        uint64_t parentReference;  // of its first name, with kLinkHasParent
        uint16_t sequence;
        uint8_t kind;   // kLink... bits
        uint8_t state;  // of its own link: open, pending on a walk, kept, cut
    };
    bool ReadLinkInfo(int64_t record, SLinkInfo* out) noexcept;
    bool FolderKeepsParent(int64_t folder) noexcept;
    bool ParentStands(int64_t record, bool firstNameOfFolder, uint64_t reference) noexcept;
    CNtfsLogFileSource* RecordSource(int64_t record, bool inUse) noexcept;

    // The record's bytes in the walk's window (CIoBlockCache::GetBlock),
    // kept for OpenData when the window was read clean.
    uint8_t* WindowRecord(int64_t record, uint32_t* code, CRIoStatus* status, uint32_t* available) noexcept;
    bool EmitRecord(int64_t record, int64_t id, uint32_t nameIndex, uint32_t* nameCount) noexcept;
    bool ReconstructedEntry(int64_t record) noexcept;
    void FindAbsentRange(int64_t fromRecord) noexcept;
    CNtfsLogFileSource* LogSource() noexcept;
    bool NameEntry(const uint8_t* value, uint32_t length, int64_t matchKey) noexcept;
    bool NextLogName() noexcept;
    bool NextIndexName() noexcept;
    bool NextUsnName() noexcept;
    const SNtfsMftFragment* FindFragment(int64_t record) noexcept;
    void SetName(const uint8_t* units, uint32_t count) noexcept;
    void ResetEntry(int64_t id) noexcept;
    IRIO* OpenRecordIo(int64_t record, CRIoStatus* status, CNtfsLogFileSource* source, bool all) noexcept;
    bool VolumeHeldWhole() noexcept;

    SNtfsParams m_params;
    IRIO* m_volume = nullptr;   // one reference
    IRIO* m_mftData = nullptr;  // one reference
    bool m_reconstructed = false;
    // The volume lies on one dynamic disk and states more than the disk
    // holds after its start (or nothing states its size): its clusters may
    // lie on the other members of a set the database could not describe,
    // so no data outside a file's record is read as the file's.
    bool m_spreadOverMembers = false;
    CIoBlockCache* m_cache = nullptr;
    // The records of clean reads of m_cache's window, kept for OpenData once
    // it has been asked (the opens of a batch follow the walk that listed
    // it); m_windowClean says whether the window in m_cache was read clean
    // while they were kept.
    CNtfsHeldRecords* m_held = nullptr;
    std::atomic<bool> m_holdWanted{false};
    // The records an open reads ahead of its own when the walk kept no copy
    // of it: the last window whose read was not clean is not read again.
    bool HoldRecordsAhead(int64_t record) noexcept;
    std::atomic<int64_t> m_aheadFailedFirst{-1};
    std::atomic<int64_t> m_aheadFailedEnd{-1};
    bool m_windowClean = false;
    CNtfsRecordSet* m_records = nullptr;
    CNtfsAttrValueReader* m_values = nullptr;
    int64_t m_recordCount = 0;
    int64_t m_current = 0;
    int64_t m_absentFirst = 0;
    int64_t m_absentCount = 0;
    bool m_reconstructedListed = false;
    CADynArray<int64_t> m_multiNames;
    uint32_t m_listIndex = 0;
    uint32_t m_nameIndex = 0;
    CADynArray<SNtfsMftFragment> m_fragments;
    int32_t m_fragmentCache = -1;
    uint64_t m_locator = 0;
    // Whether the current entry's file may have a named data stream: true
    // unless its record was read and showed none.
    bool m_mayHaveStreams = true;
    // Whether the disk holds the whole of the current entry's data
    // (CurrentDataHeldWhole), and whether it holds the whole volume (-1
    // until asked, once).
    bool m_dataHeldWhole = false;
    int8_t m_volumeHeld = -1;
    CADynArray<char16_t> m_nameChars;
    CGrowingHashMap<int64_t, SLinkInfo>* m_links = nullptr;
    CADynArray<int64_t> m_chain;
    uint64_t m_linkSteps = 0;

    SpinLockWord m_lock{0};
    CNtfsLogFileSource* m_logSource = nullptr;
    bool m_logTried = false;
    uint32_t m_logIndex = 0;
    IRInterface* m_indexHolder = nullptr;  // keeps the index-block group alive
    CScanGroupInt* m_indexGroup = nullptr;
    uint32_t m_indexItem = 0;
    CIndexBlockReader* m_indexReader = nullptr;
    int64_t m_usnRecord = -1;
    CUsnRecordReader* m_usnReader = nullptr;
};

// The IRFsEnum of a new enumerator of the recognised volume, or null.
IRInterface* CreateNtfsEnum(void* argument, IRInfos* fsObject) noexcept;
// The same over a rebuilt $MFT and its fragments.
IRInterface* CreateRecNtfsEnum(IRInfos* fsObject, IRIO* mftData, const SNtfsMftFragment* fragments,
                               uint32_t fragmentCount) noexcept;
// The $MFT data of a volume: record 0 opened over the raw area from the
// MFT (or mirror) position, repeated while its data does not reach its
// own size. Flags bit 0: the raw area only; bit 1: log nothing.
IRIO* OpenNtfsMftData(const SNtfsParams& params, IRIO* volume, uint32_t flags, int32_t driveIndex) noexcept;
// Reads (mode 0) or writes (1) the boot sector's heads, sectors per track
// and hidden sectors, 8 bytes {u16 heads, u16 sectors per track, u32
// hidden sectors} in data; infos may give the boot sector to read.
bool NtfsBootGeometry(uint32_t mode, CBufRef data, IRIO* io, IRInfos* infos) noexcept;
