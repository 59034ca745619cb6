// The local computer over a real loop device with two partitions: the
// volume of a partition becomes its equal, mounting and unmounting it, and a
// system volume made for the partition that has none of its own; and a loop
// disk attached and detached under a drive list that is up; a volume whose
// device the volume list could not name stays out of the list.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/drives/computer_generic.h"
#include "engine/drives/computer_wnt.h"
#include "engine/drives/drive_array.h"
#include "engine/drives/drive_array_queries.h"
#include "engine/drives/drive_relations.h"
#include "engine/drives/drives_library.h"
#include "engine/drives/tests/drive_test_support.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "platform/win32/block_devices.h"
#include "platform/win32/tests/file_api_test_support.h"
#include "platform/win32/volume_api.h"
#include "platform/win32/volume_mount.h"
#include "testsupport/loop_device.h"

namespace {

using file_test::U8;
using file_test::W;

std::string Text(IRInfos* infos, InfoId id) { return U8(drive_test::StringInfo(infos, id)); }

// The entry whose info `id` is `value` and whose type is `type`, or -1.
int32_t FindEntry(IRDriveArray* array, uint32_t type, InfoId id, const std::string& value)
{
    for (uint32_t i = 0; i < array->GetCount(); ++i) {
        if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(i), IID_IRInfos)));
        uint32_t t = 0;
        if (infos && QueryInfoDword(infos.get(), DI_OBJ_TYPE, t) && t == type && Text(infos.get(), id) == value)
            return int32_t(i);
    }
    return -1;
}

// The partition children of the disk by their offset.
int32_t PartitionAt(IRDriveArray* array, int32_t disk, uint64_t offset)
{
    for (uint32_t i = 0; i < array->GetCount(); ++i) {
        if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(i), IID_IRInfos)));
        uint32_t t = 0;
        uint64_t at = 0;
        CADynArray<uint32_t> parents;
        if (infos && QueryInfoDword(infos.get(), DI_OBJ_TYPE, t) && t == 32 &&
            ReadInfoIndexList(infos.get(), DI_PARENTS, parents) && parents.Count() == 1 &&
            int32_t(parents[0]) == disk && QueryInfoQword(infos.get(), DI_PART_PAR_OFS, at) && at == offset)
            return int32_t(i);
    }
    return -1;
}

bool MountedFrom(const std::string& device, std::string* folder)
{
    std::string point;
    if (!testsupport::RunCommand("findmnt -n -o TARGET --source '" + device + "'", &point) || point.empty())
        return false;
    *folder = point.substr(0, point.find('\n'));
    return true;
}

// A loop disk of `bytes` holding an ext2 file system over the whole device.
bool AttachExt2Disk(testsupport::LoopDevice& loop, const std::string& image, uint64_t bytes)
{
    return loop.Attach(image, bytes) && testsupport::RunCommand("mkfs.ext2 -q -F '" + loop.Path() + "'");
}

// The volume GUID name ("Volume{G}") the file system of a device is known by.
std::u16string VolumeNameOf(const std::string& device)
{
    std::string uuid;
    std::u16string guid;
    if (!testsupport::RunCommand("blkid -p -s UUID -o value '" + device + "'", &uuid)) return u"";
    while (!uuid.empty() && uuid.back() == '\n') uuid.pop_back();
    return VolumeGuidFromFsUuid(uuid, &guid) ? u"Volume" + guid : u"";
}

// While it lives, the device name of the volume is not found, as when the
// volume leaves between the volume list and the query of its device and
// comes back before it is opened (a loop device detached and attached again
// meanwhile by another program).
class VolumeNameGone {
public:
    explicit VolumeNameGone(const std::u16string& name) { SetVolumeNameGoneForTest(name.c_str()); }
    ~VolumeNameGone() { SetVolumeNameGoneForTest(nullptr); }
    VolumeNameGone(const VolumeNameGone&) = delete;
    VolumeNameGone& operator=(const VolumeNameGone&) = delete;
};

// A drive array with the local NT computer enumerated in it; the
// computer's index.
int32_t MakeLocalComputerList(if_ptr<IRDriveArray>& array)
{
    RegisterDrivesLibrary();
    SetComputerObjectMaker(ComputerMakerKind::LocalNT, &MakeComputerWNT);
    array.attach(CreateDriveArray());
    if_ptr<IRInfosRW> definition(CreateLocalComputerDefinition(nullptr));
    return array ? array->SetDrive(definition.get(), -1, nullptr) : -1;
}

class LocalComputerLoop : public ::testing::Test {
protected:
    void SetUp() override
    {
        QM_REQUIRE_LOOP_DEVICES();
        QM_REQUIRE_TOOL("sfdisk");
        QM_REQUIRE_TOOL("mkfs.ext4");
        QM_REQUIRE_TOOL("findmnt");
        base = scratch.path() + "/mounts";
        SetMountBaseForTest(base.c_str());
        ASSERT_TRUE(loop.Attach(scratch.path() + "/disk.img", 64 << 20, "-P"));
        const std::string firstEntry = "start=2048,size=32768,type=83\\n";
        const std::string secondEntry = "start=36864,size=16384,type=83\\n";
        // Without a device of its own, the second partition has no volume:
        // the kernel is told of the first partition only and the second is
        // added to the table on the disk behind its back. (Taking a partition
        // away from the kernel fails while any process has it open, and
        // tests in other processes open every loop device they find.)
        if (KernelKeepsSecondPartition()) {
            ASSERT_TRUE(loop.WritePartitionTable(firstEntry + secondEntry, 2));
        } else {
            ASSERT_TRUE(loop.WritePartitionTable(firstEntry, 1));
            ASSERT_TRUE(testsupport::RunCommand("printf '" + secondEntry +
                                                "' | sfdisk -q --append --no-reread --no-tell-kernel '" + loop.Path() +
                                                "'"));
            ASSERT_NE(access(loop.Partition(2).c_str(), F_OK), 0) << "the kernel knows one partition";
        }
        ASSERT_TRUE(testsupport::RunCommand("mkfs.ext4 -q -F '" + loop.Partition(1) + "'"));

        computer = MakeLocalComputerList(array);
        ASSERT_GE(computer, 0);
        disk = FindEntry(array.get(), 16, DI_OS_OBJ_NAME, loop.Path());
        ASSERT_GE(disk, 0) << "the loop device is a physical drive";
        first = PartitionAt(array.get(), disk, 2048ull * 512);
        second = PartitionAt(array.get(), disk, 36864ull * 512);
        ASSERT_GE(first, 0);
        ASSERT_GE(second, 0);
        mounter.attach(static_cast<IRComputerMounter*>(array->GetObject(nullptr, computer, IID_IRComputerMounter)));
        ASSERT_TRUE(mounter);
    }
    virtual bool KernelKeepsSecondPartition() const { return true; }
    void TearDown() override
    {
        std::string folder;
        while (!loop.Path().empty() && MountedFrom(loop.Partition(1), &folder))
            if (!testsupport::RunCommand("umount '" + folder + "'")) break;
        mounter.reset();
        array.reset();
        SetMountBaseForTest(nullptr);
    }

    file_test::TempFolder scratch;
    std::string base;
    testsupport::LoopDevice loop;
    if_ptr<IRDriveArray> array;
    if_ptr<IRComputerMounter> mounter;
    int32_t computer = -1, disk = -1, first = -1, second = -1;
};

TEST_F(LocalComputerLoop, TheVolumeOfAPartitionIsItsEqual)
{
    const int32_t volume = FindEntry(array.get(), 17, DI_NT_OBJECT, loop.Partition(1));
    ASSERT_GE(volume, 0);
    EXPECT_EQ(FindEqualDriveOfType(array.get(), first), volume);
    if_ptr<IRInfos> partition(static_cast<IRInfos*>(array->GetObject(nullptr, first, IID_IRInfos)));
    EXPECT_EQ(Text(partition.get(), DI_NT_OBJECT), loop.Partition(1)) << "the disk's partition folder resolved";
}

// The open flags of every descriptor of this process on the loop device or
// its partitions, from fdinfo, by device path.
std::vector<std::pair<std::string, unsigned long>> SourceDescriptors(const std::string& device)
{
    std::vector<std::pair<std::string, unsigned long>> found;
    std::string listing;
    testsupport::RunCommand("ls /proc/" + std::to_string(getpid()) + "/fd", &listing);
    size_t at = 0;
    while (at < listing.size()) {
        const size_t end = std::min(listing.find('\n', at), listing.size());
        const std::string fd = listing.substr(at, end - at);
        at = end + 1;
        char target[256] = {};
        const std::string link = "/proc/self/fd/" + fd;
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0 || std::string(target, size_t(n)).rfind(device, 0) != 0) continue;
        std::string info;
        testsupport::RunCommand("grep '^flags:' /proc/" + std::to_string(getpid()) + "/fdinfo/" + fd, &info);
        found.emplace_back(std::string(target, size_t(n)), std::stoul(info.substr(info.find(':') + 1), nullptr, 8));
    }
    return found;
}

// Sources are never open for writing: the disk, its partitions' volumes
// and the objects read through them hold read-only descriptors, though
// their first sector has been read.
TEST_F(LocalComputerLoop, EveryDeviceIsOpenedReadOnly)
{
    const int32_t volume = FindEntry(array.get(), 17, DI_NT_OBJECT, loop.Partition(1));
    ASSERT_GE(volume, 0);
    for (int32_t index : {disk, first, volume}) {
        if_ptr<IRIO> io(static_cast<IRIO*>(array->GetObject(nullptr, index, IID_IRIO)));
        ASSERT_TRUE(io) << index;
        uint8_t sector[512];
        EXPECT_EQ(io->Read(sector, 0, sizeof sector, nullptr), sizeof sector) << index;
    }
    const auto descriptors = SourceDescriptors(loop.Path());
    ASSERT_FALSE(descriptors.empty());
    for (const auto& [path, flags] : descriptors)
        EXPECT_EQ(flags & O_ACCMODE, unsigned(O_RDONLY)) << path << " flags 0" << std::oct << flags;
}

TEST_F(LocalComputerLoop, MountsAnExt4PartitionAtAFreshFolderAndUnmountsIt)
{
    const int32_t volume = FindEqualDriveOfType(array.get(), first);
    ASSERT_GE(volume, 0);
    EXPECT_TRUE(mounter->Mount(2, first, kAnyLetterMountPoint, 4)) << "mount the partition's volume anywhere";
    std::string folder;
    ASSERT_TRUE(MountedFrom(loop.Partition(1), &folder));
    EXPECT_EQ(folder.compare(0, base.size() + 1, base + "/"), 0) << folder;
    EXPECT_EQ(FindEqualDriveOfType(array.get(), first), volume) << "the volume keeps its index";

    // Unmount: the volume list keeps no mount points of a volume without a
    // file-system UUID (no udev links here); the kernel's table tells that
    // the folder is this volume's.
    if_ptr<IRComputerWNT> part(static_cast<IRComputerWNT*>(array->GetObject(nullptr, computer, IID_IRComputerWNT)));
    auto* redirector = dynamic_cast<CTIfRedirector<IRComputerWNT>*>(part.get());
    ASSERT_NE(redirector, nullptr);
    auto* wnt = dynamic_cast<CRComputerWNT*>(redirector->GetOwner());
    ASSERT_NE(wnt, nullptr);
    EXPECT_FALSE(wnt->MountVolume(array.get(), second, false, W(folder).c_str())) << "not the other volume's";
    EXPECT_TRUE(wnt->MountVolume(array.get(), volume, false, W(folder).c_str()));
    EXPECT_FALSE(MountedFrom(loop.Partition(1), &folder));
    EXPECT_NE(access(folder.c_str(), F_OK), 0) << "the mount folder is removed";
}

class LocalComputerLoopWithoutDevice : public LocalComputerLoop {
protected:
    bool KernelKeepsSecondPartition() const override { return false; }
};

// The system volume goes with its loop device at the clean-up, which then
// answers the partition's volume as it is now: none, or the kernel's own
// device of the partition when the kernel has learnt it from the disk's
// table meanwhile (another program had the table read again). A volume the
// volume list could not name (it left and came back while the list was
// made, as loop devices of other programs do) has no key that tells it from
// the system volume, a whole device at offset 0 of the same size: listed,
// it became its equal and so the partition's, and the clean-up answered it.
TEST_F(LocalComputerLoopWithoutDevice, SystemVolumeIsALoopDeviceOverThePartition)
{
    ASSERT_EQ(FindEqualDriveOfType(array.get(), second), -1) << "no volume yet";
    const struct {
        const char* what;
        bool unnamedVolumeBeside;       // while the system volume is made
        bool kernelLearnsThePartition;  // before the clean-up
    } cases[] = {{"the partition has no device of its own", false, false},
                 {"a volume the list cannot name is beside it", true, false},
                 {"the kernel learns the partition meanwhile", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::LoopDevice unnamed;
        std::unique_ptr<VolumeNameGone> gone;
        if (c.unnamedVolumeBeside) {
            ASSERT_TRUE(AttachExt2Disk(unnamed, scratch.path() + "/unnamed.img", 16384ull * 512));
            const std::u16string name = VolumeNameOf(unnamed.Path());
            ASSERT_FALSE(name.empty());
            gone = std::make_unique<VolumeNameGone>(name);
        }
        char16_t buffer[64] = {};
        const int32_t made = mounter->MkSysVolume(second, false, buffer, 64);
        const std::string device = U8(buffer);
        ASSERT_FALSE(device.empty());
        uint64_t offset = 0, size = 0;
        ASSERT_TRUE(GetLoopDeviceRange(buffer, &offset, &size));
        EXPECT_EQ(offset, 36864ull * 512);
        EXPECT_EQ(size, 16384ull * 512);
        EXPECT_GE(made, 0) << "the volume the refresh found";
        EXPECT_EQ(FindEntry(array.get(), 17, DI_NT_OBJECT, device), made);
        if (c.kernelLearnsThePartition) {
            ASSERT_TRUE(testsupport::RunCommand("partx -a --nr 2 '" + loop.Path() + "'"));
            ASSERT_EQ(access(loop.Partition(2).c_str(), F_OK), 0);
        }

        // Tests in other processes open every loop device they find; while
        // one holds the device, the kernel keeps it after the detach, marked
        // to go with its last user. The test holds it itself, so that this
        // case is the one it always meets: the volume leaves the list all the
        // same.
        const int holder = open(device.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        const int32_t after = mounter->MkSysVolume(second, true, buffer, 64);
        EXPECT_EQ(buffer[0], 0);
        EXPECT_TRUE(GetLoopDeviceRange(W(device).c_str(), &offset, &size) &&
                    testsupport::LoopLeavesWithItsLastUser(device))
            << "detached, kept while held";
        EXPECT_EQ(FindEntry(array.get(), 17, DI_NT_OBJECT, device), -1) << "the volume is gone with its device";
        const int32_t own = FindEntry(array.get(), 17, DI_NT_OBJECT, loop.Partition(2));
        EXPECT_EQ(own >= 0, c.kernelLearnsThePartition) << "the kernel's own device of the partition is listed";
        EXPECT_EQ(after, own) << "the partition's volume as it is now";
        close(holder);
    }
}

// A disk attached while the drive list is up shows on a refresh, and
// leaves it on the next refresh after it is detached, although the list
// itself held the device open (which keeps the kernel's device in place
// until its last user closes it).
TEST(LocalComputerRefresh, ALoopDiskAttachedAndDetachedUnderTheListComesAndGoes)
{
    QM_REQUIRE_LOOP_DEVICES();
    file_test::TempFolder scratch;
    if_ptr<IRDriveArray> array;
    const int32_t computer = MakeLocalComputerList(array);
    ASSERT_GE(computer, 0);
    if_ptr<IRComputerInt> control(static_cast<IRComputerInt*>(array->GetObject(nullptr, computer, IID_IRComputerInt)));
    ASSERT_TRUE(control);

    // Other test processes attach and detach loop devices meanwhile, and
    // the kernel hands a freed number out again: an entry of the device's
    // name is this disk only while the device is backed by its image.
    testsupport::LoopDevice loop;
    ASSERT_TRUE(loop.Attach(scratch.path() + "/disk.img", 1 << 20));
    const std::string device = loop.Path();
    ASSERT_TRUE(control->Refresh(9));
    const int32_t disk = FindEntry(array.get(), 16, DI_OS_OBJ_NAME, device);
    ASSERT_GE(disk, 0) << "the refresh lists the new disk";
    if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, disk, IID_IRInfos)));
    uint64_t size = 0;
    EXPECT_TRUE(QueryInfoQword(infos.get(), DI_SIZE, size) && size == 1 << 20) << "as it is now";
    infos.reset();
    EXPECT_GE(FindEntry(array.get(), 17, DI_NT_OBJECT, device), 0) << "and its volume: a disk without partitions";

    loop.Detach();
    ASSERT_TRUE(control->Refresh(9));
    const bool listed = FindEntry(array.get(), 16, DI_OS_OBJ_NAME, device) != -1 ||
                        FindEntry(array.get(), 17, DI_NT_OBJECT, device) != -1;
    if (listed) {
        EXPECT_NE(testsupport::LoopBackingFile(device), loop.File())
            << "the detached disk left the list: only another image's device of the same number is listed";
    }
}

// Disks whose partitions the kernel did not know when the list was made
// (loop devices attached without a partition scan), told of them later
// (partx), a table of each kind: on the next refresh the partition's new
// device is the volume of the partition the list read from the disk's
// table, its equal under the disk, not a drive of its own.
TEST(LocalComputerRefresh, APartitionTheKernelLearnsLaterJoinsItsDisk)
{
    QM_REQUIRE_LOOP_DEVICES();
    QM_REQUIRE_TOOL("sfdisk");
    QM_REQUIRE_TOOL("partx");
    const struct {
        const char* layout;
        const char* script;  // sfdisk's
        int number;          // of the partition's device
        uint64_t sector;     // where it starts
    } cases[] = {
        {"primary", "label: dos\\nstart=2048, size=4096, type=83\\n", 1, 2048},
        {"logical", "label: dos\\nstart=2048, size=8192, type=5\\nstart=4096, size=4096, type=83\\n", 5, 4096},
        {"gpt", "label: gpt\\nstart=2048, size=4096, type=linux\\n", 1, 2048},
    };
    file_test::TempFolder scratch;
    std::vector<std::unique_ptr<testsupport::LoopDevice>> loops;
    for (const auto& c : cases) {
        const std::string image = scratch.path() + "/" + c.layout + ".img";
        ASSERT_TRUE(testsupport::RunCommand("truncate -s 8M '" + image + "'"));
        ASSERT_TRUE(testsupport::RunCommand("printf '" + std::string(c.script) + "' | sfdisk -q '" + image + "'"));
        loops.push_back(std::make_unique<testsupport::LoopDevice>());
        ASSERT_TRUE(loops.back()->Attach(image, 8 << 20, "-r"));
        if (access(loops.back()->Partition(c.number).c_str(), F_OK) == 0 &&
            !testsupport::RunCommand("partx -d '" + loops.back()->Path() + "'"))
            GTEST_SKIP() << "the kernel scanned the partitions of " << loops.back()->Path()
                         << " at once and keeps them";
    }

    if_ptr<IRDriveArray> array;
    const int32_t computer = MakeLocalComputerList(array);
    ASSERT_GE(computer, 0);
    if_ptr<IRComputerInt> control(static_cast<IRComputerInt*>(array->GetObject(nullptr, computer, IID_IRComputerInt)));
    ASSERT_TRUE(control);
    std::vector<int32_t> disks, partitions;
    for (size_t i = 0; i < loops.size(); ++i) {
        SCOPED_TRACE(cases[i].layout);
        disks.push_back(FindEntry(array.get(), 16, DI_OS_OBJ_NAME, loops[i]->Path()));
        ASSERT_GE(disks.back(), 0);
        partitions.push_back(PartitionAt(array.get(), disks.back(), cases[i].sector * 512));
        ASSERT_GE(partitions.back(), 0) << "read from the disk's table";
        ASSERT_EQ(FindEntry(array.get(), 17, DI_NT_OBJECT, loops[i]->Partition(cases[i].number)), -1)
            << "no device yet";
    }

    for (const auto& loop : loops) ASSERT_TRUE(testsupport::RunCommand("partx -a '" + loop->Path() + "'"));
    ASSERT_TRUE(control->Refresh(9));
    for (size_t i = 0; i < loops.size(); ++i) {
        SCOPED_TRACE(cases[i].layout);
        const std::string device = loops[i]->Partition(cases[i].number);
        EXPECT_EQ(FindEntry(array.get(), 16, DI_OS_OBJ_NAME, loops[i]->Path()), disks[i]) << "the disk keeps its index";
        EXPECT_EQ(PartitionAt(array.get(), disks[i], cases[i].sector * 512), partitions[i]) << "and its partition";
        if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, partitions[i], IID_IRInfos)));
        ASSERT_TRUE(infos);
        EXPECT_EQ(Text(infos.get(), DI_NT_OBJECT), device) << "the partition knows its new device";
        const int32_t volume = FindEntry(array.get(), 17, DI_NT_OBJECT, device);
        ASSERT_GE(volume, 0) << "the new device is listed";
        EXPECT_EQ(FindEqualDriveOfType(array.get(), partitions[i]), volume) << "as the partition's equal";
    }
}

// Two whole-disk file systems of one size: a volume lies at offset 0 of its
// device with partition number 0, so only its device name tells it from the
// other. The one whose device the volume list could not name is left out
// rather than listed as the other's equal.
TEST(LocalComputerVolumeList, AVolumeWhoseDeviceTheListCannotNameIsLeftOut)
{
    QM_REQUIRE_LOOP_DEVICES();
    QM_REQUIRE_TOOL("mkfs.ext2");
    QM_REQUIRE_TOOL("blkid");
    file_test::TempFolder scratch;
    testsupport::LoopDevice unnamed, named;
    ASSERT_TRUE(AttachExt2Disk(unnamed, scratch.path() + "/unnamed.img", 4 << 20));
    ASSERT_TRUE(AttachExt2Disk(named, scratch.path() + "/named.img", 4 << 20));
    const std::u16string name = VolumeNameOf(unnamed.Path());
    ASSERT_FALSE(name.empty());
    VolumeNameGone gone(name);

    if_ptr<IRDriveArray> array;
    ASSERT_GE(MakeLocalComputerList(array), 0);
    EXPECT_EQ(FindEntry(array.get(), 17, DI_NT_VOL_NAME, "\\\\?\\" + U8(name) + "\\"), -1) << "left out";
    const int32_t volume = FindEntry(array.get(), 17, DI_NT_OBJECT, named.Path());
    ASSERT_GE(volume, 0) << "the other is listed";
    if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, volume, IID_IRInfos)));
    CADynArray<uint32_t> equals;
    ReadInfoIndexList(infos.get(), DI_EQUALS, equals);
    for (uint32_t equal : equals) {
        if_ptr<IRInfos> other(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(equal), IID_IRInfos)));
        uint32_t type = 0;
        EXPECT_FALSE(int32_t(equal) != volume && other && QueryInfoDword(other.get(), DI_OBJ_TYPE, type) && type == 17)
            << "another volume is its equal: " << Text(other.get(), DI_OS_OBJ_NAME);
    }
}

}  // namespace
