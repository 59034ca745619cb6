// Dynamic disks written by the test generator: an MBR disk of type 0x42
// and a GPT disk with an LDM metadata partition, each with a private
// header and a database whose volume record spans three blocks. The
// enumeration must make the disk, partition, component and volume objects
// with their LDM keys, relations and layout bits, keep them on a rescan,
// and refuse repeated or resized blocks.
#include <gtest/gtest.h>

#include "engine/io/tests/log_capture_support.h"

#include "engine/drives/ldm_database.h"
#include "engine/drives/tests/ldm_test_support.h"
#include "engine/drives/tests/partition_test_support.h"

namespace {

using ldm_test::Bytes;
using part_test::PartitionFixture;

constexpr uint64_t kMiB = 1024 * 1024;
// Written both into the private header and into the database's record of disk 4, so that the drive
// and that record name the same disk. Changing it in one place only would break this match.
const char kDiskGuid[] = "11111111-2222-3333-4444-555555555555";
const char kHostGuid[] = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";
const char kGroupGuid[] = "01020304-0506-0708-090a-0b0c0d0e0f10";
// The bytes of kGroupGuid in text order, so "01020304-0506-..." starts 1, 2, 3, 4, 5, 6. The two
// constants must be changed together.
const uint8_t kGroupBytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
// Differs from kGroupBytes at every position, so a volume that was given the group's GUID by
// mistake fails the comparison.
const uint8_t kVolumeGuid[16] = {0xA0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

std::string VolumeName() { return "Volume1" + std::string(200, 'v'); }

// Disk 4, partition 7 (2048 sectors at 0 of the data area) in component 9
// (a volume set) of volume 11; the volume record over three blocks; a
// second copy of the volume's second block, with other bytes, before its
// third.
std::vector<Bytes> DatabaseBlocks()
{
    std::vector<Bytes> blocks;
    // Each record needs a group number of its own, because blocks are joined by group: the three
    // short records take 1 to 3 and the volume takes 40.
    uint32_t group = 1;
    for (const Bytes& record :
         {ldm_test::Disk(4, "Disk1", kDiskGuid, "altname"), ldm_test::Partition(7, "Disk1-01", 0, 0, 2048, 9, 4, 1),
          ldm_test::Component(9, "Volume1-01", 2, 1, 11)})
        for (const Bytes& b : ldm_test::Blocks(record, group++, 128)) blocks.push_back(b);
    // A long name spreads the volume record over three blocks.
    const std::vector<Bytes> volume =
        ldm_test::Blocks(ldm_test::Volume(11, VolumeName(), 2048, kVolumeGuid, "E:"), 40, 128);
    // A non-fatal check, since a gtest ASSERT cannot be used in a function that returns a value.
    // The indexing below relies on there being three blocks.
    EXPECT_EQ(volume.size(), 3u);
    Bytes other = volume[1];
    // The first 16 bytes stay as they are, so the copy still carries the group and record number
    // of the true second block. Only its content differs, and that would show up in the volume's
    // name if it were taken.
    for (size_t i = 16; i < other.size(); ++i) other[i] = 0xEE;
    // The order matters. With the repeated block in third place, a parser that merely counted
    // arrivals would think the group complete before the last block had come.
    blocks.push_back(volume[0]);
    blocks.push_back(volume[1]);
    blocks.push_back(other);  // record 1 again: neither counts nor lands
    blocks.push_back(volume[2]);
    return blocks;
}

// Fills the first entry of the partition table at byte 446: the type, the start at sector 63 and a
// little-endian length whose second byte 0x7C gives 0x7C00 = 31744 sectors. The entry ends at
// sector 31807, inside the 32768 sectors of a 16 MiB image.
void WriteLdmMbr(const std::string& path)
{
    Bytes mbr(512, 0);
    mbr[446 + 4] = 0x42;
    mbr[446 + 8] = 63;
    mbr[446 + 13] = 0x7C;
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    part_test::WriteAt(path, 0, mbr.data(), mbr.size());
}

class LdmScannerTest : public PartitionFixture {
protected:
    // Writes the database so that it ends at `end`; the data area starts at
    // `dataStart` (sectors) with `dataSectors` sectors.
    void WriteDatabase(const std::string& path, uint64_t end, uint64_t dataStart, uint64_t dataSectors,
                       const std::vector<Bytes>& blocks = DatabaseBlocks(), int64_t configStart = -1)
    {
        // The area takes the last MiB before `end`, but its final sector is held back for the
        // private header written below. For a 16 MiB image the database starts at sector 30720 and
        // the header is sector 32767.
        const Bytes area = ldm_test::ConfigArea(kMiB, blocks);
        part_test::WriteAt(path, end - kMiB, area.data(), area.size() - 512);
        // A configStart of 0 or more changes only what the header claims; the database itself
        // stays in the MiB before `end`. The negative default makes the header point at the true
        // place.
        const Bytes header =
            ldm_test::PrivateHeader(kDiskGuid, kHostGuid, kGroupGuid, dataStart, dataSectors,
                                    configStart >= 0 ? uint64_t(configStart) : (end - kMiB) / 512, kMiB / 512);
        part_test::WriteAt(path, end - 512, header.data(), header.size());
    }

    // Shared body of the tests with a header that does not fit the disk. The log capture has to
    // exist before AddDisk, which does the scan. Only the given message is counted, so other
    // messages do not matter, and the volume stands for the whole database having been read.
    void Area(uint64_t dataStart, uint64_t dataSectors, int64_t configStart, const char* message, bool found)
    {
        const uint64_t size = 16 * kMiB;
        const std::string path = NewImage("ldm_area", size);
        WriteLdmMbr(path);
        WriteDatabase(path, size, dataStart, dataSectors, DatabaseBlocks(), configStart);
        log_test::LogCapture log;
        AddDisk(path);
        EXPECT_EQ(log.matching(message).size(), 1u);
        EXPECT_EQ(Find().volume >= 0, found);
    }

    // Indices into the drive array; -1 means that no object of the type was found.
    struct Objects {
        int32_t disk = -1, partition = -1, component = -1, volume = -1;
    };
    // Sorts the array's objects by their LDM type. The fallback 0 ends in the default case, which
    // passes over drives without such a type. If a type occurs more than once, the last index is
    // kept.
    Objects Find()
    {
        Objects o;
        for (uint32_t i = 0; i < array->GetCount(); ++i) {
            if_ptr<IRInfosRW> infos = Infos(i);
            if (!infos) continue;
            switch (array_test::Dword(infos.get(), DI_LDM_OBJ_TYPE, 0)) {
            case 1:
                o.partition = int32_t(i);
                break;
            case 2:
                o.component = int32_t(i);
                break;
            case 3:
                o.volume = int32_t(i);
                break;
            case 4:
                o.disk = int32_t(i);
                break;
            default:
                break;
            }
        }
        return o;
    }

    // `disk` is the index of the drive that was added, while o.disk is the LDM disk object made
    // from the database. A failed ASSERT here leaves only this helper, and the calling test goes
    // on.
    void ExpectObjects(uint32_t disk, uint32_t layout, uint64_t dataOffset)
    {
        const Objects o = Find();
        ASSERT_GE(o.disk, 0);
        ASSERT_GE(o.partition, 0);
        ASSERT_GE(o.component, 0);
        ASSERT_GE(o.volume, 0);
        if_ptr<IRInfosRW> drive = Infos(disk);
        // Masked, because the drive may carry bits of other layouts too. The objects checked below
        // must name exactly this one layout.
        EXPECT_EQ(array_test::Dword(drive.get(), DI_PART_LAYOUTS, 0) & layout, layout);
        uint64_t offset = 0;
        QueryInfoQword(drive.get(), DI_DISK_OFFSET, offset);
        EXPECT_EQ(offset, dataOffset);
        CInfoBytes group(drive.get(), DI_LDM_DISKGROUP_GUID);
        ASSERT_EQ(group.Count(), 16u);
        EXPECT_EQ(std::memcmp(group.Data(), kGroupBytes, 16), 0);

        for (int32_t index : {o.disk, o.partition, o.component, o.volume}) {
            if_ptr<IRInfosRW> infos = Infos(uint32_t(index));
            EXPECT_EQ(array_test::Dword(infos.get(), DI_PART_LAYOUT_BY, 0), layout) << index;
            CInfoBytes guid(infos.get(), DI_LDM_DISKGROUP_GUID);
            EXPECT_EQ(guid.Count(), 16u);
        }
        if_ptr<IRInfosRW> partition = Infos(uint32_t(o.partition));
        EXPECT_EQ(array_test::Dword(partition.get(), DI_OBJ_TYPE), 32u);
        EXPECT_EQ(array_test::Text(partition.get(), DI_NAME), u"Disk1-01");
        uint64_t size = 0;
        QueryInfoQword(partition.get(), DI_PART_SIZE, size);
        // The record counts sectors and the key holds bytes: 2048 sectors become 1048576.
        EXPECT_EQ(size, 2048u * 512);
        EXPECT_EQ(array_test::Dword(partition.get(), DI_LDM_COMP_ID), 9u);
        EXPECT_EQ(array_test::Dword(partition.get(), DI_LDM_DISK_ID), 4u);
        EXPECT_EQ(array_test::Dword(partition.get(), DI_PART_VOL_NUM), 1u);
        if_ptr<IRInfosRW> component = Infos(uint32_t(o.component));
        EXPECT_EQ(array_test::Dword(component.get(), DI_OBJ_TYPE), 33u);
        EXPECT_EQ(array_test::Dword(component.get(), DI_PAR_COUNT), 1u);
        if_ptr<IRInfosRW> volume = Infos(uint32_t(o.volume));
        EXPECT_EQ(array_test::Dword(volume.get(), DI_OBJ_TYPE), 34u);
        const std::string name = VolumeName();
        // At 207 characters the name cannot fit into one 128-byte block, so equality also proves
        // that the blocks were joined in order and that the repeated one was left out.
        EXPECT_EQ(array_test::Text(volume.get(), DI_NAME), std::u16string(name.begin(), name.end()));
        CInfoBytes volumeGuid(volume.get(), DI_LDM_VOL_GUID);
        ASSERT_EQ(volumeGuid.Count(), 16u);
        EXPECT_EQ(std::memcmp(volumeGuid.Data(), kVolumeGuid, 16), 0);
        CInfoBytes hint(volume.get(), DI_LDM_DRIVE_HINT);
        EXPECT_EQ(std::string(hint.Data(), hint.Data() + hint.Count()), "E:");
        if_ptr<IRInfosRW> diskObject = Infos(uint32_t(o.disk));
        CInfoBytes alternate(diskObject.get(), DI_LDM_DISK_ALT_NAME);
        EXPECT_EQ(std::string(alternate.Data(), alternate.Data() + alternate.Count()), "altname");

        // Relations: the partition under the disk object, the component
        // over the partition, the volume over the component.
        const std::vector<uint32_t> partitionParents = array_test::List(partition.get(), DI_PARENTS);
        // Looks for the index among the parents instead of comparing whole lists, so further
        // parents are allowed.
        EXPECT_NE(std::find(partitionParents.begin(), partitionParents.end(), uint32_t(o.disk)),
                  partitionParents.end());
        const std::vector<uint32_t> componentParents = array_test::List(component.get(), DI_PARENTS);
        EXPECT_NE(std::find(componentParents.begin(), componentParents.end(), uint32_t(o.partition)),
                  componentParents.end());
        const std::vector<uint32_t> volumeParents = array_test::List(volume.get(), DI_PARENTS);
        EXPECT_NE(std::find(volumeParents.begin(), volumeParents.end(), uint32_t(o.component)), volumeParents.end());
    }
};

TEST_F(LdmScannerTest, AnMbrDynamicDiskGivesItsObjects)
{
    const uint64_t size = 16 * kMiB;
    const std::string path = NewImage("ldm_mbr", size);
    WriteLdmMbr(path);
    // The data area has 30720 - 63 = 30657 sectors and so ends right where the database begins,
    // without overlapping it.
    WriteDatabase(path, size, 63, (size - kMiB) / 512 - 63);
    const uint32_t disk = AddDisk(path);
    ExpectObjects(disk, kLayoutLdmMbr, 63 * 512);
    EXPECT_TRUE(Partitions(disk).empty() || Partitions(disk)[0].layoutBy != 1u);  // no MBR partition for 0x42

    // A rescan has to reuse the objects. As Find keeps the last index of a type, a second set
    // added behind the first would change these numbers.
    const Objects before = Find();
    Rescan(disk);
    const Objects after = Find();
    EXPECT_EQ(after.disk, before.disk);
    EXPECT_EQ(after.partition, before.partition);
    EXPECT_EQ(after.component, before.component);
    EXPECT_EQ(after.volume, before.volume);
}

TEST_F(LdmScannerTest, AGptDynamicDiskSetsLayoutBit0x20)
{
    PART_REQUIRE_TOOL("sgdisk");
    const uint64_t size = 32 * kMiB;
    const std::string path = NewImage("ldm_gpt", size);
    int status = 0;
    part_test::Run(
        "sgdisk -o -n 1:2048:+1M -t 1:5808C8AA-7E8F-42E0-85D2-E1E90434CFB3 -n 2:4096:+16M "
        "-t 2:AF9B60A0-1431-4F62-BC68-3311714A69AD " +
            path,
        &status);
    ASSERT_EQ(status, 0);
    // The metadata partition covers sectors 2048 to 4095, so the database fills it exactly, with
    // the private header in sector 4095. The data area is the second partition, 16 MiB from sector
    // 4096.
    WriteDatabase(path, 4096 * 512, 4096, 16 * 2048);
    const uint32_t disk = AddDisk(path);
    ExpectObjects(disk, kLayoutLdmGpt, 4096 * 512);
}

TEST_F(LdmScannerTest, AStripedConcatenationBecomesARaid0)
{
    const uint64_t size = 16 * kMiB;
    const std::string path = NewImage("ldm_stripe", size);
    WriteLdmMbr(path);
    // The component is the database's only record, so ExpectObjects would not fit here. It is of
    // type 2 with 1 child, but has stripe fields of 128 sectors and 2 columns.
    WriteDatabase(path, size, 63, 2048 * 8,
                  ldm_test::Blocks(ldm_test::Component(9, "Volume1-01", 2, 1, 11, true, 128, 2), 3, 128));
    log_test::LogCapture log;
    AddDisk(path);
    const Objects o = Find();
    ASSERT_GE(o.component, 0);
    if_ptr<IRInfosRW> component = Infos(uint32_t(o.component));
    // Object type 40 in place of the 33 of a plain volume set. The count below is 2, the columns,
    // and not the 1 child of the record.
    EXPECT_EQ(array_test::Dword(component.get(), DI_OBJ_TYPE), 40u);
    EXPECT_EQ(array_test::Dword(component.get(), DI_BL_RAID_TYPE), 0u);
    EXPECT_EQ(array_test::Dword(component.get(), DI_BL_RAID_BLOCK_SIZE), 128u * 512);
    EXPECT_EQ(array_test::Dword(component.get(), DI_PAR_COUNT), 2u);
    EXPECT_EQ(log.matching("LDM entry and component type mismatch, adjusting").size(), 1u);
}

TEST_F(LdmScannerTest, DataStartPastTheEndFindsNothing)
{
    // The image has 32768 sectors, numbered from 0, so this start is the first sector past its
    // end.
    Area(16 * kMiB / 512, 10, -1, "LDM disk start is greater than actual disk size, aborting", false);
}

TEST_F(LdmScannerTest, DataSizePastTheEndIsAdjusted)
{
    // From sector 63 the area would end at 32831, which is 63 sectors past the end of the disk.
    Area(63, 16 * kMiB / 512, -1, "LDM disk size is greater than actual disk size, adjusting", true);
}

TEST_F(LdmScannerTest, AConfigurationInsideTheDataUsesTheLastMiB)
{
    // The data covers sectors 63 to 16446, so a configuration at 100 lies inside it. The database
    // is really at sector 30720, so the volume is found only if the header's value is set aside.
    Area(63, 2048 * 8, 100, "LDM configuration area intercept data area. Using default configuration area", true);
}

}  // namespace
