/*
 * Checks the engine-backed data provider against two kinds of backing: real files and mounts
 * reached through the OS file system, and a scripted CFakeVfs that plays a remote computer with
 * Windows-style paths. The local fixtures prepare a scratch folder or a read-only mount, question
 * the provider and compare its answers with stat, df and Qt's own file checks. The remote fixture
 * fills the fake's entries or listing first, calls the provider, then reads back what the fake
 * recorded in asked, created, moved and connected. Those records pile up between calls, so a test
 * clears them before a step that must show no engine call.
 */
#include "gui/vfs/irvfs_data_provider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

#include "gui/vfs/tests/vfs_test_support.h"
#include "testsupport/loop_device.h"
#include "testsupport/scratch_dir.h"

namespace {

using vfs::CFileDataItem;
using vfs::ComputerRef;
using namespace vfs_test;

QString Q(const std::string& text) { return QString::fromStdString(text); }

// OsFileSystem involves no computer object, hence the null container and the index -1.
ProviderPtr LocalProvider() { return vfs::makeEngineProvider(ComputerRef{ComputerRef::OsFileSystem, nullptr, -1}); }

// Runs a whole first()/next() pass and returns the names. Folders get a trailing "/", so a folder
// "sub" shows up as "sub/" and cannot be mistaken for a file "sub". A set makes the comparisons
// independent of the order in which the file system returns entries. The result is empty both for
// an empty folder and when first() fails.
std::set<QString> Listing(const ProviderPtr& provider, const QString& folder)
{
    std::set<QString> names;
    for (bool more = provider->first(folder); more; more = provider->next()) {
        const CFileDataItem& entry = provider->currentEntry();
        // An entry whose full path begins with folder has its path compared with itself and
        // passes. One outside is compared with an empty string and fails unless its path is empty.
        // With an empty folder every path matches, as an empty string is a prefix of any other.
        EXPECT_EQ(entry.path, vfs::itemFullPath(entry).startsWith(folder) ? entry.path : QString());
        names.insert(entry.name + (entry.hasFlag(CFileDataItem::Folder) ? QStringLiteral("/") : QString()));
    }
    return names;
}

// Returns what the shell command prints on standard output, trailing newline included. A failed
// popen and a command that prints nothing both give an empty string, and the exit status is
// dropped, so callers can judge by the text alone.
std::string Command(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        // fgets takes at most 255 characters at a time; a longer line arrives in pieces that are
        // joined again in out.
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        pclose(pipe);
    }
    return out;
}

class LocalProviderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = testsupport::MakeScratchFolder("qm-provider");
        ASSERT_FALSE(root.empty());
        provider = LocalProvider();
        ASSERT_TRUE(provider->vfs() != nullptr);
    }
    void TearDown() override { testsupport::RemoveScratchTree(root); }
    // The stream is a temporary, so the file is flushed and closed when the statement ends and the
    // next line can already stat or list it. The name may contain a subfolder, as in "full/x", but
    // that folder has to exist, since ofstream creates none.
    void Write(const std::string& name, const std::string& data) { std::ofstream(root + "/" + name) << data; }

    std::string root;
    ProviderPtr provider;
};

TEST_F(LocalProviderTest, NamesAndFlagsOfTheLocalComputer)
{
    EXPECT_TRUE(provider->isLocal());
    EXPECT_FALSE(provider->isWindowsStyle());
    EXPECT_EQ(provider->separator(), QLatin1Char('/'));
    EXPECT_EQ(provider->id(), QStringLiteral("Local Computer"));
    EXPECT_EQ(provider->computerId(), vfs::kOsVfsComputerId);
    // The top level lists the mounted volumes; "/" is one of them.
    const std::set<QString> top = Listing(provider, QString());
    // Listing() adds "/" to folders, so the root volume named "/" comes back as "//"; the plain
    // "/" would be the same entry without the folder flag.
    EXPECT_TRUE(top.count(QStringLiteral("//")) == 1 || top.count(QStringLiteral("/")) == 1);
    // The pass inside Listing() ran to its end, so first() has to start a new one. It already
    // stands on an entry when it returns true, which is why the loop reads before it calls next().
    EXPECT_TRUE(provider->first(QString()));
    bool sawRoot = false;
    do {
        const CFileDataItem& entry = provider->currentEntry();
        if (entry.name == QLatin1String("/")) {
            sawRoot = true;
            EXPECT_TRUE(entry.hasFlag(CFileDataItem::Drive | CFileDataItem::Volume | CFileDataItem::Folder));
            EXPECT_EQ(entry.folderPath, QStringLiteral("/"));
            EXPECT_TRUE(entry.parentPath.isEmpty());
        }
    } while (provider->next());
    EXPECT_TRUE(sawRoot);
}

TEST_F(LocalProviderTest, ListingFollowsFilterBitsAndPatterns)
{
    Write("a.txt", "a");
    Write("b.log", "bb");
    Write("c.TXT", "c");
    ASSERT_EQ(mkdir((root + "/sub").c_str(), 0700), 0);
    const QString folder = Q(root) + QStringLiteral("/");
    // The patterns ignore case, so "*.txt" also takes c.TXT. They apply to files only: "sub"
    // matches nothing here and is listed all the same.
    provider->setNameFilters({QStringLiteral("*.txt")});
    EXPECT_EQ(Listing(provider, folder),
              (std::set<QString>{QStringLiteral("a.txt"), QStringLiteral("c.TXT"), QStringLiteral("sub/")}));
    // The cast reaches listingFolder() on the concrete class, so it holds only as long as
    // makeEngineProvider() returns a CIRVfsDataProvider for the local computer.
    EXPECT_EQ(static_cast<vfs::CIRVfsDataProvider*>(provider.get())->listingFolder(),
              Q(root));  // trailing separators stripped
    // With 2 alone the folder drops out while the patterns still choose among the files; 3 below
    // brings folders back.
    provider->setFilter(2);
    EXPECT_EQ(Listing(provider, folder), (std::set<QString>{QStringLiteral("a.txt"), QStringLiteral("c.TXT")}));
    provider->setFilter(0);  // every entry, whatever the patterns
    EXPECT_EQ(Listing(provider, folder), (std::set<QString>{QStringLiteral("a.txt"), QStringLiteral("b.log"),
                                                            QStringLiteral("c.TXT"), QStringLiteral("sub/")}));
    provider->setFilter(3);
    // An empty pattern list is stored as the single pattern "*", so nameFilters() does not come
    // back empty.
    provider->setNameFilters({});
    EXPECT_EQ(provider->nameFilters(), QStringList{QStringLiteral("*")});
    // "?" stands for exactly one character, which fits b.log.
    provider->setNameFilters({QStringLiteral("?.log")});
    EXPECT_EQ(Listing(provider, folder), (std::set<QString>{QStringLiteral("b.log"), QStringLiteral("sub/")}));
}

TEST_F(LocalProviderTest, ItemInfoAgreesWithStat)
{
    Write("data.bin", std::string(12345, 'x'));
    ASSERT_EQ(symlink("data.bin", (root + "/link").c_str()), 0);
    struct stat st;
    ASSERT_EQ(stat((root + "/data.bin").c_str(), &st), 0);
    const CFileDataItem file = provider->itemInfo(Q(root + "/data.bin"));
    EXPECT_TRUE(file.hasFlag(CFileDataItem::File | CFileDataItem::SizeValid | CFileDataItem::TimeValid));
    EXPECT_EQ(file.size, st.st_size);
    EXPECT_EQ(file.time.toSecsSinceEpoch(), st.st_mtim.tv_sec);
    EXPECT_EQ(file.iconKind, vfs::kIconFile);
    // Parent and folder paths end with a separator, also where the path asked for had none.
    EXPECT_EQ(file.parentPath, Q(root) + QStringLiteral("/"));
    const CFileDataItem folder = provider->itemInfo(Q(root) + QStringLiteral("/"));
    EXPECT_TRUE(folder.hasFlag(CFileDataItem::Folder));
    EXPECT_EQ(folder.folderPath, Q(root) + QStringLiteral("/"));
    EXPECT_EQ(folder.iconKind, vfs::kIconFolder);
    // A missing path still yields an item. Callers recognise it by the absence of both the File
    // and the Folder flag.
    const CFileDataItem missing = provider->itemInfo(Q(root + "/none"));
    EXPECT_FALSE(missing.hasFlag(CFileDataItem::File) || missing.hasFlag(CFileDataItem::Folder));
    int attributes = 0;
    EXPECT_TRUE(provider->exists(Q(root + "/data.bin"), &attributes));
    // Only the two low bits are compared: 2 for a file and, below, 1 for a folder. Other attribute
    // bits may be set and are masked out.
    EXPECT_EQ(attributes & 3, 2);
    // Repeated separators at the end do not stop the folder from being found.
    EXPECT_TRUE(provider->exists(Q(root) + QStringLiteral("//"), &attributes));
    EXPECT_EQ(attributes & 3, 1);
    // The attributes pointer may be null when only existence matters.
    EXPECT_FALSE(provider->exists(Q(root + "/none"), nullptr));
}

// The free space of a folder is its own file system's, as the system counts
// it at the moment: an ext2 image mounted after the provider was made and
// first asked, which nothing else writes to, so df's figure is exact.
TEST_F(LocalProviderTest, FreeSpaceAgreesWithDf)
{
    QM_REQUIRE_LOOP_DEVICES();
    QM_REQUIRE_TOOL("mkfs.ext2");
    QM_REQUIRE_TOOL("df");
    const std::string folder = root + "/mounted";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // Asks df anew at each call, so the figure follows the mount and the later write. -B1 gives
    // bytes, tail drops the heading line, and atoll skips the padding before the number.
    const auto dfAvailable = [&] {
        return qint64(std::atoll(Command("df -B1 --output=avail '" + folder + "' | tail -1").c_str()));
    };
    const qint64 before = provider->freeSpace(Q(folder));
    EXPECT_GT(before, 0) << "the file system that holds the folder";

    // A local of the test body, so it is destroyed before TearDown() removes the scratch tree that
    // holds both the image and the mount point.
    testsupport::LoopDevice loop;
    ASSERT_TRUE(loop.Attach(root + "/fs.img", 8 << 20));
    ASSERT_TRUE(testsupport::RunCommand("mkfs.ext2 -q -F '" + loop.Path() + "'"));
    ASSERT_TRUE(loop.Mount(loop.Path(), folder));
    const qint64 mounted = provider->freeSpace(Q(folder));
    EXPECT_EQ(mounted, dfAvailable()) << "the space of the image mounted there";
    // 8 << 20 is 8388608 bytes, the size of the whole image. The file system's own tables take
    // part of it, so the free space has to be smaller.
    EXPECT_LT(mounted, 8 << 20);
    Write("mounted/one-mebibyte", std::string(1 << 20, 'x'));
    // Writes the data out first, so that both figures are taken once the file's blocks have been
    // allocated.
    sync();
    EXPECT_EQ(provider->freeSpace(Q(folder)), dfAvailable()) << "the space after a write";
    // One mebibyte is 1048576 bytes. The drop can be larger, because ext2 also needs blocks to
    // index a file of this size, hence "at most" and not "equal".
    EXPECT_LE(provider->freeSpace(Q(folder)), mounted - (1 << 20));
    // An empty path below makes freeSpace() fall back on the current item, so that item has to be
    // set first.
    provider->setCurrentPath(Q(folder), true);
    EXPECT_EQ(provider->freeSpace(QString()), dfAvailable()) << "the current item's folder";
}

TEST_F(LocalProviderTest, ChangesReportTheEnginesErrorTexts)
{
    Write("b.txt", "b");
    // Starts with leftover text to show that a successful call clears the string.
    QString error = QStringLiteral("old");
    ASSERT_TRUE(provider->rename(Q(root + "/b.txt"), QStringLiteral("c.txt"), error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(QFile::exists(Q(root + "/c.txt")));
    ASSERT_TRUE(provider->removeFile(Q(root + "/c.txt"), error));
    EXPECT_FALSE(QFile::exists(Q(root + "/c.txt")));

    // Fetches the engine's text for a code, to compare with what the provider reported. The buffer
    // holds 257 zeroed units and only 256 are offered, so the text ends in a zero even when all of
    // them are filled.
    auto engineText = [&](uint32_t code) {
        char16_t text[257] = {};
        uint32_t status = 0;
        provider->vfs()->DescribeError(code, &status, text, 256);
        return QString::fromUtf16(text);
    };
    EXPECT_FALSE(provider->removeFile(Q(root + "/c.txt"), error));
    EXPECT_EQ(error, engineText(2));
    // The comparison above would also hold for two empty strings, so the text is checked
    // separately.
    EXPECT_FALSE(error.isEmpty());
    ASSERT_EQ(mkdir((root + "/full").c_str(), 0700), 0);
    Write("full/x", "x");
    EXPECT_FALSE(provider->removeFolder(Q(root + "/full"), error));
    // The folder still holds x, and removeFolder() does not delete contents. It succeeds below
    // only after the file has been removed.
    EXPECT_EQ(error, engineText(145));
    EXPECT_FALSE(error.isEmpty());
    ASSERT_TRUE(provider->removeFile(Q(root + "/full/x"), error));
    EXPECT_TRUE(provider->removeFolder(Q(root + "/full"), error));
    EXPECT_FALSE(QFile::exists(Q(root + "/full")));
}

TEST_F(LocalProviderTest, MakePathCreatesEveryMissingLevel)
{
    QString error;
    const QString target = Q(root + "/a/b/c");
    ASSERT_TRUE(provider->makePath(target, error)) << error.toStdString();
    EXPECT_TRUE(QDir(target).exists());
    EXPECT_TRUE(provider->makePath(target + QStringLiteral("/"), error));  // all there: nothing to do
    EXPECT_TRUE(provider->folderExists(target));
    // An empty path names the top level of volumes and does not count as a folder.
    EXPECT_FALSE(provider->folderExists(QString()));
    Write("file", "f");
    // A regular file stands where a parent folder would be needed, so the level below it cannot be
    // made.
    EXPECT_FALSE(provider->makePath(Q(root + "/file/x"), error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(LocalProviderTest, AnEntryThatCannotBeStatedIsSkipped)
{
    Write("a", "a");
    // stat follows the link to a target that does not exist and fails. The listing has to carry on
    // past it instead of ending there.
    ASSERT_EQ(symlink("missing-target", (root + "/dangling").c_str()), 0);
    Write("z", "z");
    const std::set<QString> names = Listing(provider, Q(root));
    EXPECT_EQ(names.count(QStringLiteral("a")), 1u);
    EXPECT_EQ(names.count(QStringLiteral("z")), 1u);
}

// Compares the end of each line, since /proc/filesystems may put "nodev" and a tab before the
// name. The length test comes first because the subtraction would wrap around on a line shorter
// than name. A file that cannot be opened counts as "no", and so does a driver that exists only as
// a module not yet loaded.
bool KernelHasFileSystem(const std::string& name)
{
    std::ifstream list("/proc/filesystems");
    std::string line;
    while (std::getline(list, line))
        if (line.size() >= name.size() && line.compare(line.size() - name.size(), name.size(), name) == 0) return true;
    return false;
}

// A read-only FAT file system on a loop device. A kernel without vfat (some
// containers) gets a read-only bind mount of a folder instead, which the
// engine sees as a read-only mount all the same.
class ReadOnlyFatMountTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only the presence of the variable counts, not its value. Where it is set, a missing
        // requirement fails the test; elsewhere the test is skipped, so a developer's machine
        // needs neither root nor dosfstools.
        const bool ci = std::getenv("CI") != nullptr;
        if (geteuid() != 0) {
            if (ci) FAIL() << "loop mounts need root";
            GTEST_SKIP() << "loop mounts need root";
        }
        if (Command("command -v mkfs.fat").empty()) {
            if (ci) FAIL() << "mkfs.fat (dosfstools) is missing";
            GTEST_SKIP() << "mkfs.fat (dosfstools) is not installed";
        }
        root = testsupport::MakeScratchFolder("qm-fatmount");
        ASSERT_FALSE(root.empty());
        image = root + "/fat.img";
        mountPoint = root + "/mnt";
        ASSERT_EQ(mkdir(mountPoint.c_str(), 0700), 0);
        std::string source;
        if (KernelHasFileSystem("vfat")) {
            // -C creates the image file itself; 2048 blocks of 1 KiB make it 2 MiB.
            ASSERT_EQ(std::system(("mkfs.fat -C '" + image + "' 2048 >/dev/null 2>&1").c_str()), 0);
            source = "-o loop '" + image + "'";
        } else {
            const std::string folder = root + "/src";
            ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
            source = "--bind '" + folder + "'";
            RecordProperty("mount", "read-only bind mount: this kernel has no vfat");
        }
        if (std::system(("mount " + source + " '" + mountPoint + "' 2>/dev/null").c_str()) != 0) {
            if (ci) FAIL() << "the mount failed";
            GTEST_SKIP() << "nothing can be mounted here";
        }
        // Set directly after the mount succeeds, so that TearDown() unmounts even if one of the
        // steps below fails.
        mounted = true;
        // The content has to be written before the remount, as nothing can be created afterwards.
        std::ofstream(mountPoint + "/HELLO.TXT") << "hello";
        ASSERT_EQ(mkdir((mountPoint + "/DIR").c_str(), 0700), 0);
        // With "bind" the read-only flag is put on this mount point alone, which works alike for
        // the loop mount and for the bind mount.
        ASSERT_EQ(std::system(("mount -o remount,bind,ro '" + mountPoint + "'").c_str()), 0);
    }
    void TearDown() override
    {
        // The mount has to go before the tree is removed, because a mount point in use cannot be
        // deleted. An early skip or failure in SetUp() also ends here, with root still empty and
        // nothing mounted.
        if (mounted) std::system(("umount '" + mountPoint + "'").c_str());
        if (!root.empty()) testsupport::RemoveScratchTree(root);
    }

    std::string root, image, mountPoint;
    bool mounted = false;
};

TEST_F(ReadOnlyFatMountTest, IsNotWritableAndMakePathSaysWhy)
{
    ProviderPtr provider = LocalProvider();
    const QString mount = Q(mountPoint);
    EXPECT_EQ(Listing(provider, mount), (std::set<QString>{QStringLiteral("HELLO.TXT"), QStringLiteral("DIR/")}));
    QString reason = QStringLiteral("unchanged");
    EXPECT_FALSE(provider->isWritable(mount, reason));
    // The engine gives no read-only reason for a mount: the text stays.
    EXPECT_EQ(reason, QStringLiteral("unchanged"));
    QString dummy;
    // The folder around the mount stays writable: the answer belongs to the mount that holds the
    // path, not to the tree above it.
    EXPECT_TRUE(provider->isWritable(Q(root), dummy));
    QString error;
    const QString target = mount + QStringLiteral("/x/y");
    EXPECT_FALSE(provider->makePath(target, error));
    // The parent named is the deepest one that exists, not the missing "x". For a mount at /s/mnt
    // the text is "Failed to create /s/mnt/x/y. /s/mnt/ is read only."
    EXPECT_EQ(error, QStringLiteral("Failed to create %1. %2/ is read only.").arg(target, mount));
    EXPECT_FALSE(QDir(mount + QStringLiteral("/x")).exists());
    const CFileDataItem hello = provider->itemInfo(mount + QStringLiteral("/HELLO.TXT"));
    EXPECT_EQ(hello.size, 5);
}

// ---- Over an engine VFS of a remote computer (Windows-style paths) ----

class RemoteProviderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake = new CFakeVfs();
        fake->AddRefInterface(static_cast<IRVfs*>(fake));  // the test keeps one
        index = computers.add(2, u"fileserver", {}, fake);
        provider =
            vfs::makeEngineProvider(ComputerRef{ComputerRef::ContainerComputer, computers.container.get(), index});
        // Drops whatever was asked while the provider was being built, so a test counts only the
        // questions it causes.
        fake->asked.clear();
    }
    void TearDown() override
    {
        // The provider goes first, while the test's own reference still keeps the fake alive.
        provider.release();
        fake->Release();
    }

    ComputerContainer computers;
    CFakeVfs* fake = nullptr;
    int index = -1;
    ProviderPtr provider;
};

TEST_F(RemoteProviderTest, NameIdAndSeparatorsComeFromTheComputer)
{
    EXPECT_FALSE(provider->isLocal());
    EXPECT_TRUE(provider->isWindowsStyle());
    EXPECT_TRUE(provider->isWindowsStyleVfs());
    EXPECT_EQ(provider->name(), QStringLiteral("fileserver"));
    EXPECT_EQ(provider->id(), QStringLiteral("fileserver"));
    EXPECT_EQ(provider->computerId(), index);
    EXPECT_EQ(provider->separator(), QLatin1Char('\\'));
    // The two leading backslashes of a share path are kept and only the later ones turn into
    // slashes. The fake's keys below use this mixed form.
    EXPECT_EQ(provider->fromNativeSeparators(QStringLiteral("\\\\srv\\share\\x")), QStringLiteral("\\\\srv/share/x"));
    EXPECT_EQ(provider->toNativeSeparators(QStringLiteral("C:/a/b")), QStringLiteral("C:\\a\\b"));
    // Backslashes are accepted on input. With false the last part is taken as a file name, so the
    // path splits into "C:/a/" and "b.txt".
    provider->setCurrentPath(QStringLiteral("C:\\a\\b.txt"), false);
    EXPECT_EQ(provider->currentItem().parentPath, QStringLiteral("C:/a/"));
    EXPECT_EQ(provider->currentItem().name, QStringLiteral("b.txt"));

    ComputerContainer other;
    // A computer without a name gets the same fallback text as its name and as its id.
    const int anonymous = other.add(2, nullptr, {}, new CFakeVfs());
    ProviderPtr plain =
        vfs::makeEngineProvider(ComputerRef{ComputerRef::ContainerComputer, other.container.get(), anonymous});
    EXPECT_EQ(plain->name(), QStringLiteral("Remote Computer"));
    EXPECT_EQ(plain->id(), QStringLiteral("Remote Computer"));
}

TEST_F(RemoteProviderTest, ListingMakesDrivesOfOneLetterVolumesAndSkipsUndescribedEntries)
{
    // Of these five rows only C and D may come through. A volume root with a one-letter name
    // becomes a drive: "C" turns into "C:" with the folder "C:/".
    fake->listing = {
        {u"C", kVfsItemAttributes | kVfsItemVolumeRoot, 0x21, true, 0},
        {u"broken", 0, 0, false, 0},  // attributes not filled: skipped, the listing goes on
        {u"D", kVfsItemAttributes | kVfsItemVolumeRoot, 0x21, true, 1},
        {u"..", kVfsItemAttributes, 0x21, false, 0},
        {u"device", kVfsItemAttributes, 0x20, false, 0},  // neither file nor folder
    };
    ASSERT_TRUE(provider->first(QString()));
    EXPECT_EQ(provider->currentEntry().name, QStringLiteral("C:"));
    EXPECT_EQ(provider->currentEntry().folderPath, QStringLiteral("C:/"));
    EXPECT_EQ(provider->currentEntry().iconKind, vfs::kIconHardDisk);
    ASSERT_TRUE(provider->next());
    // D differs from C only in its letter and in the last number of its row, so the CD and
    // removable flags come from that number.
    const CFileDataItem& d = provider->currentEntry();
    EXPECT_EQ(d.name, QStringLiteral("D:"));
    EXPECT_TRUE(d.hasFlag(CFileDataItem::Drive | CFileDataItem::Volume | CFileDataItem::DriveVolume |
                          CFileDataItem::Cd | CFileDataItem::Removable));
    EXPECT_EQ(d.iconKind, vfs::kIconCd);
    // The ".." and device rows are still ahead at this point, so next() has to pass over both and
    // report the end.
    EXPECT_FALSE(provider->next());
}

TEST_F(RemoteProviderTest, ShareQuestionsGoToTheEngine)
{
    fake->entries[u"\\\\srv/share/x"] = FakeEntry{0x2, false, false, "", -1};
    int attributes = 0;
    EXPECT_TRUE(provider->exists(QStringLiteral("\\\\srv/share/x"), &attributes));
    EXPECT_EQ(attributes, 2);
    EXPECT_FALSE(provider->exists(QStringLiteral("\\\\srv/share/none"), nullptr));
    // One question for each exists() call, whether the path is there or not.
    EXPECT_EQ(fake->asked.size(), 2u);
    fake->asked.clear();
    QString reason;
    EXPECT_TRUE(provider->isWritable(QStringLiteral("\\\\srv/share"), reason));
    EXPECT_TRUE(fake->asked.empty());  // a share is taken as writable without asking
}

TEST_F(RemoteProviderTest, MakePathNeverCreatesTheServer)
{
    fake->entries[u"\\\\srv/share"] = FakeEntry();
    QString error;
    ASSERT_TRUE(provider->makePath(QStringLiteral("\\\\srv\\share\\x\\y"), error)) << error.toStdString();
    // Levels on the way are created with a trailing slash, the last one exactly as the target
    // ends. The share exists already, so creation starts right below it.
    EXPECT_EQ(fake->created, (std::vector<std::u16string>{u"\\\\srv/share/x/", u"\\\\srv/share/x/y"}));
    for (const std::u16string& asked : fake->asked) EXPECT_NE(asked, u"\\\\srv") << "the server was asked for";
    fake->created.clear();
    EXPECT_TRUE(provider->makePath(QStringLiteral("\\\\srv/share"), error));
    EXPECT_TRUE(fake->created.empty());
}

TEST_F(RemoteProviderTest, MakePathStopsBelowAReadOnlyParentWithTheReason)
{
    fake->entries[u"D:"] = FakeEntry{};
    // The provider's check has to find D:/a, the deepest level that exists; D: above it is
    // writable and would let the call through.
    fake->entries[u"D:/a"] = FakeEntry{0x1, false, true, "the medium is write-protected", -1};
    QString error;
    EXPECT_FALSE(provider->makePath(QStringLiteral("D:/a/b/c"), error));
    // This engine does give a reason, so it follows the standard text on a line of its own.
    EXPECT_EQ(error, QStringLiteral("Failed to create D:/a/b/c. D:/a/ is read only.\nthe medium is write-protected"));
    EXPECT_TRUE(fake->created.empty());
    // The same call succeeds once the flag is gone, which shows that nothing else had stopped it.
    fake->entries[u"D:/a"].readOnly = false;
    ASSERT_TRUE(provider->makePath(QStringLiteral("D:/a/b/c"), error));
    EXPECT_EQ(fake->created, (std::vector<std::u16string>{u"D:/a/b/", u"D:/a/b/c"}));
}

// A path whose every level is there already is looked at once, as a
// whole (not level by level), and nothing is made.
TEST_F(RemoteProviderTest, MakePathOfAPathThereAlreadyLooksAtItOnce)
{
    for (const char16_t* folder : {u"D:", u"D:/a", u"D:/a/b", u"D:/a/b/c"}) fake->entries[folder] = FakeEntry{};
    fake->asked.clear();
    QString error;
    ASSERT_TRUE(provider->makePath(QStringLiteral("D:/a/b/c"), error)) << error.toStdString();
    EXPECT_TRUE(fake->created.empty());
    // Ends the test here if nothing was asked, since asked[0] is read next.
    ASSERT_EQ(fake->asked.size(), 1u);
    EXPECT_EQ(CFakeVfs::key(fake->asked[0].c_str()), u"D:/a/b/c");
}

TEST_F(RemoteProviderTest, RenameDeleteAndFreeSpace)
{
    QString error;
    // The second argument is a bare name; the provider joins it to the folder of the old path,
    // giving D:/a/c.txt.
    ASSERT_TRUE(provider->rename(QStringLiteral("D:/a/b.txt"), QStringLiteral("c.txt"), error));
    EXPECT_EQ(fake->moved, (std::vector<std::u16string>{u"D:/a/b.txt -> D:/a/c.txt"}));
    EXPECT_FALSE(provider->removeFile(QStringLiteral("D:/a/c.txt"), error));
    EXPECT_EQ(error, QStringLiteral("Access is denied."));
    EXPECT_FALSE(provider->removeFolder(QStringLiteral("D:/a"), error));
    EXPECT_EQ(error, QStringLiteral("Error code 145"));  // the engine has no text for it
    fake->entries[u"D:/a"] = FakeEntry{0x1, false, false, "", 4096};
    fake->entries[u"E:"] = FakeEntry{};
    EXPECT_EQ(provider->freeSpace(QStringLiteral("D:/a")), 4096);
    // -1 means that no figure is known, both for E:, which exists without sizes, and for F:, which
    // the fake does not have.
    EXPECT_EQ(provider->freeSpace(QStringLiteral("E:/")), -1);  // no sizes given
    EXPECT_EQ(provider->freeSpace(QStringLiteral("F:/")), -1);
    EXPECT_TRUE(provider->connectNetworkPath(QStringLiteral("\\\\srv\\share"), QStringLiteral("u"), QStringLiteral("p"),
                                             error));
    EXPECT_EQ(fake->connected, (std::vector<std::u16string>{u"\\\\srv\\share"}));
    // Only a share path can be connected, so a drive path is refused.
    EXPECT_FALSE(provider->connectNetworkPath(QStringLiteral("C:/x"), QString(), QString(), error));
}

TEST(EngineProvider, WithoutAVfsEveryQuestionHasItsFallback)
{
    // A drive whose computer list is empty and an OS VFS are both present
    // here; a computer object without a VFS falls back to the OS VFS.
    ComputerContainer computers;
    const int drive = computers.add(-1, nullptr, {});
    ProviderPtr provider =
        vfs::makeEngineProvider(ComputerRef{ComputerRef::ContainerComputer, computers.container.get(), drive});
    // The OS VFS has taken over, so the provider reports itself as local and carries the id of
    // that VFS instead of the index of the drive.
    EXPECT_TRUE(provider->isLocal());
    EXPECT_EQ(provider->computerId(), vfs::kOsVfsComputerId);
    EXPECT_EQ(provider->toOsPath(QString()), QString());
    EXPECT_EQ(provider->toOsPath(QStringLiteral("/tmp")), QStringLiteral("/tmp"));
    EXPECT_FALSE(provider->isValidName(QString(), 65));
    EXPECT_TRUE(provider->isValidName(QStringLiteral("a b"), 65));
    EXPECT_FALSE(provider->isValidName(QStringLiteral("a:b"), 65));  // Windows name rules on the local VFS
    EXPECT_FALSE(provider->isValidName(QStringLiteral("a/b"), 65));
    EXPECT_FALSE(provider->isValidPath(QString(), 1));
}

}  // namespace
