// Imaging one object's data into a framed image and reading it back.
#include "engine/images/image_object_copy.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/drives/tests/copy_test_support.h"
#include "engine/images/framed_object_reader.h"
#include "engine/images/gost.h"
#include "engine/images/tests/framed_object_helpers.h"
#include "engine/images/tests/memory_archive.h"

using namespace img_test;

namespace {

// Opens the image itself in every test. A password key is used only for the data of a single
// object, through its request.
constexpr uint8_t kNoKey[40] = {};
// Readable text to search for in the finished image. Its sizeof includes the terminator, which is
// why the copies and searches use one byte less.
const char kMarker[] = "QUILLMEND-PLAINTEXT-MARKER";

// Owns the test stream and releases it at the end. The pointer from object() is borrowed, so a
// request that holds it must not be used after its Source is gone.
struct Source {
    explicit Source(std::vector<uint8_t> bytes) : io(new copy_test::CTestIo(std::move(bytes))) {}
    ~Source() { static_cast<IRIO*>(io)->Release(); }
    IRInterface* object() const { return static_cast<IRIO*>(io); }
    copy_test::CTestIo* io;
};

// Half random, a run of zeros, and the marker repeated.
std::vector<uint8_t> SourceBytes(size_t size, uint32_t seed)
{
    // For 787432 bytes the zeros run from 393716 up to 590574, and the marker then repeats every
    // 4096 bytes with the pattern left in between. The loop stops early enough for the last copy
    // to stay inside the buffer.
    std::vector<uint8_t> bytes = copy_test::Pattern(size, seed);
    std::fill(bytes.begin() + size / 2, bytes.begin() + size * 3 / 4, 0);
    for (size_t at = size * 3 / 4; at + sizeof kMarker < size; at += 4096)
        std::memcpy(bytes.data() + at, kMarker, sizeof kMarker - 1);
    return bytes;
}

// Keeps the two reports of a failure apart: state is what the progress object ended with, detail
// is the status filled in by the imaging call.
struct Outcome {
    bool ok;
    uint32_t state;
    ImgStatus detail;
};

// Images the source into the image held in `bytes` (a new one when empty).
Outcome Image(std::vector<uint8_t>* bytes, const ImageObjectRequest& request)
{
    ImgStatus status;
    // The archive works directly on the caller's vector, so a second call with the same vector
    // adds an object to the image that the first call left there.
    std::unique_ptr<CRFramedImageDataBuilderImp> data(
        CreateImageDataBuilder(&status, new MemoryArchive(bytes), kNoKey));
    EXPECT_NE(data, nullptr) << std::hex << status.code;
    CKsiImageBuilderProgress progress(nullptr);
    progress.Start(0x42410002, 0);
    Outcome outcome{};
    uint32_t skipped = 0;
    outcome.ok = ImageObjectData(data.get(), request, &progress, &outcome.detail, &skipped);
    outcome.state = progress.GetState();
    // Reached after a failed imaging too, since nothing above returns early. The image thus gets
    // its table in both cases.
    data->WriteObjectTable(&status);
    EXPECT_EQ(status.code, 0u);
    return outcome;
}

// Looks for an index with MACs first and falls back to the plain one, reporting through kindOut
// which it found. The image is opened without the object's key, which goes only to the object
// reader. If either reader is missing the result is empty, so the caller's comparison fails as
// well.
std::vector<uint8_t> ReadBack(std::vector<uint8_t>* bytes, uint32_t number, const uint8_t key[40], uint64_t size,
                              uint8_t* kindOut = nullptr)
{
    ImgStatus status;
    std::unique_ptr<CRFramedImageDataReaderImp> data(CreateImageDataReader(&status, new MemoryArchive(bytes), kNoKey));
    EXPECT_NE(data, nullptr);
    if (!data) return {};
    ImageFrameLocation location{};
    uint8_t kind = OBJ_INDEX_MAC;
    if (!data->LocateObject(number, kind, &location)) {
        kind = OBJ_INDEX_PLAIN;
        EXPECT_TRUE(data->LocateObject(number, kind, &location));
    }
    if (kindOut) *kindOut = kind;
    std::unique_ptr<CRFramedObjectReader> reader(
        CreateFramedObjectReader(&status, data->GetArchive(), kind, location, key, false, kReaderNoLimit));
    EXPECT_NE(reader, nullptr) << std::hex << status.code;
    if (!reader) return {};
    std::vector<uint8_t> out(size);
    EXPECT_EQ(reader->Read(out.data(), 0, uint32_t(size), &status), uint32_t(size)) << std::hex << status.code;
    return out;
}

bool HoldsMarker(const std::vector<uint8_t>& bytes)
{
    return std::search(bytes.begin(), bytes.end(), kMarker, kMarker + sizeof kMarker - 1) != bytes.end();
}

TEST(ImageObjectData, FullObjectsReadBackAtEveryLevelAndKeyedOnesHideTheirData)
{
    struct Case {
        const char* what;
        uint32_t level;
        bool key;
        uint32_t flags;
    } cases[] = {
        {"level 0", 0, false, kImageItemAllData},
        {"level 1", 1, false, kImageItemAllData},
        {"level 9", 9, false, kImageItemAllData},
        {"level 1 enciphered", 1, true, kImageItemAllData},
        {"level 0 enciphered with MACs", 0, true, kImageItemAllData | kImageItemMacPerBlock},
    };
    // Three full blocks of 262144 bytes and a short one of 1000, so the read back also covers an
    // incomplete last block.
    const std::vector<uint8_t> bytes = SourceBytes(3 * 262144 + 1000, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Source source(bytes);
        ImageObjectRequest request;
        request.source = source.object();
        request.itemFlags = c.flags;
        request.objectNumber = 4;
        request.compressionLevel = c.level;
        request.encipher = c.key;
        if (c.key) DeriveFrameKey("password", -1, request.keyMaterial);
        std::vector<uint8_t> image;
        const Outcome outcome = Image(&image, request);
        ASSERT_TRUE(outcome.ok) << std::hex << outcome.state;
        EXPECT_EQ(outcome.state, 0x10000u);
        // True for the first case alone. Levels 1 and 9 compress the marker away, and the last
        // case stores at level 0 but enciphers.
        EXPECT_EQ(HoldsMarker(image), !c.key && c.level == 0) << "only stored frames show the marker";
        uint8_t kind = 0;
        EXPECT_EQ(ReadBack(&image, 4, c.key ? request.keyMaterial : kNoKey, bytes.size(), &kind), bytes);
        EXPECT_EQ(kind, (c.flags & kImageItemMacPerBlock) != 0 ? OBJ_INDEX_MAC : OBJ_INDEX_PLAIN);
    }
}

TEST(ImageObjectData, DifferentialObjectWritesOnlyChangedBlocks)
{
    std::vector<uint8_t> bytes = SourceBytes(8 * 262144, 9);
    std::vector<uint8_t> image;
    {
        Source source(bytes);
        ImageObjectRequest request;
        request.source = source.object();
        request.objectNumber = 1;
        // The MACs written per block here are what the second object is compared with later.
        request.itemFlags = kImageItemAllData | kImageItemMacPerBlock;
        ASSERT_TRUE(Image(&image, request).ok);
    }
    // Counts the data frames of the whole image, not of one object. Blocks 4 and 5 of the source
    // are all zeros and still count, which makes 8 frames for 8 blocks.
    const size_t before = DataFrameCount(image);
    EXPECT_EQ(before, 8u);
    // Two blocks change.
    bytes[262144 * 2 + 5] ^= 0xFF;
    // A single flipped bit in block 6 must be enough for the block to be written again.
    bytes[262144 * 6 + 100] ^= 0x01;
    Source changed(bytes);
    ImageObjectRequest request;
    request.source = changed.object();
    request.objectNumber = 2;
    request.baseObjectNumber = 1;
    request.itemFlags = kImageItemAllData | kImageItemMacCompareBase;
    const Outcome outcome = Image(&image, request);
    ASSERT_TRUE(outcome.ok) << std::hex << outcome.state;
    // 8 frames from the base and 2 for the changed blocks make 10. The read back of object 2 must
    // therefore get its other six blocks through object 1.
    EXPECT_EQ(DataFrameCount(image), before + 2);
    EXPECT_EQ(ReadBack(&image, 2, kNoKey, bytes.size()), bytes);

    // A base without any index: no writer.
    request.baseObjectNumber = 77;
    request.objectNumber = 3;
    // The rest of the request is unchanged, so the unknown base number alone causes the failure.
    const Outcome missing = Image(&image, request);
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.state, kStatusImageNoWriter);
}

TEST(ImageObjectData, UsedClustersAndFailuresReachTheProgress)
{
    // A used-cluster item of a source with a map: unused clusters hold no
    // data and read back as zeros.
    std::vector<uint8_t> bytes = copy_test::Pattern(1000 + 512 * 4096, 2);
    Source source(bytes);
    // The map starts at byte 1000 and covers 512 clusters of 4096 bytes, exactly to the end of the
    // source. Every seventh cluster is used, from 0 to 511, which makes 74.
    source.io->unitSize = 4096;
    source.io->unitStart = 1000;
    source.io->usedUnits.assign(512, false);
    for (uint32_t i = 0; i < 512; i += 7) source.io->usedUnits[i] = true;
    ImageObjectRequest request;
    request.source = source.object();
    request.itemFlags = kImageItemUsedData;
    request.objectNumber = 1;
    std::vector<uint8_t> image;
    ASSERT_TRUE(Image(&image, request).ok);
    // The 1000 bytes before the first cluster lie outside the map and must survive. Cluster 1 is
    // unused, so bytes 5096 up to 9192 are expected as zeros.
    std::vector<uint8_t> expected = bytes;
    for (uint32_t i = 0; i < 512; ++i)
        if (!source.io->usedUnits[i])
            std::fill(expected.begin() + 1000 + i * 4096, expected.begin() + 1000 + (i + 1) * 4096, 0);
    EXPECT_EQ(ReadBack(&image, 1, kNoKey, bytes.size()), expected);

    // No source object.
    request.source = nullptr;
    std::vector<uint8_t> other;
    // A missing source must end in a failed outcome with its own state rather than a crash, and it
    // is tried on a fresh image.
    const Outcome none = Image(&other, request);
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.state, kStatusImageNoSourceIo);
}

}  // namespace
