#include "engine/io/io_leaf_ranges.h"

#include <gtest/gtest.h>

#include "engine/io/chunked_file.h"
#include "engine/io/memory_io.h"
#include "engine/io/vol_set_io.h"

namespace {

TEST(IoLeafRanges, CollectsTheLeafRangesBehindAComposedObject)
{
    static unsigned char diskA[1000];
    static unsigned char diskB[1000];
    IRIO* a = CreateMemRefIo(CBufRef(diskA, sizeof diskA), false);
    IRIO* b = CreateMemRefIo(CBufRef(diskB, sizeof diskB), false);
    // Volume set: a [0, 1000), b [1000, 2000). File: set [900, 1100) and
    // set [10, 20), with zeros between.
    IRIO* set = CreateVolumeSet();
    auto* members = static_cast<ITChunksAp<CRVolChunk>*>(set->QueryInterface(IID_ChunksVolSet));
    members->AddMember(CRVolChunk{a, -1, 0});
    members->AddMember(CRVolChunk{b, -1, 0});
    members->Release();
    IRIO* file = CreateChunkedFile(set, -1);
    auto* chunks = static_cast<ITChunksAp<CRFileChunk>*>(file->QueryInterface(IID_ChunksFile));
    chunks->AppendChunk({kChunkStored, 900, 200, 200, 0, 0});
    chunks->AppendChunk({kChunkZeroFilled, 0, 0, 50, 0, 0});
    chunks->AppendChunk({kChunkStored, 10, 10, 10, 0, 0});
    chunks->Release();

    IoLeafRanges leaves;
    ASSERT_TRUE(leaves.Collect(file));
    ASSERT_EQ(leaves.Count(), 2u);
    const IoLeafRanges::Leaf* leafA = leaves.Find(a->GetUid());
    const IoLeafRanges::Leaf* leafB = leaves.Find(b->GetUid());
    ASSERT_NE(leafA, nullptr);
    ASSERT_NE(leafB, nullptr);
    EXPECT_EQ(leafA->object, a);
    ASSERT_EQ(leafA->ranges.Count(), 2u);
    EXPECT_EQ(leafA->ranges.At(0).start, 10);
    EXPECT_EQ(leafA->ranges.At(0).length, 10);
    EXPECT_EQ(leafA->ranges.At(1).start, 900);
    EXPECT_EQ(leafA->ranges.At(1).length, 100);
    ASSERT_EQ(leafB->ranges.Count(), 1u);
    EXPECT_EQ(leafB->ranges.At(0).start, 0);
    EXPECT_EQ(leafB->ranges.At(0).length, 100);

    // Part of the range; a range past the end is cut; a leaf is its own.
    IoLeafRanges part;
    ASSERT_TRUE(part.CollectRange(file, 150, 1000));
    ASSERT_EQ(part.Count(), 2u);
    EXPECT_EQ(part.Find(b->GetUid())->ranges.At(0).start, 50);
    EXPECT_EQ(part.Find(b->GetUid())->ranges.At(0).length, 50);
    IoLeafRanges self;
    ASSERT_TRUE(self.CollectRange(a, 5, 5));
    EXPECT_EQ(self.Find(a->GetUid())->ranges.At(0).start, 5);
    EXPECT_FALSE(self.Collect(nullptr));

    file->Release();
    set->Release();
    a->Release();
    b->Release();
}

}  // namespace
