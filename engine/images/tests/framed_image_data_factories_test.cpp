/*
 * Hands archives of several kinds to the two image data factories and to the memory log call, and
 * reads the outcome from the returned pointer and the status code. A null result with code 0 means
 * the factory declined and the caller still owns the archive. A null result with another code
 * means the archive was deleted together with the object that failed to open.
 */
#include <vector>

#include "engine/images/framed_image_data_factories.h"
#include "engine/images/tests/image_fixture.h"
#include <gtest/gtest.h>

using namespace img_test;

namespace {

const uint8_t kKey[40] = {};

TEST(FramedImageDataFactories, OnlyFramedImageDataIsOpenedAndOtherArchivesStayWithTheCaller)
{
    std::vector<uint8_t> bytes = BuildImage({{0, 1, 0, SessionInfos(5)}});
    for (uint32_t kind : {0u, 2u, 4u}) {
        auto* archive = new MemoryArchive(&bytes, kind);
        ImgStatus status;
        status.code = 0;
        EXPECT_EQ(CreateFramedImageDataReader(&status, archive, kKey), nullptr) << kind;
        EXPECT_EQ(CreateFramedImageDataBuilder(&status, archive, kKey), nullptr) << kind;
        EXPECT_EQ(status.code, 0u) << "nothing was created";
        EXPECT_NE(archive->GetSize(), 0u) << "the archive is alive";
        delete archive;  // still the caller's
    }
    ImgStatus status;
    EXPECT_EQ(CreateFramedImageDataReader(&status, nullptr, kKey), nullptr);
    EXPECT_EQ(status.code, 0u);

    CRFramedImageDataReaderImp* reader = CreateFramedImageDataReader(&status, new MemoryArchive(&bytes), kKey);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->GetLoadedEntryCount(), 1u);
    delete reader;  // and the archive with it

    // Thirty bytes could hold a 24-byte locator frame, but these are all zero and no frame ends
    // the archive.
    std::vector<uint8_t> damaged(30, 0);
    EXPECT_EQ(CreateFramedImageDataReader(&status, new MemoryArchive(&damaged), kKey), nullptr);
    EXPECT_NE(status.code, 0u) << "the archive went with the failed object";
}

TEST(FramedImageDataFactories, TheMemoryLogIsNeverFilled)
{
    CTypedArray<> text;
    text.Append(1);
    EXPECT_FALSE(GetMemoryLogText(2, &text));
    EXPECT_EQ(text.Count(), 0u);
    EXPECT_FALSE(GetMemoryLogText(1, nullptr));
}

}  // namespace
