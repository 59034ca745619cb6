// The on-disk records of an image archive's volumes: the volume header at
// the start of every volume and the trailer after the volume table at the
// end of the last one, in both kinds (3: frames without codec, 2: plain
// records), and the detection of a volume from a file's first 52 bytes.
//
// Layout: every volume is its header followed by a slice of the archive
// data; the last volume ends with the volume table (one 64-bit data size
// per listed volume), zero padding to a multiple of 2048 and the trailer.
#pragma once

#include <cstdint>

#include "engine/images/img_archive.h"

constexpr uint32_t kArchiveKindPlain = 2;
constexpr uint32_t kArchiveKindFramed = 3;
constexpr uint32_t kPlainHeaderMagic = 0x2F93A07C;
constexpr uint32_t kPlainTrailerMagic = 0x93028D1E;
constexpr uint32_t kFramedHeaderSize = 52;
constexpr uint32_t kFramedTrailerSize = 36;
constexpr uint32_t kPlainHeaderSize = 16;
constexpr uint32_t kPlainTrailerSize = 16;
constexpr uint32_t kVolumeHeaderFrameType = 1;
constexpr uint32_t kVolumeTrailerFrameType = 2;
constexpr uint32_t kMaxVolumeNumber = 0xFFF600;
constexpr uint32_t kArchiveTableAlign = 2048;
constexpr uint64_t kVolumeSizeWriting = ~0ull;  // the header's file size while a volume is written

// The plain header: u32 kPlainHeaderMagic, the archive id (u64 read, its
// low u32 written), u32 volume number.
constexpr uint32_t kPlainHeaderArchiveId = 4;
constexpr uint32_t kPlainHeaderVolume = 12;
// The framed header, after the frame's fixed header: u32 and u32 and u64 of
// the format, u64 archive id, u32 volume number, u32 more volumes after this
// one, u64 file size.
constexpr uint32_t kFramedHeaderFormatA = 12;
constexpr uint32_t kFramedHeaderFormatB = 16;
constexpr uint32_t kFramedHeaderFormatC = 20;
constexpr uint32_t kFramedHeaderArchiveId = 28;
constexpr uint32_t kFramedHeaderVolume = 36;
constexpr uint32_t kFramedHeaderMore = 40;
constexpr uint32_t kFramedHeaderFileSize = 44;
// The framed trailer, after the frame's fixed header: the format's u32,
// u32, u64, then u32 count of volumes, u32 padding bytes.
constexpr uint32_t kFramedTrailerFormatA = 12;
constexpr uint32_t kFramedTrailerFormatB = 16;
constexpr uint32_t kFramedTrailerFormatC = 20;
constexpr uint32_t kFramedTrailerCount = 28;
constexpr uint32_t kFramedTrailerPadding = 32;
// The plain trailer: u32 count, u32 padding, u32 format, u32
// kPlainTrailerMagic.
constexpr uint32_t kPlainTrailerCount = 0;
constexpr uint32_t kPlainTrailerPadding = 4;
constexpr uint32_t kPlainTrailerFormatB = 8;
constexpr uint32_t kPlainTrailerMagicAt = 12;

// A volume header as read or to be written.
struct VolumeHeader {
    uint32_t kind = 0;
    uint32_t headerSize = 0;
    uint32_t formatA = 0;
    uint32_t formatB = 0;
    uint64_t formatC = 0;
    uint64_t archiveId = 0;
    uint32_t volumeNumber = 0;
    uint32_t moreVolumes = 0;
    uint64_t fileSize = 0;  // 0: not recorded
};

struct VolumeTrailer {
    uint32_t formatA = 0;
    uint32_t formatB = 0;
    uint64_t formatC = 0;
    uint32_t count = 0;
    uint32_t padding = 0;
};

// 2 when the buffer (at least 52 bytes) holds a volume header of either
// kind, filling out; 0 otherwise.
uint32_t DetectArchive(const uint8_t* bytes, uint32_t size, ArchiveInfo* out) noexcept;

// Parses the first 52 bytes of a volume; false when they are no header.
bool ParseVolumeHeader(const uint8_t bytes[52], VolumeHeader* out) noexcept;
// Writes the header of its kind (52 or 16 bytes); answers the size.
uint32_t EncodeVolumeHeader(const VolumeHeader& header, uint8_t out[52]) noexcept;

uint32_t TrailerSize(uint32_t kind) noexcept;  // 0 for an unknown kind
// Parses a trailer of the kind from its last TrailerSize bytes.
bool ParseVolumeTrailer(uint32_t kind, const uint8_t* bytes, VolumeTrailer* out) noexcept;
void EncodeVolumeTrailer(uint32_t kind, const VolumeTrailer& trailer, uint8_t* out) noexcept;

// Zero bytes from total up to the next multiple of 2048.
uint32_t ArchivePaddingLength(uint64_t total) noexcept;
// A new archive id of the kind from the engine's unique-id generator.
uint64_t NewArchiveId(uint32_t kind) noexcept;
