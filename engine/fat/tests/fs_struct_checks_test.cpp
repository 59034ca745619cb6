/*
 * Runs the file system structure checks against images made by real tools and against small
 * hand-built buffers. The builders start from zeroed vectors and fill in the fields a structure
 * needs, so a refusal can be tied to the value a row changes. One table drives the checks through
 * their common function signature, and blkid gives a second opinion on the same images. Further
 * tests fill FAT tables with a long chain, call the lower-level structure tests on buffers edited
 * in place, and look the checks up by type id after registration.
 */
#include "engine/fat/fs_struct_checks.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/fat/fs_struct_tests.h"
#include "engine/fat/tests/fat_fixtures.h"
#include "engine/filetypes/builtin_check_slots.h"
#include "engine/fat/fat_library.h"
#include "testsupport/scratch_dir.h"

namespace {

using namespace fat_tests;

// Stores the high byte first and does not grow the vector, so at + 1 must already lie inside it.
void PutBe16(std::vector<uint8_t>& b, uint32_t at, uint16_t v) { b[at] = uint8_t(v >> 8), b[at + 1] = uint8_t(v); }
void PutBe32(std::vector<uint8_t>& b, uint32_t at, uint32_t v)
{
    PutBe16(b, at, uint16_t(v >> 16));
    PutBe16(b, at + 2, uint16_t(v));
}
// Copies the host's own byte order, which gives little-endian bytes only on a little-endian host.
void PutLe32(std::vector<uint8_t>& b, uint32_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }

// Free blocks (200) stay below total blocks (1000), which leaves the version and the block size as
// the values that decide a row's outcome.
std::vector<uint8_t> HfsPlusHeader(uint16_t version, uint32_t blockSize)
{
    std::vector<uint8_t> b(512, 0);
    PutBe16(b, 0, 0x482B);
    PutBe16(b, 2, version);
    PutBe32(b, 40, blockSize);
    PutBe32(b, 44, 1000);
    PutBe32(b, 48, 200);
    return b;
}

// A B-tree header node of 512 bytes: three records at 14, 120, 248; free
// space at 376.
std::vector<uint8_t> HfsHeaderNode(size_t bufferSize, uint8_t kind = 1)
{
    std::vector<uint8_t> b(bufferSize, 0);
    b[8] = kind;
    b[9] = 0;
    PutBe16(b, 10, 3);
    const uint16_t offsets[4] = {14, 120, 248, 376};
    // Record offsets are stored backwards from the end of the node: 14 goes to byte 510, 120 to
    // 508, 248 to 506 and the free space offset 376 to 504. The positions assume a 512-byte node,
    // so bufferSize must be at least 512; a larger buffer just has zeros after the node.
    for (uint32_t i = 0; i < 4; ++i) PutBe16(b, 510 - 2 * i, offsets[i]);
    return b;
}

std::vector<uint8_t> BsdLabel(size_t size)
{
    std::vector<uint8_t> b(size, 0);
    // The second magic ends at byte 136, so a shorter buffer stays all zero instead of being
    // written past its end. Sizes 275 and 276 both get the two magics, so only the length
    // separates those two rows.
    if (size >= 136) {
        PutLe32(b, 0, 0x82564557);
        PutLe32(b, 132, 0x82564557);
    }
    return b;
}

std::vector<uint8_t> BitLockerBoot()
{
    std::vector<uint8_t> b(512, 0);
    std::memcpy(&b[3], "-FVE-FS-", 8);
    b[0x0B] = 0x00, b[0x0C] = 0x02;  // 512 bytes per sector
    b[0x0D] = 8;
    PutLe32(b, 0x1C, 2048);
    b[0x42] = 0x29;
    std::memcpy(&b[0x52], "FAT32   ", 8);
    b[510] = 0x55, b[511] = 0xAA;
    return b;
}

// One call of a check with its expected result. The check pointer also selects the window length
// and the expected weight in the loop, so a row for a new check may need a change there too.
struct Row {
    const char* fixture;  // a fixture file, or "" for the bytes given
    int64_t offset;
    FileTypeCheckFn check;
    const char* check_name;
    uint32_t type;  // 0: refused
    std::vector<uint8_t> bytes;
};

uint32_t Id(const char* t) { return FileTypeId(t); }

TEST(FsStructChecks, TableOfFixtures)
{
    REQUIRE_FAT_FIXTURES();
    REQUIRE_TOOLS("makefs", "hformat");
    const std::string dir = FixtureDir();
    // Offsets found with the independent readers: the FAT sector of a
    // filled table and folder sectors from istat.
    auto firstSector = [&](const std::string& image, const std::string& path) {
        // ifind turns the path into a metadata address, which istat then needs to list the
        // folder's sectors.
        const std::string inode = Shell("ifind -n '" + path + "' " + dir + "/" + image);
        return scan_tests::NumberAfter(Shell("istat " + dir + "/" + image + " " + inode), "Sectors:\n") * 512;
    };
    // The two fat16 /Docs rows read the same folder: at its start the window opens on the '.'
    // entry and gives _REC, while 64 bytes on, past two 32-byte entries, it opens on a long-name
    // entry and gives NAME.
    const std::vector<Row> rows = {
        {"ext2.img", 1024, &CheckExtSuperBlock, "ext", Id("LOCK"), {}},
        {"ext3.img", 1024, &CheckExtSuperBlock, "ext", Id("LOCK"), {}},
        {"ext4.img", 1024, &CheckExtSuperBlock, "ext", 0, {}},
        {"ufs1-le.img", 8192, &CheckUfsSuperBlock, "ufs", Id("LOCL"), {}},
        {"ufs1-be.img", 8192, &CheckUfsSuperBlock, "ufs", Id("LOCL"), {}},
        {"ufs2-le.img", 8192, &CheckUfsSuperBlock, "ufs", Id("LOCL"), {}},
        {"ufs2-be.img", 8192, &CheckUfsSuperBlock, "ufs", Id("LOCL"), {}},
        {"ext2.img", 1024, &CheckUfsSuperBlock, "ufs", 0, {}},
        {"hfs.img", 1024, &CheckHfsVolumeHeader, "hfs volume", Id("ADER"), {}},
        {"", 0, &CheckHfsVolumeHeader, "hfs+ volume", Id("ADER"), HfsPlusHeader(4, 512)},
        {"", 0, &CheckHfsVolumeHeader, "hfs+ version 0", 0, HfsPlusHeader(0, 4096)},
        {"", 0, &CheckHfsVolumeHeader, "hfs+ block 128", 0, HfsPlusHeader(4, 128)},
        {"", 0, &CheckHfsBTreeNode, "hfs+ node", Id("NODE"), HfsHeaderNode(600)},
        {"", 0, &CheckHfsBTreeNode, "hfs+ node kind 3", 0, HfsHeaderNode(600, 3)},
        {"mbr.img", 0, &CheckMasterBootRecord, "mbr", Id("ABLG"), {}},
        {"ext2.img", 1024, &CheckMasterBootRecord, "mbr", 0, {}},
        {"", 0, &CheckBsdSliceTable, "bsd 276", Id("ICES"), BsdLabel(276)},
        {"", 0, &CheckBsdSliceTable, "bsd 275", 0, BsdLabel(275)},
        {"fat12.img", 0, &CheckFatBootSector, "fat boot", Id("_SEC"), {}},
        {"fat16.img", 0, &CheckFatBootSector, "fat boot", Id("_SEC"), {}},
        {"fat32.img", 0, &CheckFatBootSector, "fat boot", Id("_SED"), {}},
        {"fat32.img", 6 * 512, &CheckFatBootSector, "fat boot", Id("_SED"), {}},
        {"exfat.img", 0, &CheckFatBootSector, "fat boot", Id("_SEF"), {}},
        {"", 0, &CheckFatBootSector, "bitlocker boot", 0x5F28471D, BitLockerBoot()},
        {"ext2.img", 0, &CheckFatBootSector, "fat boot", 0, {}},
        {"fat16.img", firstSector("fat16.img", "/Docs") + 64, &CheckFatDirEntry, "fat dir", Id("NAME"), {}},
        {"fat16.img", firstSector("fat16.img", "/Docs"), &CheckFatDirEntry, "fat dir", Id("_REC"), {}},
        {"exfat.img", firstSector("exfat.img", "/Docs"), &CheckFatDirEntry, "fat dir", Id("_REE"), {}},
        {"ext2.img", 1024, &CheckFatDirEntry, "fat dir", 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.fixture) + " @" + std::to_string(row.offset) + " " + row.check_name);
        std::vector<uint8_t> bytes = row.bytes;
        if (*row.fixture != 0) {
            const std::vector<uint8_t> image = ReadFileBytes(dir + "/" + row.fixture);
            // Must come before the subtraction below, which would wrap around for an offset past
            // the end of the image.
            ASSERT_LT(size_t(row.offset), image.size());
            // Directory sectors alone: the check scores every slot it is given.
            const size_t limit = row.check == &CheckFatDirEntry ? 512 : 65536;
            const size_t n = std::min<size_t>(image.size() - size_t(row.offset), limit);
            bytes.assign(image.begin() + row.offset, image.begin() + row.offset + int64_t(n));
        }
        FileTypeMatch match;
        // An arbitrary nonzero marker: an accepting check has to leave windowStart as the caller
        // set it, which is compared again below.
        match.windowStart = 7;
        const bool accepted = row.check(CBufRef(bytes.data(), uint32_t(bytes.size())), &match, true);
        EXPECT_EQ(accepted, row.type != 0);
        if (accepted) {
            EXPECT_EQ(match.typeId, row.type);
            EXPECT_EQ(match.weight, row.check == &CheckMasterBootRecord ? 0x0801 : 0x0A01);
            EXPECT_EQ(match.size, kUnknownFileSize);
            EXPECT_EQ(match.windowStart, 7u);
        }
        FileTypeMatch untouched;
        // With false as the last argument even the bytes accepted above must be refused, and the
        // match must not receive a type.
        EXPECT_FALSE(row.check(CBufRef(bytes.data(), uint32_t(bytes.size())), &untouched, false));
        EXPECT_EQ(untouched.typeId, 0u);
    }
    // blkid agrees on what each made image is.
    const std::pair<const char*, const char*> kinds[] = {
        {"ext2.img", "ext2"},   {"ext3.img", "ext3"},   {"ext4.img", "ext4"},   {"ufs1-le.img", "ufs"},
        {"ufs1-be.img", "ufs"}, {"ufs2-le.img", "ufs"}, {"ufs2-be.img", "ufs"}, {"hfs.img", "hfs"},
        {"fat12.img", "vfat"},  {"fat16.img", "vfat"},  {"fat32.img", "vfat"},  {"exfat.img", "exfat"}};
    // blkid calls ext4.img a valid ext4, so its refusal in the table comes from the check's own
    // rules and not from a broken image.
    for (const auto& [image, type] : kinds)
        EXPECT_EQ(Shell("blkid -p -o value -s TYPE " + dir + "/" + image), std::string(type) + "\n") << image;
    // An MBR holds a partition table and no file system, hence PTTYPE in place of TYPE.
    EXPECT_EQ(Shell("blkid -p -o value -s PTTYPE " + dir + "/mbr.img"), "dos\n");
}

TEST(FsStructChecks, FatTableWidths)
{
    REQUIRE_FAT_FIXTURES();
    // A filled table of each width at the second FAT sector.
    const std::string tmp = testsupport::ProcessScratchFolder();
    for (const auto& [image, type] : {std::pair{"fat12.img", "ABLE"}, {"fat16.img", "ABLF"}, {"fat32.img", "ABLH"}}) {
        const std::string copy = tmp + "/table-" + image;
        // Works on a copy because other tests read the shared fixtures. The 1,000,000-byte file
        // gives the table a long run of used entries, where the fixture's own table is mostly
        // free.
        Shell(std::string("cp ") + FixtureDir() + "/" + image + " " + copy + " && head -c 1000000 /dev/urandom > " +
              tmp + "/table.bin && MTOOLS_SKIP_CHECK=1 mcopy -o -i " + copy + " " + tmp + "/table.bin ::/");
        Volume v;
        ASSERT_TRUE(v.Load(copy));
        // FAT12 entries take one and a half bytes, so 512 bytes would cut an entry in two (341 and
        // a third), while 1536 bytes hold exactly 1024.
        const uint32_t length = v.params.bits == 12 ? 1536 : 512;
        // Starts 1536 bytes into the FAT, which is an entry boundary in each width: entry 1024 in
        // FAT12, 768 in FAT16 and 384 in FAT32.
        const size_t at = size_t(v.params.fatPosition) + 512 * 3;
        FileTypeMatch match;
        ASSERT_TRUE(CheckFatTable(CBufRef(&v.bytes[at], length), &match, true)) << image;
        EXPECT_EQ(match.typeId, FileTypeId(type)) << image;
    }
}

TEST(FsStructChecks, StructureTestEdges)
{
    // HFS master directory block: consistent, then a bitmap start that
    // runs into the first allocation block (an embedded HFS+ signature
    // changes nothing).
    std::vector<uint8_t> mdb(162, 0);
    PutBe16(mdb, 0, 0x4244);
    PutBe16(mdb, 14, 3);
    // 8000 allocation blocks need 8000 bitmap bits, or two 512-byte sectors. Starting at sector 3
    // the bitmap fills 3 and 4 and ends just before the first allocation block at 5; starting at 4
    // it would also cover sector 5.
    PutBe16(mdb, 18, 8000);
    PutBe32(mdb, 20, 512);
    PutBe16(mdb, 28, 5);
    PutBe16(mdb, 34, 100);
    PutBe16(mdb, 124, 0x482B);
    EXPECT_TRUE(TestHfsMasterDirectoryBlock(mdb.data(), 162));
    PutBe16(mdb, 14, 4);
    EXPECT_FALSE(TestHfsMasterDirectoryBlock(mdb.data(), 162));
    EXPECT_FALSE(TestHfsMasterDirectoryBlock(mdb.data(), 161));
    // Ext2: blocks one group beyond the inode groups are refused; ext4's
    // extents are refused.
    std::vector<uint8_t> sb(1024, 0);
    auto put = [&](uint32_t at, uint32_t v) { PutLe32(sb, at, v); };
    // 2048 inodes at 2048 per group and 8192 blocks at 8192 per group both come to one group. With
    // 8193 blocks a second group is needed that the inode count does not match.
    put(0, 2048), put(4, 8192), put(32, 8192), put(40, 2048), put(24, 0);
    sb[56] = 0x53, sb[57] = 0xEF;
    EXPECT_TRUE(TestExt2SuperBlock(sb.data(), 1024));
    put(4, 8193);
    EXPECT_FALSE(TestExt2SuperBlock(sb.data(), 1024));
    put(4, 8192);
    put(96, 0x40);
    EXPECT_FALSE(TestExt2SuperBlock(sb.data(), 1024));
    // The same feature field with another bit set is accepted, so a nonzero value alone is no
    // ground for refusal.
    put(96, 0x02);
    EXPECT_TRUE(TestExt2SuperBlock(sb.data(), 1024));
    put(76, 1);  // revision 1 needs a first inode and an inode size
    EXPECT_FALSE(TestExt2SuperBlock(sb.data(), 1024));
    EXPECT_FALSE(TestExt2SuperBlock(sb.data(), 1023));
    // UFS: big-endian UFS2 through the second reading.
    std::vector<uint8_t> ufs(1376, 0);
    PutBe32(ufs, 1372, 0x19540119);
    // Block size, fragment size and fragments per block must agree: 32768 / 4096 = 8, so the 7
    // written later contradicts the other two fields.
    PutBe32(ufs, 48, 32768);
    PutBe32(ufs, 52, 4096);
    PutBe32(ufs, 56, 8);
    EXPECT_TRUE(TestUfsSuperBlock(ufs.data(), 1376));
    PutBe32(ufs, 56, 7);
    EXPECT_FALSE(TestUfsSuperBlock(ufs.data(), 1376));
}

TEST(FsStructChecks, RegistrationFillsTheSlots)
{
    // Has to run before the lookups, since it is what puts the checks into their slots.
    RegisterFatLibrary();
    EXPECT_EQ(GetBuiltinFileTypeCheck(FileTypeId("_SEC")), &CheckFatBootSector);
    EXPECT_EQ(GetBuiltinFileTypeCheck(FileTypeId("ICES")), &CheckBsdSliceTable);
    EXPECT_EQ(GetBuiltinFileTypeCheck(FileTypeId("NODE")), &CheckHfsBTreeNode);
}

}  // namespace
