/*
 * Pins down the id lists, the volume type mapping, the defaults of a new archive and the error
 * record that image building uses. The first two tests compare plain function results with literal
 * values, so a changed table entry or default shows up here. The last test passes one progress
 * object and one error record to a setter and a getter, first on one thread, then with a reader
 * racing the writer.
 */
#include "engine/scan/image_builder_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <thread>

namespace {

// Counts ids up to the zero that ends a list, without that zero; a list lacking it would be read
// past its end.
size_t ListLength(const InfoId* ids)
{
    size_t n = 0;
    while (ids[n] != 0) ++n;
    return n;
}

TEST(ImageBuilderSupport, InfoIdListsAndTypeNormalisation)
{
    // Fatal on a mismatch, because the checks below index up to 39 and build a set from exactly 40
    // ids.
    ASSERT_EQ(ListLength(GetImageExcludedInfoIds()), 40u);
    ASSERT_EQ(ListLength(GetImageIdentityInfoIds()), 9u);
    // Compares addresses, not contents: both calls have to return the same array.
    EXPECT_EQ(GetImageExcludedInfoIds(), GetImageExcludedInfoIds());
    const InfoId* excluded = GetImageExcludedInfoIds();
    EXPECT_EQ(excluded[0], MakeInfoId("BASE", 0x1));
    EXPECT_EQ(excluded[3], MakeInfoId("DRVA", 0x2));
    EXPECT_EQ(excluded[4], MakeInfoId("DRVA", 0x14));
    EXPECT_EQ(excluded[23], MakeInfoId("PART", 0x201));
    EXPECT_EQ(excluded[29], MakeInfoId("PART", 0x207));
    EXPECT_EQ(excluded[38], MakeInfoId("PART", 0x341));
    EXPECT_EQ(excluded[39], MakeInfoId("WLDM", 0x30));
    EXPECT_EQ(std::set<InfoId>(excluded, excluded + 40).size(), 40u);
    const InfoId identity[] = {MakeInfoId("BASE", 0x21), MakeInfoId("BASE", 0x25), MakeInfoId("SIZE", 0x1),
                               MakeInfoId("IDNT", 0x1),  MakeInfoId("IDNT", 0x40), MakeInfoId("SCSI", 0x1),
                               MakeInfoId("PART", 0x2),  MakeInfoId("PART", 0x1),  MakeInfoId("PART", 0x210)};
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(GetImageIdentityInfoIds()[i], identity[i]) << i;
    // 35 and 36 lie among the types folded into 17 yet keep their value, so a plain range test
    // would not do.
    for (uint32_t type : {17u, 32u, 33u, 34u, 37u, 40u}) EXPECT_EQ(NormalizeVolumeObjType(type), 17u) << type;
    for (uint32_t type : {0u, 1u, 16u, 35u, 36u, 48u}) EXPECT_EQ(NormalizeVolumeObjType(type), type) << type;
}

TEST(ImageBuilderSupport, NewArchiveParamsDropWhatTheRecordHeld)
{
    SArchiveParams params;
    // A field that the call leaves alone keeps its 0xAB bytes and fails its check below.
    std::memset(&params, 0xAB, sizeof params);
    params.newArchiveId = false;
    // 4 GiB is 2^32, so a limit cut to 32 bits would read back as 0.
    InitNewArchiveParams(params, 4ull << 30);
    EXPECT_EQ(params.formatVersion, 3u);
    EXPECT_EQ(params.formatValue1, 2u);
    EXPECT_EQ(params.dataFormat, 3u);
    EXPECT_EQ(params.formatValue2, 16u);
    EXPECT_EQ(params.archiveId, 0u);
    EXPECT_TRUE(params.newArchiveId);
    EXPECT_EQ(params.volumeSizeLimit, 4ull << 30);
}

TEST(ImageBuilderSupport, ErrorDetailAndStateChangeTogether)
{
    CRProgressSimplePart progress;
    SImageErrorDetail lastError{};
    SImageErrorDetail detail{};
    detail.value1 = 5;
    detail.value2 = -7;
    std::memcpy(detail.shortText, u"short", 12);
    std::memcpy(detail.longText, u"a longer text", 28);
    // Cancelled first, so that the next check shows the error replacing that state.
    progress.Cancel();
    SetImageBuilderError(progress, lastError, 0x2B820000, &detail);
    EXPECT_FALSE(progress.IsCanceled());
    SImageErrorDetail read{};
    EXPECT_EQ(GetImageBuilderError(progress, lastError, &read), 0x2B820000u);
    EXPECT_EQ(read.value1, 5);
    EXPECT_EQ(read.value2, -7);
    EXPECT_EQ(std::u16string(read.longText), u"a longer text");
    // A null detail clears the stored one; `read` still holds 5 and -7 until the getter overwrites
    // it.
    SetImageBuilderError(progress, lastError, 0x120000, nullptr);
    EXPECT_EQ(GetImageBuilderError(progress, lastError, &read), 0x120000u);
    EXPECT_EQ(read.value1, 0);
    EXPECT_EQ(read.value2, 0);
    EXPECT_EQ(read.shortText[0], 0);
    EXPECT_EQ(read.longText[0], 0);

    // A reader never sees one failure's code with another's detail.
    SImageErrorDetail a{}, b{};
    // Both values equal the code they are stored with, so one comparison reveals a torn detail and
    // another a mismatched pair.
    a.value1 = a.value2 = 1;
    b.value1 = b.value2 = 2;
    std::atomic<bool> done{false};
    std::atomic<int> mixed{0};
    std::thread reader([&] {
        while (!done.load()) {
            SImageErrorDetail seen{};
            const uint32_t code = GetImageBuilderError(progress, lastError, &seen);
            if (seen.value1 != seen.value2 || (code == 1 && seen.value1 != 1) || (code == 2 && seen.value1 != 2))
                mixed.fetch_add(1);
        }
    });
    for (int i = 0; i < 20000; ++i) SetImageBuilderError(progress, lastError, i % 2 ? 1 : 2, i % 2 ? &a : &b);
    done.store(true);
    reader.join();
    EXPECT_EQ(mixed.load(), 0);
}

}  // namespace
