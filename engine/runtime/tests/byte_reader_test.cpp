#include "engine/runtime/byte_reader.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

const uint8_t kBytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};

TEST(ByteReader, ReadsLittleAndBigEndianNumbers)
{
    ByteReader reader(kBytes, sizeof kBytes);
    EXPECT_EQ(reader.ReadU8(), 0x01u);
    EXPECT_EQ(reader.ReadU16(), 0x0302u);
    EXPECT_EQ(reader.ReadU16BE(), 0x0405u);
    EXPECT_EQ(reader.Position(), 5u);
    EXPECT_EQ(reader.ReadU32BE(), 0x06070809u);
    EXPECT_EQ(reader.Remaining(), 1u);
    EXPECT_TRUE(reader.Ok());

    ByteReader wide(kBytes, sizeof kBytes);
    EXPECT_EQ(wide.ReadU64(), 0x0807060504030201u);
    ByteReader wideBig(kBytes, sizeof kBytes);
    EXPECT_EQ(wideBig.ReadU64BE(), 0x0102030405060708u);
    ByteReader signedValues(kBytes, sizeof kBytes);
    signedValues.Skip(6);
    EXPECT_EQ(signedValues.ReadI32(), 0x0A090807);
}

TEST(ByteReader, AFailedReadIsStickyAndKeepsThePosition)
{
    ByteReader reader(kBytes, 3);
    EXPECT_EQ(reader.ReadU16(), 0x0201u);
    EXPECT_EQ(reader.ReadU32(), 0u);  // only one byte left
    EXPECT_TRUE(reader.Failed());
    EXPECT_EQ(reader.Position(), 2u);
    // Even a read that would fit now fails.
    EXPECT_EQ(reader.ReadU8(), 0u);
    EXPECT_FALSE(reader.Skip(0));
    EXPECT_EQ(reader.Position(), 2u);
}

TEST(ByteReader, BytesViewsAndSubReadersStayInsideTheBlock)
{
    ByteReader reader(kBytes, sizeof kBytes);
    uint8_t out[4];
    ASSERT_TRUE(reader.ReadBytes(out, 4));
    EXPECT_EQ(std::memcmp(out, kBytes, 4), 0);

    const uint8_t* view = reader.ReadView(2);
    ASSERT_EQ(view, kBytes + 4);
    ByteReader sub = reader.SubReader(3);
    EXPECT_EQ(sub.Size(), 3u);
    EXPECT_EQ(sub.ReadU8(), 0x07u);
    EXPECT_EQ(reader.Remaining(), 1u);

    // Past the end: zero-filled output, a null view, a failed sub-reader.
    uint8_t more[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_FALSE(reader.ReadBytes(more, 4));
    EXPECT_EQ(more[0], 0u);
    EXPECT_EQ(more[3], 0u);
    ByteReader tooFar(kBytes, sizeof kBytes);
    EXPECT_TRUE(tooFar.SubReader(11).Failed());
    EXPECT_EQ(ByteReader(kBytes, 2).ReadView(3), nullptr);
}

TEST(ByteReader, HugeCountsNeverWrapTheBounds)
{
    ByteReader reader(kBytes, sizeof kBytes);
    reader.Skip(4);
    EXPECT_FALSE(reader.Skip(SIZE_MAX));
    EXPECT_EQ(reader.Position(), 4u);
    ByteReader other(kBytes, sizeof kBytes);
    EXPECT_EQ(other.ReadView(SIZE_MAX - 1), nullptr);
    EXPECT_FALSE(ByteReader(kBytes, sizeof kBytes).Seek(11));
    ByteReader seek(kBytes, sizeof kBytes);
    EXPECT_TRUE(seek.Seek(10));
    EXPECT_EQ(seek.Remaining(), 0u);
}

TEST(ByteReader, ANullBlockReadsAsEmpty)
{
    ByteReader reader(nullptr, 100);
    EXPECT_EQ(reader.Size(), 0u);
    EXPECT_NE(reader.ReadView(0), nullptr);
    EXPECT_EQ(reader.ReadU8(), 0u);
    EXPECT_TRUE(reader.Failed());
}

}  // namespace
