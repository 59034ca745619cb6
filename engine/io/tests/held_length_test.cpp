// What a found file's allocation holds against what its size says: chunk
// lists that end early, chunks past their parent's end, holes, nested
// chunked parents.
#include "engine/io/held_length.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/io/chunked_file.h"
#include "engine/io/memory_io.h"
#include "engine/io/tests/io_test_support.h"
#include "engine/objects/if_ptr.h"

namespace {

CRFileChunk Stored(int64_t parentOffset, int64_t length)
{
    // The length is given twice, for the bytes in the parent and for the bytes of the file they
    // cover; a hole has 0 for the first.
    return CRFileChunk{kChunkStored, parentOffset, length, length, 0, 0};
}

CRFileChunk Hole(int64_t length) { return CRFileChunk{kChunkZeroFilled, 0, 0, length, 0, 0}; }

// The declared size is set apart from the chunks, so a test can make the two disagree. Chunks
// follow one another in the file in list order, and the caller owns the returned reference.
IRIO* Chunked(IRIO* parent, int64_t declaredSize, const std::vector<CRFileChunk>& chunks)
{
    IRIO* file = CreateChunkedFile(parent, declaredSize);
    auto* list = static_cast<ITChunksAp<CRFileChunk>*>(file->QueryInterface(IID_ChunksFile));
    for (const CRFileChunk& chunk : chunks) EXPECT_TRUE(list->AppendChunk(chunk));
    list->Release();
    return file;
}

// The volume has 10000 bytes. Stored chunks count only as far as the parent reaches, holes count
// in full, and the declared size caps the result: 8000 bytes stored at 8000 give 2000, while 1000
// stored, a hole of 1 MiB and 4000 stored are capped at the declared 9000.
TEST(HeldLength, WhatTheChunksMapInsideTheirParent)
{
    std::vector<uint8_t> bytes(10000, 7);
    if_ptr<IRIO> volume(CreateMemRefIo(CBufRef(bytes.data(), uint32_t(bytes.size())), false));
    const struct {
        const char* what;
        int64_t size;
        std::vector<CRFileChunk> chunks;
        int64_t held;
    } cases[] = {
        {"whole", 3000, {Stored(0, 4096)}, 3000},
        {"a size of 2^40 over one cluster", int64_t(1) << 40, {Stored(0, 4096)}, 4096},
        {"a size of 2^63-1 over one cluster", INT64_MAX, {Stored(4096, 4096)}, 4096},
        {"a hole and a stored tail", 9000, {Stored(0, 1000), Hole(1 << 20), Stored(1000, 4000)}, 9000},
        {"a hole past the size of the volume", int64_t(1) << 30, {Stored(0, 100), Hole(int64_t(1) << 30)}, 1 << 30},
        {"a chunk running past the volume's end", 8000, {Stored(8000, 8000)}, 2000},
        {"a chunk wholly past the volume's end", 8000, {Stored(0, 500), Stored(20000, 7500)}, 500},
        {"no chunk at all", 5000, {}, 0},
        {"an empty file", 0, {Stored(0, 4096)}, 0},
    };
    for (const auto& c : cases) {
        if_ptr<IRIO> file(Chunked(volume.get(), c.size, c.chunks));
        EXPECT_EQ(HeldLength(file.get()), c.held) << c.what;
    }
}

// A file over a partition over a disk: the partition holds only what the
// disk holds of it, and the file what the partition holds.
TEST(HeldLength, NestedChunkedParentsCutTheirChildren)
{
    std::vector<uint8_t> bytes(64 * 1024, 1);
    if_ptr<IRIO> disk(CreateMemRefIo(CBufRef(bytes.data(), uint32_t(bytes.size())), false));
    // The partition claims 1 MiB from offset 32768 of a 65536-byte disk, so only 32768 bytes are
    // behind it.
    if_ptr<IRIO> partition(Chunked(disk.get(), 1 << 20, {Stored(32 * 1024, 1 << 20)}));
    EXPECT_EQ(HeldLength(partition.get()), 32 * 1024);
    // The first chunk ends at 24096 and fits whole; the second runs from 20000 to 40000 and is cut
    // at 32768, which leaves 12768, so the file holds 32768 in all.
    if_ptr<IRIO> file(Chunked(partition.get(), 40000, {Stored(4096, 20000), Stored(20000, 20000)}));
    EXPECT_EQ(HeldLength(file.get()), 20000 + (32 * 1024 - 20000));
    if_ptr<IRIO> inside(Chunked(partition.get(), 8192, {Stored(0, 8192)}));
    EXPECT_EQ(HeldLength(inside.get()), 8192);
}

// The chunks of a file lie on one volume, whose size may cost a system
// call: it is asked once per question, and once for every question asked
// while a memo lives; a size changed between two questions is seen.
TEST(HeldLength, AVolumeIsAskedItsSizeOncePerQuestionOrMemo)
{
    // Points into the object that volume owns, so it is good only while volume lives.
    io_test::SizeCountingVolume* counted = nullptr;
    if_ptr<IRIO> volume(io_test::NewSizeCountingVolume(std::vector<uint8_t>(10000, 7), &counted));
    if_ptr<IRIO> file(
        Chunked(volume.get(), 6000, {Stored(0, 1000), Stored(2000, 1000), Stored(4000, 1000), Stored(8000, 3000)}));
    // Set to zero after the file is built, so that questions asked while building do not count.
    counted->sizeQuestions = 0;
    EXPECT_EQ(HeldLength(file.get()), 5000);
    EXPECT_EQ(counted->sizeQuestions, 1);

    counted->sizeQuestions = 0;
    {
        // The five calls and the direct ParentIoSize share one answer, because the memo keeps it
        // until the end of this block.
        ScopedIoFactsMemo memo;
        for (int i = 0; i < 5; ++i) EXPECT_EQ(HeldLength(file.get()), 5000);
        EXPECT_EQ(ParentIoSize(volume.get()), 10000);
    }
    EXPECT_EQ(counted->sizeQuestions, 1);

    // The memo is gone by now, so the new size is seen: the last chunk starts at 8000 and keeps
    // 500 bytes, giving 3000 + 500. A remembered 10000 would still give 5000.
    counted->size = 8500;
    EXPECT_EQ(HeldLength(file.get()), 3500);
    EXPECT_EQ(ParentIoSize(volume.get()), 8500);
    EXPECT_EQ(ParentIoSize(nullptr), 0);
}

// With no chunk list to walk, the object's own size is the answer and no offset lies in a hole.
TEST(HeldLength, ObjectsWithoutAChunkListHoldTheirSize)
{
    std::vector<uint8_t> bytes(1234, 1);
    if_ptr<IRIO> memory(CreateMemRefIo(CBufRef(bytes.data(), uint32_t(bytes.size())), false));
    EXPECT_EQ(HeldLength(memory.get()), 1234);
    EXPECT_EQ(HoleLengthAt(memory.get(), 0, 1234), 0);
    EXPECT_EQ(HeldLength(nullptr), 0);
}

// The file is 1000 bytes stored, a hole up to 1049576, 4000 stored, and a hole up to the end at
// 2102152. The answer runs from the offset to the end of the hole, capped by the length asked for:
// at 5000 it is 1049576 - 5000 = 1044576, and ten bytes before the end it is 10. Stored bytes and
// offsets outside the file give 0.
TEST(HeldLength, HolesAreToldWhereTheyStart)
{
    std::vector<uint8_t> bytes(10000, 7);
    if_ptr<IRIO> volume(CreateMemRefIo(CBufRef(bytes.data(), uint32_t(bytes.size())), false));
    if_ptr<IRIO> file(
        Chunked(volume.get(), 5000 + (2 << 20), {Stored(0, 1000), Hole(1 << 20), Stored(1000, 4000), Hole(1 << 20)}));
    const struct {
        int64_t offset, length, hole;
    } cases[] = {
        {0, 1 << 21, 0},
        {999, 100, 0},
        {1000, 1 << 21, 1 << 20},
        {1000, 500, 500},
        {5000, 1 << 21, (1 << 20) - 4000},
        {1000 + (1 << 20) + 4000, 1 << 20, 1 << 20},
        {5000 + (2 << 20) - 10, 100, 10},
        {1 << 22, 100, 0},
        {-1, 100, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(HoleLengthAt(file.get(), c.offset, c.length), c.hole) << c.offset;
    const struct {
        int64_t offset, length, data;
    } pieces[] = {
        {0, 65536, 1000},
        {500, 65536, 500},
        {1000, 65536, 0},
        {1000 + (1 << 20), 65536, 4000},
        {1000 + (1 << 20), 100, 100},
    };
    // The counterpart of the hole question: stored bytes from the offset up to the next hole,
    // again capped by the length, and 0 when the offset is inside a hole.
    for (const auto& c : pieces) EXPECT_EQ(DataLengthAt(file.get(), c.offset, c.length), c.data) << c.offset;
    // Without a file the whole length asked for counts as data, whereas HeldLength answers 0 for
    // null.
    EXPECT_EQ(DataLengthAt(nullptr, 0, 100), 100);
}

}  // namespace
