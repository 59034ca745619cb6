#include "engine/images/archive_volume.h"

#include <cstring>

#include "engine/images/image_constants.h"
#include "engine/images/img_frame.h"
#include "engine/runtime/byte_order.h"
#include "engine/runtime/time_calendar.h"

namespace {

inline void Put32(uint8_t* p, uint32_t v) noexcept
{
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

inline void Put64(uint8_t* p, uint64_t v) noexcept
{
    Put32(p, uint32_t(v));
    Put32(p + 4, uint32_t(v >> 32));
}

void PutFrameHeader(uint8_t* p, uint32_t length, uint8_t type) noexcept
{
    Put32(p, FRAME_MAGIC);
    Put32(p + kFrameLengthAt, length);
    p[kFrameTypeAt] = type;
    p[kFrameFlagsAt] = p[kFrameParamsSizeAt] = p[kFrameExtraSizeAt] = 0;
}

}  // namespace

bool ParseVolumeHeader(const uint8_t bytes[52], VolumeHeader* out) noexcept
{
    *out = VolumeHeader{};
    const uint32_t magic = Le32(bytes);
    if (magic == kPlainHeaderMagic) {
        out->kind = kArchiveKindPlain;
        out->headerSize = kPlainHeaderSize;
        out->archiveId = Le64(bytes + kPlainHeaderArchiveId);
        out->volumeNumber = Le32(bytes + kPlainHeaderVolume);
        return true;
    }
    if (magic == FRAME_MAGIC && bytes[kFrameTypeAt] == kVolumeHeaderFrameType &&
        Le32(bytes + kFrameLengthAt) == kFramedHeaderSize) {
        out->kind = kArchiveKindFramed;
        out->headerSize = kFramedHeaderSize;
        out->formatA = Le32(bytes + kFramedHeaderFormatA);
        out->formatB = Le32(bytes + kFramedHeaderFormatB);
        out->formatC = Le64(bytes + kFramedHeaderFormatC);
        out->archiveId = Le64(bytes + kFramedHeaderArchiveId);
        out->volumeNumber = Le32(bytes + kFramedHeaderVolume);
        out->moreVolumes = Le32(bytes + kFramedHeaderMore);
        out->fileSize = Le64(bytes + kFramedHeaderFileSize);
        return true;
    }
    return false;
}

uint32_t EncodeVolumeHeader(const VolumeHeader& header, uint8_t out[52]) noexcept
{
    std::memset(out, 0, kFramedHeaderSize);
    if (header.kind == kArchiveKindPlain) {
        Put32(out, kPlainHeaderMagic);
        Put32(out + kPlainHeaderArchiveId, uint32_t(header.archiveId));
        Put32(out + kPlainHeaderVolume, header.volumeNumber);
        return kPlainHeaderSize;
    }
    PutFrameHeader(out, kFramedHeaderSize, kVolumeHeaderFrameType);
    Put32(out + kFramedHeaderFormatA, header.formatA);
    Put32(out + kFramedHeaderFormatB, header.formatB);
    Put64(out + kFramedHeaderFormatC, header.formatC);
    Put64(out + kFramedHeaderArchiveId, header.archiveId);
    Put32(out + kFramedHeaderVolume, header.volumeNumber);
    Put32(out + kFramedHeaderMore, header.moreVolumes);
    Put64(out + kFramedHeaderFileSize, header.fileSize);
    return kFramedHeaderSize;
}

uint32_t DetectArchive(const uint8_t* bytes, uint32_t size, ArchiveInfo* out) noexcept
{
    if (bytes == nullptr || size < kFramedHeaderSize) return 0;
    *out = ArchiveInfo{};
    VolumeHeader header;
    if (!ParseVolumeHeader(bytes, &header)) return 0;
    out->kind = header.kind;
    out->formatA = header.formatA;
    out->formatB = header.formatB;
    out->formatC = header.formatC;
    // Kind 2 stores a 32-bit id; the detection reads only those bits.
    out->archiveId =
        header.kind == kArchiveKindPlain ? uint64_t(Le32(bytes + kPlainHeaderArchiveId)) : header.archiveId;
    out->volumeNumber = header.volumeNumber;
    return 2;
}

uint32_t TrailerSize(uint32_t kind) noexcept
{
    return kind == kArchiveKindFramed ? kFramedTrailerSize : kind == kArchiveKindPlain ? kPlainTrailerSize : 0;
}

bool ParseVolumeTrailer(uint32_t kind, const uint8_t* bytes, VolumeTrailer* out) noexcept
{
    *out = VolumeTrailer{};
    if (kind == kArchiveKindFramed) {
        if (Le32(bytes) != FRAME_MAGIC || bytes[kFrameTypeAt] != kVolumeTrailerFrameType ||
            Le32(bytes + kFrameLengthAt) != kFramedTrailerSize)
            return false;
        out->formatA = Le32(bytes + kFramedTrailerFormatA);
        out->formatB = Le32(bytes + kFramedTrailerFormatB);
        out->formatC = Le64(bytes + kFramedTrailerFormatC);
        out->count = Le32(bytes + kFramedTrailerCount);
        out->padding = Le32(bytes + kFramedTrailerPadding);
        return true;
    }
    if (kind == kArchiveKindPlain) {
        if (Le32(bytes + kPlainTrailerMagicAt) != kPlainTrailerMagic) return false;
        out->count = Le32(bytes + kPlainTrailerCount);
        out->padding = Le32(bytes + kPlainTrailerPadding);
        out->formatB = Le32(bytes + kPlainTrailerFormatB);
        return true;
    }
    return false;
}

void EncodeVolumeTrailer(uint32_t kind, const VolumeTrailer& trailer, uint8_t* out) noexcept
{
    if (kind == kArchiveKindFramed) {
        std::memset(out, 0, kFramedTrailerSize);
        PutFrameHeader(out, kFramedTrailerSize, kVolumeTrailerFrameType);
        Put32(out + kFramedTrailerFormatA, trailer.formatA);
        Put32(out + kFramedTrailerFormatB, trailer.formatB);
        Put64(out + kFramedTrailerFormatC, trailer.formatC);
        Put32(out + kFramedTrailerCount, trailer.count);
        Put32(out + kFramedTrailerPadding, trailer.padding);
    } else {
        Put32(out + kPlainTrailerCount, trailer.count);
        Put32(out + kPlainTrailerPadding, trailer.padding);
        Put32(out + kPlainTrailerFormatB, trailer.formatB);
        Put32(out + kPlainTrailerMagicAt, kPlainTrailerMagic);
    }
}

uint32_t ArchivePaddingLength(uint64_t total) noexcept
{
    const uint64_t rest = total % kArchiveTableAlign;
    return rest == 0 ? 0 : uint32_t(kArchiveTableAlign - rest);
}

uint64_t NewArchiveId(uint32_t kind) noexcept
{
    if (kind == kArchiveKindPlain) return MakeUniqueSeed32(kArchiveIdSalt);
    return MakeUniqueSeed(kArchiveIdSalt);
}
