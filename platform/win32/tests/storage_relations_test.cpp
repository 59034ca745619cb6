// Whether a target folder lies on a source, from fake /proc and /sys trees:
// partitions told by their "partition" entry whatever the device numbers
// (an NVMe disk and a loop device with partitions, major 259), a loop
// device's backing file and the file system that holds it, device mapper
// over a partition, a FUSE mount found through the mount table's source,
// overlapping partitions of one disk, and the unrelated cases beside them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/win32/mount_table.h"
#include "platform/win32/storage_relations.h"
#include "platform/win32/tests/file_api_test_support.h"

namespace {

// Device numbers here use a major no real device has, so the real device
// of the temporary folder never names a fake one: the fake mounts are
// found through the mount table alone, as a FUSE mount is.
class FakeStorage {
public:
    FakeStorage()
    {
        const std::string& r = m_root.path();
        for (const char* dir : {"proc", "proc/self", "sys", "sys/class", "sys/class/block", "dev", "dev/mapper",
                                "images", "m", "m/a", "m/b", "m/loop", "m/dm", "m/fuse", "m/inner", "m/ext", "m/tmp"})
            mkdir((r + "/" + dir).c_str(), 0755);
        Block("sda", "", 0, 1 << 20);
        Block("sda1", "sda", 2048, 4096);
        Block("sda2", "sda", 8192, 4096);
        Block("sda5", "sda", 9000, 100);  // a logical partition inside sda2
        Block("nvme0n1", "", 0, 1 << 20);
        Block("nvme0n1p1", "nvme0n1", 2048, 4096);
        Block("nvme0n1p2", "nvme0n1", 8192, 4096);
        Block("loop0", "", 0, 65536);
        Block("loop0p1", "loop0", 2048, 8192);
        Block("loop1", "", 0, 4096);
        Block("dm-0", "", 0, 8192);
        file_test::WriteText(r + "/images/disk.img", "image");
        file_test::WriteText(r + "/m/a/inner.img", "inner");
        file_test::WriteText(r + "/sys/class/block/loop0/loop/backing_file", r + "/images/disk.img\n");
        file_test::WriteText(r + "/sys/class/block/loop1/loop/backing_file", r + "/m/a/inner.img\n");
        mkdir((r + "/sys/class/block/dm-0/slaves").c_str(), 0755);
        mkdir((r + "/sys/class/block/dm-0/slaves/loop0p1").c_str(), 0755);
        [[maybe_unused]] const int linked = symlink("../dm-0", (r + "/dev/mapper/vg-lv").c_str());
        const std::string m = r + "/m";
        std::string info;
        info += "200 1 4000:1 / " + m + "/a rw - ext4 /dev/sda1 rw\n";
        info += "201 1 4000:21 / " + m + "/b rw - ext4 /dev/nvme0n1p2 rw\n";
        info += "202 1 4000:31 / " + m + "/loop rw - ext4 /dev/loop0p1 rw\n";
        info += "203 1 4000:50 / " + m + "/dm rw - ext4 /dev/mapper/vg-lv rw\n";
        info += "204 1 0:77 / " + m + "/fuse rw - fuseblk /dev/loop0 rw,user_id=0\n";
        info += "205 1 4000:41 / " + m + "/inner rw - ext4 /dev/loop1 rw\n";
        info += "206 1 4000:5 / " + m + "/ext rw - ext4 /dev/sda5 rw\n";
        info += "207 1 0:78 / " + m + "/tmp rw - tmpfs tmpfs rw\n";
        file_test::WriteText(r + "/proc/self/mountinfo", info);
        SetSystemRootsForTest((r + "/proc").c_str(), (r + "/sys").c_str(), (r + "/dev").c_str());
    }
    ~FakeStorage() { ResetSystemRootsForTest(); }
    FakeStorage(const FakeStorage&) = delete;
    FakeStorage& operator=(const FakeStorage&) = delete;

    std::string Path(const std::string& below) const { return m_root.path() + "/" + below; }

private:
    void Block(const std::string& name, const std::string& disk, unsigned start, unsigned sectors)
    {
        const std::string dir = m_root.path() + "/sys/class/block/" + name;
        mkdir(dir.c_str(), 0755);
        file_test::WriteText(dir + "/size", std::to_string(sectors) + "\n");
        file_test::WriteText(dir + "/dev", "4000:" + std::to_string(m_next++) + "\n");
        if (!disk.empty()) {
            file_test::WriteText(dir + "/partition", "1\n");
            file_test::WriteText(dir + "/start", std::to_string(start) + "\n");
            const std::string inDisk = m_root.path() + "/sys/class/block/" + disk + "/" + name;
            mkdir(inDisk.c_str(), 0755);
            file_test::WriteText(inDisk + "/partition", "1\n");
        }
        if (name.compare(0, 4, "loop") == 0) mkdir((dir + "/loop").c_str(), 0755);
        file_test::WriteText(m_root.path() + "/dev/" + name, "");
    }

    file_test::TempFolder m_root;
    unsigned m_next = 100;
};

TEST(StorageRelations, TargetsOnTheSourceOrADeviceRelatedToItAreFound)
{
    FakeStorage fake;
    struct Case {
        const char* source;  // below the fake root
        const char* target;
        const char* why;  // empty: not related
    };
    const std::vector<Case> cases = {
        {"dev/sda", "m/a/out", "target on /dev/sda1; /dev/sda1 is a partition of /dev/sda"},
        {"dev/sda1", "m/a/not/made/yet", "target on /dev/sda1"},
        {"dev/sda1", "m/b/out", ""},
        {"dev/sda2", "m/a/out", ""},  // another partition of the same disk
        {"dev/sda2", "m/ext/out", "target on /dev/sda5; /dev/sda5 overlaps /dev/sda2"},
        {"dev/nvme0n1", "m/b/out", "target on /dev/nvme0n1p2; /dev/nvme0n1p2 is a partition of /dev/nvme0n1"},
        {"dev/nvme0n1p1", "m/b/out", ""},
        {"dev/loop0", "m/loop/out", "target on /dev/loop0p1; /dev/loop0p1 is a partition of /dev/loop0"},
        {"dev/loop0p1", "m/loop", "target on /dev/loop0p1"},
        {"dev/loop0p1", "m/fuse/out", "target on /dev/loop0; /dev/loop0 holds /dev/loop0p1"},
        {"images/disk.img", "m/loop/out", "/dev/loop0 reads"},
        {"dev/loop0p1", "m/dm/out", "target on /dev/dm-0; over /dev/loop0p1"},
        {"dev/loop0", "m/dm/out", "/dev/loop0p1 is a partition of /dev/loop0"},
        {"dev/loop0", "m/fuse/out", "target on /dev/loop0"},
        {"images/disk.img", "m/fuse/out", "/dev/loop0 reads"},
        {"dev/sda", "m/inner/out", "target on /dev/loop1; /dev/sda1 is a partition of /dev/sda"},
        {"dev/sda1", "m/inner/out", "target on /dev/loop1; over /dev/sda1"},
        {"m/a/inner.img", "m/inner/out", "/dev/loop1 reads"},
        {"m/a/inner.img", "m/a/out", ""},  // beside the image, not in it
        {"dev/loop0", "m/a/out", ""},
        {"dev/sda", "m/tmp/out", ""},
        {"dev/sda", "images", ""},  // no mount holds it
    };
    for (const Case& c : cases) {
        std::string why;
        const bool related = StorageRelated(fake.Path(c.source), fake.Path(c.target), &why);
        EXPECT_EQ(related, c.why[0] != 0) << c.source << " / " << c.target << ": " << why;
        if (related && c.why[0] != 0) {
            EXPECT_NE(why.find(c.why), std::string::npos) << c.source << " / " << c.target << ": " << why;
        }
    }
    EXPECT_FALSE(StorageRelated(fake.Path("dev/missing"), fake.Path("m/a"), nullptr));
    EXPECT_FALSE(StorageRelated("", fake.Path("m/a"), nullptr));
}

}  // namespace
