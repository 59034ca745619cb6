// Multi-sector structures (MFT file records, index blocks, log pages) and
// the parsers over MFT file records and attribute lists.
//
// CheckMultiSectorHeader tests the signature and the update sequence
// array; ApplyFixups puts the saved words back at the end of every 512-byte
// stride and notes which strides carried the update sequence number.
// CSingleMftRecParser binds to one record (fixups applied in place), then
// walks its attributes, tolerating damage: an attribute longer than the
// region is cut to it, and the walk ends at anything it cannot read whole.
// CMftRecScanParser is the scanner's: it tests a record found in raw data
// on the shared scan buffer without writing to it, fixes and walks a
// private copy, and gathers the per-record scan summary.
//
// The parsers allocate nothing and point into the caller's bytes.
#pragma once

#include <cstdint>

#include "engine/filetypes/file_type.h"
#include "engine/runtime/buf_ref.h"

struct SFixupState {
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    uint16_t sequenceNumber = 0;
    uint16_t count = 0;
    uint16_t offset = 0;
    uint64_t verifiedMask = 0;  // bit i - 1: stride i ended with the sequence number
};

// The header test; reads only.
bool CheckMultiSectorHeader(SFixupState* state, const uint8_t* bytes, uint32_t length, uint32_t signature,
                            uint32_t minimumOffset, uint32_t limit) noexcept;
// Restores the saved words (in state->bytes); false when the array or a
// stride lies outside the bytes (the strides before it stay fixed). A record
// id other than -1 logs the mismatches and the overrun.
bool ApplyFixups(SFixupState* state, uint32_t protectedEnd, uint32_t limit, int64_t recordId) noexcept;

constexpr uint32_t kSigFile = 0x454C4946;  // "FILE"
constexpr uint32_t kSigIndx = 0x58444E49;  // "INDX"
constexpr uint32_t kSigRstr = 0x52545352;  // "RSTR"
constexpr uint32_t kSigRcrd = 0x44524352;  // "RCRD"

// Attribute kinds of the descriptor.
constexpr uint16_t kNtfsAttrNonResident = 1;
constexpr uint16_t kNtfsAttrResident = 5;
constexpr uint16_t kNtfsAttrCompressed = 9;

// The multi-sector header every fixed-up record begins with (FILE, INDX,
// RCRD, RSTR).
constexpr uint32_t kMsSignature = 0x00;    // u32 kSig*
constexpr uint32_t kMsFixupOffset = 0x04;  // u16 offset of the update sequence array
constexpr uint32_t kMsFixupCount = 0x06;   // u16 its entries: the sequence number and one per sector

// File record header (after the multi-sector header).
constexpr uint32_t kFrLogFileLsn = 0x08;        // u64
constexpr uint32_t kFrSequence = 0x10;          // u16 sequence number of the record
constexpr uint32_t kFrLinkCount = 0x12;         // u16 hard links
constexpr uint32_t kFrFirstAttribute = 0x14;    // u16 offset of the first attribute
constexpr uint32_t kFrFlags = 0x16;             // u16 kFrFlag* bits below
constexpr uint32_t kFrUsedSize = 0x18;          // u32 bytes in use
constexpr uint32_t kFrAllocatedSize = 0x1C;     // u32 bytes of the record
constexpr uint32_t kFrBaseRecord = 0x20;        // u64 reference of the base record; 0 in a base record
constexpr uint32_t kFrNextAttributeId = 0x28;   // u16
constexpr uint32_t kFrRecordNumber = 0x2C;      // u32 own number, in headers of 48 bytes or more
constexpr uint32_t kFrHeaderWithNumber = 0x30;  // a header (fixup array offset) that holds kFrRecordNumber
constexpr uint32_t kFrShortHeaderSize = 0x2A;   // the header without kFrRecordNumber: the fixup array's earliest place
// Bits of kFrFlags.
constexpr uint16_t kFrFlagInUse = 0x1;
constexpr uint16_t kFrFlagDirectory = 0x2;  // the record holds a file-name index

// Attribute header, common part.
constexpr uint32_t kAhType = 0x00;         // u32 attribute type; 0xFFFFFFFF ends the record
constexpr uint32_t kAhLength = 0x04;       // u32 length of the attribute
constexpr uint32_t kAhNonResident = 0x08;  // u8 0 resident, else non-resident
constexpr uint32_t kAhNameLength = 0x09;   // u8 name length in UTF-16 units
constexpr uint32_t kAhNameOffset = 0x0A;   // u16 name offset in the attribute
constexpr uint32_t kAhFlags = 0x0C;        // u16 compressed, encrypted, sparse
constexpr uint32_t kAhId = 0x0E;           // u16 attribute id in the record
constexpr uint32_t kAhCommonSize = 0x10;   // where the resident or non-resident part begins
constexpr uint32_t kAhMinimumSize = 24;    // common part and resident part
// Attribute types (kAhType) the parsers tell apart.
constexpr uint32_t kAttrStandardInformation = 0x10;
constexpr uint32_t kAttrAttributeList = 0x20;
constexpr uint32_t kAttrFileName = 0x30;
constexpr uint32_t kAttrVolumeName = 0x60;
constexpr uint32_t kAttrData = 0x80;
constexpr uint32_t kAttrIndexRoot = 0x90;
constexpr uint32_t kAttrIndexAllocation = 0xA0;
constexpr uint32_t kAttrLoggedUtilityStream = 0x100;
constexpr uint32_t kAttrTypeMax = 0xFFFF;  // a larger type is damage and ends the walk
constexpr uint32_t kAttrEnd = 0xFFFFFFFF;  // the type that ends a record's attributes
// Resident part.
constexpr uint32_t kAhValueLength = 0x10;  // u32 value length
constexpr uint32_t kAhValueOffset = 0x14;  // u16 value offset in the attribute

// $STANDARD_INFORMATION value.
constexpr uint32_t kSiCreated = 0x00;        // u64 FILETIME
constexpr uint32_t kSiModified = 0x08;       // u64 FILETIME
constexpr uint32_t kSiRecordChanged = 0x10;  // u64 FILETIME
constexpr uint32_t kSiAccessed = 0x18;       // u64 FILETIME
constexpr uint32_t kSiAttributes = 0x20;     // u32 file attributes
constexpr uint32_t kSiShortSize = 0x30;      // the value without the later fields: the least read
// $FILE_NAME value.
constexpr uint32_t kFnParent = 0x00;         // u64 reference of the parent folder
constexpr uint32_t kFnParentHigh = 0x04;     // u16 bits 32-47 of the parent's record number
constexpr uint32_t kFnCreated = 0x08;        // u64 FILETIME
constexpr uint32_t kFnModified = 0x10;       // u64 FILETIME
constexpr uint32_t kFnRecordChanged = 0x18;  // u64 FILETIME
constexpr uint32_t kFnAccessed = 0x20;       // u64 FILETIME
constexpr uint32_t kFnAllocatedSize = 0x28;  // u64
constexpr uint32_t kFnDataSize = 0x30;       // u64
constexpr uint32_t kFnAttributes = 0x38;     // u32 file attributes; 0x10000000 a folder (an index view)
constexpr uint32_t kFnNameLength = 0x40;     // u8 name length in UTF-16 units
constexpr uint32_t kFnNamespace = 0x41;      // u8 POSIX 0, Win32 1, DOS 2, both 3
constexpr uint32_t kFnName = 0x42;           // the name
// The bit of kFnAttributes that a folder's name carries.
constexpr uint32_t kFnFolderFlag = 0x10000000;
// $INDEX_ROOT value: the root header, then the node header.
constexpr uint32_t kIrIndexedType = 0x00;    // u32 type of the attribute indexed (0x30: file names)
constexpr uint32_t kIrNode = 0x10;           // the node header
constexpr uint32_t kInEntriesOffset = 0x00;  // u32 first entry, from the node header
constexpr uint32_t kInTotalSize = 0x04;      // u32 bytes of the entries
constexpr uint32_t kInAllocatedSize = 0x08;  // u32 bytes the node has room for
constexpr uint32_t kInSize = 0x10;           // the node header
// Index block ("INDX", after the multi-sector header): the node header
// follows, its offsets counted from it.
constexpr uint32_t kIbLsn = 0x08;                       // u64 $LogFile sequence number of the last change
constexpr uint32_t kIbVcn = 0x10;                       // u64 the block's place in the index allocation
constexpr uint32_t kIbNode = 0x18;                      // the node header
constexpr uint32_t kIbMinimumSize = kIbNode + kInSize;  // the headers: the fixup array's earliest place
// Index entry.
constexpr uint32_t kIeReference = 0x00;      // u64 file reference
constexpr uint32_t kIeLength = 0x08;         // u16 entry length
constexpr uint32_t kIeKeyLength = 0x0A;      // u16 key length
constexpr uint32_t kIeFlags = 0x0C;          // u16 has a subnode 0x1, last entry 0x2
constexpr uint32_t kIeKey = 0x10;            // the key ($FILE_NAME in folder indexes)
constexpr uint32_t kIeReferenceHigh = 0x04;  // u16 bits 32-47 of the record number (the sequence number follows)
// The shortest folder-index entry: a $FILE_NAME key of one unit.
constexpr uint32_t kIeMinimumFileName = kIeKey + kFnName + 2;

// Offsets in the non-resident header (the attribute's byte 0x10 on).
constexpr uint32_t kNrStartVcn = 0x00;
constexpr uint32_t kNrLastVcn = 0x08;
constexpr uint32_t kNrPairsOffset = 0x10;
constexpr uint32_t kNrCompressionUnit = 0x12;
constexpr uint32_t kNrAllocated = 0x18;
constexpr uint32_t kNrDataSize = 0x20;
constexpr uint32_t kNrInitialized = 0x28;
constexpr uint32_t kNrCompressed = 0x30;
// A non-resident attribute holds its header up to the initialized size
// (64 bytes); the compressed size needs 72.
constexpr uint32_t kNonResidentMinimum = 64;
constexpr uint32_t kNonResidentWithCompressed = 72;

// One attribute of a parsed record, pointing into the record bytes.
struct SNtfsAttrDesc {
    uint16_t kind = 0;
    uint16_t id = 0;
    uint32_t type = 0;
    int64_t size = 0;
    const uint8_t* name = nullptr;  // UTF-16 units, unaligned
    uint32_t nameLength = 0;
    uint8_t* value = nullptr;  // resident value, or the mapping pairs
    uint32_t valueOffset = 0;
    uint32_t valueLength = 0;
    uint8_t* nonResHeader = nullptr;  // the attribute's byte 0x10, null when resident
    uint32_t flags = 0;
    uint32_t headerLength = 0;  // bytes of the attribute record from its start (after a cut)
};

// The non-resident header fields, read within the attribute's bytes (the
// compressed size only when the record holds it).
struct SNtfsNonResHeader {
    int64_t startVcn = 0;
    int64_t lastVcn = 0;
    uint16_t pairsOffset = 0;
    uint16_t compressionUnit = 0;
    int64_t allocatedSize = 0;
    int64_t dataSize = 0;
    int64_t initializedSize = 0;
    int64_t compressedSize = 0;
};
bool ReadNonResHeader(const SNtfsAttrDesc& desc, SNtfsNonResHeader* out) noexcept;

class CNtfsLogFileSource;

class CNtfsVarRecParser {
public:
    virtual ~CNtfsVarRecParser() = default;
    virtual bool Init(int64_t recordId, uint8_t* bytes, uint32_t length) noexcept;
    virtual void Rewind() noexcept
    {
        m_next = m_start;
        m_current = nullptr;
    }
    virtual bool Next() noexcept = 0;

    int64_t RecordId() const noexcept { return m_recordId; }
    uint8_t* Bytes() const noexcept { return m_bytes; }
    uint32_t Length() const noexcept { return m_length; }

protected:
    int64_t m_recordId = -1;
    uint8_t* m_bytes = nullptr;
    uint32_t m_length = 0;
    uint8_t* m_start = nullptr;
    uint8_t* m_end = nullptr;
    uint8_t* m_next = nullptr;
    uint8_t* m_current = nullptr;
};

class CSingleMftRecParser : public CNtfsVarRecParser {
public:
    // Tests the header and applies the fixups to the bytes in place.
    bool Init(int64_t recordId, uint8_t* bytes, uint32_t length) noexcept override;
    void Rewind() noexcept override;
    bool Next() noexcept override { return false; }
    // The next attribute into Current(); false at the end of the walk.
    virtual bool NextAttribute(CNtfsLogFileSource* source) noexcept;

    const SNtfsAttrDesc& Current() const noexcept { return m_desc; }
    int64_t OwnNumber() const noexcept { return m_ownNumber; }
    int64_t BaseRecord() const noexcept { return m_baseRecord; }
    uint32_t Flags() const noexcept { return m_flags; }
    uint32_t Allocated() const noexcept { return m_allocated; }
    uint32_t InUse() const noexcept { return m_inUse; }
    uint16_t SequenceOffset() const noexcept { return m_sequenceOffset; }
    uint32_t SequenceWord() const noexcept { return m_sequence; }
    // The record's sequence number (header offset 0x10): NTFS counts it up
    // each time it frees the record, and references to the record carry it.
    uint16_t RecordSequence() const noexcept { return m_recordSequence; }
    uint32_t TypeMask() const noexcept { return m_typeMask; }
    uint64_t VerifiedMask() const noexcept { return m_fixups.verifiedMask; }

private:
    uint32_t m_typeMask = 0;
    SFixupState m_fixups;
    int64_t m_ownNumber = -1;
    int64_t m_baseRecord = 0;
    uint32_t m_flags = 0;
    uint32_t m_allocated = 0;
    uint32_t m_inUse = 0;
    uint32_t m_sequence = 0;
    uint16_t m_recordSequence = 0;
    uint16_t m_sequenceOffset = 0;
    SNtfsAttrDesc m_desc;
};

class CNtfsAttrListParser : public CNtfsVarRecParser {
public:
    bool Init(int64_t recordId, uint8_t* bytes, uint32_t length) noexcept override;
    bool Next() noexcept override;
    // The current entry (at least kAlHeaderSize bytes), null before the first.
    const uint8_t* Entry() const noexcept { return m_current; }
    uint32_t EntryLength() const noexcept;
};

// Attribute-list entry fields.
constexpr uint32_t kAlType = 0x00;        // u32 attribute type
constexpr uint32_t kAlLength = 0x04;      // u16 entry length
constexpr uint32_t kAlNameLength = 0x06;  // u8 name length in UTF-16 units
constexpr uint32_t kAlNameOffset = 0x07;  // u8 name offset in the entry
constexpr uint32_t kAlStartVcn = 0x08;    // u64 first VCN of this part of the attribute
constexpr uint32_t kAlReference = 0x10;   // u64 file reference of the record holding it
constexpr uint32_t kAlAttrId = 0x18;      // u16 attribute id in that record
constexpr uint32_t kAlHeaderSize = 0x1A;  // 26 bytes; the name follows

constexpr uint32_t kMaxScanRecordSize = 16384;

// Adler-32 (RFC 1950) from the initial value 1: the sum of a record's name,
// run list and resident data words below.
uint32_t NtfsAdler32(const uint8_t* bytes, uint64_t length) noexcept;

struct SMftScanSummary {
    uint32_t recordSize = 0;
    int64_t recordNumber = -1;
    int64_t largestCluster = -1;
    uint32_t flags = 0;
    uint32_t attributes = 0;
    uint32_t fileNames = 0;
    uint32_t parentWord = 0;
    uint32_t nameWord = 0;
    uint32_t runListWord = 0;
    uint32_t residentDataWord = 0;
    int64_t indexAllocLcn = -1;
    int64_t dataLcn = -1;
    uint32_t labelLength = 0;
    char16_t label[256] = {};

    uint32_t Hash() const noexcept { return parentWord ^ nameWord ^ runListWord ^ residentDataWord; }
};

class CMftRecScanParser {
public:
    // The record at bytes is tested in place (only read) and copied.
    bool AcceptForScan(const uint8_t* bytes, uint32_t length) noexcept;
    bool ParseForScan(const uint8_t* bytes, uint32_t length) noexcept;
    const SMftScanSummary& Summary() const noexcept { return m_summary; }
    const CSingleMftRecParser& Record() const noexcept { return m_record; }

private:
    CSingleMftRecParser m_record;
    CNtfsAttrListParser m_list;
    SMftScanSummary m_summary;
    alignas(8) uint8_t m_copy[kMaxScanRecordSize];
};

// The names of the system records 0..11.
constexpr uint32_t kSystemFileNameCount = 12;
const char16_t* SystemFileName(uint32_t index) noexcept;

// The checks the built-in file-type rows bind by these names.
bool CheckNtfsBootSector(CBufRef span, FileTypeMatch* result, bool head) noexcept;
bool CheckMftRecord(CBufRef span, FileTypeMatch* result, bool head) noexcept;
bool CheckIndexRecord(CBufRef span, FileTypeMatch* result, bool head) noexcept;
