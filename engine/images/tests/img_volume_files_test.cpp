/*
 * Checks the volumes over files and over a memory array, along with the mapping of system errors
 * to status codes and the syncing of a folder. The parameterised tests run each case on a plain
 * file and on a file opened through a VFS, and expect the same answers. The flush tests append two
 * blocks of 64 MiB to reach the point where a flush starts, then follow its result to Finish.
 * Sizes are confirmed with stat after the volume has been closed.
 */
#include "engine/images/img_volume_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/io/vfs_over_abs_lib.h"
#include "engine/runtime/status_codes.h"
#include "platform/win32/file_api.h"
#include "platform/win32/win_errors.h"
#include "testsupport/scratch_dir.h"

namespace {

// Copies char by char without decoding, so the paths have to be ASCII.
std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::string TmpPath(const char* name) { return testsupport::ProcessScratchFolder() + "/" + name; }

uint64_t FileSize(const std::string& path)
{
    struct stat st;
    // A missing file gives UINT64_MAX, so it can't be mistaken for an empty one.
    return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : UINT64_MAX;
}

TEST(MapOsErrorToStatus, ByKindOfError)
{
    struct Case {
        uint32_t error, expected;
    } cases[] = {{0, 0},
                 {8, 0xA1003000},
                 {2, 0x1E820000},
                 {3, 0x1E820000},
                 {80, 0x1E810000},
                 {183, 0x1E810000},
                 {112, 0x1E840000},
                 {5, 0x1E830000},
                 {109, 0x2B840000},
                 {23, 0x2B810000}};
    // The second argument is the fallback: 23 isn't among the mapped errors and comes back as
    // 0x2B810000. Error 0 stays 0 and doesn't take the fallback.
    for (const Case& c : cases) EXPECT_EQ(c.expected, MapOsErrorToStatus(c.error, 0x2B810000)) << c.error;
    // A null VFS is accepted, and a known error is mapped as above, without using the fallback 7.
    EXPECT_EQ(0x1E820000u, MapVfsErrorToStatus(nullptr, 2, 7));
}

// The two file objects behave alike: run each case through both.
struct FileKind {
    // Becomes part of file names and of the gtest name, so it has to be unique and made of
    // letters, digits or underscores.
    const char* name;
    bool viaVfs;
};

class VolumeFile : public ::testing::TestWithParam<FileKind> {
protected:
    void SetUp() override
    {
        if (GetParam().viaVfs) m_vfs = CreateVfsOverAbsLib(nullptr);
    }
    void TearDown() override
    {
        if (m_vfs != nullptr) m_vfs->Release();
    }
    // Returns null on failure with the reason in the status; otherwise the caller owns the volume
    // and deletes it. A null m_vfs selects the plain file.
    IImgIO* Create(const std::string& path, bool forWrite, ImgStatus* status)
    {
        return CreateFileVolume(status, m_vfs, U16(path).c_str(), forWrite);
    }
    IRVfs* m_vfs = nullptr;
};

TEST_P(VolumeFile, AppendAfterWriteAtGoesToTheEnd)
{
    const std::string path = TmpPath((std::string("wa_") + GetParam().name).c_str());
    ImgStatus status;
    IImgIO* volume = Create(path, true, &status);
    ASSERT_NE(nullptr, volume) << std::hex << status.code;
    EXPECT_EQ(~0ull, volume->GetMaxSize()) << "no limit on this file system";
    std::vector<uint8_t> block(8192, 1);
    ASSERT_EQ(8192u, volume->Append(block.data(), 8192, &status));
    // Writes inside the block already appended. The next append must still go to the end, not to
    // offset 8, so the size becomes 8192 + 10 = 8202.
    EXPECT_EQ(4u, volume->WriteAt("abcd", 4, 4, &status));
    EXPECT_EQ(0u, volume->WriteAt("x", -1, 1, &status));
    EXPECT_EQ(0x120000u, status.code);
    ASSERT_EQ(10u, volume->Append("0123456789", 10, &status));
    EXPECT_EQ(8202u, volume->GetSize());
    EXPECT_TRUE(volume->IsWritable());
    EXPECT_EQ(0u, volume->Finish(nullptr, 0, &status));
    EXPECT_EQ(0u, status.code);
    // A volume can be finished once; the second call reports a code of its own.
    volume->Finish(nullptr, 0, &status);
    EXPECT_EQ(0xA0010000u, status.code);
    // Closes the file before its size is read and before it's opened again for reading.
    delete volume;
    EXPECT_EQ(8202u, FileSize(path));

    IImgIO* reader = Create(path, false, &status);
    ASSERT_NE(nullptr, reader);
    EXPECT_EQ(8202u, reader->GetSize());
    char got[4];
    ASSERT_EQ(4u, reader->Read(got, 4, 4, &status));
    EXPECT_EQ(0, std::memcmp(got, "abcd", 4));
    char tail[20];
    // Of the 20 bytes asked for at 8192 only 10 exist. They are delivered, and the status still
    // gets a code, so a caller has to look at the count as well.
    EXPECT_EQ(10u, reader->Read(tail, 8192, 20, &status));
    EXPECT_EQ(0x2B810000u, status.code);
    // The status may hold the path with a four-character prefix that begins with a backslash. It
    // is skipped, so both kinds are compared with the same plain path.
    EXPECT_EQ(std::u16string(U16(path)), std::u16string(status.path).substr(status.path[0] == u'\\' ? 4 : 0));
    delete reader;
}

TEST_P(VolumeFile, MissingFileGivesNotFoundWithDetail)
{
    ImgStatus status;
    // The folder itself is missing, so the system error is 3 (path not found), not 2; both map to
    // the not found code.
    EXPECT_EQ(nullptr, Create(TmpPath("no/such/volume.ksm"), false, &status));
    EXPECT_EQ(0x1E820000u, status.code);
    EXPECT_EQ(0x121u, status.flags);
    EXPECT_EQ(GetParam().viaVfs ? 3u : 3u, status.systemError);
}

INSTANTIATE_TEST_SUITE_P(Kinds, VolumeFile, ::testing::Values(FileKind{"os", false}, FileKind{"vfs", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VolumeFileFlush, TwoAppendsOf64MiBFlushOnce)
{
    const std::string path = TmpPath("flush.ksm");
    ImgStatus status;
    // Made on the stack with its concrete class because the test needs the flush counters, which
    // it doesn't reach through IImgIO.
    CImgIOOverAbsFile volume(&status, U16(path).c_str(), true);
    ASSERT_EQ(0u, status.code);
    std::vector<uint8_t> block(64u << 20, 0x5A);
    ASSERT_EQ(block.size(), volume.Append(block.data(), uint32_t(block.size()), &status));
    // 64 MiB is below the flush threshold. The second block brings the total to exactly 128 MiB,
    // which starts one flush and sets the unflushed count back to 0.
    EXPECT_EQ(0u, volume.FlushCount());
    ASSERT_EQ(block.size(), volume.Append(block.data(), uint32_t(block.size()), &status));
    EXPECT_EQ(1u, volume.FlushCount());
    EXPECT_EQ(0u, volume.UnflushedBytes());
    std::remove(path.c_str());
}

// The flush after 128 MiB runs behind the appends; when it fails, Finish
// fails too, even though its own flush works: the data it was to put on
// the disk may be lost.
TEST(VolumeFileFlush, AFailedFlushBehindTheAppendsFailsFinish)
{
    const std::string path = TmpPath("flushfail.ksm");
    std::vector<uint8_t> block(64u << 20, 0x5A);
    // Runs with 0 failures serve as the control: the same steps have to succeed there, so an error
    // in the other runs comes from the injected failure.
    for (const int failures : {0, 1}) {
        for (const bool vfs : {false, true}) {
            SCOPED_TRACE(std::string(vfs ? "vfs" : "os") + (failures != 0 ? ", flush fails" : ""));
            ImgStatus status;
            IRVfs* fileSystem = vfs ? CreateVfsOverAbsLib(nullptr) : nullptr;
            std::unique_ptr<CImgIOOverFsFile> volume(vfs ? static_cast<CImgIOOverFsFile*>(new CImgIOOverVfsFile(
                                                               &status, fileSystem, U16(path).c_str(), true))
                                                         : new CImgIOOverAbsFile(&status, U16(path).c_str(), true));
            ASSERT_EQ(0u, status.code);
            ASSERT_EQ(block.size(), volume->Append(block.data(), uint32_t(block.size()), &status));
            // Set between the two appends, so that the flush started by the second one meets the
            // failure.
            SetFlushFailureForTest(ERROR_IO_DEVICE, failures);
            ASSERT_EQ(block.size(), volume->Append(block.data(), uint32_t(block.size()), &status));
            EXPECT_EQ(0u, status.code) << "the append does not wait for the flush";
            EXPECT_EQ(1u, volume->FlushCount());
            volume->Finish(nullptr, 0, &status);
            // Switched off before the checks, so no injected failure is left over for the next
            // round of the loop.
            SetFlushFailureForTest(0);
            EXPECT_EQ(status.code, failures != 0 ? kStatusWriteFailed : 0u);
            // The volume goes first because it works through the VFS released on the next line.
            // The file is then closed when its size is checked, and it has full length even where
            // Finish failed.
            volume.reset();
            if (fileSystem != nullptr) fileSystem->Release();
            EXPECT_EQ(FileSize(path), 2 * block.size());
            std::remove(path.c_str());
        }
    }
}

TEST(MemoryVolume, Rules)
{
    // Declared before the volume that writes into it, so it's destroyed later.
    ImgByteArray array;
    CImgIOOverMemBuffer volume(&array);
    ImgStatus status;
    char buffer[16];
    // Reading an empty array counts as an offset out of range and gives 0x120000, not the code of
    // a short read.
    EXPECT_EQ(0u, volume.Read(buffer, 0, 16, &status));
    EXPECT_EQ(0x120000u, status.code);
    std::vector<uint8_t> bytes(100, 3);
    EXPECT_EQ(100u, volume.Append(bytes.data(), 100, &status));
    EXPECT_EQ(100u, volume.GetSize());
    EXPECT_EQ(100u, array.Count());
    EXPECT_EQ(0u, volume.WriteAt(bytes.data(), 150, 1, &status));
    EXPECT_EQ(0x120000u, status.code);
    // Of the 50 bytes offered at offset 90 only the 10 that overlap the existing 100 are written.
    // A start past the end, like 150 above, is refused outright.
    EXPECT_EQ(10u, volume.WriteAt(bytes.data(), 90, 50, &status)) << "never grows through WriteAt";
    EXPECT_EQ(10u, volume.Read(buffer, 90, 16, &status));
    EXPECT_EQ(0xFFFFFFFFull, volume.GetMaxSize());
    // A volume without an array can be made, but each append to it is refused.
    CImgIOOverMemBuffer noArray(nullptr);
    EXPECT_EQ(0u, noArray.Append(bytes.data(), 1, &status));
    EXPECT_EQ(0x120000u, status.code);
}

TEST(SyncParentFolder, SyncsTheFolderOfAFile)
{
    // Nothing here creates the file; it's enough that its folder exists. In the second call the
    // folder is missing, so there's nothing to open and sync.
    EXPECT_TRUE(SyncParentFolder(U16(TmpPath("anything.ksm")).c_str()));
    EXPECT_FALSE(SyncParentFolder(U16(TmpPath("no_such_folder_for_sync/x.ksm")).c_str()));
}

}  // namespace
