#include "platform/win32/crash_file_api.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "testsupport/scratch_dir.h"

TEST(CrashFiles, TempFilesArePrivateAndNew)
{
    const testsupport::ScratchDir scratch("qm-crashfile");
    ASSERT_TRUE(scratch.IsValid());
    const std::string folder = scratch.Path() + "/";
    char first[512], second[512];
    const int a = CrashCreateTempFile(folder.c_str(), first, sizeof(first));
    const int b = CrashCreateTempFile(folder.c_str(), second, sizeof(second));
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_STRNE(first, second);
    struct stat st {};
    ASSERT_EQ(stat(first, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(CrashWriteFile(a, "abc", 3));
    EXPECT_EQ(CrashFileSize(a), 3);
    CrashCloseFile(a);
    CrashCloseFile(b);
    EXPECT_TRUE(CrashDeleteFile(first));
    EXPECT_TRUE(CrashDeleteFile(second));
    char small[8];
    EXPECT_EQ(CrashCreateTempFile(folder.c_str(), small, sizeof(small)), -1);
    EXPECT_EQ(CrashCreateTempFile("", first, sizeof(first)), -1);
}
