// Two sequential readers of names that no longer have an MFT record:
// CUsnRecordReader walks a change-journal stream record by record, stepping
// over its sparse head, runs of zero words and damaged areas;
// CIndexBlockReader walks the "INDX" blocks of a byte range and yields the
// valid $FILE_NAME entries in them. Both read outside data and check every
// offset against the bytes they hold, in 64 bits.
#pragma once

#include <cstdint>

#include "engine/io/cached_io.h"
#include "engine/io/irio.h"

// A change-journal record (version 2), offsets in the record.
constexpr uint32_t kUsnRecordLength = 0x00;     // u32 bytes of the record
constexpr uint32_t kUsnMajorVersion = 0x04;     // u16
constexpr uint32_t kUsnFileReference = 0x08;    // u64 the file's reference
constexpr uint32_t kUsnParentReference = 0x10;  // u64 its folder's reference
constexpr uint32_t kUsnFileAttributes = 0x34;   // u32 the file's attributes (kUsnAttr* below)
constexpr uint32_t kUsnNameLength = 0x38;       // u16 bytes of the name
constexpr uint32_t kUsnNameOffset = 0x3A;       // u16 the name, from the record's start
constexpr uint32_t kUsnMinRecord = 60;          // the fields above and where the name begins
// Bits of kUsnFileAttributes (the file attributes of the standard information).
constexpr uint32_t kUsnAttrDirectory = 0x10;
constexpr uint32_t kUsnMaxRecord = 4096;
constexpr uint32_t kUsnBufferSize = 262144;

class CUsnRecordReader {
public:
    explicit CUsnRecordReader(IRIO* stream) noexcept;
    ~CUsnRecordReader();
    CUsnRecordReader(const CUsnRecordReader&) = delete;
    CUsnRecordReader& operator=(const CUsnRecordReader&) = delete;

    bool Next() noexcept;
    // The current record (at least 60 bytes, its length within 4096), or null.
    const uint8_t* Current() const noexcept { return m_current; }
    int64_t CurrentPosition() const noexcept { return m_currentPosition; }

private:
    bool Refill() noexcept;

    IRIO* m_stream = nullptr;
    int64_t m_size = 0;
    uint8_t* m_buffer = nullptr;
    uint32_t m_capacity = 0;
    int64_t m_bufferStart = 0;
    uint32_t m_valid = 0;
    int64_t m_position = 0;
    bool m_damaged = false;
    const uint8_t* m_current = nullptr;
    int64_t m_currentPosition = -1;
};

class CIndexBlockReader {
public:
    explicit CIndexBlockReader(IRIO* range) noexcept;
    ~CIndexBlockReader();
    CIndexBlockReader(const CIndexBlockReader&) = delete;
    CIndexBlockReader& operator=(const CIndexBlockReader&) = delete;

    bool Next() noexcept;
    uint32_t BlockSize() const noexcept { return m_cache != nullptr ? m_cache->BlockSize() : 0; }
    int64_t EntryBlock() const noexcept { return m_entryBlock; }
    uint64_t BlockLsn() const noexcept { return m_lsn; }
    uint64_t BlockVcn() const noexcept { return m_vcn; }
    // The entry's key: a $FILE_NAME value of at least 66 + 2 x name length bytes.
    const uint8_t* Key() const noexcept { return m_key; }
    uint32_t KeyLength() const noexcept { return m_keyLength; }
    uint64_t FileReference() const noexcept { return m_reference; }

private:
    CIoBlockCache* m_cache = nullptr;
    int64_t m_block = 0;
    uint32_t m_next = 0;
    int64_t m_entryBlock = -1;
    uint64_t m_lsn = 0;
    uint64_t m_vcn = 0;
    const uint8_t* m_key = nullptr;
    uint32_t m_keyLength = 0;
    uint64_t m_reference = 0;
};
