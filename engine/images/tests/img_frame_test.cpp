/*
 * Writes frames into a memory sink and checks the stored bytes, the refusals and the reuse of the
 * frame's buffers. Payloads go through WriteFrame plain, compressed, enciphered or with a CRC, and
 * the tests read the header entries back at fixed offsets. Python's zlib serves as an independent
 * reader of compressed frames. Failures are injected through the sink's byte limit or through a
 * waiter that reports an error.
 */
#include "engine/images/img_frame.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "engine/images/frame_decoders.h"
#include "engine/images/gost.h"
#include "image_test_support.h"
#include "testsupport/file_bytes.h"

using namespace img_test;

namespace {

TEST(ImgFrame, LayoutOfCodedFrames)
{
    // 0 bytes with every flag: a bare header, flags cleared in the settings.
    {
        MemoryImgIO sink;
        CImgFrame frame;
        frame.settings.flags = 7;
        uint8_t extra[2] = {9, 9};
        frame.extra = extra;
        frame.extraSize = 2;
        ImgStatus status;
        ASSERT_TRUE(frame.WriteFrame(&sink, &status));
        // The 14 bytes are the 12-byte header and the 2 extra bytes. With no data there is nothing
        // to check, encipher or compress, so no coding entries follow the header.
        EXPECT_EQ(14u, sink.bytes.size());
        EXPECT_EQ(0, sink.bytes[9]);
        EXPECT_EQ(0, sink.bytes[10]);
        EXPECT_EQ(0, frame.settings.flags);
    }
    // 3 bytes enciphered: 8 stored bytes, pad 5, key check over 3 bytes + 0.
    {
        MemoryImgIO sink;
        const std::vector<uint8_t> payload = {0x11, 0x22, 0x33};
        WriteOne(&sink, FRAME_F_GOST, payload);
        // 12 bytes of header, a 4-byte GOST entry and one 8-byte block. The 3 payload bytes are
        // filled up to the block size, hence the pad of 8 - 3 = 5 in the entry's third byte.
        ASSERT_EQ(12u + 4 + 8, sink.bytes.size());
        // The check is stored low byte first.
        const uint16_t check = uint16_t(sink.bytes[12] | sink.bytes[13] << 8);
        const uint8_t padded[4] = {0x11, 0x22, 0x33, 0};
        EXPECT_EQ(FrameKeyCheck(padded, 4), check);
        EXPECT_EQ(5, sink.bytes[14]);
        EXPECT_EQ(0, sink.bytes[15]);
    }
    // All three: CRC of the stored bytes, GOST entry, uncompressed length.
    {
        MemoryImgIO sink;
        const std::vector<uint8_t> payload = MixedBytes(5000, 3);
        const uint32_t length = WriteOne(&sink, 7, payload);
        EXPECT_EQ(12, sink.bytes[10]);
        // 24 is the 12-byte header plus three 4-byte entries: CRC at 12, GOST at 16, uncompressed
        // length at 20. What remains is the enciphered data, which has to be whole 8-byte blocks.
        const uint32_t stored = length - 24;
        EXPECT_EQ(0u, stored % 8);
        uint32_t crc;
        std::memcpy(&crc, &sink.bytes[12], 4);
        // The CRC covers the bytes as stored, after compression and enciphering, so a reader can
        // check a frame without the key.
        EXPECT_EQ(uint32_t(crc32(0, sink.bytes.data() + 24, stored)), crc);
        uint32_t plainLength;
        std::memcpy(&plainLength, &sink.bytes[20], 4);
        EXPECT_EQ(5000u, plainLength);
    }
    // Uncoded frames go in two appends (header, caller's payload), coded in one.
    for (uint8_t flags : {0, 1, 2, 4}) {
        MemoryImgIO sink;
        WriteOne(&sink, flags, MixedBytes(100, 1));
        // Flag value 1 leaves the payload bytes as they are, so it counts as uncoded together with
        // 0. Values 2 and 4 change the payload, which then goes out together with its header.
        EXPECT_EQ(flags <= 1 ? 2u : 1u, sink.appendCalls) << int(flags);
    }
}

TEST(ImgFrame, WriterRefusals)
{
    MemoryImgIO sink;
    CImgFrame frame;
    ImgStatus status;
    std::vector<uint8_t> extra(256, 1);
    frame.extra = extra.data();
    // 255 is the largest extra size accepted, which is the most a one-byte length can hold; 256 is
    // refused before the sink is used.
    frame.extraSize = 255;
    EXPECT_TRUE(frame.WriteFrame(&sink, &status));
    frame.extraSize = 256;
    EXPECT_FALSE(frame.WriteFrame(&sink, &status));
    EXPECT_EQ(0x123067u, status.code);
    frame.extraSize = 0;
    // The known flags fill the bits of 7, so 8 is the first bit the writer doesn't know.
    frame.settings.flags = 8;
    EXPECT_FALSE(frame.WriteFrame(&sink, &status));
    EXPECT_EQ(0x2B413300u, status.code);
    frame.settings.flags = 0;
    EXPECT_FALSE(frame.WriteFrame(nullptr, &status));
    EXPECT_EQ(0x123067u, status.code);

    // A short append without a code of the sink's own.
    MemoryImgIO shortSink;
    // Less than the 12-byte header, so the very first append of the frame is already short. The
    // sink sets no code here, so the writer has to supply 0x2B820000.
    shortSink.failAppendAfter = 10;
    const std::vector<uint8_t> payload(100, 7);
    frame.data = payload.data();
    frame.dataSize = 100;
    EXPECT_FALSE(frame.WriteFrame(&shortSink, &status));
    EXPECT_EQ(0x2B820000u, status.code);
    // The sink's own code stays.
    shortSink.failCode = 0x1E840000;
    // The limit counts the bytes held, so emptying the sink repeats the same short append of 10
    // bytes, this time with a code set by the sink.
    shortSink.bytes.clear();
    EXPECT_FALSE(frame.WriteFrame(&shortSink, &status));
    EXPECT_EQ(0x1E840000u, status.code);
}

class FailingWaiter : public CRImgWriteSyncronizer {
public:
    // The failure is given both in the status and as the return value, with a system error that
    // the writer must pass on unchanged.
    uint32_t Wait(ImgStatus* status) noexcept override
    {
        status->Set(0x2B820000);
        status->systemError = 112;
        return status->code;
    }
};

TEST(ImgFrame, AWaiterThatReportsAFailureKeepsTheFrameBack)
{
    MemoryImgIO sink;
    CImgFrame frame;
    const std::vector<uint8_t> payload(100, 7);
    frame.settings.flags = FRAME_F_ZIP;
    frame.data = payload.data();
    frame.dataSize = 100;
    FailingWaiter waiter;
    ImgStatus status;
    EXPECT_FALSE(frame.WriteFrame(&sink, &status, &waiter));
    EXPECT_EQ(0x2B820000u, status.code);
    EXPECT_EQ(112u, status.systemError);
    // Not even the header was appended: the writer consults the waiter before it hands anything to
    // the sink.
    EXPECT_TRUE(sink.bytes.empty());
}

TEST(ImgFrame, EncipheredFramesOfEqualPlaintextAreEqual)
{
    // Every frame's gamma restarts from the synchro: the stored format
    // depends on it, so two frames of one plaintext store the same bytes.
    const std::vector<uint8_t> payload = MixedBytes(4096, 11);
    MemoryImgIO sink;
    const uint32_t a = WriteOne(&sink, FRAME_F_GOST | FRAME_F_CRC32, payload);
    const uint32_t b = WriteOne(&sink, FRAME_F_GOST | FRAME_F_CRC32, payload);
    // Both frames lie back to back in the sink, so the second starts at offset a. Equal lengths
    // have to be certain before memcmp reads a bytes from there.
    ASSERT_EQ(a, b);
    EXPECT_EQ(0, std::memcmp(sink.bytes.data(), sink.bytes.data() + a, a));
}

TEST(ImgFrame, ZipPayloadsInflateWithPython)
{
    const std::vector<uint8_t> payload = MixedBytes(200000, 5);
    MemoryImgIO sink;
    const uint32_t length = WriteOne(&sink, FRAME_F_ZIP | FRAME_F_CRC32, payload);
    const std::string dir = testsupport::ProcessScratchFolder();
    const std::string framePath = dir + "/zip_frame.bin";
    const std::string plainPath = dir + "/zip_plain.bin";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // Python opens it.
    std::ofstream(framePath, std::ios::binary).write(reinterpret_cast<const char*>(sink.bytes.data()), length);
    // The payload starts after the 12-byte header and the two areas whose lengths are in header
    // bytes 10 and 11, which is the offset the script works out.
    const std::string command =
        "python3 -c \"import sys,zlib; d=open(sys.argv[1],'rb').read(); "
        "open(sys.argv[2],'wb').write(zlib.decompress(d[12+d[10]+d[11]:]))\" " +
        framePath + " " + plainPath;
    // A missing python3 or an exception from zlib gives a nonzero exit code. The test ends here
    // then, so an output file that was never written isn't compared.
    ASSERT_EQ(0, std::system(command.c_str()));
    const std::vector<uint8_t> plain = testsupport::ReadWholeFile(plainPath);
    EXPECT_EQ(payload, plain);
}

// Corruptions and the code each must give; never wrong data as success
// while the CRC is on.
TEST(ImgFrame, GetBufferPrefersTheSmallestFit)
{
    CImgFrame frame;
    // The frame keeps the buffers: a released one stays allocated and is handed out again, which
    // is why the pointers can be compared below.
    void* a = frame.GetBuffer(100);
    void* b = frame.GetBuffer(1000);
    void* c = frame.GetBuffer(50);
    EXPECT_EQ(nullptr, frame.GetBuffer(1));  // all three handed out
    frame.ReleaseBuffer(a);
    frame.ReleaseBuffer(b);
    frame.ReleaseBuffer(c);
    // Free are 50, 100 and 1000 bytes. A request for 40 takes the 50; 60 then takes the 100; 101
    // is too big for that one in any case and gets the 1000.
    EXPECT_EQ(c, frame.GetBuffer(40));
    EXPECT_EQ(a, frame.GetBuffer(60));
    EXPECT_EQ(b, frame.GetBuffer(101));
}

}  // namespace
