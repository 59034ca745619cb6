/*
 * Checks that the engine reads FAT12, FAT16, FAT32, exFAT and BitLocker boot sectors correctly.
 * The first test feeds hand-built 512-byte sectors to the parser, and the next two format real
 * images with external tools and compare the parsed record with what other tools report. The last
 * two go past parsing: one reads and rewrites disk geometry through an I/O object, the other
 * passes a parsed record through the info store and the importer. The importer test registers the
 * FAT library and clears the old-record writers when it ends, so the order of its steps matters.
 */
#include "engine/fat/fat_boot_sector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/fat/fat_library.h"
#include "engine/io/irio.h"
#include "engine/io/memory_io.h"
#include "engine/objects/dyn_infos.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/objects/info_importer.h"
#include "engine/scan/tests/tool_support.h"
#include "testsupport/scratch_dir.h"

namespace {

using scan_tests::NumberAfter;
using scan_tests::RunTool;

// The value is copied in the host's byte order, so the sectors come out right on a little-endian
// host, which is the order FAT fields use. The index is not checked: `at` plus the width must stay
// inside the vector. Copying bytes also allows odd offsets such as 0x0B and 0x11.
void Put16(std::vector<uint8_t>& s, uint32_t at, uint16_t v) { std::memcpy(&s[at], &v, 2); }
void Put32(std::vector<uint8_t>& s, uint32_t at, uint32_t v) { std::memcpy(&s[at], &v, 4); }
void Put64(std::vector<uint8_t>& s, uint32_t at, uint64_t v) { std::memcpy(&s[at], &v, 8); }

// The fields the FAT12/16 and FAT32 boot sectors share: the OEM name,
// bytes per sector, sectors per cluster, reserved sectors, FAT count.
std::vector<uint8_t> BootSector(uint16_t sector, uint8_t spc, uint16_t reserved, uint8_t fats)
{
    // Fields that a builder does not set stay zero, and the cases rely on that: a FAT32 sector,
    // for example, leaves the 16-bit FAT size at 0x16 and the root entry count at 0x11 at zero.
    std::vector<uint8_t> s(512, 0);
    std::memcpy(&s[3], "mkfs.fat", 8);
    Put16(s, 0x0B, sector);
    s[0x0D] = spc;
    Put16(s, 0x0E, reserved);
    s[0x10] = fats;
    return s;
}

// A FAT12/16 boot sector: bytes per sector, sectors per cluster, reserved
// sectors, FAT count, root entries, total sectors, sectors per FAT.
std::vector<uint8_t> Fat16Sector(uint16_t sector, uint8_t spc, uint16_t reserved, uint8_t fats, uint16_t rootEntries,
                                 uint32_t total, uint16_t fatSectors, bool signature = true)
{
    std::vector<uint8_t> s = BootSector(sector, spc, reserved, fats);
    Put16(s, 0x11, rootEntries);
    // The 16-bit total holds at most 65,535 sectors. A larger volume leaves it zero and uses the
    // 32-bit field instead, so 65535 goes to 0x13 while 65536 goes to 0x20.
    if (total < 65536)
        Put16(s, 0x13, uint16_t(total));
    else
        Put32(s, 0x20, total);
    Put16(s, 0x16, fatSectors);
    // Without the signature both the 0x29 marker and the type text are missing, which strict
    // parsing refuses and lenient parsing tolerates. The text says FAT16 even in the FAT12 cases,
    // so those also show that the width does not come from it.
    if (signature) {
        s[0x26] = 0x29;
        std::memcpy(&s[0x36], "FAT16   ", 8);
    }
    // These closing bytes are set even when `signature` is false, so that flag governs just the
    // extended fields above.
    s[0x1FE] = 0x55;
    s[0x1FF] = 0xAA;
    return s;
}

// Builds a FAT32 boot sector. The total always goes to the 32-bit field, and the root directory is
// given as a cluster number instead of an entry count. The closing 0x55 0xAA bytes are left zero,
// and the table still expects strict parsing to accept such a sector.
std::vector<uint8_t> Fat32Sector(uint16_t sector, uint8_t spc, uint16_t reserved, uint8_t fats, uint32_t total,
                                 uint32_t fatSectors, uint32_t rootCluster)
{
    std::vector<uint8_t> s = BootSector(sector, spc, reserved, fats);
    Put32(s, 0x20, total);
    Put32(s, 0x24, fatSectors);
    Put32(s, 0x2C, rootCluster);
    s[0x42] = 0x29;
    std::memcpy(&s[0x52], "FAT32   ", 8);
    return s;
}

// An exFAT boot sector with one FAT; the cluster count is what the heap
// holds unless given.
std::vector<uint8_t> ExFatSector(uint8_t sectorShift, uint8_t clusterShift, uint64_t volumeSectors, uint32_t fatOffset,
                                 uint32_t fatLength, uint32_t heapOffset, uint32_t root, uint32_t clusters = 0,
                                 uint8_t fats = 1)
{
    std::vector<uint8_t> s(512, 0);
    // Zero for `clusters` means "work it out": with 131,072 sectors, a heap at 4,096 and a shift
    // of 6, (131072 - 4096) >> 6 gives 1,984. A case whose heap starts at the end of the volume
    // must pass a count, because the formula would give 0 there.
    Put32(s, 0x5C, clusters != 0 ? clusters : uint32_t((volumeSectors - heapOffset) >> clusterShift));
    s[0x6E] = fats;
    std::memcpy(&s[3], "EXFAT   ", 8);
    Put64(s, 0x48, volumeSectors);
    Put32(s, 0x50, fatOffset);
    Put32(s, 0x54, fatLength);
    Put32(s, 0x58, heapOffset);
    Put32(s, 0x60, root);
    // Sizes are stored as powers of two: shift 9 is a 512-byte sector, and cluster shift 6 is 64
    // such sectors, or 32 KiB.
    s[0x6C] = sectorShift;
    s[0x6D] = clusterShift;
    return s;
}

// One row of the recognition table. `bits` is compared just for accepted sectors, so rejected rows
// put 0 there.
struct ParseCase {
    const char* what;
    std::vector<uint8_t> sector;
    bool strict;
    bool accepted;
    uint32_t bits;
};

// Runs each hand-built sector through the parser, then looks closer at the exFAT and BitLocker
// records and at buffers that are too short. Many rows sit on either side of a limit. For example,
// two exFAT FATs of 1,024 sectors from 2,048 end exactly at the heap at 4,096 and pass, while two
// of 1,025 end at 4,098 and fail. When adding a row, keep the other fields valid so that it fails
// for the reason it names.
TEST(FatBootSector, RecognitionTable)
{
    // Apart from the name at offset 3 this equals the first accepted FAT16 row, so the name alone
    // must make the parser refuse it, even in lenient mode.
    std::vector<uint8_t> ntfs = Fat16Sector(512, 4, 4, 2, 512, 65536, 64);
    std::memcpy(&ntfs[3], "NTFS    ", 8);
    // The FAT geometry fields are all zero here except for sector and cluster size. The volume
    // length is taken from the sector count at 0x1C, and the record is reported with `bits` 11.
    std::vector<uint8_t> bitlocker = Fat32Sector(512, 8, 0, 0, 0, 0, 0);
    std::memcpy(&bitlocker[3], "-FVE-FS-", 8);
    Put32(bitlocker, 0x1C, 409600);
    // Sizes in sectors; a FAT12/16 record's root region is 512 entries, 32
    // sectors; each FAT12/16 layout's clusters: total - reserved - FATs - 32.
    const ParseCase cases[] = {
        {"FAT16", Fat16Sector(512, 4, 4, 2, 512, 65536, 64), true, true, 16},
        {"FAT16 without signature, strict", Fat16Sector(512, 4, 4, 2, 512, 65536, 64, false), true, false, 0},
        {"FAT16 without signature, lenient", Fat16Sector(512, 4, 4, 2, 512, 65536, 64, false), false, true, 16},
        // The width is the cluster count's, however long the FAT: mkfs.fat
        // pads the FAT to align the data area (14 MiB, -s 8: 3,575
        // clusters, a FAT of 16 sectors).
        {"FAT12 of 3,575 clusters, FAT padded", Fat16Sector(512, 8, 8, 2, 512, 28672, 16), true, true, 12},
        {"4,084 clusters are FAT12", Fat16Sector(512, 1, 1, 2, 512, 33 + 32 + 4084, 16), true, true, 12},
        {"4,085 clusters are FAT16", Fat16Sector(512, 1, 1, 2, 512, 33 + 32 + 4085, 16), true, true, 16},
        {"FAT16 FAT above 128 KiB", Fat16Sector(512, 1, 1, 2, 512, 65535, 260), true, true, 16},
        {"FAT16 whose FAT cannot hold its clusters", Fat16Sector(512, 1, 1, 2, 512, 65536, 16), true, false, 0},
        {"FAT12 FAT of 8 sectors for 7,969 clusters", Fat16Sector(512, 1, 1, 2, 224, 8000, 8), true, false, 0},
        {"FAT32", Fat32Sector(512, 1, 32, 2, 140000, 1077, 2), true, true, 32},
        {"FAT32 of few clusters, FAT padded", Fat32Sector(512, 8, 32, 2, 140000, 200, 2), true, true, 32},
        {"FAT32 FAT above 128 KiB", Fat32Sector(512, 8, 32, 2, 4000000, 8192, 2), true, true, 32},
        {"FAT32 whose FAT cannot hold its clusters", Fat32Sector(512, 1, 32, 2, 140000, 100, 2), true, false, 0},
        // Fields no FAT has: the boot sector is reserved sector 0, a FAT
        // has a size, and the data area starts inside the volume.
        {"FAT16 with reserved sectors 0", Fat16Sector(512, 4, 0, 2, 512, 65536, 64), false, false, 0},
        {"FAT16 with sectors per FAT 0", Fat16Sector(512, 4, 4, 2, 512, 65536, 0), false, false, 0},
        {"FAT16 with no FAT", Fat16Sector(512, 4, 4, 0, 512, 65536, 64), false, false, 0},
        {"FAT12 whose FATs fill the volume", Fat16Sector(512, 1, 1, 2, 224, 17, 8), false, false, 0},
        {"FAT32 with reserved sectors 0", Fat32Sector(512, 1, 0, 2, 140000, 1077, 2), false, false, 0},
        {"NTFS at offset 3", ntfs, false, false, 0},
        {"sector size 128 costs a point", Fat16Sector(128, 16, 4, 2, 512, 262144, 256, false), false, false, 0},
        {"BitLocker", bitlocker, true, true, 11},
        // 131,072 sectors, FAT at 2048, heap at 4096, 32 KiB clusters: 1,984
        // clusters, a FAT of 16 sectors holds 2,048 entries.
        {"exFAT", ExFatSector(9, 6, 131072, 2048, 16, 4096, 4), true, true, 64},
        {"exFAT whose FAT is padded to the heap", ExFatSector(9, 6, 131072, 2048, 2048, 4096, 4), true, true, 64},
        {"exFAT of two FATs", ExFatSector(9, 6, 131072, 2048, 1024, 4096, 4, 0, 2), true, true, 64},
        {"exFAT whose FAT runs into the heap", ExFatSector(9, 6, 131072, 2048, 2049, 4096, 4), true, false, 0},
        {"exFAT whose two FATs run into the heap", ExFatSector(9, 6, 131072, 2048, 1025, 4096, 4, 0, 2), true, false,
         0},
        {"exFAT with no FAT", ExFatSector(9, 6, 131072, 2048, 16, 4096, 4, 0, 0), true, false, 0},
        {"exFAT FAT inside the boot regions", ExFatSector(9, 6, 131072, 23, 16, 4096, 4), true, false, 0},
        {"exFAT FAT too short for its clusters", ExFatSector(9, 6, 131072, 2048, 15, 4096, 4), true, false, 0},
        {"exFAT counting clusters past the volume", ExFatSector(9, 6, 131072, 2048, 64, 4096, 4, 1985), true, false, 0},
        {"exFAT heap past the volume", ExFatSector(9, 6, 131072, 2048, 16, 131072, 4, 1), true, false, 0},
        {"exFAT sector shift 32", ExFatSector(32, 0, 131072, 2048, 64, 4096, 4), true, false, 0},
        {"exFAT cluster shift past 32 bits", ExFatSector(12, 20, 131072, 2048, 64, 4096, 4), true, false, 0},
        {"exFAT volume size past 64 bits", ExFatSector(12, 3, uint64_t(1) << 60, 2048, 64, 4096, 4), true, false, 0},
    };
    // EXPECT is used rather than ASSERT so that one bad row does not hide the rest, and `what`
    // names the row in the failure message.
    for (const ParseCase& c : cases) {
        SFatParams params;
        EXPECT_EQ(ParseFatBootSector(&params, CBufRef(c.sector.data(), uint32_t(c.sector.size())), c.strict),
                  c.accepted)
            << c.what;
        if (c.accepted) {
            EXPECT_EQ(params.bits, c.bits) << c.what;
        }
    }
    SFatParams params;
    std::vector<uint8_t> exfat = ExFatSector(9, 6, 131072, 2048, 16, 4096, 4);
    ASSERT_TRUE(ParseFatBootSector(&params, CBufRef(exfat.data(), 512), true));
    EXPECT_EQ(params.activeFat, 2u);  // only the first FAT is read
    EXPECT_EQ(params.clusterSize, 32768u);
    // Clusters are numbered from 2, so this offset is where a cluster 0 would lie: cluster n
    // starts at zeroClusterOffset + n * clusterSize. Here 2,097,152 - 65,536 = 2,031,616, and
    // adding two clusters leads back to the start of the heap.
    EXPECT_EQ(params.zeroClusterOffset, 4096 * 512 - 2 * 32768);
    ASSERT_TRUE(ParseFatBootSector(&params, CBufRef(bitlocker.data(), 512), true));
    EXPECT_EQ(params.volumeSize, 409600 * 512);
    // The same record held the exFAT result before, with a FAT of 16 sectors, so a zero here also
    // shows that parsing leaves no old FAT size behind.
    EXPECT_EQ(params.fatSize, 0);
    // The sector itself was accepted above, so the buffer length is the sole reason for refusal in
    // these calls. An empty buffer must be refused as well, even in lenient mode.
    EXPECT_FALSE(ParseFatBootSector(&params, CBufRef(exfat.data(), 35), true));
    EXPECT_FALSE(ParseFatBootSector(&params, CBufRef(exfat.data(), 112), true));  // exFAT needs 113 bytes
    EXPECT_FALSE(ParseFatBootSector(&params, CBufRef(), false));
}

// One image to format: the FAT width, the mkfs.fat options for sectors per cluster, sector size
// and FAT count, and the volume size in KiB.
struct FatImage {
    int bits;
    const char* options;
    uint32_t kib;
};

// mkfs.fat images as minfo and fsck.fat -n -v read them, FAT32 also from
// its backup boot sector at sector 6.
TEST(FatBootSector, MatchesMkfsFatImagesAsMinfoAndFsckReadThem)
{
    REQUIRE_TOOLS("mkfs.fat", "minfo", "fsck.fat");
    testsupport::ScratchDir dir("fat-boot");
    ASSERT_FALSE(dir.Path().empty());
    const FatImage images[] = {
        {12, "-s 2 -S 512 -f 2", 2048},    {12, "-s 1 -S 1024 -f 1", 4096}, {16, "-s 4 -S 512 -f 2", 32768},
        {16, "-s 8 -S 2048 -f 1", 131072}, {32, "-s 1 -S 512 -f 2", 70000}, {32, "-s 2 -S 512 -f 1", 140000},
        {32, "-s 1 -S 4096 -f 2", 307200},
    };
    for (const FatImage& image : images) {
        // The array index keeps the names distinct where the width repeats. That is needed because
        // mkfs.fat -C creates the file and fails if it already exists.
        const std::string path =
            dir.Path() + "/fat" + std::to_string(image.bits) + "-" + std::to_string(&image - images) + ".img";
        // The tool's own output is discarded and the shell prints its exit status, so the expected
        // text "0" and a newline means the image was made.
        ASSERT_EQ(RunTool("mkfs.fat -C -F " + std::to_string(image.bits) + " " + image.options + " " + path + " " +
                          std::to_string(image.kib) + " >/dev/null 2>&1; echo $?"),
                  "0\n")
            << image.options;
        std::ifstream in(path, std::ios::binary);
        // Eight sectors of the largest size used, 4,096 bytes, are enough to include the backup
        // boot sector: sector 6 then starts at byte 24,576 of these 32,768.
        std::vector<uint8_t> head(8 * 4096);
        in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
        SFatParams params;
        ASSERT_TRUE(ParseFatBootSector(&params, CBufRef(head.data(), 512), true)) << image.options;
        // With -n fsck.fat changes nothing, so minfo reads the same image afterwards.
        const std::string fsck = RunTool("fsck.fat -n -v " + path + " 2>/dev/null");
        const std::string minfo = RunTool("minfo -i " + path + " :: 2>/dev/null");
        const std::string what = std::to_string(image.bits) + " " + image.options;
        EXPECT_EQ(params.bits, uint32_t(image.bits)) << what;
        EXPECT_EQ(params.bits, NumberAfter(fsck, "FATs, ")) << what;
        // The sector size has no label before it in fsck.fat's output, so the end of the line
        // above it serves as the anchor, newline included.
        EXPECT_EQ(params.sectorSize, NumberAfter(fsck, "Media byte 0xf8 (hard disk)\n")) << what;
        EXPECT_EQ(params.sectorSize, NumberAfter(minfo, "sector size: ")) << what;
        // minfo gives the cluster size in sectors, while the record holds bytes.
        EXPECT_EQ(params.clusterSize, NumberAfter(minfo, "cluster size: ") * params.sectorSize) << what;
        EXPECT_EQ(params.fatPosition, NumberAfter(fsck, "First FAT starts at byte ")) << what;
        EXPECT_EQ(params.fatCount, NumberAfter(minfo, "fats: ")) << what;
        EXPECT_EQ(params.zeroClusterOffset + 2 * int64_t(params.clusterSize),
                  NumberAfter(fsck, "Data area starts at byte "))
            << what;
        // minfo prints the 16-bit and the 32-bit sector totals separately, and the one not in use
        // is zero. The 2,048 KiB image has 4,096 sectors and uses the small one; 32,768 KiB makes
        // 65,536 sectors, one too many for 16 bits, and uses the big one.
        const long long small = NumberAfter(minfo, "small size: "), big = NumberAfter(minfo, "big size: ");
        EXPECT_EQ(params.volumeSize, (small != 0 ? small : big) * params.sectorSize) << what;
        // The meaning of `root` depends on the width: for FAT32 it is a cluster number, for
        // FAT12/16 the byte position of the fixed root directory. `rootSize` is in bytes, at 32
        // per directory slot.
        if (image.bits == 32) {
            EXPECT_EQ(params.fatSize, NumberAfter(minfo, "Big fatlen=") * params.sectorSize) << what;
            EXPECT_EQ(params.root, NumberAfter(minfo, "rootCluster=")) << what;
            // The backup boot sector at sector 6 gives the same record.
            SFatParams backup;
            ASSERT_TRUE(ParseFatBootSector(&backup, CBufRef(head.data() + 6 * params.sectorSize, 512), true));
            EXPECT_EQ(0, std::memcmp(&backup.bits, &params.bits, 4));
            EXPECT_EQ(backup.zeroClusterOffset, params.zeroClusterOffset);
            EXPECT_EQ(backup.fatSize, params.fatSize);
            EXPECT_EQ(backup.root, params.root);
        } else {
            EXPECT_EQ(params.fatSize, NumberAfter(minfo, "sectors per fat: ") * params.sectorSize) << what;
            EXPECT_EQ(params.root, NumberAfter(fsck, "Root directory starts at byte ")) << what;
            EXPECT_EQ(params.rootSize, NumberAfter(minfo, "max available root directory slots: ") * 32) << what;
        }
    }
}

// Formats sparse files with mkfs.exfat and compares the parsed record with dump.exfat's report.
// The labels passed to NumberAfter contain the tool's exact tabs and spacing, so a changed layout
// in its output would break the comparison without any change in the parser.
TEST(FatBootSector, MatchesMkfsExfatImagesAsDumpExfatReadsThem)
{
    REQUIRE_TOOLS("mkfs.exfat", "dump.exfat");
    testsupport::ScratchDir dir("exfat-boot");
    ASSERT_FALSE(dir.Path().empty());
    struct ExFatImage {
        const char* cluster;
        const char* size;
        bool accepted;
    };
    // mkfs.exfat pads the FAT: with few clusters a FAT holds far more
    // entries than the volume's clusters (300 MiB with 32 KiB clusters: 128
    // sectors where 75 hold them).
    const ExFatImage images[] = {
        {"4K", "256M", true},  {"32K", "256M", true}, {"128K", "8G", true},  {"1M", "8G", true},
        {"64K", "256M", true}, {"32K", "300M", true}, {"64K", "300M", true}, {"128K", "300M", true},
    };
    for (const ExFatImage& image : images) {
        const char* cluster = image.cluster;
        const std::string path = dir.Path() + "/exfat-" + cluster + "-" + image.size + ".img";
        // mkfs.exfat formats an existing file, so truncate first creates one of the right size.
        // The file is sparse, which keeps the 8 GiB images cheap.
        ASSERT_EQ(RunTool(std::string("truncate -s ") + image.size + " " + path + " && mkfs.exfat -c " + cluster + " " +
                          path + " >/dev/null 2>&1; echo $?"),
                  "0\n");
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> sector(512);
        in.read(reinterpret_cast<char*>(sector.data()), 512);
        SFatParams params;
        ASSERT_EQ(ParseFatBootSector(&params, CBufRef(sector.data(), 512), true), image.accepted) << cluster;
        if (!image.accepted) continue;
        const std::string dump = RunTool("dump.exfat " + path + " 2>/dev/null");
        // dump.exfat gives the sector size as a power of two, and the offsets and lengths below in
        // sectors. This value turns them into the bytes the record uses.
        const int64_t sectorSize = int64_t(1) << NumberAfter(dump, "Sector Size Bits: \t\t\t");
        EXPECT_EQ(params.bits, 64u);
        EXPECT_EQ(params.sectorSize, sectorSize) << cluster;
        EXPECT_EQ(params.clusterSize, NumberAfter(dump, "Cluster size:  \t\t\t\t")) << cluster;
        EXPECT_EQ(params.volumeSize, NumberAfter(dump, "Volume Length(sectors): \t\t") * sectorSize) << cluster;
        EXPECT_EQ(params.fatPosition, NumberAfter(dump, "FAT Offset(sector offset): \t\t") * sectorSize) << cluster;
        EXPECT_EQ(params.fatSize, NumberAfter(dump, "FAT Length(sectors): \t\t\t") * sectorSize) << cluster;
        EXPECT_EQ(params.zeroClusterOffset + 2 * int64_t(params.clusterSize),
                  NumberAfter(dump, "Cluster Heap Offset (sector offset): \t") * sectorSize)
            << cluster;
        EXPECT_EQ(params.root, NumberAfter(dump, "Root Cluster (cluster offset): \t\t")) << cluster;
    }
}

// Exercises FatBootGeometry with operation 0, which reads the geometry, operation 1, which writes
// it, and operation 2, which is refused.
TEST(FatBootSector, GeometryIsReadAndWrittenBack)
{
    std::vector<uint8_t> disk = Fat16Sector(512, 4, 4, 2, 512, 65536, 64);
    Put16(disk, 0x18, 63);
    Put16(disk, 0x1A, 255);
    Put32(disk, 0x1C, 2048);
    // The resize must come before the I/O object is made: that object refers to the vector's
    // memory, and growing the vector later could move it.
    disk.resize(4096);
    IRIO* io = CreateMemRefIo(CBufRef(disk.data(), uint32_t(disk.size())), true);
    ASSERT_NE(io, nullptr);
    SBootGeometry geometry;
    ASSERT_TRUE(FatBootGeometry(0, &geometry, io, nullptr));
    EXPECT_EQ(geometry.heads, 255);
    EXPECT_EQ(geometry.sectorsPerTrack, 63);
    EXPECT_EQ(geometry.hiddenSectors, 2048u);
    // The initializer order is heads, sectors per track, hidden sectors. All three differ from
    // what the sector held, so the checks on `disk` below can pass only if the write reached the
    // vector itself.
    geometry = SBootGeometry{16, 32, 777};
    ASSERT_TRUE(FatBootGeometry(1, &geometry, io, nullptr));
    uint32_t hidden;
    std::memcpy(&hidden, &disk[0x1C], 4);
    EXPECT_EQ(hidden, 777u);
    EXPECT_EQ(disk[0x1A], 16);
    // Copied after the write, so the comparison is with the sector as operation 1 left it.
    const std::vector<uint8_t> before = disk;
    EXPECT_FALSE(FatBootGeometry(2, &geometry, io, nullptr));
    EXPECT_EQ(disk, before) << "operation 2 touches nothing";
    // The infos' copy of the boot sector comes first for reading.
    IRInfosRW* infos = CreateDynInfos();
    // The disk now says 16 heads and this copy says 99, so the answer shows which of the two
    // sources was used.
    std::vector<uint8_t> bound = Fat16Sector(512, 4, 4, 2, 512, 65536, 64);
    Put16(bound, 0x1A, 99);
    infos->SetInfo(DI_VOLUME_FS_BINDING, CBufRef(bound.data(), 512), 0, 0);
    ASSERT_TRUE(FatBootGeometry(0, &geometry, io, infos));
    EXPECT_EQ(geometry.heads, 99);
    // A sector that is not FAT, or a short volume, fails.
    std::vector<uint8_t> zeros(4096, 0);
    IRIO* empty = CreateMemRefIo(CBufRef(zeros.data(), 4096), true);
    EXPECT_FALSE(FatBootGeometry(0, &geometry, empty, nullptr));
    // Writing is refused as well, so a sector that does not parse as FAT is not given geometry
    // fields.
    EXPECT_FALSE(FatBootGeometry(1, &geometry, empty, nullptr));
    IRIO* tiny = CreateMemRefIo(CBufRef(disk.data(), 100), true);
    EXPECT_FALSE(FatBootGeometry(0, &geometry, tiny, nullptr));
    tiny->Release();
    empty->Release();
    infos->Release();
    io->Release();
}

// Takes one FAT32 record through the info store and back, then wraps the same record in the old
// binary form and lets the importer translate it into separate infos.
TEST(FatParams, ExchangeAndOldRecordsThroughTheImporter)
{
    // The sizes must be consistent for strict parsing: (4000000 - 32 - 2 * 3900) / 8 gives 499,021
    // clusters, and a FAT of 3,900 sectors holds 499,200 entries of 4 bytes.
    std::vector<uint8_t> sector = Fat32Sector(512, 8, 32, 2, 4000000, 3900, 2);
    // This is the high byte of the FAT32 version field, the major version. It makes the version
    // info checked below carry a non-zero value.
    sector[0x2B] = 1;
    SFatParams record;
    ASSERT_TRUE(ParseFatBootSector(&record, CBufRef(sector.data(), 512), true));
    IRInfosRW* target = CreateDynInfos();
    // The position of the null argument sets the direction: with a target and no source the record
    // is stored as infos, and with a source and no target it is filled from them.
    ASSERT_TRUE(ExchangeFatParamsEx(record, nullptr, target));
    uint64_t first = 0;
    uint32_t rootCluster = 0;
    EXPECT_TRUE(QueryInfoQword(target, DI_FIRST_DATA_CLUSTER, first));
    EXPECT_EQ(first, 2u);
    EXPECT_EQ(target->GetInfoSize(DI_FAT_ROOT_CLUST), 4u);
    EXPECT_TRUE(QueryInfoDword(target, DI_FAT_ROOT_CLUST, rootCluster));
    EXPECT_EQ(rootCluster, 2u);
    // A FAT32 root is described by its cluster, so the info for a root offset must stay absent.
    EXPECT_EQ(target->GetInfoSize(DI_FAT_ROOT_OFS), kInfoSizeAbsent);
    EXPECT_EQ(target->GetInfoSize(DI_FAT_VER_MAJOR), 1u);
    SFatParams back;
    ASSERT_TRUE(ExchangeFatParamsEx(back, target, nullptr));
    uint8_t a[kFatParamsSize], b[kFatParamsSize];
    // The two records are compared in their written form, which takes in the whole stored record
    // at once rather than a few chosen members.
    WriteFatParams(record, true, a, sizeof a);
    WriteFatParams(back, true, b, sizeof b);
    EXPECT_EQ(0, std::memcmp(a, b, sizeof a));
    // The FAT count is a required info: without it, reading the record back must fail.
    target->DeleteInfo(DI_FAT_FAT_COUNT, 0, 0);
    EXPECT_FALSE(ExchangeFatParams(back, target, nullptr));
    target->Release();

    // The import below depends on this registration, since the old FATX records have to be
    // translated into current infos.
    ASSERT_TRUE(RegisterFatLibrary());
    // Index 1 marks the full record and index 2 the basic, shorter one. The id and the data size
    // have to agree, so both are derived from `full`.
    for (uint32_t index : {2u, 1u}) {
        const bool full = index == 1;
        const uint32_t size = full ? kFatParamsSize : kFatParamsBasicSize;
        // The stream is one record header, the data, and a second header that ends the object. In
        // a header the id is at byte 4 and the data size at byte 16, and the data starts at byte
        // 20.
        std::vector<uint8_t> stream(2 * kInfoRecordHeaderSize + size, 0);
        const InfoId id = MakeInfoId("FATX", index);
        std::memcpy(&stream[4], &id, 8);
        std::memcpy(&stream[16], &size, 4);
        ASSERT_TRUE(WriteFatParams(record, full, &stream[20], size));
        const uint32_t end = kInfoRecordEndOfObject;
        // The end marker takes the place of the size in the second header, which starts right
        // after the data, at 20 + size.
        std::memcpy(&stream[20 + size + 16], &end, 4);
        CRInfosImporter importer(4096);
        bool endOfObject = false;
        ASSERT_EQ(importer.ImportRecords(CBufRef(stream.data(), uint32_t(stream.size())), &endOfObject), 0);
        IRInfosRW* infos = importer.GetInfos(0);
        uint32_t bits = 0, sectorSize = 0;
        EXPECT_TRUE(QueryInfoDword(infos, DI_FAT_BITS, bits)) << index;
        EXPECT_EQ(bits, 32u);
        EXPECT_EQ(infos->GetInfoSize(id), kInfoSizeAbsent) << "the old id is translated";
        // The basic record carries the width but neither the sector size nor the volume size, so
        // those two infos must appear only after importing the full one.
        EXPECT_EQ(QueryInfoDword(infos, DI_FAT_SEC_SIZE, sectorSize), full) << index;
        EXPECT_EQ(infos->GetInfoSize(DI_VOLUME_SIZE) != kInfoSizeAbsent, full);
    }
    // Clears the writers for both record kinds, so that they do not stay set for tests that run
    // later in the same process.
    SetOldParamsRecordWriter(OldParamsRecordKind::Fat, nullptr);
    SetOldParamsRecordWriter(OldParamsRecordKind::FatEx, nullptr);
}

}  // namespace
