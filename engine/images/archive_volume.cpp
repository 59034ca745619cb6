#include "engine/images/archive_volume.h"

#include <cstring>

#include "engine/images/image_constants.h"
#include "engine/images/img_frame.h"
#include "engine/runtime/time_calendar.h"

namespace {

inline uint32_t Get32(const uint8_t* p) noexcept
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint64_t Get64(const uint8_t* p) noexcept { return uint64_t(Get32(p)) | uint64_t(Get32(p + 4)) << 32; }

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
    Put32(p + 4, length);
    p[8] = type;
    p[9] = p[10] = p[11] = 0;
}

}  // namespace

bool ParseVolumeHeader(const uint8_t bytes[52], VolumeHeader* out) noexcept
{
    *out = VolumeHeader{};
    const uint32_t magic = Get32(bytes);
    if (magic == kPlainHeaderMagic) {
        out->kind = kArchiveKindPlain;
        out->headerSize = kPlainHeaderSize;
        out->archiveId = Get64(bytes + 4);
        out->volumeNumber = Get32(bytes + 12);
        return true;
    }
    if (magic == FRAME_MAGIC && bytes[8] == kVolumeHeaderFrameType && Get32(bytes + 4) == kFramedHeaderSize) {
        out->kind = kArchiveKindFramed;
        out->headerSize = kFramedHeaderSize;
        out->formatA = Get32(bytes + 12);
        out->formatB = Get32(bytes + 16);
        out->formatC = Get64(bytes + 20);
        out->archiveId = Get64(bytes + 28);
        out->volumeNumber = Get32(bytes + 36);
        out->moreVolumes = Get32(bytes + 40);
        out->fileSize = Get64(bytes + 44);
        return true;
    }
    return false;
}

uint32_t EncodeVolumeHeader(const VolumeHeader& header, uint8_t out[52]) noexcept
{
    std::memset(out, 0, kFramedHeaderSize);
    if (header.kind == kArchiveKindPlain) {
        Put32(out, kPlainHeaderMagic);
        Put32(out + 4, uint32_t(header.archiveId));
        Put32(out + 12, header.volumeNumber);
        return kPlainHeaderSize;
    }
    PutFrameHeader(out, kFramedHeaderSize, kVolumeHeaderFrameType);
    Put32(out + 12, header.formatA);
    Put32(out + 16, header.formatB);
    Put64(out + 20, header.formatC);
    Put64(out + 28, header.archiveId);
    Put32(out + 36, header.volumeNumber);
    Put32(out + 40, header.moreVolumes);
    Put64(out + 44, header.fileSize);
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
    out->archiveId = header.kind == kArchiveKindPlain ? uint64_t(Get32(bytes + 4)) : header.archiveId;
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
        if (Get32(bytes) != FRAME_MAGIC || bytes[8] != kVolumeTrailerFrameType ||
            Get32(bytes + 4) != kFramedTrailerSize)
            return false;
        out->formatA = Get32(bytes + 12);
        out->formatB = Get32(bytes + 16);
        out->formatC = Get64(bytes + 20);
        out->count = Get32(bytes + 28);
        out->padding = Get32(bytes + 32);
        return true;
    }
    if (kind == kArchiveKindPlain) {
        if (Get32(bytes + 12) != kPlainTrailerMagic) return false;
        out->count = Get32(bytes);
        out->padding = Get32(bytes + 4);
        out->formatB = Get32(bytes + 8);
        return true;
    }
    return false;
}

void EncodeVolumeTrailer(uint32_t kind, const VolumeTrailer& trailer, uint8_t* out) noexcept
{
    if (kind == kArchiveKindFramed) {
        std::memset(out, 0, kFramedTrailerSize);
        PutFrameHeader(out, kFramedTrailerSize, kVolumeTrailerFrameType);
        Put32(out + 12, trailer.formatA);
        Put32(out + 16, trailer.formatB);
        Put64(out + 20, trailer.formatC);
        Put32(out + 28, trailer.count);
        Put32(out + 32, trailer.padding);
    } else {
        Put32(out, trailer.count);
        Put32(out + 4, trailer.padding);
        Put32(out + 8, trailer.formatB);
        Put32(out + 12, kPlainTrailerMagic);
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
