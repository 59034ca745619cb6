// REC_FILETYPE: one file start found in raw data by the known-file-type
// scanner: position, believed length, file type, signature strength (Fid,
// m x 2^e as a MatchWeight: low byte mantissa, high byte exponent), how the
// length was established (flags) and a creation time found in the content.
//
// A scan of a large disk finds millions of these, so the item holds the
// common case in 12 bytes: the sector number (position / 512), 24 bits of
// length with the flags, the file type's registry index + 1, and two
// extension bytes whose selectors say what they hold (bits 32-39 of the
// sector number, bits 24-31 of the length, or together the item's own Fid
// when it differs from its type's default). Anything else (positions that
// are no multiple of 512, negative or beyond 2^49, lengths of 2^32 or more
// or negative, types the registry does not know, a creation time, an
// explicit Fid that does not fit beside the extension bytes) moves the item
// into its long form once: a separately allocated record whose address the
// item holds and owns. Release frees it.
//
// Items are plain bytes copied by their group; every setter of an item
// already counted in a group runs under the group's writers' lock and
// exclusive lock.
#pragma once

#include <cstdint>

#include "engine/filetypes/match_weight.h"
#include "engine/scan/serial_cursor.h"

// Formats of the stored form.
constexpr uint32_t kFileTypeItemsFormat = 0x46540003;     // 'FT', 3: 28 bytes
constexpr uint32_t kFileTypeItemsOldFormat = 0x46540001;  // 'FT', 1: 24 bytes, older flags
constexpr uint32_t kFileTypeItemStoredSize = 28;
constexpr uint32_t kFileTypeItemOldStoredSize = 24;

// Flags (low 3 bits: how the length was found; 8: found by a file system).
constexpr uint16_t kFtOpen = 0;
constexpr uint16_t kFtCut = 1;
constexpr uint16_t kFtTail = 2;
constexpr uint16_t kFtHeader = 3;
constexpr uint16_t kFtVerified = 4;
constexpr uint16_t kFtFound = 8;

// The 12-byte info record of GetItemInfo and GetItems.
struct SFileTypeInfo {
    uint32_t typeId = 0;
    MatchWeight fid = 0;
    uint16_t flags = 0;
    uint32_t creationTime = 0;
};
constexpr uint32_t kFileTypeInfoSize = 12;
// Its fields, little-endian.
constexpr uint32_t kFileTypeInfoTypeId = 0;  // u32
constexpr uint32_t kFileTypeInfoFid = 4;     // u16
constexpr uint32_t kFileTypeInfoFlags = 6;   // u16
constexpr uint32_t kFileTypeInfoTime = 8;    // u32 creation time
void WriteFileTypeInfo(const SFileTypeInfo& info, void* out) noexcept;

// The long record.
struct SFileTypeLongRec {
    int64_t position;
    int64_t length;
    uint32_t typeId;
    uint8_t fidMantissa;
    uint8_t fidExponent;
    uint16_t flags;
    uint32_t creationTime;
};

struct REC_FILETYPE {
    uint32_t sectorWord;  // position / 512, bits 0-31; 0xFFFFFFFF: long form
    uint32_t sizeWord;    // bits 0-23 length, 24-27 flags, 28-29 selector A, 30-31 selector B
    uint16_t typeIndex;   // registry index + 1, 0 for none
    uint8_t byteA;
    uint8_t byteB;

    static constexpr uint32_t kInfoSize = kFileTypeInfoSize;
    static constexpr bool kHasLength = true;

    bool IsLong() const noexcept { return sectorWord == 0xFFFFFFFF; }
    // The long record (null for a compact item).
    SFileTypeLongRec* LongRecord() const noexcept;

    int64_t GetPosition() const noexcept;
    int64_t GetLength() const noexcept;
    uint32_t GetTypeId() const noexcept;
    MatchWeight GetFid() const noexcept;
    uint16_t GetFlags() const noexcept;
    uint32_t GetCreationTime() const noexcept;
    SFileTypeInfo GetInfo() const noexcept;
    void GetInfoRecord(void* out) const noexcept { WriteFileTypeInfo(GetInfo(), out); }

    // Each setter keeps the compact form where it can and otherwise moves
    // the item to its long form; when the long record cannot be allocated
    // the value is not stored and the item keeps its previous content.
    void SetPosition(int64_t position) noexcept;
    void SetLength(int64_t length) noexcept;
    void SetTypeId(uint32_t typeId) noexcept;
    void SetFid(MatchWeight fid) noexcept;
    void SetFlags(uint16_t flags) noexcept;
    void SetCreationTime(uint32_t creationTime) noexcept;
    void SetInfo(const SFileTypeInfo& info, bool withTime) noexcept;

    // The stored form: direction kSerialWrite, or the format read.
    bool Serialize(uint32_t direction, CSerialCursor& cursor, int64_t baseOffset) noexcept;
    // "FileType=0x%x(%s),Flags=0x%x,Fid=%d*2^%d%s"; false for a null text
    // or fewer than 64 characters.
    bool Dump(char16_t* text, uint32_t capacity) const noexcept;
    // Frees the long record; the item is an empty compact item afterwards.
    void Release() noexcept;
    static void MakeRemoval(REC_FILETYPE* out, int64_t position) noexcept;

    // Stores an 8-bit extension of kind 1 (sector bits 32-39) or 2 (length
    // bits 24-31) in a free byte; whether it could.
    bool SetExtByte(uint32_t value, uint32_t kind) noexcept;

private:
    uint32_t SelectorA() const noexcept { return sizeWord >> 28 & 3; }
    uint32_t SelectorB() const noexcept { return sizeWord >> 30 & 3; }
    void SetSelectors(uint32_t a, uint32_t b) noexcept { sizeWord = (sizeWord & 0x0FFFFFFF) | a << 28 | b << 30; }
    bool FidInBytes() const noexcept { return SelectorA() != 0 && SelectorA() == SelectorB(); }
    // The type's default Fid, 0 without a type or registry entry.
    MatchWeight DefaultFid() const noexcept;
    bool HasRegisteredType() const noexcept;
    // Converts to the long form; false when the record cannot be had.
    bool MakeLong() noexcept;
};

static_assert(sizeof(REC_FILETYPE) == 12, "a found file start is 12 bytes in its compact form");

// The translation of the older stored flags.
uint16_t TranslateOldFileTypeFlags(uint16_t old) noexcept;
