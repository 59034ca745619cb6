// The default bodies of IRVfs slots 13 and 14, over a VFS whose paths are
// not the OS's own.
#include <gtest/gtest.h>

#include "engine/io/tests/vfs_test_support.h"
#include "engine/io/vfs.h"
#include "engine/objects/if_ptr.h"

namespace {

using vfs_test::FakeVfs;

class MappedVolumeVfs : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake = new FakeVfs(kVfsFlagWindowsPaths);
        vfs.attach(fake);
        fake->volumeRoot = u"X:";
        fake->mappedName = u"/mnt/x";
        fake->volumeAnswer = kVfsVolRootFolder | kVfsVolMappedName;
    }

    FakeVfs* fake = nullptr;
    if_ptr<IRVfs> vfs;
};

TEST_F(MappedVolumeVfs, MapsAPathThroughItsVolume)
{
    char16_t target[64];
    ASSERT_TRUE(vfs->VfsToOsPath(u"X:\\dir\\file", target, 64));
    EXPECT_EQ(std::u16string(target), u"/mnt/x\\dir\\file");
    ASSERT_TRUE(vfs->VfsToOsPath(u"x:", target, 64));  // the volume itself
    EXPECT_EQ(std::u16string(target), u"/mnt/x");
    // The answer and its terminator must fit: 6 + 4 + 1 units.
    EXPECT_TRUE(vfs->VfsToOsPath(u"X:\\abc", target, 11));
    EXPECT_FALSE(vfs->VfsToOsPath(u"X:\\abcd", target, 11));
    EXPECT_EQ(target[0], u'\0');
}

TEST_F(MappedVolumeVfs, RefusesUnmappedVolumesAndMissingArguments)
{
    char16_t target[64];
    fake->volumeAnswer = kVfsVolRootFolder;  // known, but not mapped
    EXPECT_FALSE(vfs->VfsToOsPath(u"X:\\dir", target, 64));
    fake->volumeAnswer = kVfsVolRootFolder | kVfsVolMappedName;
    EXPECT_FALSE(vfs->VfsToOsPath(u"Y:\\dir", target, 64));  // on no volume
    EXPECT_FALSE(vfs->VfsToOsPath(nullptr, target, 64));
    EXPECT_FALSE(vfs->VfsToOsPath(u"X:\\dir", nullptr, 64));
    EXPECT_FALSE(vfs->VfsToOsPath(u"X:\\dir", target, 0));
    // Without native paths there is no way back.
    EXPECT_FALSE(vfs->OsToVfsPath(u"/mnt/x/dir", target, 64));
}

TEST(NativeVfsDefaults, CopyWholePathsOnly)
{
    FakeVfs* fake = new FakeVfs(kVfsFlagNativePaths);
    if_ptr<IRVfs> vfs(fake);
    char16_t target[8];
    EXPECT_TRUE(vfs->VfsToOsPath(u"/a/b", target, 8));
    EXPECT_EQ(std::u16string(target), u"/a/b");
    EXPECT_TRUE(vfs->OsToVfsPath(u"/a/bcde", target, 8));
    EXPECT_FALSE(vfs->OsToVfsPath(u"/a/bcdef", target, 8));
    // Native paths need no volume query.
    EXPECT_TRUE(fake->queried.empty());
}

}  // namespace
