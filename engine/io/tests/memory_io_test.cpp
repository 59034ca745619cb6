/*
 * Checks the I/O objects that need no file behind them: a filled one that computes its bytes from
 * the offset, and memory objects that either refer to the caller's buffer or keep a copy. The
 * tests go through the common IRIO calls, so they also cover the clipping of ranges at the
 * object's end. The tests give back the objects they create with Release.
 */
#include "engine/io/memory_io.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/io/filled_io.h"
#include "io_test_support.h"

namespace {

using io_test::ReadAll;

TEST(CRFilledIoObj, TheOffsetPatternStampsEveryWordWithItsOffset)
{
    IRIO* filled = CreateFilledIo(8, 0xAA, true);
    ASSERT_NE(filled, nullptr);
    EXPECT_EQ(ReadAll(filled, 0, 8), (std::vector<uint8_t>{0xAA, 0x00, 0x00, 0x00, 0xAA, 0x04, 0x00, 0x00}));
    // Starts inside a word: offset 5 is the second byte of the word at 4 (AA 04 00 00), so the
    // pattern follows the absolute offset, not the start of the read.
    EXPECT_EQ(ReadAll(filled, 5, 3), (std::vector<uint8_t>{0x04, 0x00, 0x00}));
    filled->Release();

    // Far into a large object each word still reads as (offset low 24 bits)
    // x 256 + the fill byte.
    IRIO* large = CreateFilledIo(int64_t(1) << 40, 0x5C, true);
    // 2^33 adds nothing to the low 24 bits, so they are 0x123458 and the word is 0x1234585C,
    // stored as 5C 58 34 12.
    const int64_t at = (int64_t(1) << 33) + 0x123458;
    const std::vector<uint8_t> word = ReadAll(large, at, 4);
    ASSERT_EQ(word.size(), 4u);
    const uint32_t value = word[0] | (word[1] << 8) | (word[2] << 16) | (uint32_t(word[3]) << 24);
    EXPECT_EQ(value, ((uint32_t(at) & 0xFFFFFF) << 8) + 0x5C);
    large->Release();
}

TEST(CRFilledIoObj, PlainFillNegativeSizeAndWrites)
{
    IRIO* filled = CreateFilledIo(5, 0x3C, false);
    EXPECT_EQ(ReadAll(filled, 0, 10), std::vector<uint8_t>(5, 0x3C));
    EXPECT_EQ(filled->GetAccessMode(), kIoAccessRead);
    CRIoStatus status;
    EXPECT_EQ(filled->Write("abc", 0, 3, &status), 0u);
    EXPECT_EQ(status.statusCode, 0u);  // writing transfers nothing, without a status
    filled->Release();

    IRIO* empty = CreateFilledIo(-5, 0, false);
    EXPECT_EQ(empty->GetSize(), 0);
    EXPECT_TRUE(ReadAll(empty, 0, 4).empty());
    empty->Release();
}

TEST(CRMemoryIoObj, ReferencedMemoryIsReadAndWrittenInPlace)
{
    unsigned char memory[4] = {1, 2, 3, 4};
    IRIO* io = CreateMemRefIo(CBufRef(memory, 4), true);
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->GetAccessMode(), kIoAccessRead);    // also for a writable object
    // Only 2 of the 4 bytes fit between offset 2 and the end.
    EXPECT_EQ(io->Write("wxyz", 2, 4, nullptr), 2u);  // cut by the common path
    EXPECT_EQ(std::memcmp(memory, "\x01\x02wx", 4), 0);
    EXPECT_EQ(ReadAll(io, 1, 10), (std::vector<uint8_t>{2, 'w', 'x'}));
    io->Release();
}

TEST(CRMemoryIoObj, AReadOnlyObjectRefusesWrites)
{
    unsigned char memory[4] = {1, 2, 3, 4};
    IRIO* io = CreateMemRefIo(CBufRef(memory, 4), false);
    CRIoStatus status;
    EXPECT_EQ(io->Write("ab", 0, 2, &status), 0u);
    EXPECT_EQ(status.statusCode, kStatusWriteProtected);
    EXPECT_EQ(memory[0], 1);
    io->Release();
}

TEST(CRMemoryIoObj, AStoringObjectKeepsItsOwnCopy)
{
    std::vector<uint8_t> source = {9, 8, 7};
    IRIO* io = CreateMemStoreIo(CBufRef(source.data(), 3), true);
    ASSERT_NE(io, nullptr);
    // Changing the source after creation shows whether the object still looks at it.
    source[0] = 0;
    EXPECT_EQ(ReadAll(io, 0, 3), (std::vector<uint8_t>{9, 8, 7}));
    EXPECT_EQ(io->Write("\x01", 2, 1, nullptr), 1u);
    EXPECT_EQ(ReadAll(io, 0, 3), (std::vector<uint8_t>{9, 8, 1}));
    io->Release();

    IRIO* empty = CreateMemStoreIo(CBufRef(), false);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetSize(), 0);
    empty->Release();
    // A null pointer with a length of 10 gives no object, unlike the empty buffer above, which
    // gives one of size 0.
    EXPECT_EQ(CreateMemRefIo(CBufRef(static_cast<void*>(nullptr), 10), false), nullptr);
}

}  // namespace
