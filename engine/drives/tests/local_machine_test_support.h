// A fake local machine for the computer tests: /proc, /sys and /dev trees
// in a scratch folder, with the devices as image files that open as drives.
//
// SCSI hosts: host0 0:0:0:0 the first SATA disk (sda), host1 1:0:0:0 the
// second (sdb) and 1:0:1:0 an optical drive (sr0), host2 2:0:0:0 a USB disk
// (sdc) whose USB device carries the serial "USB-SER-0042".
// Partitions: sda1 (ext4, mounted at "/"), sda2 (swap), sdb1 (ext4, at
// "/data"), sdc1 (vfat, at "<root>/media/usb").
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/drives/computer_wnt.h"
#include "engine/drives/drive_array.h"
#include "engine/drives/drives_library.h"
#include "engine/objects/if_ptr.h"
#include "platform/win32/mount_table.h"
#include "platform/win32/tests/file_api_test_support.h"

namespace local_machine_test {

// Builds a scratch tree of directories, text files, symlinks and blank device images, then points
// the engine's system roots at it. The constructor writes the whole tree and its mount and swap
// tables before it installs the roots, and the destructor takes the roots back. On top of this,
// the test fixture adds the local computer's definition to a drive array, so enumeration reads the
// fake tree. Tests then change the tree through the machine object and look at the computer
// through the array.
constexpr const char* kUuidSda1 = "0a1b2c3d-1111-2222-3333-444455556666";
constexpr const char* kUuidSda2 = "99999999-8888-7777-6666-555555555555";
constexpr const char* kUuidSdb1 = "fedcba98-7654-3210-fedc-ba9876543210";
constexpr const char* kUuidSdc1 = "ABCD-1234";
constexpr const char* kUsbSerial = "USB-SER-0042";

class FakeLocalMachine {
public:
    FakeLocalMachine()
    {
        // Parents stand before their children, because each mkdir makes one level. Disk() needs
        // the block, class and dev folders in place for its links and images.
        for (const char* dir :
             {"proc", "proc/self", "sys", "sys/block", "sys/class", "sys/class/block", "sys/bus", "sys/bus/scsi",
              "sys/bus/scsi/devices", "dev", "dev/disk", "dev/disk/by-uuid", "dev/disk/by-label", "media", "media/usb"})
            Dir(dir);
        Disk("sda", "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0", 4096, {{"sda1", 2048}, {"sda2", 1024}});
        Disk("sdb", "pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0", 2048, {{"sdb1", 2000}});
        Disk("sdc", "pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/host2/target2:0:0/2:0:0:0", 1024, {{"sdc1", 1000}});
        Disk("sr0", "pci0000:00/0000:00:17.0/ata2/host1/target1:0:1/1:0:1:0", 0, {});
        // The USB device's folder exists by now only because Disk() for sdc made it as a parent of
        // the unit's path.
        file_test::WriteText(Root() + "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/idVendor", "0781\n");
        file_test::WriteText(Root() + "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-1/serial",
                             std::string(kUsbSerial) + "\n");
        // Type 0 is SCSI's direct-access disk and 5 its CD/DVD device. The texts are padded with
        // blanks to exactly 8 and 16 characters, which Unit() copies by length.
        Unit("0:0:0:0", 0, "ATA     ", "Fast Disk One   ");
        Unit("1:0:0:0", 0, "ATA     ", "Fast Disk Two   ");
        Unit("1:0:1:0", 5, "HL-DT-ST", "DVDRAM GH24NSD1 ");
        Unit("2:0:0:0", 0, "SanDisk ", "Cruzer Blade    ");
        for (const char* host : {"host0", "host1", "host2"}) Dir(std::string("sys/bus/scsi/devices/") + host);
        Link("by-uuid", kUuidSda1, "sda1");
        Link("by-uuid", kUuidSda2, "sda2");
        Link("by-uuid", kUuidSdb1, "sdb1");
        Link("by-uuid", kUuidSdc1, "sdc1");
        // These are mountinfo lines: mount id, parent id, major:minor, root, mount point, options,
        // then the file system after the dash. SCSI disks take 16 minors each, so sdb1 is 8:17 and
        // sdc1 is 8:33. The USB mount must stay last, since UnplugUsbDisk() pops the last line.
        m_mounts = {"100 1 8:1 / / rw - ext4 /dev/sda1 rw", "101 100 8:17 / /data rw - ext4 /dev/sdb1 rw",
                    "102 100 8:33 / " + Root() + "/media/usb rw - vfat /dev/sdc1 rw"};
        WriteTables();
        SetSystemRootsForTest((Root() + "/proc").c_str(), (Root() + "/sys").c_str(), (Root() + "/dev").c_str());
    }
    // The body runs before the members are destroyed, so the roots are reset before m_root goes.
    ~FakeLocalMachine() { ResetSystemRootsForTest(); }

    // A copy's destructor would reset the process's roots while the first machine is still in use.
    FakeLocalMachine(const FakeLocalMachine&) = delete;
    FakeLocalMachine& operator=(const FakeLocalMachine&) = delete;

    const std::string& Root() const { return m_root.path(); }
    std::string Device(const std::string& name) const { return Root() + "/dev/" + name; }

    // Unplugs the USB disk: its device, partition, unit, host and mount go.
    void UnplugUsbDisk()
    {
        // The sys entries here are symlinks, so only the links go and the tree under sys/devices
        // stays. The dev entries are the image files themselves.
        for (const char* path : {"sys/block/sdc", "sys/class/block/sdc", "sys/class/block/sdc1", "dev/sdc", "dev/sdc1"})
            unlink((Root() + "/" + path).c_str());
        unlink((Root() + "/dev/disk/by-uuid/" + kUuidSdc1).c_str());
        testsupport::RemoveScratchTree(Root() + "/sys/bus/scsi/devices/2:0:0:0");
        testsupport::RemoveScratchTree(Root() + "/sys/bus/scsi/devices/host2");
        // Drops the USB line by position, so this may run once per machine; a second call would
        // take sdb1's mount away.
        m_mounts.pop_back();
        WriteTables();
    }
    // Takes a whole disk out of /sys/block (its partitions stay).
    void HideDisk(const std::string& name) { unlink((Root() + "/sys/block/" + name).c_str()); }

private:
    void Dir(const std::string& path) { mkdir((Root() + "/" + path).c_str(), 0755); }
    // Makes each missing level of a path that must lie under Root(). With the root "/tmp/x" and
    // the path "/tmp/x/sys/devices" it tries "/tmp/x/", "/tmp/x/sys" and then the full path;
    // levels that already exist just fail with no effect.
    void MakeDirs(const std::string& path)
    {
        for (size_t at = Root().size() + 1; at != std::string::npos; at = path.find('/', at + 1))
            mkdir(path.substr(0, at).c_str(), 0755);
        mkdir(path.c_str(), 0755);
    }
    // Sets the length without writing data, so the image reads as zeros: 4096 sectors give 2 MiB,
    // and 0 sectors an empty file.
    void Image(const std::string& name, unsigned long long sectors)
    {
        const std::string path = Device(name);
        const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd >= 0) {
            [[maybe_unused]] int rc = ftruncate(fd, off_t(sectors * 512));
            close(fd);
        }
    }
    struct Part {
        const char* name;
        unsigned long long sectors;
    };
    // Lays out one block device as sysfs does: the real folder sits below its SCSI unit under
    // sys/devices, and sys/block and sys/class/block hold links to it. Partitions are numbered
    // from 1 in list order and appear under sys/class/block but not under sys/block.
    void Disk(const std::string& name, const std::string& devicePath, unsigned long long sectors,
              std::vector<Part> parts)
    {
        const std::string unitDir = Root() + "/sys/devices/" + devicePath;
        const std::string dir = unitDir + "/block/" + name;
        MakeDirs(dir);
        file_test::WriteText(dir + "/size", std::to_string(sectors) + "\n");
        file_test::WriteText(dir + "/removable", name == "sdc" || name == "sr0" ? "1\n" : "0\n");
        // Leads from the block folder back to the unit folder, whose resolved path ends in the
        // SCSI address and also names the host and, for sdc, the USB port.
        [[maybe_unused]] int rc = symlink(unitDir.c_str(), (dir + "/device").c_str());
        rc = symlink(dir.c_str(), (Root() + "/sys/block/" + name).c_str());
        rc = symlink(dir.c_str(), (Root() + "/sys/class/block/" + name).c_str());
        Image(name, sectors);
        int number = 1;
        for (const Part& part : parts) {
            const std::string partDir = dir + "/" + part.name;
            mkdir(partDir.c_str(), 0755);
            file_test::WriteText(partDir + "/size", std::to_string(part.sectors) + "\n");
            file_test::WriteText(partDir + "/partition", std::to_string(number++) + "\n");
            rc = symlink(partDir.c_str(), (Root() + "/sys/class/block/" + part.name).c_str());
            // A partition's image is a file of its own, not a window into the disk's image, so
            // data written to one does not show in the other.
            Image(part.name, part.sectors);
        }
    }
    void Unit(const std::string& address, unsigned char type, const char* vendor, const char* product)
    {
        const std::string dir = Root() + "/sys/bus/scsi/devices/" + address;
        mkdir(dir.c_str(), 0755);
        // A standard 36-byte INQUIRY answer. Byte 4 counts the bytes after itself, 36 - 5 = 31;
        // vendor, product and revision start at 8, 16 and 32. The string's explicit length keeps
        // the zero bytes.
        std::string inquiry(36, '\0');
        inquiry[0] = char(type);
        inquiry[4] = 31;
        inquiry.replace(8, 8, vendor, 8);
        inquiry.replace(16, 16, product, 16);
        inquiry.replace(32, 4, "1.00", 4);
        file_test::WriteText(dir + "/inquiry", inquiry);
    }
    void Link(const char* folder, const std::string& name, const std::string& device)
    {
        const std::string link = Root() + "/dev/disk/" + folder + "/" + name;
        // The target is relative to the link's folder: from dev/disk/by-uuid, "../../sda1" is
        // dev/sda1 of the scratch tree.
        [[maybe_unused]] int rc = symlink(("../../" + device).c_str(), link.c_str());
    }
    void WriteTables()
    {
        std::string info;
        for (const std::string& line : m_mounts) info += line + "\n";
        file_test::WriteText(Root() + "/proc/self/mountinfo", info);
        file_test::WriteText(Root() + "/proc/swaps",
                             "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n"
                             "/dev/sda2                               partition\t524284\t\t0\t\t-2\n");
    }

    file_test::TempFolder m_root;
    std::vector<std::string> m_mounts;
};

// A drive array holding the local computer's definition over the fake
// machine: the computer enumerated it when it was added.
class LocalComputerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterDrivesLibrary();
        // Other tests of the process may have installed a maker of their own.
        SetComputerObjectMaker(ComputerMakerKind::LocalNT, &MakeComputerWNT);
        array.attach(CreateDriveArray());
        ASSERT_TRUE(array);
        IRInfosRW* definition = CreateLocalComputerDefinition(nullptr);
        ASSERT_NE(definition, nullptr);
        // The slot comes back as the return value, and later lookups use it. The fixture's own
        // reference to the definition is released right after.
        computerIndex = array->SetDrive(definition, -1, nullptr);
        definition->Release();
        ASSERT_GE(computerIndex, 0);
    }
    // Lets the array go while the fake roots are still installed.
    void TearDown() override { array.reset(); }

    // Gets from the interface to the implementing object through the redirector's owner, or null
    // when either cast fails. The pointer carries no reference, as `part` releases its own on
    // return.
    CRComputerWNT* Computer()
    {
        if_ptr<IRComputerWNT> part(
            static_cast<IRComputerWNT*>(array->GetObject(nullptr, computerIndex, IID_IRComputerWNT)));
        auto* redirector = dynamic_cast<CTIfRedirector<IRComputerWNT>*>(part.get());
        return redirector != nullptr ? dynamic_cast<CRComputerWNT*>(redirector->GetOwner()) : nullptr;
    }

    FakeLocalMachine machine;  // before the array: the first enumeration sees it
    if_ptr<IRDriveArray> array;
    int32_t computerIndex = -1;
};

}  // namespace local_machine_test
