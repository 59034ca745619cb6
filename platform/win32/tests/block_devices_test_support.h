// A fake machine for the volume tests: /proc, /sys and /dev trees in a
// temporary folder, with the mount points as real folders beside them.
//
// Devices: sda (disk) with sda1 (ext4 "DATA"), sda2 (vfat, no mount),
// sda3 (swap), sda4 (the two-sector extended stub); sdb (a file system on
// the whole disk, label "My Disk"); sdc with sdc1 (no UUID); loop0 (an
// image with ext4); loop1 (detached).
// Mounts: sda1 on M/data, again (bind of "/sub") on M/bind; sdb on
// M/data/inner; loop0 on M/database; sdc1 on M/data/nouuid; a tmpfs on
// M/tmp; a CIFS share //srv/Share on M/share.
// Swap: sda3 and the file "M/data/swap file".
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/win32/mount_table.h"
#include "platform/win32/tests/file_api_test_support.h"

namespace volume_test {

constexpr const char* kUuidSda1 = "0a1b2c3d-1111-2222-3333-444455556666";
constexpr const char* kUuidSda2 = "ABCD-1234";
constexpr const char* kUuidSda3 = "99999999-8888-7777-6666-555555555555";
constexpr const char* kUuidSdb = "fedcba98-7654-3210-fedc-ba9876543210";
constexpr const char* kUuidLoop0 = "11111111-2222-3333-4444-555555555555";

class FakeMachine {
public:
    FakeMachine()
    {
        const std::string& r = m_root.path();
        for (const char* dir : {"proc", "proc/self", "sys", "sys/class", "sys/class/block", "dev", "dev/disk",
                                "dev/disk/by-uuid", "dev/disk/by-label", "m", "m/data", "m/data/inner", "m/data/nouuid",
                                "m/bind", "m/database", "m/tmp", "m/share"}) {
            mkdir((r + "/" + dir).c_str(), 0755);
        }
        Block("sda", "", 2000000);
        Block("sda1", "sda", 1000000);
        Block("sda2", "sda", 200000);
        Block("sda3", "sda", 100000);
        Block("sda4", "sda", 2);
        Block("sdb", "", 500000);
        Block("sdc", "", 500000);
        Block("sdc1", "sdc", 400000);
        Block("loop0", "", 4096);
        file_test::WriteText(r + "/sys/class/block/loop0/loop/backing_file", "/images/disk.img\n");
        Block("loop1", "", 0);
        Link("by-uuid", kUuidSda1, "sda1");
        Link("by-uuid", kUuidSda2, "sda2");
        Link("by-uuid", kUuidSda3, "sda3");
        Link("by-uuid", kUuidSdb, "sdb");
        Link("by-uuid", kUuidLoop0, "loop0");
        Link("by-label", "DATA", "sda1");
        Link("by-label", "My\\x20Disk", "sdb");
        const std::string m = r + "/m";
        std::string info;
        info += "100 1 8:1 / " + m + "/data rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
        info += "101 100 8:16 / " + m + "/data/inner rw - ext4 /dev/sdb rw\n";
        info += "102 1 8:1 /sub " + m + "/bind rw - ext4 /dev/sda1 rw\n";
        info += "103 1 7:0 / " + m + "/database ro - ext4 /dev/loop0 ro\n";
        info += "104 100 8:33 / " + m + "/data/nouuid rw - ext2 /dev/sdc1 rw\n";
        info += "105 1 0:40 / " + m + "/tmp rw - tmpfs tmpfs rw\n";
        info += "106 1 0:41 / " + m + "/share rw - cifs //srv/Share rw,vers=3.0\n";
        file_test::WriteText(r + "/proc/self/mountinfo", info);
        file_test::WriteText(r + "/proc/swaps",
                             "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n"
                             "/dev/sda3                               partition\t1048572\t\t0\t\t-2\n" +
                                 m + "/data/swap\\040file                file\t\t1024\t\t0\t\t-3\n");
        SetSystemRootsForTest((r + "/proc").c_str(), (r + "/sys").c_str(), (r + "/dev").c_str());
    }
    ~FakeMachine() { ResetSystemRootsForTest(); }

    FakeMachine(const FakeMachine&) = delete;
    FakeMachine& operator=(const FakeMachine&) = delete;

    const std::string& Root() const { return m_root.path(); }
    // A mount point folder ("data" -> "<root>/m/data").
    std::string Mount(const std::string& name) const { return m_root.path() + "/m/" + name; }
    std::string Device(const std::string& name) const { return m_root.path() + "/dev/" + name; }

private:
    void Block(const std::string& name, const std::string& disk, unsigned long long sectors)
    {
        const std::string dir = m_root.path() + "/sys/class/block/" + name;
        mkdir(dir.c_str(), 0755);
        file_test::WriteText(dir + "/size", std::to_string(sectors) + "\n");
        if (!disk.empty()) {
            file_test::WriteText(dir + "/partition", "1\n");
            // The kernel lists a disk's partitions as folders of the disk too.
            mkdir((m_root.path() + "/sys/class/block/" + disk + "/" + name).c_str(), 0755);
            file_test::WriteText(m_root.path() + "/sys/class/block/" + disk + "/" + name + "/partition", "1\n");
        }
        if (name.compare(0, 4, "loop") == 0) mkdir((dir + "/loop").c_str(), 0755);
        file_test::WriteText(m_root.path() + "/dev/" + name, "");
    }
    void Link(const char* folder, const std::string& name, const std::string& device)
    {
        const std::string link = m_root.path() + "/dev/disk/" + folder + "/" + name;
        [[maybe_unused]] int rc = symlink(("../../" + device).c_str(), link.c_str());
    }

    file_test::TempFolder m_root;
};

}  // namespace volume_test
