// Read-only: the local computer's enumeration of this machine against what
// lsblk reports.
#include <fcntl.h>
#include <gtest/gtest.h>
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
    if (!ReadStringProperty(text, infos, id))
        return "";
    std::u16string wide(text.ItemAt(0), text.GetCount());
    while (!wide.empty() && wide.back() == 0) wide.pop_back();
    return file_test::U8(wide);
}

struct Listed {
    uint64_t size = 0;
    std::string type;
    bool mounted = false;
    std::string backing;  // a loop device's backing file; a partition's is its disk's
    bool leaving = false;  // a loop device (or a partition of one) marked to go with its last user
};

// The value of KEY="value" in a line of lsblk -P.
std::string Field(const std::string& line, const std::string& key)
{
    const size_t at = line.find(key + "=\"");
    if (at == std::string::npos || (at != 0 && line[at - 1] != ' '))
        return "";
    const size_t start = at + key.size() + 2;
    return line.substr(start, line.find('"', start) - start);
}

std::string LoopFile(const std::string& name, const char* file)
{
    std::string text;
    std::ifstream in("/sys/block/" + name + "/loop/" + file);
    std::getline(in, text);
    return text;
}

// lsblk's devices by path.
std::map<std::string, Listed> Lsblk()
{
    std::map<std::string, Listed> devices;
    std::string listing;
    if (!testsupport::RunCommand("lsblk -b -n -P -o PATH,SIZE,TYPE,PKNAME,MOUNTPOINT", &listing))
        return devices;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string path = Field(line, "PATH");
        Listed l;
        l.size = std::strtoull(Field(line, "SIZE").c_str(), nullptr, 10);
        l.type = Field(line, "TYPE");
        l.mounted = !Field(line, "MOUNTPOINT").empty();
        // Another image attached at a freed number gets the same partition
        // layout often enough (the tests make alike disks): a partition is
        // told apart by its disk's backing file.
        const std::string parent = Field(line, "PKNAME");
        const std::string disk = l.type == "part" && !parent.empty() ? parent : path.substr(path.rfind('/') + 1);
        l.backing = LoopFile(disk, "backing_file");
        l.leaving = LoopFile(disk, "autoclear") == "1";
        devices[path] = l;
    }
    return devices;
}

bool Readable(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
}

TEST(LocalComputerMachine, ListsTheDisksAndVolumesLsblkShows)
{
    QM_REQUIRE_TOOL("lsblk");
    RegisterDrivesLibrary();
    SetComputerObjectMaker(ComputerMakerKind::LocalNT, &MakeComputerWNT);
    // Other programs attach, mount and detach loop devices meanwhile: only
    // what lsblk lists alike before and after the enumeration is compared.
    const auto before = Lsblk();
    if_ptr<IRDriveArray> array(CreateDriveArray());
    if_ptr<IRInfosRW> definition(CreateLocalComputerDefinition(nullptr));
    ASSERT_GE(array->SetDrive(definition.get(), -1, nullptr), 0);
    const auto after = Lsblk();
    ASSERT_FALSE(after.empty());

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
    for (const auto& [path, listed] : after) {
        const auto earlier = before.find(path);
        // A loop device marked to go with its last user is on its way out
        // (a detach while another program had it open): left out either way.
        if (earlier == before.end() || earlier->second.size != listed.size || listed.size == 0 ||
            earlier->second.backing != listed.backing || earlier->second.type != listed.type ||
            earlier->second.mounted != listed.mounted || earlier->second.leaving || listed.leaving)
            continue;
        SCOPED_TRACE(path);
        const bool wholeDisk = listed.type == "disk" || (listed.type == "loop" && !listed.backing.empty());
        if (wholeDisk && Readable(path)) {
            ASSERT_EQ(drives.count(path), 1u) << "a whole disk that opens is a physical drive";
            EXPECT_EQ(drives[path].size, listed.size);
            ++compared;
        } else if (wholeDisk) {
            EXPECT_EQ(drives.count(path), 0u) << "a disk that does not open is left out";
        }
        // Partitions are volumes; so is a file system on a whole device.
        // A mounted volume's size is its file system's, at most the device.
        if ((listed.type == "part" && listed.size > 1024) || listed.mounted) {
            ASSERT_EQ(volumes.count(path), 1u) << "a volume";
            if (listed.mounted) {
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
        if (after.count(path) == 1 && before.count(path) == 1) {
            EXPECT_EQ(after.at(path).size, f.size) << path;
        }
    }
}

}  // namespace
