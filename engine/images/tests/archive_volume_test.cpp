#include "engine/images/archive_volume.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(DetectArchive, BothKindsAndTheirNearMisses)
{
    VolumeHeader header;
    header.kind = kArchiveKindFramed;
    header.formatA = 2;
    header.formatB = 3;
    header.formatC = 16;
    header.archiveId = 0x1122334455667788ull;
    header.volumeNumber = 7;
    uint8_t framed[52];
    ASSERT_EQ(52u, EncodeVolumeHeader(header, framed));
    ArchiveInfo info;
    ASSERT_EQ(2u, DetectArchive(framed, 52, &info));
    EXPECT_EQ(3u, info.kind);
    EXPECT_EQ(2u, info.formatA);
    EXPECT_EQ(3u, info.formatB);
    EXPECT_EQ(16u, info.formatC);
    EXPECT_EQ(0x1122334455667788ull, info.archiveId);
    EXPECT_EQ(7u, info.volumeNumber);
    EXPECT_EQ(0u, DetectArchive(framed, 51, &info));
    EXPECT_EQ(0u, DetectArchive(nullptr, 52, &info));

    uint8_t wrongLength[52];
    std::memcpy(wrongLength, framed, 52);
    wrongLength[4] = 53;
    EXPECT_EQ(0u, DetectArchive(wrongLength, 52, &info));
    uint8_t trailerType[52];
    std::memcpy(trailerType, framed, 52);
    trailerType[8] = 2;
    EXPECT_EQ(0u, DetectArchive(trailerType, 52, &info));

    // Kind 2: only 16 bytes of header, but 52 are needed for detection.
    VolumeHeader plain;
    plain.kind = kArchiveKindPlain;
    plain.archiveId = 0xCAFEBABE;
    plain.volumeNumber = 2;
    uint8_t bytes[52];
    ASSERT_EQ(16u, EncodeVolumeHeader(plain, bytes));
    std::memset(bytes + 16, 0xAB, 36);
    ASSERT_EQ(2u, DetectArchive(bytes, 52, &info));
    EXPECT_EQ(2u, info.kind);
    EXPECT_EQ(0xCAFEBABEull, info.archiveId);
    EXPECT_EQ(2u, info.volumeNumber);
    VolumeHeader parsed;
    ASSERT_TRUE(ParseVolumeHeader(bytes, &parsed));
    EXPECT_EQ(0xCAFEBABEull, parsed.archiveId) << "offset 8 is zero, so the 64-bit id equals the 32-bit one";
}

TEST(VolumeTrailer, RoundTripsInBothKinds)
{
    for (uint32_t kind : {kArchiveKindPlain, kArchiveKindFramed}) {
        VolumeTrailer trailer{2, 3, 16, 5, 1832};
        uint8_t bytes[36];
        EncodeVolumeTrailer(kind, trailer, bytes);
        VolumeTrailer back;
        ASSERT_TRUE(ParseVolumeTrailer(kind, bytes, &back));
        EXPECT_EQ(5u, back.count);
        EXPECT_EQ(1832u, back.padding);
        EXPECT_EQ(3u, back.formatB);
        EXPECT_EQ(kind == kArchiveKindFramed ? 2u : 0u, back.formatA);
        bytes[kind == kArchiveKindFramed ? 8 : 12] ^= 1;
        EXPECT_FALSE(ParseVolumeTrailer(kind, bytes, &back));
    }
    EXPECT_EQ(36u, TrailerSize(3));
    EXPECT_EQ(16u, TrailerSize(2));
    EXPECT_EQ(0u, TrailerSize(1));
}

TEST(ArchivePaddingLength, UpToTheNext2048)
{
    EXPECT_EQ(0u, ArchivePaddingLength(4096));
    EXPECT_EQ(2047u, ArchivePaddingLength(2049));
    // The example archive's last volume: header, 524392 data bytes, a
    // 24-byte table and the 36-byte trailer.
    EXPECT_EQ(1832u, ArchivePaddingLength(52 + 524392 + 24 + 36));
}

TEST(NewArchiveId, PlainIdsHaveNoUpperHalf)
{
    EXPECT_EQ(0u, NewArchiveId(kArchiveKindPlain) >> 32);
    EXPECT_NE(NewArchiveId(kArchiveKindFramed), 0u);
}

}  // namespace
