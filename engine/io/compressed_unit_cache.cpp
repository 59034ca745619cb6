#include "engine/io/compressed_unit_cache.h"

#include <cstring>

#include "engine/io/lznt1.h"
#include "engine/runtime/log_dispatcher.h"
#include "engine/runtime/message_texts.h"
#include "engine/runtime/region_list.h"
#include "engine/runtime/status_codes.h"

namespace {

constexpr uint32_t kBufferAlignment = 4096;
constexpr uint32_t kTextPiecesTooLong = 45569;     // "Sum of compressed units sizes exceed uncompressed, aborting"
constexpr uint32_t kTextDecompressFailed = 45571;  // "Decompression failed"
constexpr uint32_t kLogTypeUnit = kLogError | kLogCategoryFile;

void LogMessage(uint32_t number) noexcept
{
    LogText(LogMessageInfo{kLogTypeUnit, nullptr, nullptr}, GetEngineText(number));
}

}  // namespace

void CompressedUnitCache::ForgetKey() noexcept { m_key = CRFileChunk{0xFFFFFFFFu, -1, -1, -1, -1, -1}; }

bool CompressedUnitCache::ReadPiece(IRIO* parent, const CRFileChunk& piece, uint32_t at, CRIoStatus* status) noexcept
{
    const uint32_t length = uint32_t(piece.storedLength);
    if (length == 0) return true;
    // The piece is read with a record of its own, so the regions the parent
    // reports are the unit's and do not land in the caller's list; the
    // caller's hook and fill pattern still apply.
    CRIoStatus local;
    IoRegionsByKind pieceRegions;
    if (status != nullptr) {
        local.hook = status->hook;
        local.hookContext = status->hookContext;
        local.fillPattern = status->fillPattern;
        local.fillPatternLength = status->fillPatternLength;
    }
    local.tracker = &pieceRegions;
    const uint32_t got =
        parent != nullptr ? parent->Read(m_compressed.Data() + at, piece.parentOffset, length, &local) : 0;
    if (got != length) {
        if (status != nullptr && local.statusCode != 0) {
            status->statusCode = local.statusCode;
            std::memcpy(status->statusText, local.statusText, sizeof status->statusText);
        } else {
            CRIoStatus::StoreError(status, kStatusReadFailed);
        }
        return false;
    }
    const int32_t worst = pieceRegions.HighestKindIndex();
    if (worst >= 0) {
        const uint32_t kind = pieceRegions.KindAt(uint32_t(worst));
        if (!m_kindReported || kind > m_regionKind) m_regionKind = kind;
        m_kindReported = true;
    }
    return true;
}

bool CompressedUnitCache::LoadUnit(IRIO* parent, CRFileChunks* chunks, uint32_t index, const CRFileChunk& entry,
                                   CRIoStatus* status) noexcept
{
    if (entry.parentOffset == m_key.parentOffset && entry.storedLength == m_key.storedLength &&
        entry.length == m_key.length)
        return true;
    ForgetKey();
    m_regionKind = kIoRegionUnreadable;
    m_kindReported = false;

    const int64_t plainLength = entry.length;
    if (plainLength <= 0 || plainLength > kMaxCompressedUnitLength)
        return CRIoStatus::SetError(status, false, kStatusFileCorrupted);
    const uint32_t limit = uint32_t(plainLength);
    if ((m_compressed.Size() < limit && !m_compressed.Reset(limit, kBufferAlignment)) ||
        (m_plain.Size() < limit && !m_plain.Reset(limit, kBufferAlignment)))
        return CRIoStatus::SetError(status, false, kStatusOutOfMemory);

    // The pieces: this entry, then the entries after it while they continue
    // the unit, up to the one of kind 256. d + f < L keeps every piece inside
    // the compressed buffer.
    int64_t gathered = 0;
    CRFileChunk piece = entry;
    for (uint32_t at = index;;) {
        const int64_t f = piece.storedLength;
        if (f < 0 || gathered + f >= plainLength) {
            LogMessage(kTextPiecesTooLong);
            return CRIoStatus::SetError(status, false, kStatusFileCorrupted);
        }
        if (!ReadPiece(parent, piece, uint32_t(gathered), status)) return false;
        gathered += f;
        if (piece.type != kChunkCompressedAlt) break;
        // An entry of another kind is no part of the unit.
        if (chunks == nullptr || at == UINT32_MAX || !chunks->ChunkAt(++at, &piece) ||
            !IsCompressedChunkType(piece.type))
            break;
    }

    if (!DecompressLznt1(m_compressed.Data(), m_compressed.Data() + gathered, m_plain.Data(), limit))
        return CRIoStatus::SetError(status, false, kStatusFileCorrupted);
    m_key = entry;
    return true;
}

uint32_t CompressedUnitCache::ReadFromUnit(IRIO* parent, CRFileChunks* chunks, uint32_t index, void* buffer,
                                           int64_t offsetInChunk, uint32_t length, CRIoStatus* status,
                                           const CRFileChunk& entry) noexcept
{
    if (buffer == nullptr || offsetInChunk < 0 || length == 0) return 0;
    if (!LoadUnit(parent, chunks, index, entry, status)) {
        LogMessage(kTextDecompressFailed);
        return 0;
    }
    if (offsetInChunk >= m_key.length) return 0;
    if (uint64_t(length) > uint64_t(m_key.length - offsetInChunk)) length = uint32_t(m_key.length - offsetInChunk);
    const bool tracking = status != nullptr && status->tracker != nullptr;
    if (tracking) MarkIoRegion(&status->bufferMap, m_plain.Data(), 0, buffer, length, true);
    std::memcpy(buffer, m_plain.Data() + offsetInChunk, length);
    if (tracking) {
        AddIoRegion(status, m_regionKind, m_plain.Data(), length);
        RemoveRegionRef(&status->bufferMap, m_plain.Data());
    }
    return length;
}
