// The data copy appending to a framed object writer: used clusters become
// data, unused ones absent units, and the object reads back as its source.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "engine/drives/data_copy_async.h"
#include "engine/drives/tests/copy_test_support.h"
#include "engine/images/tests/framed_object_helpers.h"

using namespace img_test;

namespace {

TEST(CopyIntoFramedWriter, UsedClustersBecomeDataAndTheRestAbsentUnits)
{
    constexpr uint32_t kCluster = 4096;
    constexpr int64_t kStart = 2048;  // clusters start part-way into the first unit
    constexpr uint32_t kClusters = 300;
    auto* source = new copy_test::CTestIo(copy_test::Pattern(size_t(kStart) + kClusters * kCluster, 5));
    source->unitSize = kCluster;
    source->unitStart = kStart;
    source->usedUnits.resize(kClusters);
    // Clusters 63..126 (units 64..127 after the head unit) unused: the
    // second 256 KiB block holds no data.
    for (uint32_t i = 0; i < kClusters; ++i) source->usedUnits[i] = (i < 63 || i >= 127) && i % 5 != 0;
    const int64_t size = int64_t(source->data.size());

    DataCopyContext context;
    ASSERT_EQ(PrepareCopySource(&context, static_cast<IRIO*>(source), kCopyImageWriter), 0u);
    ASSERT_EQ(context.clusterSize, kCluster);
    MemoryImgIO archive;
    IndexRecorder recorder;
    FramedWriterParams params;
    params.imageData = &recorder;
    params.coding = Coding(0);
    // Units are the clusters, block 0 begins where cluster 0 does less a unit.
    ImgStatus status;
    CRFramedObjectWriter* writer = CreateFramedObjectWriter(
        &status, &archive, params, Layout(64 * kCluster, kCluster, kStart - kCluster, uint64_t(size)));
    ASSERT_NE(writer, nullptr) << std::hex << status.code;
    context.flags = kCopyImageWriter;
    ASSERT_EQ(context.AttachImageWriter(static_cast<IImgIOWithAbsent*>(writer)), 0u);
    CRProgressSimplePart progress;
    progress.Start(0x4241000B, 0);
    EXPECT_EQ(StartAsyncCopy(&context, &progress, 0, 0, INT64_MAX, true), size);
    EXPECT_EQ(progress.GetState(), 0x10000u) << "no failure reached the progress";
    EXPECT_EQ(writer->GetSize(), uint64_t(size));
    writer->Finish(nullptr, 0, &status);
    ASSERT_EQ(status.code, 0u) << std::hex << status.code;
    // The head unit and 300 clusters: blocks 0, 2, 3 and 4 hold data, block 1 none.
    EXPECT_EQ(DataFrameCount(archive.bytes), 4u);

    CRFramedObjectReader* reader = OpenReader(&archive, recorder, OBJ_INDEX_PLAIN, params.coding, &status);
    ASSERT_NE(reader, nullptr) << std::hex << status.code;
    std::vector<uint8_t> back(size_t(size), 0xEE);
    ASSERT_EQ(reader->Read(back.data(), 0, uint32_t(size), &status), uint32_t(size));
    EXPECT_TRUE(std::equal(back.begin(), back.begin() + kStart, source->data.begin()));
    for (uint32_t i = 0; i < kClusters; ++i) {
        const auto from = back.begin() + kStart + int64_t(i) * kCluster;
        if (source->usedUnits[i]) {
            ASSERT_TRUE(std::equal(from, from + kCluster, source->data.begin() + (from - back.begin()))) << i;
        } else {
            ASSERT_TRUE(std::all_of(from, from + kCluster, [](uint8_t b) { return b == 0; })) << i;
        }
    }
    delete reader;
    delete writer;
    static_cast<IRIO*>(source)->Release();
}

}  // namespace
