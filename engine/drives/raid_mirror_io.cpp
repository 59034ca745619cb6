#include "engine/drives/raid_mirror_io.h"

#include <new>

#include "engine/drives/obj_defs_rebuild.h"
#include "engine/runtime/status_codes.h"

int64_t CRRaid1IO::GetSize() noexcept
{
    ScopedCriticalSectionLock lock(*CRFileObj::Section());
    return m_mirrorSize;
}

void CRRaid1IO::OnMemberAdded(int64_t usableLength) noexcept
{
    if (usableLength <= 0) return;
    if (m_mirrorSize == 0 || usableLength < m_mirrorSize) m_mirrorSize = usableLength;
}

uint32_t CRRaid1IO::RawRead(void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    uint32_t done = 0;
    CRRaidChunks& chunks = Chunks();
    for (uint32_t i = 0; i < chunks.Count() && done < length; ++i) {
        const CRRaidChunk& chunk = chunks.At(i);
        int64_t at = 0;
        if (chunk.member == nullptr || !MemberPosition(chunk, offset + done, length - done, &at)) continue;
        // What this copy could not give is asked of the next one.
        done += chunk.member->Read(bytes + done, at, length - done, status);
    }
    if (done == length && done != 0) CRIoStatus::ClearError(status);
    return done;
}

uint32_t CRRaid1IO::RawWrite(const void* buffer, int64_t offset, uint32_t length, CRIoStatus* status) noexcept
{
    CRRaidChunks& chunks = Chunks();
    bool any = false;
    uint32_t least = length;
    uint32_t failure = 0;
    for (uint32_t i = 0; i < chunks.Count(); ++i) {
        const CRRaidChunk& chunk = chunks.At(i);
        if (chunk.member == nullptr) continue;
        any = true;
        CRIoStatus::ClearError(status);
        int64_t at = 0;
        const uint32_t written =
            MemberPosition(chunk, offset, length, &at) ? chunk.member->Write(buffer, at, length, status) : 0;
        if (written < length && failure == 0)
            failure = status != nullptr && status->statusCode != 0 ? status->statusCode : kStatusWriteFailed;
        if (written < least) least = written;
    }
    if (!any) return 0;
    if (failure != 0)
        CRIoStatus::StoreError(status, failure);
    else
        CRIoStatus::ClearError(status);
    return least;
}

IRIO* CRRaid1IO::MapRegion(void*, int64_t offset, int64_t length, IoRegionMapping* mapping) noexcept
{
    if (mapping == nullptr) return nullptr;
    *mapping = IoRegionMapping{};
    ScopedCriticalSectionLock lock(*CRFileObj::Section());
    if (offset < 0 || offset >= m_mirrorSize) return nullptr;
    int64_t clipped = length;
    if (m_mirrorSize - offset < clipped) clipped = m_mirrorSize - offset;
    if (clipped < 0) return nullptr;
    CRRaidChunks& chunks = Chunks();
    for (uint32_t i = 0; i < chunks.Count(); ++i) {
        const CRRaidChunk& chunk = chunks.At(i);
        int64_t at = 0;
        if (chunk.member == nullptr || !MemberPosition(chunk, offset, clipped, &at)) continue;
        auto* member = static_cast<IRIO*>(chunk.member->AddRefInterface(chunk.member));
        if (member == nullptr) return nullptr;
        mapping->kind = kIoMapByteForByte;
        mapping->parentOffset = at;
        mapping->parentLength = clipped;
        mapping->length = clipped;
        return member;
    }
    return nullptr;
}

bool CRRaid1IO::ExportDefinition(uint32_t uid, CRFileObjDefsWriter* writer) noexcept
{
    return ExportRecord(kObjDefMirror, uid, writer, CBufRef(), CBufRef());
}

IRIO* NewMirrorIo() noexcept
{
    auto* object = new (std::nothrow) CRLoopIO<CRRaid1IO>();
    return static_cast<IRIO*>(TakeInterface(object, IID_IRIO, object != nullptr));
}
