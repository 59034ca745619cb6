/*
 * Converts volume headers and trailers to their on-disk bytes and back, for both archive kinds,
 * and recognises a volume from its first bytes. The kind selects the record layout: framed records
 * open with a frame header, plain ones are known by a magic number. A header must be parsed first,
 * because the kind it yields selects the size and layout of the trailer. The record functions keep
 * no state and do no I/O, and only DetectArchive checks a length, so callers of the others must
 * pass a buffer that holds the whole record.
 */
#include "engine/images/archive_volume.h"

#include <cstring>

#include "engine/images/image_constants.h"
#include "engine/images/img_frame.h"
#include "engine/runtime/byte_order.h"
#include "engine/runtime/time_calendar.h"

namespace {

void PutFrameHeader(uint8_t* p, uint32_t length, uint8_t type) noexcept
{
    PutLe32(p, FRAME_MAGIC);
    PutLe32(p + kFrameLengthAt, length);
    p[kFrameTypeAt] = type;
    // Zero flags, parameters and extra bytes mean that the record's fields start right after the
    // fixed header.
    p[kFrameFlagsAt] = p[kFrameParamsSizeAt] = p[kFrameExtraSizeAt] = 0;
}

}  // namespace

// out is reset before any test, so a refused header leaves default values. A plain header leaves
// moreVolumes and fileSize at 0.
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
    // The frame magic alone is not enough, since a volume trailer starts with it too; type and
    // length tell them apart.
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
        PutLe32(out, kPlainHeaderMagic);
        // Only the low half of the id is written: 0x1122334455667788 is stored as 0x55667788. The
        // memset above zeroes the high half, which ParseVolumeHeader reads as part of the 64-bit
        // id.
        PutLe32(out + kPlainHeaderArchiveId, uint32_t(header.archiveId));
        PutLe32(out + kPlainHeaderVolume, header.volumeNumber);
        return kPlainHeaderSize;
    }
    PutFrameHeader(out, kFramedHeaderSize, kVolumeHeaderFrameType);
    PutLe32(out + kFramedHeaderFormatA, header.formatA);
    PutLe32(out + kFramedHeaderFormatB, header.formatB);
    PutLe64(out + kFramedHeaderFormatC, header.formatC);
    PutLe64(out + kFramedHeaderArchiveId, header.archiveId);
    PutLe32(out + kFramedHeaderVolume, header.volumeNumber);
    PutLe32(out + kFramedHeaderMore, header.moreVolumes);
    PutLe64(out + kFramedHeaderFileSize, header.fileSize);
    return kFramedHeaderSize;
}

uint32_t DetectArchive(const uint8_t* bytes, uint32_t size, ArchiveInfo* out) noexcept
{
    // A plain header takes 16 bytes, but 52 are required for both kinds. Input refused here leaves
    // out untouched; input refused by the parse below has already reset it.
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

// bytes must point exactly TrailerSize before the end of the volume, as a plain trailer has its
// magic in the last four bytes. The plain kind records no formatA or formatC, so both stay 0.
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
        PutLe32(out + kFramedTrailerFormatA, trailer.formatA);
        PutLe32(out + kFramedTrailerFormatB, trailer.formatB);
        PutLe64(out + kFramedTrailerFormatC, trailer.formatC);
        PutLe32(out + kFramedTrailerCount, trailer.count);
        PutLe32(out + kFramedTrailerPadding, trailer.padding);
    } else {
        // Any kind other than framed ends up here. The four fields fill all 16 bytes, so nothing
        // needs clearing first.
        PutLe32(out + kPlainTrailerCount, trailer.count);
        PutLe32(out + kPlainTrailerPadding, trailer.padding);
        PutLe32(out + kPlainTrailerFormatB, trailer.formatB);
        PutLe32(out + kPlainTrailerMagicAt, kPlainTrailerMagic);
    }
}

uint32_t ArchivePaddingLength(uint64_t total) noexcept
{
    // A total of 5000 leaves a rest of 904 and needs 1144 bytes to reach 6144; a total of 4096
    // needs none.
    const uint64_t rest = total % kArchiveTableAlign;
    return rest == 0 ? 0 : uint32_t(kArchiveTableAlign - rest);
}

uint64_t NewArchiveId(uint32_t kind) noexcept
{
    // The plain header stores 32 bits of the id, so a wider one would not compare equal after
    // being read back.
    if (kind == kArchiveKindPlain) return MakeUniqueSeed32(kArchiveIdSalt);
    return MakeUniqueSeed(kArchiveIdSalt);
}
