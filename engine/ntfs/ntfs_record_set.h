// CNtfsRecordSet walks the attributes of one file across its base MFT
// record and the extension records its $ATTRIBUTE_LIST names, checking
// that every extension record belongs to the same base record.
// CNtfsAttrValueReader reads the whole value of one attribute, resident or
// not, into a 4096-aligned buffer.
#pragma once

#include <cstdint>

#include "engine/io/irio.h"
#include "engine/ntfs/mft_record.h"
#include "engine/ntfs/ntfs_params.h"
#include "engine/runtime/aligned_buffer.h"
#include "engine/runtime/dyn_array.h"
#include "engine/runtime/spin_lock.h"

class CNtfsLogFileSource;

// The largest attribute list NTFS writes.
constexpr uint32_t kMaxAttributeListSize = 256 * 1024;

class CNtfsAttrValueReader {
public:
    CNtfsAttrValueReader(IRIO* volume, uint32_t clusterSize) noexcept;
    ~CNtfsAttrValueReader();
    CNtfsAttrValueReader(const CNtfsAttrValueReader&) = delete;
    CNtfsAttrValueReader& operator=(const CNtfsAttrValueReader&) = delete;

    // True with Value() and ValueLength() set; a value above the limit is
    // refused.
    bool ReadValue(const SNtfsAttrDesc& desc, int64_t recordNumber, CRIoStatus* status,
                   uint64_t limit = kMaxAttributeListSize) noexcept;
    const uint8_t* Value() const noexcept { return m_value; }
    uint32_t ValueLength() const noexcept { return m_valueLength; }

private:
    IRIO* m_volume;
    uint32_t m_clusterSize;
    AlignedBuffer m_buffer;
    const uint8_t* m_value = nullptr;
    uint32_t m_valueLength = 0;
};

class CNtfsRecordSet {
public:
    CNtfsRecordSet(const SNtfsParams& params, IRIO* volume, IRIO* mftData) noexcept;
    ~CNtfsRecordSet();
    CNtfsRecordSet(const CNtfsRecordSet&) = delete;
    CNtfsRecordSet& operator=(const CNtfsRecordSet&) = delete;

    bool Usable() const noexcept { return m_usable; }
    bool Begin(int64_t fileId) noexcept;
    // The entry index holding the record, or -1. Bytes of at least one
    // record are copied instead of read.
    int32_t LoadRecord(int64_t number, CRIoStatus* status, const uint8_t* bytes, uint32_t length) noexcept;
    bool OpenFile(int64_t number, CRIoStatus* status, const uint8_t* bytes = nullptr, uint32_t length = 0) noexcept;
    bool NextAttribute(CRIoStatus* status, CNtfsLogFileSource* source) noexcept;

    // The walk's outputs.
    int64_t CurrentRecord() const noexcept { return m_currentRecord; }
    uint8_t* CurrentBytes() const noexcept { return m_currentBytes; }
    const SNtfsAttrDesc& Current() const noexcept { return m_current; }
    int64_t BaseNumber() const noexcept { return m_baseNumber; }
    // The base record's parser (null before a record is open).
    const CSingleMftRecParser* BaseParser() const noexcept;
    const SNtfsParams& Params() const noexcept { return m_params; }
    IRIO* Volume() const noexcept { return m_volume; }
    IRIO* MftData() const noexcept { return m_mftData; }

private:
    struct Entry {
        CSingleMftRecParser* parser;
        uint8_t* buffer;
        int64_t number;
    };
    bool BaseCheck(int64_t number, uint32_t message, int64_t loading) noexcept;
    int32_t LoadAndCheck(int64_t number, CRIoStatus* status, const uint8_t* bytes, uint32_t length) noexcept;

    bool m_usable = false;
    SNtfsParams m_params;
    IRIO* m_volume;   // one reference
    IRIO* m_mftData;  // one reference
    CADynArray<Entry> m_entries;
    uint32_t m_inUse = 0;
    int64_t m_fileId = -1;
    CNtfsAttrListParser m_list;
    CNtfsAttrValueReader m_values;
    int64_t m_baseNumber = -1;
    int64_t m_currentRecord = -1;
    uint8_t* m_currentBytes = nullptr;
    SNtfsAttrDesc m_current;
    int64_t m_listRecord = -1;
    bool m_listMode = false;
};

// CNtfsHeldRecords keeps copies of the records an enumerator read whole and
// clean (no unreadable part, no error), by record number, so that a file
// opened soon after is built from its record without reading it again. A
// record takes the slot of its number modulo the slots; a slot answers only
// for the number it holds. The slots are allocated at the first Hold. Safe
// between threads: each run of kShardSlots slots has a lock of its own (of
// kLockShards, each on its own cache line), so that files opened side by
// side take their records without waiting for one another; keeping records
// takes every lock.
class CNtfsHeldRecords {
public:
    CNtfsHeldRecords(uint32_t recordSize, uint32_t slots) noexcept;
    ~CNtfsHeldRecords();
    CNtfsHeldRecords(const CNtfsHeldRecords&) = delete;
    CNtfsHeldRecords& operator=(const CNtfsHeldRecords&) = delete;

    uint32_t RecordSize() const noexcept { return m_recordSize; }
    // Keeps RecordSize() bytes as record `number` (nothing for a negative
    // number or without memory).
    void Hold(int64_t number, const uint8_t* bytes) noexcept { HoldRun(number, bytes, 1); }
    // Keeps `count` records that follow each other, from `first` on.
    void HoldRun(int64_t first, const uint8_t* bytes, uint32_t count) noexcept;
    // Copies record `number` into out (RecordSize() bytes) when it is held.
    bool Take(int64_t number, uint8_t* out) noexcept;

private:
    static constexpr uint32_t kLockShards = 16;
    static constexpr uint32_t kShardSlots = 32;
    struct alignas(64) SLockShard {
        SpinLockWord word{0};
    };
    SpinLockWord* LockOf(uint32_t slot) noexcept { return &m_locks[(slot / kShardSlots) % kLockShards].word; }

    const uint32_t m_recordSize;
    const uint32_t m_slots;
    SLockShard m_locks[kLockShards];
    uint8_t* m_bytes = nullptr;
    int64_t* m_numbers = nullptr;
    bool m_failed = false;  // the slots could not be allocated
};
