// Boot records with one field off, on the mkfs.fat + mtools and exFAT
// fixtures: a record whose own folders contradict it is not read as it
// stands (its backup is read where that one agrees), and a root region of
// a root entry count that is not a multiple of a sector's starts the data
// on the next sector, as fsck.fat and The Sleuth Kit put it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/fat/fat_boot_sector.h"
#include "engine/fat/fat_handler.h"
#include "engine/fat/fat_layout_check.h"
#include "engine/io/memory_io.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/scan/tests/fs_enum_listing.h"
#include "fat_fixtures.h"

namespace {

void Put8(std::vector<uint8_t>& b, size_t at, uint8_t v) { b[at] = v; }
// Copied bytewise because record fields need not be aligned: the root entry count lies at the odd
// offset 0x11. The value goes in host byte order, which matches the on-disk order on a
// little-endian machine.
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { std::memcpy(&b[at], &v, 2); }
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
uint32_t Get32(const std::vector<uint8_t>& b, size_t at)
{
    uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}

// Sectors 0-10 of an exFAT boot region checksummed into sector 11.
void ExFatChecksum(std::vector<uint8_t>& b, size_t region)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < 11 * 512; ++i) {
        // These bytes, the volume flags and the percent in use, stay out of the exFAT checksum;
        // summing them would give a value that does not match the format's.
        if (i == 106 || i == 107 || i == 112) continue;
        // Rotates the sum right by one bit, then adds the byte: a sum of 1 becomes 0x80000000
        // before the addition.
        sum = ((sum & 1) != 0 ? 0x80000000u : 0) + (sum >> 1) + b[region + i];
    }
    // The checksum sector holds the same 32-bit sum over and over, 512 / 4 = 128 times.
    for (size_t at = 11 * 512; at < 12 * 512; at += 4) Put32(b, region + at, sum);
}

struct Recognised {
    bool read = false;
    uint32_t clusterSize = 0;
    int64_t zeroClusterOffset = 0;
};

Recognised Recognise(std::vector<uint8_t>& bytes)
{
    if_ptr<IRIO> io(CreateMemRefIo(CBufRef(bytes.data(), uint32_t(bytes.size())), false));
    if_ptr<IRInfosRW> infos;
    infos.attach(new enum_tests::CVolumeInfos(io.get()));
    Recognised r;
    r.read = GetFatHandler().Recognize(infos.get(), io.get());
    QueryInfoDword(infos.get(), DI_CLUSTER_SIZE, r.clusterSize);
    QueryInfoQword(infos.get(), DI_ZERO_CLUSTER_OFS, *reinterpret_cast<uint64_t*>(&r.zeroClusterOffset));
    return r;
}

struct FieldCase {
    const char* what;
    const char* image;
    void (*change)(std::vector<uint8_t>&);
    bool read;  // recognised (from a record that agrees with the folders)
};

TEST(FatLayoutCheck, RecordsTheFoldersContradictAreNotReadAsTheyStand)
{
    REQUIRE_FAT_FIXTURES();
    // The unchanged rows show that a refusal below comes from the changed field. In the first
    // changed row 513 entries of 32 bytes take 16416 bytes, a 33rd sector, so the data would start
    // 512 bytes later than the folders lie.
    const FieldCase cases[] = {
        {"unchanged FAT16", "fat16.img", [](std::vector<uint8_t>&) {}, true},
        {"unchanged FAT32", "fat32.img", [](std::vector<uint8_t>&) {}, true},
        {"unchanged exFAT", "exfat.img", [](std::vector<uint8_t>&) {}, true},
        {"FAT16 root of 513 entries: data a sector late", "fat16.img", [](auto& b) { Put16(b, 0x11, 513); }, false},
        {"FAT16 with a FAT count of 3", "fat16.img", [](auto& b) { Put8(b, 0x10, 3); }, false},
        {"FAT32 with 2 sectors a cluster in both records", "fat32.img",
         [](auto& b) {
             // Sector 6 holds the FAT32 backup record. Both get the change, or the untouched one
             // would be read and the volume recognised.
             Put8(b, 0x0D, 2);
             Put8(b, 6 * 512 + 0x0D, 2);
         },
         false},
        {"FAT32 with root cluster 0 in both records", "fat32.img",
         [](auto& b) {
             Put32(b, 0x2C, 0);
             Put32(b, 6 * 512 + 0x2C, 0);
         },
         false},
        {"exFAT heap a sector early in both regions", "exfat.img",
         [](auto& b) {
             for (size_t region : {size_t(0), size_t(12 * 512)}) {
                 Put32(b, region + 0x58, Get32(b, region + 0x58) - 1);
                 // The checksum follows the edit, so that the region stays consistent in itself
                 // and only the folders speak against it.
                 ExFatChecksum(b, region);
             }
         },
         false},
    };
    for (const FieldCase& c : cases) {
        std::vector<uint8_t> bytes = fat_tests::ReadFileBytes(fat_tests::FixtureDir() + "/" + c.image);
        // Covers the furthest write, the end of the backup exFAT region at 24 * 512 = 12288.
        ASSERT_GT(bytes.size(), 16384u);
        c.change(bytes);
        EXPECT_EQ(Recognise(bytes).read, c.read) << c.what;
    }
}

TEST(FatLayoutCheck, ABackupRecordThatAgreesIsReadWhereTheMainOneDoesNot)
{
    REQUIRE_FAT_FIXTURES();
    std::vector<uint8_t> fat32 = fat_tests::ReadFileBytes(fat_tests::FixtureDir() + "/fat32.img");
    ASSERT_GT(fat32.size(), 16384u);
    const Recognised sound = Recognise(fat32);
    Put8(fat32, 0x0D, 2);  // the main record only
    const Recognised changed = Recognise(fat32);
    ASSERT_TRUE(changed.read);
    // The main record's 2 sectors a cluster would give another size here, and with it another
    // place for cluster 0, which lies two clusters before the data.
    EXPECT_EQ(changed.clusterSize, sound.clusterSize);
    EXPECT_EQ(changed.zeroClusterOffset, sound.zeroClusterOffset);

    std::vector<uint8_t> exfat = fat_tests::ReadFileBytes(fat_tests::FixtureDir() + "/exfat.img");
    const Recognised soundEx = Recognise(exfat);
    Put32(exfat, 0x58, Get32(exfat, 0x58) - 1);  // the main region only, its checksum made again
    ExFatChecksum(exfat, 0);
    const Recognised changedEx = Recognise(exfat);
    ASSERT_TRUE(changedEx.read);
    // Read from the changed main region, this would be one sector lower.
    EXPECT_EQ(changedEx.zeroClusterOffset, soundEx.zeroClusterOffset);
}

TEST(FatLayoutCheck, ARootRegionTakesWholeSectors)
{
    REQUIRE_FAT_FIXTURES();
    std::vector<uint8_t> fat16 = fat_tests::ReadFileBytes(fat_tests::FixtureDir() + "/fat16.img");
    ASSERT_GT(fat16.size(), 512u);
    SFatParams sound, changed;
    ASSERT_TRUE(ParseFatBootSector(&sound, CBufRef(fat16.data(), 512), false));
    Put16(fat16, 0x11, 511);
    ASSERT_TRUE(ParseFatBootSector(&changed, CBufRef(fat16.data(), 512), false));
    EXPECT_EQ(changed.zeroClusterOffset, sound.zeroClusterOffset) << "511 entries take 32 sectors, as 512 do";
    // The size keeps the exact 511 * 32 = 16352 bytes; only the start of the data is rounded up,
    // to 16384 bytes past the root's start.
    EXPECT_EQ(changed.rootSize, 511u * 32);
    EXPECT_TRUE(Recognise(fat16).read);
}

}  // namespace
