/*
 * Tests the objects that name, create, open, move aside and delete the volumes of an image, for
 * files on disk and for a memory array. The folder tests run twice, once with a null VFS and once
 * with a VFS over the abs library, and expect the same results from both. Each works in a scratch
 * folder of its own and compares what the file set reports with what stat finds on disk.
 */
#include "engine/images/img_file_sets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "engine/io/vfs_over_abs_lib.h"
#include "image_test_support.h"

using namespace img_test;

namespace {

// The stream is a temporary, so the file is written out and closed by the time the function
// returns. An existing file is replaced, not appended to.
void Touch(const std::string& path, const char* text = "old") { std::ofstream(path) << text; }

class FolderProvider : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { m_vfs = GetParam() ? CreateVfsOverAbsLib(nullptr) : nullptr; }
    void TearDown() override
    {
        // TearDown runs after the test body has ended, so the file sets and volumes held there in
        // unique_ptr are gone before the VFS is released. It also runs when an ASSERT has left the
        // body early.
        if (m_vfs != nullptr) m_vfs->Release();
    }
    IRVfs* m_vfs = nullptr;
};

TEST_P(FolderProvider, MoveExistingAsideTakesTheNextFreeBadName)
{
    // The two variants use different folders because they may run at the same time, and Folder
    // deletes whatever it finds.
    const std::string folder = Folder(GetParam() ? "aside_vfs" : "aside_os");
    Touch(folder + "/disk01");
    // Takes number 1 in advance, so the search has to step on to $bad002.
    Touch(folder + "/$bad001$disk01");
    ImgFsMakeSettings settings;
    settings.vfs = m_vfs;
    std::unique_ptr<CArcMakeFiles> files(CreateImgFsMakeFiles(U16(folder + "/disk01").c_str(), settings));
    ASSERT_NE(nullptr, files);
    char16_t newName[600];
    ASSERT_TRUE(files->MoveExistingAside(1, newName, 600));
    EXPECT_EQ(U16(folder + "/$bad002$disk01"), newName);
    EXPECT_FALSE(Exists(folder + "/disk01"));
    // The next search starts at 2 (the counter was not raised).
    Touch(folder + "/disk01");
    // Number 2 now belongs to the file moved above, so a search from 2 has to go one further and
    // ends at 3.
    ASSERT_TRUE(files->MoveExistingAside(1, newName, 600));
    EXPECT_EQ(U16(folder + "/$bad003$disk01"), newName);
}

TEST_P(FolderProvider, CreateVolumeRespectsExistingFilesUnlessOverwriting)
{
    const std::string folder = Folder(GetParam() ? "create_vfs" : "create_os");
    Touch(folder + "/disk.ksm", "keep me");
    ImgFsMakeSettings settings;
    settings.vfs = m_vfs;
    std::unique_ptr<CArcMakeFiles> files(CreateImgFsMakeFiles(U16(folder + "/disk.ksm").c_str(), settings));
    ImgStatus status;
    // Without the overwrite flag an existing file makes the call return null and fill the status
    // with code, flags and path. The 7 bytes of "keep me" must still be there afterwards.
    EXPECT_EQ(nullptr, files->CreateVolume(&status, 1, false));
    EXPECT_EQ(0x1E810000u, status.code);
    EXPECT_EQ(0x31u, status.flags);
    EXPECT_EQ(U16(folder + "/disk.ksm"), status.path);
    struct stat st;
    ASSERT_EQ(0, stat((folder + "/disk.ksm").c_str(), &st));
    EXPECT_EQ(7, st.st_size);
    IImgIO* volume = files->CreateVolume(&status, 1, true);
    ASSERT_NE(nullptr, volume);
    // The caller owns the volume. Deleting it before stat means that the size is taken from a file
    // no longer in use; overwriting has cut it from 7 bytes to 0.
    delete volume;
    ASSERT_EQ(0, stat((folder + "/disk.ksm").c_str(), &st));
    EXPECT_EQ(0, st.st_size);
    char16_t name[600];
    ASSERT_TRUE(files->GetVolumeName(2, name, 600));
    // Volume 1 uses the base name as it is, while volume 2 gets its number in front of the
    // extension.
    EXPECT_EQ(U16(folder + "/disk2.ksm"), name);
    // Starts at a nonzero value, so the 0 checked below must have been written by DeleteVolume.
    // The second delete finds no file and reports the not found code.
    uint32_t code = 1;
    files->DeleteVolume(1, &code);
    EXPECT_EQ(0u, code);
    EXPECT_FALSE(Exists(folder + "/disk.ksm"));
    files->DeleteVolume(1, &code);
    EXPECT_EQ(0x1E820000u, code);
    files->Commit(&code);
    EXPECT_EQ(0u, code);
}

INSTANTIATE_TEST_SUITE_P(OsAndVfs, FolderProvider, ::testing::Bool());

TEST(ImgFsGetFiles, OpensByNameOnly)
{
    std::unique_ptr<CArcGetFiles> files(CreateImgFsGetFiles(nullptr, u"/some/where.ksm"));
    EXPECT_EQ(std::u16string(u"/some/where.ksm"), files->GetBaseName());
    EXPECT_FALSE(files->IsCaseSensitive()) << "without a VFS";
    ImgStatus status;
    // An empty name is refused with a code of its own, before the not found code could come into
    // play.
    EXPECT_EQ(nullptr, files->OpenVolumeFile(&status, 1, u""));
    EXPECT_EQ(0xA0000000u, status.code);
    ArcProviderInfo info;
    ASSERT_TRUE(files->GetVfs(&info));
    EXPECT_EQ(2u, info.kind);
    // An empty base name yields no object at all, so callers of CreateImgFsMakeFiles have to check
    // for null.
    EXPECT_EQ(nullptr, CreateImgFsMakeFiles(u"", ImgFsMakeSettings{}));
}

TEST(MemBufMakeFiles, EveryVolumeOverTheSameArray)
{
    // Declared before the file set and the volumes, so it's destroyed after them; they work on
    // this array.
    ImgByteArray array;
    std::unique_ptr<CArcMakeFiles> files(CreateMemBufMakeFiles(&array));
    ImgStatus status;
    std::unique_ptr<IImgIO> a(files->CreateVolume(&status, 1, false));
    a->Append("abc", 3, &status);
    std::unique_ptr<IImgIO> b(files->CreateVolume(&status, 2, false));
    // Volume 2 starts with the 3 bytes appended through volume 1, since both are views of one
    // array and creating a volume doesn't empty it.
    EXPECT_EQ(3u, b->GetSize());
    char16_t name[4];
    // The name is a single space whatever the base, so a buffer of 4 units is enough here.
    ASSERT_TRUE(files->GetVolumeName(7, name, 4));
    EXPECT_EQ(std::u16string(u" "), name);
    uint32_t code = 0;
    files->DeleteVolume(1, &code);
    EXPECT_EQ(0x100000u, code);
    ArcProviderInfo info;
    files->GetVfs(&info);
    EXPECT_EQ(4u, info.kind);
    // A null array doesn't stop the file set from being made; the error comes when a volume is
    // asked for.
    std::unique_ptr<CArcMakeFiles> none(CreateMemBufMakeFiles(nullptr));
    EXPECT_EQ(nullptr, none->CreateVolume(&status, 1, false));
    EXPECT_EQ(0x123001u, status.code);
}

}  // namespace
