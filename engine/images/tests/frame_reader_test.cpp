#include "engine/images/img_frame.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "engine/images/frame_decoders.h"
#include "engine/images/gost.h"
#include "image_test_support.h"

using namespace img_test;

namespace {

TEST(FrameReader, EveryFlagSetRoundTripsForEverySize)
{
    const size_t sizes[] = {0, 1, 3, 7, 8, 9, 64 * 1024, 1024 * 1024 + 3};
    for (uint8_t flags = 0; flags < 8; ++flags) {
        for (size_t size : sizes) {
            const std::vector<uint8_t> payload = MixedBytes(size, uint32_t(size + flags));
            MemoryImgIO sink;
            sink.bytes.resize(5, 0xEE);  // frames go where the sink ends
            const uint32_t length = WriteOne(&sink, flags, payload, 0x90, {1, 2, 3});
            ASSERT_EQ(sink.bytes.size(), 5u + length);
            CImgFrame reader;
            SetKey(&reader, "pw");
            ImgStatus status;
            ASSERT_TRUE(reader.ReadFrame(&sink, 5, 0, &status))
                << int(flags) << " " << size << std::hex << " " << status.code;
            EXPECT_EQ(0x90, reader.frameType);
            EXPECT_EQ(length, reader.frameLength);
            EXPECT_EQ(size, reader.decodedLength);
            ASSERT_EQ(size, reader.dataSize);
            EXPECT_TRUE(size == 0 || std::memcmp(reader.data, payload.data(), size) == 0) << int(flags) << " " << size;
            ASSERT_EQ(3u, reader.extraSize);
            EXPECT_EQ(3, reader.extra[2]);
            // Given the length, the same.
            ASSERT_TRUE(reader.ReadFrame(&sink, 5, length, &status));
            EXPECT_EQ(size, reader.dataSize);
        }
    }
}

TEST(FrameReader, PartialRangesEqualSlices)
{
    const std::vector<uint8_t> payload = MixedBytes(300 * 1024 + 5, 7);
    for (uint8_t flags = 0; flags < 8; ++flags) {
        MemoryImgIO sink;
        WriteOne(&sink, flags, payload);
        std::mt19937 rng(flags);
        for (int trial = 0; trial < 25; ++trial) {
            const uint32_t offset = uint32_t(rng() % payload.size());
            uint32_t length = uint32_t(rng() % 70000);
            if (trial == 0) length = kFrameWholePayload;
            CImgFrame reader;
            SetKey(&reader, "pw");
            ImgStatus status;
            ASSERT_TRUE(reader.ReadFrame(&sink, 0, 0, &status, offset, length))
                << int(flags) << " " << offset << " " << std::hex << status.code;
            const uint32_t expected = uint32_t(std::min<uint64_t>(length, payload.size() - offset));
            ASSERT_EQ(expected, reader.dataSize);
            EXPECT_EQ(0, std::memcmp(reader.data, payload.data() + offset, expected)) << int(flags) << " " << offset;
        }
    }
}

TEST(FrameReader, CorruptionsGiveTheirCodes)
{
    const std::vector<uint8_t> payload = MixedBytes(20000, 21);
    MemoryImgIO good;
    const uint32_t length = WriteOne(&good, 7, payload);
    struct Case {
        const char* name;
        size_t at;
        uint8_t xorMask;
        uint32_t expected;
    } cases[] = {
        {"magic", 0, 0x01, 0x2B413000},
        {"length", 4, 0x01, 0x2B413100},  // read with the caller's length
        {"unknown flag", 9, 0x08, 0x2B413300},
        {"params size", 10, 0x04, 0x2B413000},
        {"crc entry", 12, 0x01, 0x2B413200},
        {"key check", 16, 0x01, 0x2B413500},  // the entry lies outside what the CRC covers
        {"pad length above 7", 18, 0x40, 0x2B413000},
        {"pad length above the payload", 19, 0x80, 0x2B413000},
        {"zip length", 20, 0x01, 0x2B413400},  // the stream ends short of it
        {"payload", 100, 0x10, 0x2B413200},
        {"payload end", length - 1, 0x80, 0x2B413200},
    };
    for (const Case& c : cases) {
        MemoryImgIO bad = good;
        bad.bytes[c.at] ^= c.xorMask;
        CImgFrame reader;
        SetKey(&reader, "pw");
        ImgStatus status;
        const bool ok = reader.ReadFrame(&bad, 0, c.at == 4 ? length : 0, &status);
        EXPECT_FALSE(ok) << c.name;
        EXPECT_EQ(c.expected, status.code) << c.name << std::hex << " " << status.code;
        EXPECT_EQ(nullptr, reader.data) << c.name;
    }
    // A wrong key fails on the first chunk, before any inflate.
    CImgFrame other;
    SetKey(&other, "other");
    ImgStatus status;
    EXPECT_FALSE(other.ReadFrame(&good, 0, 0, &status));
    EXPECT_EQ(0x2B413500u, status.code);
    // Truncation: the frame claims more than the source holds.
    MemoryImgIO cut = good;
    cut.bytes.resize(length - 1);
    EXPECT_FALSE(other.ReadFrame(&cut, 0, 0, &status));
    EXPECT_EQ(0x2B413000u, status.code);
    // Caller's length below 12; want offset past the payload.
    EXPECT_FALSE(other.ReadFrame(&good, 0, 11, &status));
    EXPECT_EQ(0x123066u, status.code);
    CImgFrame reader;
    SetKey(&reader, "pw");
    EXPECT_FALSE(reader.ReadFrame(&good, 0, 0, &status, 20000, 1));
    EXPECT_EQ(0x123065u, status.code);
    EXPECT_FALSE(reader.ReadFrame(nullptr, 0, 0, &status));
    EXPECT_EQ(0x123060u, status.code);
}

TEST(FrameReader, FlagsWithoutParametersAreRefused)
{
    // A writer that follows the format never makes such a frame; reading
    // one as stored would hand out coded bytes as plain data.
    MemoryImgIO sink;
    const std::vector<uint8_t> payload = MixedBytes(64, 1);
    WriteOne(&sink, 0, payload);
    for (uint8_t flags : {FRAME_F_ZIP, FRAME_F_GOST, FRAME_F_CRC32}) {
        MemoryImgIO bad = sink;
        bad.bytes[9] = flags;
        CImgFrame reader;
        ImgStatus status;
        EXPECT_FALSE(reader.ReadFrame(&bad, 0, 0, &status)) << int(flags);
        EXPECT_EQ(0x2B413000u, status.code);
    }
}

TEST(FrameReader, EmptyPayloadAndZeroZipEntry)
{
    MemoryImgIO sink;
    WriteOne(&sink, 7, {});
    CImgFrame reader;
    ImgStatus status;
    ASSERT_TRUE(reader.ReadFrame(&sink, 0, 0, &status, 0, kFrameWholePayload));
    EXPECT_EQ(0u, reader.dataSize);
    EXPECT_FALSE(reader.ReadFrame(&sink, 0, 0, &status, 1, 1));
    EXPECT_EQ(0x123065u, status.code);

    MemoryImgIO zip;
    WriteOne(&zip, FRAME_F_ZIP, MixedBytes(100, 2));
    std::memset(&zip.bytes[12], 0, 4);
    EXPECT_FALSE(reader.ReadFrame(&zip, 0, 0, &status));
    EXPECT_EQ(0x2B413000u, status.code);
    // A zlib length beyond what zlib can expand to.
    MemoryImgIO huge;
    WriteOne(&huge, FRAME_F_ZIP, MixedBytes(100, 2));
    const uint32_t claim = 0x7FFFFFFF;
    std::memcpy(&huge.bytes[12], &claim, 4);
    EXPECT_FALSE(reader.ReadFrame(&huge, 0, 0, &status));
    EXPECT_EQ(0x2B413000u, status.code);
}

TEST(FrameReader, ReadOfTheStartDoesNotCheckTheCrc)
{
    const std::vector<uint8_t> payload = MixedBytes(100000, 8);
    MemoryImgIO sink;
    WriteOne(&sink, FRAME_F_CRC32, payload);
    sink.bytes[sink.bytes.size() - 1] ^= 1;
    CImgFrame reader;
    ImgStatus status;
    ASSERT_TRUE(reader.ReadFrame(&sink, 0, 0, &status, 0, 100));
    EXPECT_EQ(0, std::memcmp(reader.data, payload.data(), 100));
    EXPECT_FALSE(reader.ReadFrame(&sink, 0, 0, &status));
    EXPECT_EQ(0x2B413200u, status.code);
}

TEST(FrameReader, ASourcesOwnShortReadCodeReachesTheCaller)
{
    class Failing : public MemoryImgIO {
    public:
        uint32_t Read(void*, uint64_t, uint32_t, ImgStatus* status) noexcept override
        {
            status->Set(0x1E820000);
            return 0;
        }
    } source;
    source.bytes.resize(100);
    CImgFrame reader;
    ImgStatus status;
    EXPECT_FALSE(reader.ReadFrame(&source, 0, 0, &status));
    EXPECT_EQ(0x1E820000u, status.code);
}

}  // namespace
