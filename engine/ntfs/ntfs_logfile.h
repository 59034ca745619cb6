// CNtfsLogFileSource: every log record of a volume's $LogFile read once.
// It keeps, per MFT record number, copies of the log records that changed
// that record (in LSN order), and the directory names the log carries
// (file-name values of directory records it initialised and of index
// entries it added). RestoreRunList replays an attribute's creation,
// mapping-pair updates and size changes to give back an empty run list.
//
// CNtfsLogReader walks the pages: restart pages, then the circular area of
// record pages, with tail copies, wrap-around and records spanning pages.
// Every page and record is outside data: positions and lengths are checked
// in 64 bits, and a spanning record is limited to 1 MiB. The pages are
// those the log's allocation holds, whatever its size field claims, and a
// run of pages without data behind them is passed in one step.
#pragma once

#include <cstdint>

#include "engine/io/cached_io.h"
#include "engine/io/irio.h"
#include "engine/ntfs/mft_record.h"
#include "engine/runtime/dyn_array.h"
#include "engine/runtime/hash_map.h"

// $LogFile restart page ("RSTR", after the multi-sector header).
constexpr uint32_t kRpSystemPageSize = 0x10;  // u32
constexpr uint32_t kRpLogPageSize = 0x14;     // u32 bytes of each log record page
constexpr uint32_t kRpRestartOffset = 0x18;   // u16 the restart area
constexpr uint32_t kRpMinorVersion = 0x1A;    // i16
constexpr uint32_t kRpMajorVersion = 0x1C;    // i16
constexpr uint32_t kRpHeaderSize = 0x1E;      // the header: the fixup array's earliest place (log pages too)
// $LogFile record page ("RCRD", after the multi-sector header).
constexpr uint32_t kLpLastLsn = 0x08;             // u64 last LSN that begins on the page
constexpr uint32_t kLpFlags = 0x10;               // u32
constexpr uint32_t kLpNextRecord = 0x18;          // u16 offset of the free space after the last record
constexpr uint32_t kLpLastEndLsn = 0x20;          // u64 last LSN that ends on the page
constexpr uint32_t kLpNeverWritten = 0xFFFFFFFF;  // the kMsSignature of a page never written
// $LogFile record header (in a record page, from the page's data on).
constexpr uint32_t kLrThisLsn = 0x00;           // u64
constexpr uint32_t kLrClientDataLength = 0x18;  // u32 bytes of the client data after the header
constexpr uint32_t kLrRecordType = 0x20;        // u32 0: a client record
constexpr uint32_t kLrFlags = 0x28;             // u16 kLrFlag* bits below
constexpr uint32_t kLogRecordHeaderSize = 48;   // the header; the client data follows
// Bits of kLrFlags.
constexpr uint16_t kLrFlagGoesOn = 0x1;  // the record goes on in the next page
// A client record's data: the operation header.
constexpr uint32_t kLcRedoOp = 0x00;           // u16 redo operation
constexpr uint32_t kLcUndoOp = 0x02;           // u16 undo operation
constexpr uint32_t kLcRedoOffset = 0x04;       // u16 redo data, from the client data's start
constexpr uint32_t kLcRedoLength = 0x06;       // u16
constexpr uint32_t kLcUndoOffset = 0x08;       // u16 undo data, from the client data's start
constexpr uint32_t kLcUndoLength = 0x0A;       // u16
constexpr uint32_t kLcRecordOffset = 0x10;     // u16 offset of the target attribute in the file record
constexpr uint32_t kLcAttributeOffset = 0x12;  // u16 offset of the change inside the target attribute
constexpr uint32_t kLcClusterBlock = 0x14;     // u16 sector of the target in its cluster
constexpr uint32_t kLcTargetVcn = 0x18;        // u64
// The redo data of a change of an attribute's sizes: u64 allocated,
// initialized and data sizes, then, in the 32-byte form only, the
// compressed size.
constexpr uint32_t kNewSizesCompressed = 0x18;

constexpr uint32_t kMaxSpanningRecord = 1048576;

class CNtfsLogReader {
public:
    explicit CNtfsLogReader(IRIO* log) noexcept;
    ~CNtfsLogReader();
    CNtfsLogReader(const CNtfsLogReader&) = delete;
    CNtfsLogReader& operator=(const CNtfsLogReader&) = delete;

    // The next log record; false at the end.
    bool Next() noexcept;

    uint64_t Lsn() const noexcept;
    uint32_t RecordType() const noexcept;
    // The client data of the current record when it carries a valid
    // operation header, else null.
    const uint8_t* ClientData() const noexcept { return m_client; }
    uint32_t ClientLength() const noexcept { return m_clientLength; }
    bool NewFormat() const noexcept { return m_newFormat; }
    uint32_t PageSize() const noexcept { return m_pageSize; }
    int64_t RecordPage() const noexcept { return m_recordPage; }
    uint32_t RecordOffset() const noexcept { return m_recordOffset; }
    int64_t SkippedTailPages() const noexcept { return m_skippedTail; }

private:
    uint8_t* ReadPage(int64_t pageIndex) noexcept;
    bool Deliver() noexcept;
    void NextPage() noexcept;

    IRIO* m_log = nullptr;  // the caller's, alive while the reader is
    CIoBlockCache* m_cache = nullptr;
    int64_t m_pageCount = 0;
    uint32_t m_pageSize = 4096;
    int64_t m_dataSize = 0;
    CADynArray<uint8_t> m_span;
    bool m_newFormat = false;
    int64_t m_page = 2;
    uint32_t m_offset = 0;
    uint64_t m_lsnFloor = 0;
    int64_t m_skippedTail = 0;
    uint64_t m_firstLsn = 0;
    int64_t m_firstPage = 0;
    uint64_t m_latestLsn = 0;
    int64_t m_recordPage = 0;
    uint32_t m_recordOffset = 0;
    const uint8_t* m_record = nullptr;
    const uint8_t* m_client = nullptr;
    uint32_t m_clientLength = 0;
    // Of the current page (after its header was read).
    uint8_t* m_pageBytes = nullptr;
    uint32_t m_nextFree = 0;
    uint64_t m_pageLastLsn = 0;
    uint64_t m_pageLastEndLsn = 0;
    // A record being collected over several pages.
    bool m_spanning = false;
    uint32_t m_spanHave = 0;
    uint32_t m_spanWant = 0;
    uint32_t m_neverWritten = 0;
};

struct SLogNameItem {
    uint32_t origin;     // 0 directory record image, 1 index entry
    uint64_t reference;  // record number of the directory, or the entry's file reference
    uint8_t* value;      // owned copy of the $FILE_NAME value
    uint32_t length;
};

class CNtfsLogFileSource {
public:
    // Reads the log through when the record and sector sizes are not 0.
    CNtfsLogFileSource(IRIO* log, uint32_t clusterSize, uint32_t recordSize, uint32_t sectorSize) noexcept;
    ~CNtfsLogFileSource();
    CNtfsLogFileSource(const CNtfsLogFileSource&) = delete;
    CNtfsLogFileSource& operator=(const CNtfsLogFileSource&) = delete;

    uint32_t NameCount() const noexcept { return m_names.Count(); }
    const SLogNameItem* NameAt(uint32_t index) const noexcept
    {
        return index < m_names.Count() ? &m_names.Items()[index] : nullptr;
    }
    // The indexed log records of an MFT record, oldest first.
    uint32_t EntryCount(uint64_t recordNumber) noexcept;
    uint32_t ClusterSize() const noexcept { return m_clusterSize; }

    struct Entry {
        uint64_t lsn;
        uint8_t* data;
        uint32_t length;
    };
    // The sorted list of one record, or null.
    CADynArray<Entry>* ListOf(uint64_t recordNumber) noexcept;

private:
    void Build(IRIO* log, uint32_t recordSize, uint32_t sectorSize) noexcept;
    void CaptureNames(const uint8_t* client, uint32_t length, int64_t key) noexcept;
    void AddName(uint32_t origin, uint64_t reference, const uint8_t* value, uint32_t length) noexcept;

    CTHashMap<uint64_t, CADynArray<Entry>*>* m_index = nullptr;
    uint32_t m_clusterSize = 0;
    CADynArray<SLogNameItem> m_names;
};

// Restores the empty run list of a non-resident attribute in its record
// buffer from the log: room (in: bytes available for the mapping pairs) is
// set to the restored list's length. False, with nothing changed, when the
// log has nothing for it.
bool RestoreRunList(CNtfsLogFileSource* source, SNtfsAttrDesc* attribute, int64_t recordNumber,
                    uint32_t attributeOffset, uint32_t* room) noexcept;
