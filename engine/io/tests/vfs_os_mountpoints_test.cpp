#include "engine/io/vfs_os_mountpoints.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>
#include <vector>
#include <set>
#include <string>

#include "engine/io/abs_attributes.h"
#include "engine/io/tests/vfs_test_support.h"
#include "engine/io/vfs_registry.h"
#include "engine/objects/if_ptr.h"
#include "engine/runtime/wide_char_array.h"
#include "platform/win32/mount_table.h"
#include "platform/win32/win_errors.h"
#include "testsupport/loop_device.h"
#include "testsupport/run_program.h"

namespace {

using vfs_test::TempFolder;
using vfs_test::U8;
using vfs_test::W;

// A mount table of its own: "/", the kernel's /proc, "/data" with a nested
// mount, "/old" mounted twice, and a mount on a real temporary folder.
class MountVfsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(temp.ok());
        std::filesystem::create_directories(temp / "proc/self");
        std::filesystem::create_directories(temp / "fs/data");
        std::filesystem::create_directories(temp / "fs/database");
        std::filesystem::create_directories(temp / "fs/share");
        realMount = temp / "fs/data";
        shareMount = temp / "fs/share";
        vfs_test::WriteFile(temp / "proc/self/mountinfo",
                            "1 0 8:1 / / rw - ext4 /dev/qmtest1 rw\n"
                            "2 1 0:5 / /proc rw - proc proc rw\n"
                            "3 1 8:2 / /data rw - ext4 /dev/qmtest2 rw\n"
                            "4 3 8:3 / /data/inner rw - ext4 /dev/qmtest3 rw\n"
                            "5 1 8:4 / /old rw - ext4 /dev/qmtest4 rw\n"
                            "6 1 8:5 / /old rw - ext4 /dev/qmtest5 rw\n"
                            "7 1 8:6 / " +
                                realMount +
                                " rw - ext4 /dev/qmtest6 rw\n"
                                "8 1 0:50 / " +
                                shareMount + " rw - cifs //srv/share rw\n");
        SetSystemRootsForTest((temp / "proc").c_str(), nullptr, nullptr);
        mounts = new CRVfsOsMountpoints(nullptr);
        vfs.attach(static_cast<IRVfs*>(mounts));
    }
    void TearDown() override { ResetSystemRootsForTest(); }

    std::string MountName(int32_t index)
    {
        MountRecord record;
        if (!mounts->GetMountRecord(index, &record)) return "<none>";
        return U8(record.volume.rootFolder);
    }

    std::set<std::string> ListRoot(const char16_t* path)
    {
        std::set<std::string> names;
        uint32_t error = 99;
        if_ptr<IRVfsDirEnum> listing(vfs->OpenDirEnum(nullptr, path, 0x30F, 0, nullptr, nullptr, &error));
        EXPECT_TRUE(listing);
        EXPECT_EQ(error, 0u);
        if (!listing) return names;
        char16_t name[256];
        VfsItemInfo item;
        VfsVolumeInfoRecord volume;
        while (listing->Next(name, 256, &item, &volume)) {
            names.insert(U8(name));
            // Every entry is a mount: a folder that is the root of its volume.
            EXPECT_EQ(item.attributes & (kVfsItemAttrMount | kAbsAttrFolder), kVfsItemAttrMount | kAbsAttrFolder);
            EXPECT_EQ(item.isVolumeRoot, 1);
        }
        return names;
    }

    bool Record(const std::string& name, MountRecord* record)
    {
        return mounts->GetMountRecord(mounts->FindMount(W(name).c_str(), false), record) &&
               U8(record->volume.rootFolder) == name;
    }

    TempFolder temp;
    std::string realMount;
    std::string shareMount;
    CRVfsOsMountpoints* mounts = nullptr;
    if_ptr<IRVfs> vfs;
};

TEST_F(MountVfsTest, DescribesNativePathsOverManagedVolumes)
{
    const VfsInfoBlock* info = vfs->GetVfsInfo();
    EXPECT_NE(info->flags & kVfsFlagNativePaths, 0u);
    EXPECT_EQ(info->kind, 7u);
    EXPECT_EQ(info->capabilities, 0x1BF);
}

TEST_F(MountVfsTest, MatchesMountsOnlyAtComponentBoundaries)
{
    struct Case {
        const char16_t* path;
        const char* mount;
    };
    const Case cases[] = {
        {u"/data/x", "/data"},
        {u"/data", "/data"},
        {u"/data/", "/data"},
        {u"/database/x", "/"},  // not through "/data"
        {u"/datax", "/"},
        {u"/data/inner/y", "/data/inner"},
        {u"/data/innermost", "/data"},
        {u"/old/z", "/old"},
        {u"/", "/"},
    };
    mounts->Refresh();
    for (const Case& c : cases) EXPECT_EQ(MountName(mounts->FindMount(c.path, false)), c.mount) << U8(c.path);
    EXPECT_EQ(mounts->FindMount(u"relative/path", false), -1);
    EXPECT_EQ(mounts->FindMount(nullptr, false), -1);
    // Names compare by case on this system.
    EXPECT_EQ(MountName(mounts->FindMount(u"/DATA/x", false)), "/");
}

TEST_F(MountVfsTest, ListsTopLevelMountsAndEveryMountUnderTheListingPrefix)
{
    // The kernel's /proc is no volume; "/old" is listed once.
    EXPECT_EQ(ListRoot(u""), (std::set<std::string>{"/", "/data", "/old"}));
    EXPECT_EQ(ListRoot(kVfsListingPrefix),
              (std::set<std::string>{"/", "/data", "/data/inner", "/old", realMount, shareMount}));
}

TEST_F(MountVfsTest, ResolvesPathsThroughTheirMount)
{
    const std::u16string below = W(realMount + "/x");
    ResolvedVfsPath resolved;
    ASSERT_TRUE(mounts->ResolveVfsPath(below.c_str(), &resolved, kResolvePlain));
    EXPECT_EQ(MountName(resolved.mountIndex), realMount);
    EXPECT_EQ(U8(resolved.Text()), realMount + "/x");
    EXPECT_EQ(resolved.isMountRoot, 0);
    EXPECT_EQ(resolved.osPrefixLength, W(realMount).size());

    const std::u16string beside = W(temp / "fs/database/x");
    ResolvedVfsPath other;
    ASSERT_TRUE(mounts->ResolveVfsPath(beside.c_str(), &other, kResolvePlain));
    EXPECT_EQ(MountName(other.mountIndex), "/");
    EXPECT_EQ(U8(other.Text()), temp / "fs/database/x");

    ResolvedVfsPath root;
    ASSERT_TRUE(mounts->ResolveVfsPath(kVfsListingPrefix, &root, kResolvePlain));
    EXPECT_EQ(root.isVfsRoot, 1);
    EXPECT_EQ(root.listNested, 1);

    // The raw prefix hands the rest over unchanged.
    const std::u16string raw = std::u16string(kVfsRawPrefix) + u"/data/x";
    ResolvedVfsPath unchanged;
    ASSERT_TRUE(mounts->ResolveVfsPath(raw.c_str(), &unchanged, kResolvePlain));
    EXPECT_EQ(unchanged.mountIndex, -1);
    EXPECT_EQ(std::u16string(unchanged.Text()), u"/data/x");
}

TEST_F(MountVfsTest, AnswersMountRootsAndWorksBelowThem)
{
    const std::u16string mountRoot = W(realMount);
    VfsItemInfo item;
    item.mask = kVfsItemAttributes;
    VfsVolumeInfoRecord volume;
    volume.mask = kVfsVolRootFolder;
    ASSERT_EQ(vfs->GetItemInfo(mountRoot.c_str(), &item, &volume, nullptr, nullptr), 0u);
    EXPECT_EQ(item.attributes, kVfsItemAttrMount | kAbsAttrFolder);
    EXPECT_EQ(item.isVolumeRoot, 1);
    EXPECT_NE(item.mask & (kVfsItemAttributes | kVfsItemVolumeRoot), 0u);
    EXPECT_EQ(U8(volume.rootFolder), realMount);
    EXPECT_NE(volume.mask & kVfsVolMappedName, 0u);

    // The neighbour whose name starts like the mount is an ordinary folder.
    const std::u16string neighbour = W(temp / "fs/database");
    item.mask = kVfsItemAttributes;
    ASSERT_EQ(vfs->GetItemInfo(neighbour.c_str(), &item, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(item.attributes & kVfsItemAttrMount, 0u);
    EXPECT_NE(item.attributes & kAbsAttrFolder, 0u);

    // A mount root is not changed through the VFS; below it everything works.
    EXPECT_EQ(vfs->CreateFolder(mountRoot.c_str()), static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(vfs->RemoveFolder(mountRoot.c_str()), static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(vfs->CreateFolder(W(realMount + "/sub").c_str()), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(realMount + "/sub"));
    EXPECT_EQ(vfs->CreateFolder(W(temp / "fs/database/sub").c_str()), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(temp / "fs/database/sub"));
    item.mask = kVfsItemAttributes;
    ASSERT_EQ(vfs->GetItemInfo(W(realMount + "/sub").c_str(), &item, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(item.attributes & (kVfsItemAttrMount | kAbsAttrFolder), kAbsAttrFolder);

    // The VFS root itself has no item information.
    item.mask = kVfsItemAttributes;
    EXPECT_EQ(vfs->GetItemInfo(u"", &item, nullptr, nullptr, nullptr), static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(item.mask, 0u);

    // Mount roots take the character set and the name property.
    VfsVolumeInfoRecord properties;
    properties.mask = kVfsVolCodePage;
    properties.codePage = 0x400;
    VfsItemInfo none;
    EXPECT_EQ(vfs->SetItemInfo(mountRoot.c_str(), &none, &properties), 0u);
    ResolvedVfsPath resolved;
    ASSERT_TRUE(mounts->ResolveVfsPath(W(realMount + "/x").c_str(), &resolved, kResolvePlain));
    EXPECT_EQ(resolved.charsetSelector, 0x400u);
    EXPECT_EQ(vfs->SetItemInfo(mountRoot.c_str(), &none, nullptr), static_cast<uint32_t>(ERROR_INVALID_PARAMETER));
}

TEST_F(MountVfsTest, ReadsTheDetailsOfNetworkMountsOnDemand)
{
    VFS_TEST_NEEDS_VOLUME_QUERY();
    mounts->Refresh();
    auto record = std::make_unique<MountRecord>();
    ASSERT_TRUE(Record(shareMount, record.get()));
    EXPECT_EQ(record->volume.network, 1);
    EXPECT_EQ(record->mountFlags & (kMountDetailsDeferred | kMountDetailsQueried), kMountDetailsDeferred);
    EXPECT_EQ(record->volume.mask & kVfsVolSizes, 0u);
    // A mount on a fixed disk has its details at once.
    ASSERT_TRUE(Record(realMount, record.get()));
    EXPECT_EQ(record->mountFlags & kMountDetailsDeferred, 0u);
    EXPECT_NE(record->volume.mask & kVfsVolSizes, 0u);
    EXPECT_NE(record->item.mask & kVfsItemSize, 0u);

    // The mount root answers from the record without asking the network.
    VfsItemInfo item;
    item.mask = kVfsItemAttributes;
    ASSERT_EQ(vfs->GetItemInfo(W(shareMount).c_str(), &item, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(item.mask & kVfsItemSize, 0u);
    ASSERT_TRUE(Record(shareMount, record.get()));
    EXPECT_EQ(record->mountFlags & kMountDetailsQueried, 0u);

    EXPECT_TRUE(vfs->QueryVolumeDetails(W(shareMount + "/x").c_str()));
    ASSERT_TRUE(Record(shareMount, record.get()));
    EXPECT_NE(record->mountFlags & kMountDetailsQueried, 0u);
    EXPECT_NE(record->volume.mask & kVfsVolSizes, 0u);
    EXPECT_GT(record->item.size, 0);
    EXPECT_FALSE(vfs->QueryVolumeDetails(W(shareMount).c_str()));  // already read

    EXPECT_TRUE(vfs->ForgetVolumeDetails(W(shareMount).c_str()));
    ASSERT_TRUE(Record(shareMount, record.get()));
    EXPECT_EQ(record->mountFlags & (kMountDetailsDeferred | kMountDetailsQueried), kMountDetailsDeferred);
    EXPECT_EQ(record->item.mask & kVfsItemSize, 0u);
    EXPECT_FALSE(vfs->ForgetVolumeDetails(W(shareMount).c_str()));  // nothing left to forget
    EXPECT_FALSE(vfs->QueryVolumeDetails(W(realMount).c_str()));    // not deferred
    EXPECT_FALSE(vfs->QueryVolumeDetails(u"relative"));             // on no mount

    // A path below the mount reads the details first.
    item.mask = kVfsItemAttributes;
    EXPECT_EQ(vfs->GetItemInfo(W(shareMount).c_str(), &item, nullptr, nullptr, nullptr), 0u);
    vfs_test::WriteFile(shareMount + "/file", "x");
    item.mask = kVfsItemAttributes;
    ASSERT_EQ(vfs->GetItemInfo(W(shareMount + "/file").c_str(), &item, nullptr, nullptr, nullptr), 0u);
    EXPECT_NE(item.attributes & kAbsAttrFile, 0u);
    ASSERT_TRUE(Record(shareMount, record.get()));
    EXPECT_NE(record->mountFlags & kMountDetailsQueried, 0u);
}

TEST_F(MountVfsTest, MatchesNamesWithoutCaseBelowAMountThatAsksForIt)
{
    std::filesystem::create_directories(realMount + "/Docs");
    vfs_test::WriteFile(realMount + "/Docs/ReadMe.txt", "x");
    const std::u16string spelled = W(realMount + "/docs/README.txt");
    VfsItemInfo item;
    item.mask = kVfsItemAttributes;
    EXPECT_EQ(vfs->GetItemInfo(spelled.c_str(), &item, nullptr, nullptr, nullptr),
              static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));

    // The name property 5 on the mount root turns the matching on.
    VfsVolumeInfoRecord property;
    property.mask = kVfsVolCaseSensitivity;
    property.caseSensitivity = kMountNamesWithoutCase;
    VfsItemInfo none;
    ASSERT_EQ(vfs->SetItemInfo(W(realMount).c_str(), &none, &property), 0u);

    CWideCharArray corrected;
    item.mask = kVfsItemAttributes;
    ASSERT_EQ(vfs->GetItemInfo(spelled.c_str(), &item, nullptr, nullptr, &corrected), 0u);
    EXPECT_EQ(item.attributes & kAbsAttrFile, kAbsAttrFile);
    ASSERT_GT(corrected.GetCount(), 0u);
    EXPECT_EQ(U8(corrected.ItemAt(0)), realMount + "/Docs/ReadMe.txt");

    uint32_t error = 99;
    if_ptr<IRIOSequential> file(
        vfs->OpenFile(nullptr, W(realMount + "/DOCS/readme.txt").c_str(), kVfsOpenRead, &error));
    EXPECT_TRUE(file);
    EXPECT_EQ(error, 0u);
    file.reset();
    // Folders made below existing ones take their spelling.
    EXPECT_EQ(vfs->CreateFolder(W(realMount + "/DOCS/New").c_str()), 0u);
    EXPECT_TRUE(std::filesystem::is_directory(realMount + "/Docs/New"));
    EXPECT_EQ(vfs->MoveItem(W(realMount + "/docs/readme.TXT").c_str(), W(realMount + "/docs/new/moved").c_str()), 0u);
    EXPECT_TRUE(std::filesystem::exists(realMount + "/Docs/New/moved"));
    EXPECT_EQ(vfs->DeleteItem(W(realMount + "/docs/NEW/Moved").c_str()), 0u);
    EXPECT_EQ(vfs->RemoveFolder(W(realMount + "/docs/new").c_str()), 0u);
    EXPECT_FALSE(std::filesystem::exists(realMount + "/Docs/New"));
    // What exists under no spelling is still refused by the OS.
    EXPECT_EQ(vfs->DeleteItem(W(realMount + "/docs/gone").c_str()), static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
}

TEST_F(MountVfsTest, ListsFoldersInsideMountsWithTheirVolumes)
{
    VFS_TEST_NEEDS_VOLUME_QUERY();
    std::filesystem::create_symlink(realMount + "/x", temp / "fs/database/absolute");
    std::filesystem::create_symlink("relative/y", temp / "fs/database/relative");
    struct Entry {
        VfsItemInfo item;
        VfsVolumeInfoRecord volume;
    };
    auto list = [&](const std::string& folder) {
        std::map<std::string, std::unique_ptr<Entry>> entries;
        uint32_t error = 99;
        if_ptr<IRVfsDirEnum> listing(
            vfs->OpenDirEnum(nullptr, W(folder).c_str(), 0x307, kVfsVolRootFolder, nullptr, nullptr, &error));
        EXPECT_TRUE(listing) << folder;
        EXPECT_EQ(error, 0u);
        char16_t name[8];  // shorter than the names: the listing keeps the whole name for itself
        auto entry = std::make_unique<Entry>();
        while (listing && listing->Next(name, 8, &entry->item, &entry->volume)) {
            entries[U8(name)] = std::move(entry);
            entry = std::make_unique<Entry>();
        }
        return entries;
    };

    auto fs = list(temp / "fs");
    ASSERT_TRUE(fs.count("data") && fs.count("databas") && fs.count("share"));
    // "data" is a mount: the root of its own volume.
    EXPECT_NE(fs["data"]->item.mask & kVfsItemVolumeRoot, 0u);
    EXPECT_EQ(fs["data"]->item.isVolumeRoot, 1);
    EXPECT_EQ(U8(fs["data"]->volume.rootFolder), realMount);
    // "database" lies on the volume of "/".
    EXPECT_EQ(fs["databas"]->item.isVolumeRoot, 0);
    EXPECT_EQ(U8(fs["databas"]->volume.rootFolder), "/");
    // The network mount answers from its record without being asked.
    MountRecord share;
    ASSERT_TRUE(Record(shareMount, &share));
    EXPECT_EQ(share.mountFlags & (kMountDetailsDeferred | kMountDetailsQueried), kMountDetailsDeferred);
    EXPECT_EQ(fs["share"]->item.isVolumeRoot, 1);

    // Link targets: an absolute OS path as a VFS path, a relative one as it is.
    auto links = list(temp / "fs/database");
    ASSERT_TRUE(links.count("absolut") && links.count("relativ"));
    EXPECT_NE(links["absolut"]->item.mask & kVfsItemReparse, 0u);
    EXPECT_EQ(U8(links["absolut"]->item.reparseTarget), realMount + "/x");
    EXPECT_EQ(U8(links["relativ"]->item.reparseTarget), "relative/y");
    VfsItemInfo item;
    item.mask = kVfsItemAttributes;
    ASSERT_EQ(vfs->GetItemInfo(W(temp / "fs/database/absolute").c_str(), &item, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(U8(item.reparseTarget), realMount + "/x");
    EXPECT_EQ(item.reparseKind, kVfsReparseSymlink);
}

TEST_F(MountVfsTest, RefreshKeepsKnownMountsAndDropsVanishedOnes)
{
    mounts->Refresh();
    const uint32_t before = mounts->GetMountCount();
    vfs_test::WriteFile(temp / "proc/self/mountinfo",
                        "1 0 8:1 / / rw - ext4 /dev/qmtest1 rw\n"
                        "3 1 8:2 / /data rw - ext4 /dev/qmtest2 rw\n"
                        "8 1 8:7 / /new rw - ext4 /dev/qmtest7 rw\n");
    mounts->Refresh();
    std::set<std::string> names;
    for (uint32_t i = 0; i < mounts->GetMountCount(); ++i) names.insert(MountName(static_cast<int32_t>(i)));
    EXPECT_EQ(names, (std::set<std::string>{"/", "/data", "/new"}));
    EXPECT_NE(before, mounts->GetMountCount());
    EXPECT_EQ(MountName(mounts->FindMount(u"/old/x", false)), "/");
}

// A file system mounted after the list was read is found by the next path
// operation, and one unmounted leaves with it: nobody has to ask for a
// refresh first.
TEST_F(MountVfsTest, PathOperationsFollowMountsMadeAndTakenDownMeanwhile)
{
    std::filesystem::create_directories(temp / "fs/later");
    const std::string later = temp / "fs/later";
    const std::u16string below = W(later + "/x");
    auto volumeRoot = [&] {
        VfsVolumeInfoRecord volume;
        volume.mask = kVfsVolRootFolder;
        vfs->GetItemInfo(below.c_str(), nullptr, &volume, nullptr, nullptr);
        return (volume.mask & kVfsVolRootFolder) != 0 ? U8(volume.rootFolder) : std::string("<none>");
    };
    const std::string table = "1 0 8:1 / / rw - ext4 /dev/qmtest1 rw\n";
    vfs_test::WriteFile(temp / "proc/self/mountinfo", table);
    EXPECT_EQ(volumeRoot(), "/");
    vfs_test::WriteFile(temp / "proc/self/mountinfo", table + "9 1 8:8 / " + later + " rw - ext4 /dev/qmtest8 rw\n");
    EXPECT_EQ(volumeRoot(), later) << "the new mount";
    EXPECT_EQ(ListRoot(kVfsListingPrefix), (std::set<std::string>{"/", later}));
    vfs_test::WriteFile(temp / "proc/self/mountinfo", table);
    EXPECT_EQ(volumeRoot(), "/") << "unmounted";
}

// Other programs mount and unmount all the time. A file's path is answered
// by the mounts that hold it as the table has them now: a change at the
// target folder or above it is seen by the next file; one elsewhere (or the
// same table written again) leaves the list as the last refresh made it,
// which a mount made elsewhere in the same change tells.
TEST_F(MountVfsTest, TheNextFileSeesATableChangeAtItsFolderOrAboveAndNoneElsewhere)
{
    const std::string target = realMount + "/out";
    const std::string elsewhere = temp / "fs/elsewhere";
    std::filesystem::create_directories(target + "/sub");
    std::filesystem::create_directories(elsewhere);
    const std::string root = "1 0 8:1 / / rw - ext4 /dev/qmtest1 rw\n";
    const std::string above = "7 1 8:6 / " + realMount + " rw - ext4 /dev/qmtest6 rw\n";
    const std::string base = root + above;
    const std::string away = "20 1 8:20 / " + elsewhere + " rw - ext4 /dev/qmtest20 rw\n";
    struct Case {
        const char* what;
        std::string table;   // after the change
        std::string volume;  // the next file's volume
        bool listRefreshed;  // the mount made elsewhere is listed
    };
    const Case cases[] = {
        {"a mount at the target folder", base + "9 7 8:9 / " + target + " rw - ext4 /dev/qmtest9 rw\n" + away, target,
         true},
        {"the mount above the target taken down", root + away, "/", true},
        {"another file system mounted over the one above",
         base + "9 1 8:9 / " + realMount + " rw - ext4 /dev/qmtest9 rw\n" + away, realMount, true},
        {"the mount above given a freed id by a new mount",
         root + "7 1 8:9 / " + realMount + " rw - ext4 /dev/qmtest9 rw\n" + away, realMount, true},
        {"a mount below the target folder", base + "9 7 8:9 / " + target + "/sub rw - ext4 /dev/qmtest9 rw\n" + away,
         realMount, false},
        {"a mount elsewhere", base + away, realMount, false},
        {"the same table written again", base, realMount, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if_ptr<IRVfs> own(static_cast<IRVfs*>(new CRVfsOsMountpoints(nullptr)));
        auto* list = static_cast<CRVfsOsMountpoints*>(own.get());
        auto volumeOf = [&](const std::string& file) {
            VfsVolumeInfoRecord volume;
            volume.mask = kVfsVolRootFolder;
            own->GetItemInfo(W(target + "/" + file).c_str(), nullptr, &volume, nullptr, nullptr);
            return (volume.mask & kVfsVolRootFolder) != 0 ? U8(volume.rootFolder) : std::string("<none>");
        };
        auto listedAway = [&] {
            MountRecord record;
            return list->GetMountRecord(list->FindMount(W(elsewhere + "/x").c_str(), false), &record) &&
                   U8(record.volume.rootFolder) == elsewhere;
        };
        vfs_test::WriteFile(temp / "proc/self/mountinfo", base);
        ASSERT_EQ(volumeOf("first.txt"), realMount);
        vfs_test::WriteFile(temp / "proc/self/mountinfo", c.table);
        EXPECT_EQ(volumeOf("second.txt"), c.volume);
        EXPECT_EQ(listedAway(), c.listRefreshed);
        if (c.table.find(away) == std::string::npos) continue;
        // A path below the mount made elsewhere finds it at its own use.
        VfsVolumeInfoRecord volume;
        volume.mask = kVfsVolRootFolder;
        own->GetItemInfo(W(elsewhere + "/x").c_str(), nullptr, &volume, nullptr, nullptr);
        EXPECT_EQ(U8(volume.rootFolder), elsewhere);
    }
}

// The files of a folder share the answer the first of them found while the
// table is changed elsewhere; a mount on a file of that folder, or any later
// change, is still seen by the next file.
TEST_F(MountVfsTest, FilesOfAFolderShareItsAnswerUntilTheTableChangesAgain)
{
    const std::string target = realMount + "/out";
    const std::string elsewhere = temp / "fs/elsewhere";
    std::filesystem::create_directories(target);
    std::filesystem::create_directories(elsewhere);
    const std::string base =
        "1 0 8:1 / / rw - ext4 /dev/qmtest1 rw\n"
        "7 1 8:6 / " +
        realMount + " rw - ext4 /dev/qmtest6 rw\n";
    const std::string away = base + "20 1 8:20 / " + elsewhere + " rw - ext4 /dev/qmtest20 rw\n";
    const std::string onFile = away + "21 7 8:21 / " + target + "/fourth.txt rw - ext4 /dev/qmtest21 rw\n";
    const std::string atTarget = onFile + "22 7 8:22 / " + target + " rw - ext4 /dev/qmtest22 rw\n";
    struct Step {
        const std::string* table;  // written first, unless null
        const char* file;
        std::string volume;
    };
    const Step steps[] = {
        {&base, "first.txt", realMount},
        {&away, "second.txt", realMount},
        {nullptr, "third.txt", realMount},
        {&onFile, "third.txt", realMount},
        {nullptr, "fourth.txt", target + "/fourth.txt"},
        {&atTarget, "fifth.txt", target},
    };
    for (const Step& step : steps) {
        if (step.table != nullptr) vfs_test::WriteFile(temp / "proc/self/mountinfo", *step.table);
        VfsVolumeInfoRecord volume;
        volume.mask = kVfsVolRootFolder;
        vfs->GetItemInfo(W(target + "/" + step.file).c_str(), nullptr, &volume, nullptr, nullptr);
        EXPECT_EQ(U8(volume.rootFolder), step.volume) << step.file;
    }
}

// The system's own table in a mount namespace of this test's own, which no
// other program mounts in: however many files are written, an unchanged
// table is not read again; a tmpfs mounted elsewhere costs no refresh of the
// list; one mounted at the target folder between two files is the second
// file's volume, and the file after its unmount is on the volume before.
// The test runs itself again under unshare(1), as root or in a user
// namespace; where neither can be made it is skipped.
TEST(OsMountpointsInOwnNamespace, ReadsTheTableOnlyWhenItChangedAndSeesAMountAtTheTarget)
{
    QM_REQUIRE_TOOL("unshare");
    if (std::getenv("QM_OWN_MOUNT_NAMESPACE") == nullptr) {
        const std::string self = std::filesystem::read_symlink("/proc/self/exe");
        std::vector<std::string> arguments = {"--mount", "--propagation", "private"};
        if (geteuid() != 0) arguments.insert(arguments.begin(), {"--user", "--map-root-user"});
        arguments.push_back(self);
        arguments.push_back("--gtest_filter=OsMountpointsInOwnNamespace.*");
        testsupport::ChildProgram child;
        testsupport::ChildProgram::Options options;
        options.environment.push_back({"QM_OWN_MOUNT_NAMESPACE", std::string("1")});
        ASSERT_TRUE(child.Start("unshare", arguments, options));
        ASSERT_TRUE(child.Wait());
        if (child.ExitCode() != 0 && child.Out().find("[ RUN") == std::string::npos)
            GTEST_SKIP() << "no mount namespace of its own can be made here: " << child.Err();
        EXPECT_EQ(child.ExitCode(), 0) << child.Out() << child.Err();
        return;
    }
    TempFolder temp;
    ASSERT_TRUE(temp.ok());
    const std::string target = temp / "out";
    const std::string elsewhere = temp / "elsewhere";
    std::filesystem::create_directories(target);
    std::filesystem::create_directories(elsewhere);
    if_ptr<IRVfs> vfs(static_cast<IRVfs*>(new CRVfsOsMountpoints(nullptr)));
    auto* list = static_cast<CRVfsOsMountpoints*>(vfs.get());
    auto volumeOf = [&](const std::string& file) {
        VfsVolumeInfoRecord volume;
        volume.mask = kVfsVolRootFolder;
        vfs->GetItemInfo(W(target + "/" + file).c_str(), nullptr, &volume, nullptr, nullptr);
        return (volume.mask & kVfsVolRootFolder) != 0 ? U8(volume.rootFolder) : std::string("<none>");
    };
    const std::string before = volumeOf("first.txt");
    ASSERT_NE(before, "<none>");
    const uint64_t reads = GetMountTableReadCount();
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(volumeOf("file" + std::to_string(i) + ".txt"), before);
    EXPECT_EQ(GetMountTableReadCount(), reads) << "the table did not change";

    ASSERT_TRUE(testsupport::RunCommand("mount -t tmpfs -o size=1m qmtest '" + elsewhere + "'"));
    EXPECT_EQ(volumeOf("after-elsewhere.txt"), before);
    EXPECT_NE(list->FindMount(W(elsewhere + "/x").c_str(), false), -1);
    MountRecord record;
    ASSERT_TRUE(list->GetMountRecord(list->FindMount(W(elsewhere + "/x").c_str(), false), &record));
    EXPECT_NE(U8(record.volume.rootFolder), elsewhere) << "a mount elsewhere refreshed the list";
    EXPECT_LE(GetMountTableReadCount(), reads + 1) << "the changed table is read once";

    ASSERT_TRUE(testsupport::RunCommand("mount -t tmpfs -o size=1m qmtest '" + target + "'"));
    EXPECT_EQ(volumeOf("second.txt"), target) << "the mount between two files";
    ASSERT_TRUE(testsupport::RunCommand("umount '" + target + "'"));
    EXPECT_EQ(volumeOf("third.txt"), before) << "unmounted";
    EXPECT_TRUE(testsupport::RunCommand("umount '" + elsewhere + "'"));
}

// The same with the system's own mount table: an ext2 image mounted after
// the list was first used answers its own volume and its own sizes, as the
// kernel counts them now (nothing else writes to it: the figures are exact).
TEST(OsMountpointsOnThisMachine, AFileSystemMountedAfterTheFirstUseAnswersItsOwnVolumeAndSpace)
{
    QM_REQUIRE_LOOP_DEVICES();
    QM_REQUIRE_TOOL("mkfs.ext2");
    TempFolder temp;
    ASSERT_TRUE(temp.ok());
    const std::string folder = temp / "mounted";
    std::filesystem::create_directories(folder);
    if_ptr<IRVfs> vfs(static_cast<IRVfs*>(new CRVfsOsMountpoints(nullptr)));
    const std::u16string root = W(folder + "/");
    auto query = [&](VfsVolumeInfoRecord* volume) {
        volume->mask = kVfsVolRootFolder | kVfsVolSizes;
        return vfs->GetItemInfo(root.c_str(), nullptr, volume, nullptr, nullptr) == 0 &&
               (volume->mask & (kVfsVolRootFolder | kVfsVolSizes)) == (kVfsVolRootFolder | kVfsVolSizes);
    };
    auto userFree = [&] {
        struct statvfs st {};
        return statvfs(folder.c_str(), &st) == 0 ? int64_t(st.f_bavail) * int64_t(st.f_frsize) : -1;
    };
    VfsVolumeInfoRecord volume;
    ASSERT_TRUE(query(&volume));
    EXPECT_NE(U8(volume.rootFolder), folder) << "nothing mounted there yet";

    testsupport::LoopDevice loop;
    ASSERT_TRUE(loop.Attach(temp / "fs.img", 8 << 20));
    ASSERT_TRUE(testsupport::RunCommand("mkfs.ext2 -q -F '" + loop.Path() + "'"));
    ASSERT_TRUE(loop.Mount(loop.Path(), folder));
    ASSERT_TRUE(query(&volume));
    EXPECT_EQ(U8(volume.rootFolder), folder) << "the new mount";
    struct statvfs st {};
    ASSERT_EQ(statvfs(folder.c_str(), &st), 0);
    EXPECT_EQ(volume.totalBytes, int64_t(st.f_blocks) * int64_t(st.f_frsize));
    EXPECT_EQ(volume.userFreeBytes, userFree());
    const int64_t before = volume.userFreeBytes;

    vfs_test::WriteFile(folder + "/one-mebibyte", std::string(1 << 20, 'x'));
    sync();
    ASSERT_TRUE(query(&volume));
    EXPECT_EQ(volume.userFreeBytes, userFree()) << "the space as it is now";
    EXPECT_LE(volume.userFreeBytes, before - (1 << 20));
    loop.Detach();
}

TEST(GetOsVfs, IsOneRegisteredObject)
{
    if_ptr<IRVfs> first(GetOsVfs(nullptr));
    if_ptr<IRVfs> second(GetOsVfs(nullptr));
    ASSERT_TRUE(first);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_NE(first->GetVfsInfo()->flags & kVfsFlagNativePaths, 0u);
    if_ptr<IRVfs> again(GetRegisteredVfs(nullptr, first.get()));
    EXPECT_EQ(again.get(), first.get());
    // The device list opens (whatever this machine mounts).
    uint32_t error = 99;
    if_ptr<IRVfsDirEnum> devices(
        first->OpenDirEnum(nullptr, kVfsListingPrefix, 0x30F, kVfsVolAllFields, nullptr, nullptr, &error));
    EXPECT_TRUE(devices);
    EXPECT_EQ(error, 0u);
}

TEST(GetOsVfs, FirstCallsFromSeveralThreadsMakeOneObject)
{
    ResetVfsRegistryForTest();  // the next call makes the object anew
    constexpr int kThreads = 8;
    IRVfs* seen[kThreads] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) threads.emplace_back([&seen, i] { seen[i] = GetOsVfs(nullptr); });
    for (std::thread& thread : threads) thread.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_NE(seen[i], nullptr);
        EXPECT_EQ(seen[i], seen[0]);
    }
    for (IRVfs* vfs : seen) {
        if (vfs != nullptr) vfs->Release();
    }
}

}  // namespace
