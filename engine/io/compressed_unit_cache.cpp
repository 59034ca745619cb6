#include "engine/io/compressed_unit_cache.h"

#include <cstring>

#include "engine/io/lznt1.h"
#include "engine/runtime/log_dispatcher.h"
#include "engine/runtime/message_texts.h"
#include "engine/runtime/status_codes.h"

namespace {

constexpr uint32_t kUnitAlignment = 4096;
constexpr uint32_t kTextStoredOverrun = 45569;  // "Sum of compressed units sizes exceed uncompressed, aborting"
constexpr uint32_t kTextDecompressFailed = 45571;  // "Decompression failed"
constexpr uint32_t kLogTypeUnit = kLogError | kLogCategoryFileSystem;

void LogMessage(uint32_t number) noexcept
{
    LogText(LogMessageInfo{kLogTypeUnit, nullptr, nullptr}, GetEngineText(number));
}

}  // namespace

bool CompressedUnitCache::Load(IRIO* parent, CRIoStatus* status, const CRFileChunk& chunk) noexcept
{
    m_loaded = false;
    if (chunk.length <= 0 || chunk.length > kMaxCompressedUnitLength || chunk.storedLength <= 0) {
        LogMessage(kTextDecompressFailed);
        return CRIoStatus::SetError(status, false, kStatusFileCorrupted);
    }
    if (chunk.storedLength > chunk.length) {
        LogMessage(kTextStoredOverrun);
        LogMessage(kTextDecompressFailed);
        return CRIoStatus::SetError(status, false, kStatusFileCorrupted);
    }
    const uint32_t unitLength = uint32_t(chunk.length);
    const uint32_t storedLength = uint32_t(chunk.storedLength);
    if (m_unit.Size() < unitLength && !m_unit.Reset(unitLength, kUnitAlignment)) {
        LogMessage(kTextDecompressFailed);
        return CRIoStatus::SetError(status, false, kStatusOutOfMemory);
    }
    AlignedBuffer stored(storedLength, kUnitAlignment);
    if (stored.Size() != storedLength) {
        LogMessage(kTextDecompressFailed);
        return CRIoStatus::SetError(status, false, kStatusOutOfMemory);
    }

    // The stored bytes are read with a record of their own, so the regions
    // the parent reports are the unit's and do not land in the caller's
    // buffer map; the caller's hook and fill pattern still apply.
    CRIoStatus local;
    IoRegionsByKind loadRegions;
    if (status != nullptr) {
        local.hook = status->hook;
        local.hookContext = status->hookContext;
        local.fillPattern = status->fillPattern;
        local.fillPatternLength = status->fillPatternLength;
        if (status->tracker != nullptr)
            local.tracker = &loadRegions;
    }
    const uint32_t got = parent != nullptr ? parent->Read(stored.Data(), chunk.parentOffset, storedLength, &local) : 0;
    if (got != storedLength) {
        LogMessage(kTextDecompressFailed);
        if (status != nullptr && local.statusCode != 0) {
            status->statusCode = local.statusCode;
            std::memcpy(status->statusText, local.statusText, sizeof status->statusText);
        } else {
            CRIoStatus::StoreError(status, kStatusReadFailed);
        }
        return false;
    }
    if (Lznt1Decompress(stored.Data(), storedLength, m_unit.Data(), unitLength) != Lznt1Result::Ok) {
        LogMessage(kTextDecompressFailed);
        return CRIoStatus::SetError(status, false, kStatusFileCorrupted);
    }
    const int32_t worst = loadRegions.HighestKindIndex();
    m_regionKind = worst >= 0 ? loadRegions.KindAt(uint32_t(worst)) : 0;
    m_parentOffset = chunk.parentOffset;
    m_storedLength = chunk.storedLength;
    m_length = chunk.length;
    m_loaded = true;
    return true;
}

uint32_t CompressedUnitCache::Read(IRIO* parent, void* buffer, int64_t offsetInUnit, uint32_t length,
                                   CRIoStatus* status, const CRFileChunk& chunk) noexcept
{
    if (buffer == nullptr || offsetInUnit < 0 || length == 0)
        return 0;
    const bool cached = m_loaded && m_parentOffset == chunk.parentOffset && m_storedLength == chunk.storedLength &&
                        m_length == chunk.length;
    if (!cached && !Load(parent, status, chunk))
        return 0;
    if (offsetInUnit >= m_length)
        return 0;
    if (uint64_t(length) > uint64_t(m_length - offsetInUnit))
        length = uint32_t(m_length - offsetInUnit);
    const bool tracking = status != nullptr && status->tracker != nullptr;
    if (tracking)
        MarkIoRegion(&status->bufferMap, m_unit.Data(), 0, buffer, length, true);
    std::memcpy(buffer, m_unit.Data() + offsetInUnit, length);
    if (tracking) {
        if (m_regionKind != 0)
            AddIoRegion(status, m_regionKind, m_unit.Data(), length);
        RemoveRegionRef(&status->bufferMap, m_unit.Data());
    }
    return length;
}
