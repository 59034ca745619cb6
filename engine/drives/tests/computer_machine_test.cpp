// Read-only: the local computer's enumeration of this machine against what
// lsblk reports.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "engine/drives/computer_wnt.h"
#include "engine/drives/drive_array.h"
#include "engine/drives/drives_library.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "platform/win32/tests/file_api_test_support.h"
#include "testsupport/loop_device.h"

namespace {

struct Found {
    uint32_t type = 0;
    uint64_t size = 0;
};

std::string Utf8Text(IRInfos* infos, InfoId id)
{
    CWideCharArray text;
    if (!ReadStringProperty(text, infos, id)) return "";
    std::u16string wide(text.ItemAt(0), text.GetCount());
    while (!wide.empty() && wide.back() == 0) wide.pop_back();
    return file_test::U8(wide);
}

struct Listed {
    uint64_t size = 0;
    std::string type;
    bool mounted = false;
    bool readable = false;
    std::string backing;   // a loop device's backing file; a partition's is its disk's
    std::string identity;  // the kernel's identity of the disk; "" when it changed while it was read
    bool leaving = false;  // a loop device (or a partition of one) marked to go with its last user
};

// The value of KEY="value" in a line of lsblk -P.
std::string Field(const std::string& line, const std::string& key)
{
    const size_t at = line.find(key + "=\"");
    if (at == std::string::npos || (at != 0 && line[at - 1] != ' ')) return "";
    const size_t start = at + key.size() + 2;
    return line.substr(start, line.find('"', start) - start);
}

std::string SysFile(const std::string& name, const char* file)
{
    std::string text;
    std::ifstream in("/sys/block/" + name + "/" + file);
    std::getline(in, text);
    return text;
}

// The kernel's identity of each disk of /sys/block by name: its sequence
// number (a new one for every medium, so for every attach of a loop
// device) and, for a loop device, the inode and device of its backing
// file. A kernel without sequence numbers answers the backing file's.
std::map<std::string, std::string> DiskIdentities()
{
    std::map<std::string, std::string> identities;
    std::string backings;
    testsupport::RunCommand("losetup -l -n -O NAME,BACK-INO,BACK-MAJ:MIN", &backings);
    std::map<std::string, std::string> backingOf;
    std::istringstream lines(backings);
    std::string device, inode, numbers;
    while (lines >> device >> inode >> numbers) backingOf[device.substr(device.rfind('/') + 1)] = inode + "@" + numbers;
    DIR* dir = opendir("/sys/block");
    if (dir == nullptr) return identities;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        identities[name] = SysFile(name, "diskseq") + "/" + backingOf[name];
    }
    closedir(dir);
    return identities;
}

bool Readable(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// lsblk's devices by path. The disks' identities are read before and after
// the listing: a device whose disk changed meanwhile gets no identity.
std::map<std::string, Listed> Lsblk()
{
    std::map<std::string, Listed> devices;
    const auto first = DiskIdentities();
    std::string listing;
    if (!testsupport::RunCommand("lsblk -b -n -P -o PATH,SIZE,TYPE,PKNAME,MOUNTPOINT", &listing)) return devices;
    std::istringstream lines(listing);
    std::string line;
    std::map<std::string, std::string> disks;
    while (std::getline(lines, line)) {
        const std::string path = Field(line, "PATH");
        Listed l;
        l.size = std::strtoull(Field(line, "SIZE").c_str(), nullptr, 10);
        l.type = Field(line, "TYPE");
        l.mounted = !Field(line, "MOUNTPOINT").empty();
        // Whole disks only: partitions are left alone, as the kernel may
        // refuse a table re-read while one of them is open.
        l.readable = l.type != "part" && Readable(path);
        // Another image attached at a freed number gets the same partition
        // layout often enough (the tests make alike disks): a partition is
        // told apart by its disk's backing file and identity.
        const std::string parent = Field(line, "PKNAME");
        const std::string disk = l.type == "part" && !parent.empty() ? parent : path.substr(path.rfind('/') + 1);
        l.backing = SysFile(disk, "loop/backing_file");
        l.leaving = SysFile(disk, "loop/autoclear") == "1";
        disks[path] = disk;
        devices[path] = l;
    }
    const auto last = DiskIdentities();
    for (auto& [path, l] : devices) {
        const auto a = first.find(disks[path]), b = last.find(disks[path]);
        if (a != first.end() && b != last.end() && a->second == b->second) l.identity = "=" + a->second;
    }
    return devices;
}

// The device of the path when lsblk showed the same device both times:
// the same disk (the kernel's identity, the backing file) of the same
// size, type and state. Other programs attach, mount and detach loop
// devices meanwhile, and the kernel hands a freed number out again at
// once, for another image; those devices are not compared.
const Listed* Unchanged(const std::map<std::string, Listed>& before, const std::map<std::string, Listed>& after,
                        const std::string& path)
{
    const auto earlier = before.find(path), later = after.find(path);
    if (earlier == before.end() || later == after.end()) return nullptr;
    const Listed& a = earlier->second;
    const Listed& b = later->second;
    // A loop device marked to go with its last user is on its way out (a
    // detach while another program had it open): left out either way.
    if (a.identity.empty() || a.identity != b.identity || a.size != b.size || a.backing != b.backing ||
        a.type != b.type || a.mounted != b.mounted || a.readable != b.readable || a.leaving || b.leaving)
        return nullptr;
    return &b;
}

TEST(LocalComputerMachine, ListsTheDisksAndVolumesLsblkShows)
{
    QM_REQUIRE_TOOL("lsblk");
    RegisterDrivesLibrary();
    SetComputerObjectMaker(ComputerMakerKind::LocalNT, &MakeComputerWNT);
    // Only devices lsblk shows as the same device before and after the
    // enumeration are compared: so was the device the enumeration saw.
    // A device may also be mounted and unmounted in between: the kernel
    // tells a reader of the mount table whether it changed since the open.
    const int mountTable = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(mountTable, 0);
    const auto before = Lsblk();
    if_ptr<IRDriveArray> array(CreateDriveArray());
    if_ptr<IRInfosRW> definition(CreateLocalComputerDefinition(nullptr));
    ASSERT_GE(array->SetDrive(definition.get(), -1, nullptr), 0);
    const auto after = Lsblk();
    ASSERT_FALSE(after.empty());
    pollfd watch{mountTable, POLLPRI, 0};
    const bool mountsChanged = poll(&watch, 1, 0) != 0;
    close(mountTable);

    std::map<std::string, Found> drives, volumes;
    for (uint32_t i = 0; i < array->GetCount(); ++i) {
        if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(i), IID_IRInfos)));
        if (!infos) continue;
        Found f;
        QueryInfoDword(infos.get(), DI_OBJ_TYPE, f.type);
        QueryInfoQword(infos.get(), DI_SIZE, f.size);
        if (f.type == 16) drives[Utf8Text(infos.get(), DI_OS_OBJ_NAME)] = f;
        if (f.type == 17) volumes[Utf8Text(infos.get(), DI_NT_OBJECT)] = f;
    }
    size_t compared = 0;
    for (const auto& entry : after) {
        const std::string& path = entry.first;
        const Listed* same = Unchanged(before, after, path);
        if (same == nullptr || same->size == 0) continue;
        const Listed& listed = *same;
        SCOPED_TRACE(path);
        const bool wholeDisk = listed.type == "disk" || (listed.type == "loop" && !listed.backing.empty());
        if (wholeDisk && listed.readable) {
            ASSERT_EQ(drives.count(path), 1u) << "a whole disk that opens is a physical drive";
            EXPECT_EQ(drives[path].size, listed.size);
            ++compared;
        } else if (wholeDisk) {
            EXPECT_EQ(drives.count(path), 0u) << "a disk that does not open is left out";
        }
        // Partitions are volumes; so is a file system on a whole device.
        // A mounted volume's size is its file system's, at most the device;
        // so may be the size of one that was mounted for a moment.
        if ((listed.type == "part" && listed.size > 1024) || listed.mounted) {
            ASSERT_EQ(volumes.count(path), 1u) << "a volume";
            if (listed.mounted || mountsChanged) {
                EXPECT_GT(volumes[path].size, 0u);
                EXPECT_LE(volumes[path].size, listed.size);
            } else {
                EXPECT_EQ(volumes[path].size, listed.size);
            }
            ++compared;
        }
    }
    EXPECT_GT(compared, 0u);
    for (const auto& [path, f] : drives) {
        if (const Listed* same = Unchanged(before, after, path)) {
            EXPECT_EQ(same->size, f.size) << path;
        }
    }
}

}  // namespace
