// GUID partition tables made by sgdisk, checked against sgdisk's own
// listing: named partitions, a hybrid MBR, a moved main table, a damaged
// primary header and backup array, a 3 TiB sparse disk, and forcing MBR.
#include <gtest/gtest.h>

#include <sstream>

#include "engine/drives/tests/partition_test_support.h"

namespace {

using part_test::FoundPartition;
using part_test::PartitionFixture;

constexpr uint64_t kMiB = 1024 * 1024;

struct SgdiskEntry {
    uint64_t first;
    uint64_t last;
    std::string name;
};

// "  1            2048           10239   4.0 MiB     8300  alpha"
std::vector<SgdiskEntry> SgdiskList(const std::string& path)
{
    std::vector<SgdiskEntry> out;
    std::istringstream lines(part_test::Run("sgdisk -p " + path));
    std::string line;
    bool table = false;
    while (std::getline(lines, line)) {
        if (line.rfind("Number", 0) == 0) {
            table = true;
            continue;
        }
        if (!table) continue;
        std::istringstream fields(line);
        unsigned number;
        SgdiskEntry e;
        std::string size, unit, code;
        if (!(fields >> number >> e.first >> e.last >> size >> unit >> code)) continue;
        std::getline(fields, e.name);
        e.name.erase(0, e.name.find_first_not_of(' '));
        out.push_back(e);
    }
    return out;
}

class GptScannerTest : public PartitionFixture {
protected:
    std::string MakeGpt(const std::string& name, uint64_t size, const std::string& extra = "")
    {
        const std::string path = NewImage(name, size);
        int status = 0;
        part_test::Run(
            "sgdisk -o -n 1:2048:+4M -c 1:alpha -t 1:8300 -n 2:0:+8M -c 2:beta -t 2:0700 "
            "-n 3:0:+2M -t 3:8200 " +
                extra + " " + path,
            &status);
        EXPECT_EQ(status, 0);
        return path;
    }
    void ExpectEqualsSgdisk(const std::string& path, const std::vector<FoundPartition>& found)
    {
        const std::vector<SgdiskEntry> reference = SgdiskList(path);
        ASSERT_EQ(found.size(), reference.size());
        for (size_t i = 0; i < found.size(); ++i) {
            EXPECT_EQ(found[i].offset, reference[i].first * 512) << i;
            EXPECT_EQ(found[i].size, (reference[i].last - reference[i].first + 1) * 512) << i;
            EXPECT_EQ(found[i].layoutBy, 4u) << i;
            // sgdisk names an unnamed partition by its type; ours come from
            // "GPTPart%1".
            if (reference[i].name.empty())
                EXPECT_EQ(part_test::Narrow(found[i].name), "GPTPart2");
            else
                EXPECT_EQ(part_test::Narrow(found[i].name), reference[i].name) << i;
        }
    }
};

TEST_F(GptScannerTest, NamedPartitionsEqualSgdisk)
{
    PART_REQUIRE_TOOL("sgdisk");
    const std::string path = MakeGpt("gpt", 64 * kMiB);
    const uint32_t disk = AddDisk(path);
    std::vector<FoundPartition> found = Partitions(disk);
    ExpectEqualsSgdisk(path, found);
    if_ptr<IRInfosRW> drive = Infos(disk);
    EXPECT_EQ(array_test::Dword(drive.get(), DI_PART_LAYOUTS), 4u);  // no MBR objects beside them
    const uint8_t linuxData[16] = {0xAF, 0x3D, 0xC6, 0x0F, 0x83, 0x84, 0x72, 0x47,
                                   0x8E, 0x79, 0x3D, 0x69, 0xD8, 0x47, 0x7D, 0xE4};
    ASSERT_EQ(found[0].typeGuid.size(), 16u);
    EXPECT_EQ(std::memcmp(found[0].typeGuid.data(), linuxData, 16), 0);

    Rescan(disk);
    std::vector<FoundPartition> again = Partitions(disk);
    ASSERT_EQ(again.size(), found.size());
    for (size_t i = 0; i < found.size(); ++i) EXPECT_EQ(again[i].index, found[i].index);

    // Forcing MBR lists only MBR partitions: the protective entry.
    if_ptr<IRInfosRW> infos = Infos(disk);
    const uint32_t force = 1;
    SetInfoDword(infos.get(), DI_PART_LAYOUT_FORCE, &force);
    std::vector<FoundPartition> forced = Partitions(disk);
    ASSERT_EQ(forced.size(), 1u);
    EXPECT_EQ(forced[0].syscode, 0xEEu);
    EXPECT_EQ(forced[0].layoutBy, 1u);
    // Deleting the force enumerates by detection again.
    infos->DeleteInfo(DI_PART_LAYOUT_FORCE, 0, 0);
    ExpectEqualsSgdisk(path, Partitions(disk));
}

TEST_F(GptScannerTest, HybridMbrAddsMbrPartitionsBeside)
{
    PART_REQUIRE_TOOL("sgdisk");
    const std::string path = MakeGpt("hybrid", 64 * kMiB, "-h 2");
    const uint32_t disk = AddDisk(path);
    std::vector<FoundPartition> found = Partitions(disk);
    uint32_t gpt = 0, mbr = 0;
    for (const FoundPartition& p : found) (p.layoutBy == 4 ? gpt : mbr)++;
    EXPECT_EQ(gpt, 3u);
    EXPECT_EQ(mbr, 2u);  // the 0xEE entry and the hybrid copy of partition 2
    if_ptr<IRInfosRW> drive = Infos(disk);
    EXPECT_EQ(array_test::Dword(drive.get(), DI_PART_LAYOUTS), 5u);
}

TEST_F(GptScannerTest, MovedMainTableIsReadWhereTheHeaderSays)
{
    PART_REQUIRE_TOOL("sgdisk");
    const std::string path = NewImage("moved", 64 * kMiB);
    int status = 0;
    part_test::Run("sgdisk -o -j 1024 -n 1:4096:+4M -c 1:moved " + path, &status);
    ASSERT_EQ(status, 0);
    // Zero where a table would normally be, so only the moved one counts.
    std::vector<uint8_t> zeros(32 * 512, 0);
    part_test::WriteAt(path, 2 * 512, zeros.data(), zeros.size());
    const uint32_t disk = AddDisk(path);
    std::vector<FoundPartition> found = Partitions(disk);
    ExpectEqualsSgdisk(path, found);
}

TEST_F(GptScannerTest, DamagedCopiesAreNotMerged)
{
    PART_REQUIRE_TOOL("sgdisk");
    {
        // A damaged primary header: the backup supplies the entries.
        const std::string path = MakeGpt("badprimary", 64 * kMiB);
        const uint8_t junk[4] = {1, 2, 3, 4};
        part_test::WriteAt(path, 512 + 40, junk, 4);
        const uint32_t disk = AddDisk(path);
        std::vector<FoundPartition> found = Partitions(disk);
        EXPECT_EQ(found.size(), 3u);
    }
    {
        // One changed byte of an entry in the backup array: no phantom.
        const std::string path = MakeGpt("badbackup", 64 * kMiB);
        const uint64_t backupArray = 64 * kMiB - 33 * 512;
        const uint8_t byte = 0x55;
        part_test::WriteAt(path, backupArray + 32, &byte, 1);  // first LBA of entry 1
        const uint32_t disk = AddDisk(path);
        ExpectEqualsSgdisk(path, Partitions(disk));
    }
}

// A protective MBR whose GPT is gone (both headers and arrays zeroed): the
// GPT scanner finds nothing and withdraws its claim of sector 0, so the MBR
// scanner reads the 0xEE entry as the one partition it describes, from
// sector 1 to the end. What the old GPT partitions held is left to a scan.
TEST_F(GptScannerTest, AProtectiveMbrWithoutItsTableIsOneMbrPartition)
{
    PART_REQUIRE_TOOL("sgdisk");
    const uint64_t size = 64 * kMiB;
    const std::string path = MakeGpt("no-table", size);
    const std::vector<uint8_t> zeros(33 * 512, 0);
    part_test::WriteAt(path, 512, zeros.data(), zeros.size());
    part_test::WriteAt(path, size - zeros.size(), zeros.data(), zeros.size());
    const uint32_t disk = AddDisk(path);
    const std::vector<FoundPartition> found = Partitions(disk);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].layoutBy, 1u);
    EXPECT_EQ(found[0].syscode, 0xEEu);
    EXPECT_EQ(found[0].offset, 512u);
    EXPECT_EQ(found[0].size, size - 512);
    if_ptr<IRInfosRW> drive = Infos(disk);
    EXPECT_EQ(array_test::Dword(drive.get(), DI_PART_LAYOUTS), 1u);
}

TEST_F(GptScannerTest, ThreeTerabyteSparseDisk)
{
    PART_REQUIRE_TOOL("sgdisk");
    const uint64_t size = 3ull * 1024 * 1024 * kMiB;
    const std::string path = NewImage("3t", size);
    int status = 0;
    part_test::Run("sgdisk -o -n 1:2048:+100M -c 1:first -n 2:5000000000:+100M -c 2:far " + path, &status);
    ASSERT_EQ(status, 0);
    const uint32_t disk = AddDisk(path);
    std::vector<FoundPartition> found = Partitions(disk);
    ExpectEqualsSgdisk(path, found);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_GT(found[1].offset, uint64_t(1) << 41);  // beyond what 32-bit sector numbers reach
}

TEST(MergeLayoutRegions, MergesOverlappingAndTouching)
{
    LayoutRegions regions;
    AppendRegion(regions, 4096, 512, true);
    AppendRegion(regions, 512, 512, false);
    AppendRegion(regions, 0, 512, true);
    AppendRegion(regions, -5, 100, true);
    AppendRegion(regions, 9000, 0, true);
    AppendRegion(regions, 4000, 100, true);
    CADynArray<MergedRegion> merged;
    MergeLayoutRegions(regions, merged);
    ASSERT_EQ(merged.Count(), 2u);
    EXPECT_EQ(merged[0].offset, 0);
    EXPECT_EQ(merged[0].length, 1024);
    EXPECT_EQ(merged[1].offset, 4000);
    EXPECT_EQ(merged[1].length, 608);
}

}  // namespace
