// The NTFS and FAT analyzers together over one disk image with an MBR and
// an NTFS, a FAT32 and an exFAT partition (testdata/disk/
// make_three_fs_disk.sh), checked against mmls, fsstat and testdisk: with
// the partition table and the main boot sectors wiped every volume is found
// where it was, and with them intact every candidate matches its partition.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/fat/fat_analyzer.h"
#include "engine/fat/fat_boot_sector.h"
#include "engine/fat/fat_scanners.h"
#include "engine/fat/tests/fat_fixtures.h"
#include "engine/fat/tests/fat_test_plugins.h"
#include "engine/fat/tests/testdisk_search.h"
#include "engine/ntfs/ntfs_analyzer.h"
#include "engine/ntfs/ntfs_boot_sector.h"
#include "engine/ntfs/tests/ntfs_test_plugins.h"
#include "engine/ntfs/ntfs_scanner.h"
#include "engine/scan/subj_database.h"
#include "engine/scan/tests/analysis_test_support.h"

using namespace fat_tests;

namespace {

using ntfs_tests::CNtfsAnalyzeHandler;
using ntfs_tests::CNtfsScanHandler;

// Turns the sector numbers of the oracle tools into bytes and back, and is the length of each
// sector the wiping test zeroes. An mmls start of 2048 becomes byte 2048 * 512 = 1048576.
constexpr int64_t kSector = 512;

// One partition of the image as the oracle tools see it.
struct Partition {
    int64_t start;  // bytes
    int64_t size;
    // 0x10 for NTFS, 0x22 for FAT32, 0x23 for exFAT, the codes the analyzers publish in
    // DI_FS_TYPE; 0 when fsstat names none of the three.
    uint32_t fsType;
    uint32_t clusterSize;
    std::u16string label;
};

// The partitions mmls lists, with fsstat's file-system type, cluster size
// and label of each.
std::vector<Partition> OracleLayout(const std::string& image)
{
    std::vector<Partition> out;
    const std::string table = Shell("mmls " + image);
    // Takes the start and length columns and skips the end column between them. The slot must read
    // "000:" and a number, so the rows for the table itself and for unallocated space, which carry
    // no such slot, drop out.
    const std::regex row(R"(\d+:\s+000:\d+\s+(\d+)\s+\d+\s+(\d+)\s)");
    for (auto it = std::sregex_iterator(table.begin(), table.end(), row); it != std::sregex_iterator(); ++it) {
        // The columns are zero-padded decimals, which stoll reads in base 10: "0000002048" is
        // 2048.
        Partition p{std::stoll((*it)[1]) * kSector, std::stoll((*it)[2]) * kSector, 0, 0, {}};
        const std::string stat = Shell("fsstat -o " + std::to_string(p.start / kSector) + " " + image);
        if (stat.find("File System Type: NTFS") != std::string::npos)
            p.fsType = 0x10;
        else if (stat.find("File System Type: FAT32") != std::string::npos)
            p.fsType = 0x22;
        else if (stat.find("File System Type: exFAT") != std::string::npos)
            p.fsType = 0x23;
        p.clusterSize = uint32_t(scan_tests::NumberAfter(stat, "Cluster Size: "));
        std::smatch label;
        // Three wordings of the label line are accepted, and a boot sector label line is not among
        // them. The capture ends at the first white space and each char is widened by itself, so
        // the labels on the image must be single ASCII words. Without a match the label stays
        // empty.
        if (std::regex_search(
                stat, label,
                std::regex(
                    R"((?:Volume Name|Volume Label \(Root Directory\)|Volume Label \(from root directory\)): ([^\s]+))")))
            for (char c : label[1].str()) p.label.push_back(char16_t(c));
        out.push_back(p);
    }
    return out;
}

// One volume the analyzers published, read back from the drive's info sets. Depending on fsType
// either ntfs or fat is filled and the other stays zeroed; clusterSize is copied from the filled
// one so that the tests can compare it without asking which.
struct Found {
    int64_t start;
    uint32_t fsType;
    uint32_t clusterSize;
    SFatParams fat;
    SNtfsParams ntfs;
    std::u16string label;
    // Index of the partition object the volume was matched to, or 0xFFFFFFFF when there is none.
    uint32_t match;
    uint32_t boot;
    uint32_t dir;
};

// Loads the image and its oracle layout for each test and registers the scan and analyze handlers
// of both file systems, so that one ScanAll and one Analyse on a DriveFixture cover NTFS and FAT
// together. The tests must leave bytes unchanged and work on copies, because the expected
// parameters are parsed from it.
class DiskAnalysis : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_TOOLS("sfdisk", "mkfs.fat", "mmd", "mcopy", "mdel", "mmls", "fsstat", "testdisk", "python3", "flock");
        ASSERT_FALSE(ThreeFsDisk().empty()) << "make_three_fs_disk.sh failed";
        bytes = ReadFileBytes(ThreeFsDisk());
        layout = OracleLayout(ThreeFsDisk());
        // The tests address the layout by index, with NTFS at 0, FAT32 at 1 and exFAT at 2, so any
        // other count has to stop them here.
        ASSERT_EQ(layout.size(), 3u) << Shell("mmls " + ThreeFsDisk());
        // Handlers left by an earlier test would otherwise take part in this one's scan as well.
        GetScanHandlerDatabase().ClearForTest();
        GetAnalyzeHandlerDatabase().ClearForTest();
        GetScanHandlerDatabase().Add(&m_fatScan, 0);
        GetScanHandlerDatabase().Add(&m_ntfsScan, 0);
        GetAnalyzeHandlerDatabase().Add(&m_fatAnalyze, 0);
        GetAnalyzeHandlerDatabase().Add(&m_ntfsAnalyze, 0);
    }
    void TearDown() override
    {
        // The databases were given the addresses of this fixture's members, so they are emptied
        // before those members are destroyed.
        GetScanHandlerDatabase().ClearForTest();
        GetAnalyzeHandlerDatabase().ClearForTest();
    }

    // Reads every recognized volume back through its info set. The file system type has to be read
    // first, since it decides which parameter structure the info set is read into.
    static std::vector<Found> Published(analysis_tests::DriveFixture& drive)
    {
        std::vector<Found> out;
        for (uint32_t index : drive.Recognized()) {
            Found f{};
            const int32_t i = int32_t(index);
            f.start = drive.Qword(i, DI_PART_PAR_OFS);
            f.fsType = drive.Dword(i, DI_FS_TYPE);
            if (f.fsType == 0x10) {
                // The info set is the source here and the last argument, the destination, is null;
                // the test with the intact table uses the Ex form the other way round to write.
                ExchangeNtfsParams(f.ntfs, drive.Infos(i).get(), nullptr);
                f.clusterSize = f.ntfs.clusterSize;
            } else {
                ExchangeFatParams(f.fat, drive.Infos(i).get(), nullptr);
                f.clusterSize = f.fat.clusterSize;
            }
            f.label = drive.Text(i, DI_VOLUME_LABEL);
            f.match = drive.Dword(i, DI_REC_PART_MATCH_IDX);
            CInfoBytes recognized(drive.Infos(i).get(), DI_RECOGNIZED);
            // The evidence counts are the first two 32-bit values of a 16-byte record. With any
            // other length both stay 0 from the initialisation of f.
            if (recognized.Count() == 16) {
                std::memcpy(&f.boot, recognized.Data(), 4);
                std::memcpy(&f.dir, recognized.Data() + 4, 4);
            }
            out.push_back(f);
        }
        return out;
    }
    // Start and type must both match exactly. The result points into the vector, so it is good
    // only until the vector is reassigned, as happens in each round of the wiping test.
    static const Found* At(const std::vector<Found>& found, int64_t start, uint32_t fsType)
    {
        for (const Found& f : found)
            if (f.start == start && f.fsType == fsType) return &f;
        return nullptr;
    }
    static std::string Describe(const std::vector<Found>& found)
    {
        std::string out;
        for (const Found& f : found)
            out += "\n  start " + std::to_string(f.start / kSector) + " type 0x" +
                   (std::stringstream() << std::hex << f.fsType).str() + " cluster " + std::to_string(f.clusterSize) +
                   " boot " + std::to_string(f.boot) + " dir " + std::to_string(f.dir) + " label " +
                   Utf8(f.label.data(), uint32_t(f.label.size()));
        return out;
    }

    std::vector<uint8_t> bytes;
    std::vector<Partition> layout;

private:
    CFatScanHandler m_fatScan;
    CNtfsScanHandler m_ntfsScan;
    CFatAnalyzeHandler m_fatAnalyze;
    CNtfsAnalyzeHandler m_ntfsAnalyze;
};

TEST_F(DiskAnalysis, WithTheTableAndMainBootSectorsWipedEveryVolumeIsFoundWhereItWas)
{
    // The wiping is done on a copy, since the expected parameters are parsed from the intact boot
    // sectors in bytes further down.
    std::vector<uint8_t> wiped = bytes;
    std::memset(wiped.data(), 0, kSector);
    // Just the first sector of each partition goes; whatever else lies in it, backup boot records
    // included, is still there to be found.
    for (const Partition& p : layout) std::memset(wiped.data() + p.start, 0, kSector);
    const std::string wipedPath = ThreeFsDisk() + ".wiped";
    {
        // The block closes the stream, and so flushes it, before testdisk reads the file.
        std::ofstream out(wipedPath, std::ios::binary);
        out.write(reinterpret_cast<const char*>(wiped.data()), std::streamsize(wiped.size()));
    }
    SFatParams fat32{};
    ASSERT_TRUE(ParseFatBootSector(&fat32, CBufRef(bytes.data() + layout[1].start, 512), false));
    SFatParams exfat{};
    ASSERT_TRUE(ParseFatBootSector(&exfat, CBufRef(bytes.data() + layout[2].start, 512), false));
    SNtfsParams ntfs{};
    ASSERT_TRUE(TestNtfsBootSector(bytes.data() + layout[0].start, 512, &ntfs));

    analysis_tests::DriveFixture drive(wiped);
    ASSERT_TRUE(static_cast<IRScanning*>(drive.recognizer)->ScanAll());
    std::vector<Found> found;
    // Analyse runs twice over the results of one scan, and a second run has to publish the same
    // volumes again.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(drive.recognizer->Analyse(0));
        ASSERT_EQ(drive.Progress()->GetState(), 0u);
        found = Published(drive);
        for (const Partition& p : layout) {
            const Found* f = At(found, p.start, p.fsType);
            ASSERT_NE(f, nullptr) << "partition at sector " << p.start / kSector << " type " << p.fsType
                                  << "; published:" << Describe(found);
            EXPECT_EQ(f->clusterSize, p.clusterSize);
            EXPECT_EQ(f->label, p.label) << p.start / kSector;
            EXPECT_EQ(f->match, 0xFFFFFFFFu) << "no partition to match";
        }
        const Found* n = At(found, layout[0].start, 0x10);
        EXPECT_EQ(n->ntfs.mftRecordSize, ntfs.mftRecordSize);
        // The two MFT positions may come in either order. The lower one is compared, unless it is
        // negative and so no position, in which case the other is taken.
        EXPECT_EQ(std::min(n->ntfs.mftPosition, n->ntfs.mftMirrorPosition) < 0
                      ? std::max(n->ntfs.mftPosition, n->ntfs.mftMirrorPosition)
                      : std::min(n->ntfs.mftPosition, n->ntfs.mftMirrorPosition),
                  ntfs.mftPosition)
            << "the MFT where fsstat says it is";
        const Found* f = At(found, layout[1].start, 0x22);
        EXPECT_EQ(f->fat.bits, 32u);
        EXPECT_EQ(f->fat.zeroClusterOffset, fat32.zeroClusterOffset);
        EXPECT_EQ(f->fat.fatPosition, fat32.fatPosition);
        EXPECT_EQ(f->fat.fatSize, fat32.fatSize);
        EXPECT_EQ(f->fat.fatCount, fat32.fatCount);
        EXPECT_EQ(f->fat.root, fat32.root);
        const Found* e = At(found, layout[2].start, 0x23);
        // exFAT is carried as 64 bits, which keeps it apart from FAT32's 32.
        EXPECT_EQ(e->fat.bits, 64u);
        EXPECT_EQ(e->fat.zeroClusterOffset, exfat.zeroClusterOffset);
        EXPECT_EQ(e->fat.fatPosition, exfat.fatPosition);
        EXPECT_EQ(e->fat.root, exfat.root);
    }

    // Side by side with testdisk's partition search over the same image.
    const std::vector<ToolFind> tool = TestdiskSearch(wipedPath, ThreeFsDisk().substr(0, ThreeFsDisk().rfind('/')));
    std::printf("%-8s %12s %12s | %-8s %12s %12s | %s\n", "fsstat", "start", "sectors", "testdisk", "start", "sectors",
                "ours (start, type, cluster, label)");
    for (const Partition& p : layout) {
        const ToolFind* t = nullptr;
        // Of the finds that start inside the partition, its end excluded, the earliest is shown;
        // with none, the row gets a dash and -1.
        for (const ToolFind& x : tool)
            if (x.start >= p.start && x.start < p.start + p.size && (t == nullptr || x.start < t->start)) t = &x;
        const Found* f = At(found, p.start, p.fsType);
        std::printf("%-8x %12lld %12lld | %-8s %12lld %12lld | %lld 0x%x %u %s\n", p.fsType,
                    (long long)(p.start / kSector), (long long)(p.size / kSector), t ? t->type.c_str() : "-",
                    t ? (long long)(t->start / kSector) : -1LL, t ? (long long)(t->size / kSector) : -1LL,
                    f ? (long long)(f->start / kSector) : -1LL, f ? f->fsType : 0, f ? f->clusterSize : 0,
                    f ? Utf8(f->label.data(), uint32_t(f->label.size())).c_str() : "-");
    }
    // The table above is for reading: the one thing asked of testdisk is that it finds something.
    EXPECT_FALSE(tool.empty()) << "testdisk found nothing";
}

// Both FAT32 boot records of the disk say 2 sectors a cluster where the
// volume has 1: read as they stand they put every folder and file at other
// clusters. The scan publishes no volume of that layout; the one its
// folders give has the volume's own cluster size.
TEST_F(DiskAnalysis, ABootRecordItsFoldersContradictGivesNoVolume)
{
    const Partition& p = layout[1];
    ASSERT_EQ(p.fsType, 0x22u);
    std::vector<uint8_t> changed = bytes;
    // Byte 0x0D of a FAT boot sector holds the sectors per cluster.
    const uint8_t spc = changed[size_t(p.start) + 0x0D];
    // Both records, the main one and the backup at sector 6, are changed, or the untouched one
    // would still give the true layout. With 1 doubled to 2, cluster 10 is looked for (10 - 2) *
    // 1024 = 8192 bytes into the data area and not at 4096.
    for (int64_t record : {p.start, p.start + 6 * kSector}) changed[size_t(record) + 0x0D] = uint8_t(spc * 2);
    analysis_tests::DriveFixture drive(changed);
    ASSERT_TRUE(static_cast<IRScanning*>(drive.recognizer)->ScanAll());
    ASSERT_TRUE(drive.recognizer->Analyse(0));
    const std::vector<Found> found = Published(drive);
    for (const Found& f : found)
        EXPECT_FALSE(f.start == p.start && f.clusterSize == 2u * p.clusterSize) << "published:" << Describe(found);
    bool rebuilt = false;
    // Any start inside the partition will do, because a volume rebuilt without a usable boot
    // record need not begin at the partition's first sector.
    for (const Found& f : found)
        rebuilt = rebuilt || (f.start >= p.start && f.start < p.start + p.size && f.clusterSize == p.clusterSize);
    EXPECT_TRUE(rebuilt) << "no volume of the folders' cluster size; published:" << Describe(found);
}

// The partitions are put on the drive by hand, with the parameters their boot sectors give, before
// the analysis compares its candidates with them.
TEST_F(DiskAnalysis, WithTheTableIntactEveryCandidateMatchesItsPartition)
{
    analysis_tests::DriveFixture drive(bytes);
    std::vector<int32_t> parts;
    for (const Partition& p : layout) {
        const int32_t index = drive.AddPartition(drive.disk, p.start, p.size, p.fsType);
        ASSERT_GE(index, 0);
        // The file system's parameters, as its handler writes them on
        // recognising the partition.
        if_ptr<IRInfosRW> infos(static_cast<IRInfosRW*>(drive.array->GetObject(nullptr, index, IID_IRInfosRW)));
        if (p.fsType == 0x10) {
            SNtfsParams params{};
            ASSERT_TRUE(TestNtfsBootSector(bytes.data() + p.start, 512, &params));
            ASSERT_TRUE(ExchangeNtfsParamsEx(params, nullptr, infos.get()));
        } else {
            SFatParams params{};
            ASSERT_TRUE(ParseFatBootSector(&params, CBufRef(bytes.data() + p.start, 512), false));
            ASSERT_TRUE(ExchangeFatParamsEx(params, nullptr, infos.get()));
        }
        // Kept in step with layout, so parts[i] is the index that the volume found at layout[i]
        // must report as its match.
        parts.push_back(index);
    }
    ASSERT_TRUE(static_cast<IRScanning*>(drive.recognizer)->ScanAll());
    ASSERT_TRUE(drive.recognizer->Analyse(0));
    ASSERT_EQ(drive.Progress()->GetState(), 0u);
    const std::vector<Found> found = Published(drive);
    for (size_t i = 0; i < layout.size(); ++i) {
        const Found* f = At(found, layout[i].start, layout[i].fsType);
        ASSERT_NE(f, nullptr) << i << Describe(found);
        EXPECT_EQ(f->match, uint32_t(parts[i])) << "partition " << i;
        EXPECT_EQ(f->label, layout[i].label) << "partition " << i;
        // With the boot sectors in place, each volume must rest on a boot record and on
        // directories alike.
        EXPECT_GE(f->boot, 1u);
        EXPECT_GE(f->dir, 1u);
    }
}

}  // namespace
