// The raw form of an encrypted file as the system's encrypted-file import
// reads it: a 20-byte file header, then per stream (the EFS metadata first,
// then the data streams) a stream header and its data in segments of at
// most 64 KiB, each behind a segment header; data streams carry an
// encryption header as well, so that headers take exactly 512 bytes before
// each segment's data. All numbers little-endian.
//
// The list is produced piece by piece into the buffers the import callback
// is given, reading each stream through the recoverer's read hook. A list
// and its items belong to one ImportEncryptedRaw call.
#pragma once

#include <cstdint>

#include "engine/io/recovered_file_writer.h"
#include "engine/runtime/dyn_array.h"
#include "engine/runtime/win32_api.h"

// Private codes passed between the import callback and EfsStatus.
constexpr uint32_t kEfsCodeCancelled = 0xD0525602;
constexpr uint32_t kEfsCodeNoList = 0xD0525603;
constexpr uint32_t kEfsCodeShortRead = 0xD0525604;

constexpr uint32_t kEfsFileHeaderSize = 20;
constexpr uint32_t kEfsStreamHeaderFixed = 28;
constexpr uint32_t kEfsSegmentHeaderSize = 16;
constexpr uint32_t kEfsEncryptionHeaderFixed = 32;
constexpr uint32_t kEfsHeadersPerSegment = 512;
constexpr uint32_t kEfsSegmentSize = 65536;
// The file, stream and segment headers each begin u32 their length (the
// file header: its version), then a four-letter tag; the stream header's
// name length is at kEfsStreamNameLength. The encryption header after a
// segment header: u64 the segment's position, u32 padding, u32 the valid
// bytes twice, two bytes of the chunk shift at 22 and 23, u32 the magic,
// u32 the encoded bytes.
namespace efs_layout {
constexpr uint32_t kLength = 0;
constexpr uint32_t kTag = 4;
constexpr uint32_t kStreamNameLength = 24;
constexpr uint32_t kEncryptionPosition = 0;
constexpr uint32_t kEncryptionPadding = 8;
constexpr uint32_t kEncryptionValid = 12;
constexpr uint32_t kEncryptionValidAgain = 16;
constexpr uint32_t kEncryptionShift = 22;
constexpr uint32_t kEncryptionShiftAgain = 23;
constexpr uint32_t kEncryptionMagic = 24;
constexpr uint32_t kEncryptionEncoded = 28;
}  // namespace efs_layout
// Longest data-stream name whose encryption header fits whole in the 512
// bytes of headers; longer ones are refused.
constexpr uint32_t kEfsMaxStreamNameUnits = 211;

// The smallest i from 11 to 15 with 2^i - 512 >= V or V = 2^i; 16 when none.
uint32_t EfsChunkShift(uint32_t validBytes) noexcept;

class EfsRawStreamItem {
public:
    // Kinds 256 (metadata) and 128 (data) only. A data stream is read
    // through its stored-bytes view (iid 0x11002). Takes its own reference.
    EfsRawStreamItem(RecoverContext& context, const AttrDescriptor& descriptor, IRIO* stream) noexcept;
    ~EfsRawStreamItem();
    EfsRawStreamItem(const EfsRawStreamItem&) = delete;
    EfsRawStreamItem& operator=(const EfsRawStreamItem&) = delete;

    bool Valid() const noexcept { return m_valid; }
    bool IsMetadata() const noexcept { return m_metadata; }
    bool Finished() const noexcept { return m_position >= m_readEnd; }
    // Writes the next piece into a buffer of `capacity` bytes: *produced
    // bytes; false on a short read (*skipped when the whole file is to be
    // skipped) or a buffer too small for the headers.
    bool Produce(uint8_t* buffer, uint32_t capacity, uint32_t* produced, bool* skipped) noexcept;

private:
    RecoverContext& m_context;
    bool m_valid = false;
    bool m_metadata = false;
    CADynArray<uint8_t> m_streamHeader;
    uint8_t m_segmentTemplate[kEfsSegmentHeaderSize + kEfsEncryptionHeaderFixed] = {};
    IRIO* m_view = nullptr;  // one reference
    int64_t m_size = 0;
    int64_t m_readEnd = 0;
    int64_t m_position = 0;
    StreamKey m_key;
};

class EfsRawStreamList {
public:
    // Every stream of kind 256, then every stream of kind 128. Valid with
    // exactly one metadata item and at least one data item.
    EfsRawStreamList(RecoverContext& context, IRFileAttr* attributes) noexcept;
    ~EfsRawStreamList();
    EfsRawStreamList(const EfsRawStreamList&) = delete;
    EfsRawStreamList& operator=(const EfsRawStreamList&) = delete;

    bool Valid() const noexcept { return m_valid; }
    bool Skipped() const noexcept { return m_skipped; }
    // One callback's worth: *length in is the capacity, out the bytes
    // produced (0 at the end). False on failure.
    bool Produce(uint8_t* buffer, uint32_t* length) noexcept;

private:
    RecoverContext& m_context;
    bool m_valid = false;
    bool m_headerSent = false;
    bool m_skipped = false;
    CADynArray<EfsRawStreamItem*> m_items;  // owned
    uint32_t m_current = 0;
};

// The import callback: 0 and the bytes produced in *length, or a private
// code.
uint32_t EfsImportCallback(uint8_t* buffer, void* list, uint32_t* length) noexcept;

// The process-wide holder of the four encrypted-file entry points of
// "advapi32.dll"; available only when all four were found.
using PFN_EfsImportCallback = uint32_t (*)(uint8_t* data, void* context, uint32_t* length) noexcept;
using PFN_OpenEncryptedFileRawW = uint32_t (*)(const char16_t* fileName, uint32_t flags, void** context) noexcept;
using PFN_WriteEncryptedFileRaw = uint32_t (*)(PFN_EfsImportCallback import, void* callbackContext,
                                               void* context) noexcept;
using PFN_CloseEncryptedFileRaw = void (*)(void* context) noexcept;
constexpr uint32_t kEfsCreateForImport = 1;

class CREfsApi final : public CWin32Api {
public:
    CREfsApi() noexcept;
    ~CREfsApi() override = default;

    PFN_OpenEncryptedFileRawW openRaw = nullptr;
    PFN_WriteEncryptedFileRaw writeRaw = nullptr;
    PFN_CloseEncryptedFileRaw closeRaw = nullptr;

private:
    FARPROC m_slots[4] = {};
};

CREfsApi& GetEfsApi() noexcept;
