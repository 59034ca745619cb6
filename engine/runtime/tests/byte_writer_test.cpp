#include "engine/runtime/byte_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/runtime/byte_reader.h"

namespace {

std::vector<uint8_t> Bytes(const ByteWriter& writer)
{
    return std::vector<uint8_t>(writer.Data(), writer.Data() + writer.Size());
}

TEST(ByteWriter, WritesLittleAndBigEndianNumbers)
{
    ByteWriter writer;
    writer.WriteU8(0x01);
    writer.WriteU16(0x0302);
    writer.WriteU32BE(0x04050607);
    writer.WriteU64(0x0F0E0D0C0B0A0908u);
    writer.WriteI32(-2);
    ASSERT_TRUE(writer.Ok());
    const std::vector<uint8_t> expected = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
                                           0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0xFE, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(Bytes(writer), expected);
}

TEST(ByteWriter, WhatItWritesTheReaderReadsBack)
{
    ByteWriter writer;
    writer.WriteI64(-5);
    writer.WriteU16BE(0xBEEF);
    writer.WriteZeros(3);
    writer.WriteBytes("abc", 3);
    ByteReader reader(writer.Data(), writer.Size());
    EXPECT_EQ(reader.ReadI64(), -5);
    EXPECT_EQ(reader.ReadU16BE(), 0xBEEFu);
    uint8_t rest[6];
    ASSERT_TRUE(reader.ReadBytes(rest, 6));
    EXPECT_EQ(std::memcmp(rest, "\0\0\0abc", 6), 0);
    EXPECT_EQ(reader.Remaining(), 0u);
}

TEST(ByteWriter, AppendsToTheCallersBufferAndPatchesInPlace)
{
    CTypedArray<> buffer;
    buffer.Append(0xAA);
    ByteWriter writer(buffer);
    writer.WriteU32(0);
    writer.WriteU8(0x55);
    EXPECT_TRUE(writer.PatchU32(1, 0x11223344));
    ASSERT_EQ(buffer.Count(), 6u);
    const uint8_t expected[] = {0xAA, 0x44, 0x33, 0x22, 0x11, 0x55};
    EXPECT_EQ(std::memcmp(buffer.Data(), expected, 6), 0);
    // A patch that would reach past the end fails the writer.
    EXPECT_FALSE(writer.PatchU32(3, 1));
    EXPECT_TRUE(writer.Failed());
    EXPECT_FALSE(writer.WriteU8(1));
    EXPECT_EQ(buffer.Count(), 6u);
}

TEST(ByteWriter, ANullSourceFailsTheWriter)
{
    ByteWriter writer;
    EXPECT_TRUE(writer.WriteBytes(nullptr, 0));
    EXPECT_FALSE(writer.WriteBytes(nullptr, 4));
    EXPECT_TRUE(writer.Failed());
    EXPECT_EQ(writer.Size(), 0u);
}

}  // namespace
