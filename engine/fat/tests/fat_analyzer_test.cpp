// The FAT analyzer over real mkfs.fat images whose boot sectors were wiped,
// and its candidate rules on small hand-made cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/fat/fat_analyzer.h"
#include "engine/fat/fat_scan_items.h"
#include "engine/fat/fat_scanners.h"
#include "engine/fat/tests/fat_fixtures.h"
#include "engine/fat/tests/fat_test_plugins.h"
#include "engine/scan/analyzer_votes.h"
#include "engine/scan/subj_database.h"
#include "engine/scan/tests/analysis_test_support.h"
#include "testsupport/scratch_dir.h"

using namespace fat_tests;

namespace {

// Fixture of the tests that scan a drive with the FAT handlers alone. The usual run is a
// DriveFixture over a byte buffer, ScanAll, Analyse, and then Publishedparts to read back the
// volumes. The rules for comparing and merging candidates need no drive and are tested with plain
// TEST cases.
class FatAnalysis : public analysis_tests::HandlersTest<CFatScanHandler, CFatAnalyzeHandler> {};

struct Published {
    // Byte offset on the drive. The offsets in params count from here, so two results describe the
    // same place when the sums agree, not the offsets alone.
    int64_t start;
    SFatParams params;
    uint32_t type;
    std::u16string label;
};

// Keeps the order of Recognized(), so entry i here and index i there are the same volume; the test
// of the intact image relies on that for entry 0.
std::vector<Published> Publishedparts(analysis_tests::DriveFixture& drive)
{
    std::vector<Published> out;
    for (uint32_t index : drive.Recognized()) {
        Published p{};
        p.start = drive.Qword(int32_t(index), DI_PART_PAR_OFS);
        ExchangeFatParams(p.params, drive.Infos(int32_t(index)).get(), nullptr);
        p.type = drive.Dword(int32_t(index), DI_FS_TYPE);
        p.label = drive.Text(int32_t(index), DI_VOLUME_LABEL);
        out.push_back(p);
    }
    return out;
}

// The parameter is the file name of a fixture image, so each TEST_P below runs once per image
// listed in the instantiation.
class FatImageAnalysis : public FatAnalysis, public ::testing::WithParamInterface<const char*> {};

// The fixture with a 600 kB file and then a folder holding a file, so the
// FAT has more than a few used sectors and a folder sits at a high cluster.
std::string FilledImage(const std::string& name)
{
    const std::string tmp = testsupport::ProcessScratchFolder();
    const std::string image = tmp + "/analysis-" + name;
    // The copy leaves the shared fixture untouched. The large file must go in before the folder is
    // made, as it is what pushes the folder to a high cluster: with clusters of 2048 bytes, for
    // instance, 600000 bytes fill 293 of them. The steps are chained with &&, so one that fails
    // stops the rest.
    Shell("cp " + FixtureDir() + "/" + name + " " + image + " && head -c 600000 /dev/urandom > " + tmp +
          "/analysis-large.bin && export MTOOLS_SKIP_CHECK=1 && mcopy -o -i " + image + " " + tmp +
          "/analysis-large.bin ::/ && mmd -i " + image + " ::/Later && mcopy -o -i " + image + " " + tmp +
          "/analysis-large.bin ::/Later/copy.bin");
    return image;
}

// Nothing but the FAT copies and the directories is left to work from. The layout is compared with
// the one parsed before the wiping, by absolute position, since the rebuilt volume starts
// elsewhere than the real one.
TEST_P(FatImageAnalysis, FindsTheVolumeWithItsBootSectorsWiped)
{
    REQUIRE_FAT_FIXTURES();
    Volume v;
    ASSERT_TRUE(v.Load(FilledImage(GetParam())));
    // v.bytes and v.params keep the intact volume, which supplies the expected values.
    std::vector<uint8_t> bytes = v.bytes;
    // The main boot sector, and for FAT32 its backup and both FSInfo sectors.
    std::memset(bytes.data(), 0, 512);
    if (v.params.bits == 32)
        for (int s : {1, 6, 7}) std::memset(bytes.data() + s * 512, 0, 512);
    analysis_tests::DriveFixture drive(bytes);
    IRScanning* scanning = static_cast<IRScanning*>(drive.recognizer);
    ASSERT_TRUE(scanning->ScanAll());
    ASSERT_EQ(drive.Progress()->GetState(), 0u);
    // The second round repeats the analysis on the same scan results and must come to the same
    // volume.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(drive.recognizer->Analyse(0));
        ASSERT_EQ(drive.Progress()->GetState(), 0u);
        const std::vector<Published> parts = Publishedparts(drive);
        // Without a boot sector the reserved sectors are unknown: the
        // volume is placed at its first FAT copy, its layout where it was.
        const Published* found = nullptr;
        // The start has to be that of the first FAT copy, and cluster size and FAT size have to
        // agree too, as other candidates may be published beside this one.
        for (const Published& p : parts)
            if (p.start == v.params.fatPosition && p.params.clusterSize == v.params.clusterSize &&
                p.params.fatSize == v.params.fatSize)
                found = &p;
        std::string seen;
        for (const Published& p : parts)
            seen += " {start " + std::to_string(p.start) + " cluster " + std::to_string(p.params.clusterSize) +
                    " zero " + std::to_string(p.params.zeroClusterOffset) + " fat " +
                    std::to_string(p.params.fatPosition) + "+" + std::to_string(p.params.fatSize) + "x" +
                    std::to_string(p.params.fatCount) + " bits " + std::to_string(p.params.bits) + "}";
        ASSERT_NE(found, nullptr) << "found" << seen;
        // Cluster 0 is the fixed point. If the FAT lay at 0x4000 and cluster 0 at 0x84000 of the
        // real volume, the rebuilt one would start at 0x4000 and have a zeroClusterOffset of
        // 0x80000.
        EXPECT_EQ(found->start + found->params.zeroClusterOffset, v.params.zeroClusterOffset);
        EXPECT_EQ(found->params.fatPosition, 0);
        EXPECT_EQ(found->params.fatCount, v.params.fatCount);
        EXPECT_EQ(found->params.bits, v.params.bits);
        // Below 32 bits the root is a fixed area and root is its byte offset from the start, so it
        // moves with the start. For FAT32 root is a cluster number and no such sum applies.
        if (v.params.bits < 32) {
            EXPECT_EQ(found->start + found->params.root, v.params.root);
            // The root found is the directory item: its used sectors.
            EXPECT_GT(found->params.rootSize, 0u);
            EXPECT_LE(found->params.rootSize, v.params.rootSize);
            EXPECT_EQ(found->label, u"QMFAT16");
        }
        // This holds for the FAT16 image as well, although FatTypeOfBits(16) is 0x21: the type
        // does not follow the width here.
        EXPECT_EQ(found->type, 0x22u) << "a directory-made candidate keeps type 0x22";
    }
}

// With its boot record present the volume keeps its real start, so here the offsets are compared
// directly and the type does follow the width. Both kinds of evidence must end up in the one
// published volume.
TEST_P(FatImageAnalysis, IntactVolumeMergesItsBootRecordWithItsDirectories)
{
    REQUIRE_FAT_FIXTURES();
    Volume v;
    ASSERT_TRUE(v.Load(FixtureDir() + "/" + GetParam()));
    analysis_tests::DriveFixture drive(v.bytes);
    ASSERT_TRUE(static_cast<IRScanning*>(drive.recognizer)->ScanAll());
    ASSERT_TRUE(drive.recognizer->Analyse(0));
    const std::vector<Published> parts = Publishedparts(drive);
    ASSERT_FALSE(parts.empty());
    // The volume has to be the first one published, not just one of them.
    const Published& p = parts[0];
    EXPECT_EQ(p.start, 0);
    EXPECT_EQ(p.params.clusterSize, v.params.clusterSize);
    EXPECT_EQ(p.params.zeroClusterOffset, v.params.zeroClusterOffset);
    EXPECT_EQ(p.params.fatPosition, v.params.fatPosition);
    EXPECT_EQ(p.params.fatSize, v.params.fatSize);
    EXPECT_EQ(p.params.root, v.params.root);
    EXPECT_EQ(p.type, FatTypeOfBits(v.params.bits));
    CRecPart rec{};
    CInfoBytes recognized(drive.Infos(int32_t(drive.Recognized()[0])).get(), DI_RECOGNIZED);
    ASSERT_EQ(recognized.Count(), 16u);
    // The evidence counts are the first two 32-bit values of the 16-byte record.
    std::memcpy(&rec.bootEvidence, recognized.Data(), 4);
    std::memcpy(&rec.dirEvidence, recognized.Data() + 4, 4);
    EXPECT_GE(rec.bootEvidence, 1u);
    EXPECT_GE(rec.dirEvidence, 3u) << "the folders' '.' entries and the root confirm it";
}

TEST_F(FatAnalysis, LoneBootRecordsNeedADirectoryOrTheKeepOption)
{
    REQUIRE_FAT_FIXTURES();
    Volume v;
    ASSERT_TRUE(v.Load(FixtureDir() + "/fat16.img"));
    // One boot sector placed at byte at, the request flags given to Analyse, and the number of
    // volumes that must come out.
    struct Case {
        int64_t at;
        uint32_t request;
        size_t published;
    };
    const Case cases[] = {
        {0, 0, 0},                               // no directory in its data area: dropped
        {0, kAnalyseKeepUnconfirmed, 1},         // kept on request
        {0x100000, kAnalyseKeepUnconfirmed, 0},  // beyond the farthest evidence (none)
    };
    for (const Case& c : cases) {
        // A zeroed drive of 4 << 20 = 4194304 bytes that holds a single boot sector, with neither
        // a FAT nor a folder to back it.
        std::vector<uint8_t> bytes(4 << 20);
        std::memcpy(bytes.data() + c.at, v.bytes.data(), 512);
        analysis_tests::DriveFixture drive(bytes);
        ASSERT_TRUE(static_cast<IRScanning*>(drive.recognizer)->ScanAll());
        ASSERT_TRUE(drive.recognizer->Analyse(c.request));
        const std::vector<Published> parts = Publishedparts(drive);
        ASSERT_EQ(parts.size(), c.published) << c.at << " " << c.request;
        if (!parts.empty()) {
            EXPECT_EQ(parts[0].start, c.at);
            // The code for FAT16: a candidate made from a boot record takes its type from the
            // width.
            EXPECT_EQ(parts[0].type, 0x21u);
            EXPECT_EQ(parts[0].params.fatPosition, v.params.fatPosition);
        }
    }
}

// Boot records of a saved scan whose start or layout lie past any disk, or
// whose layout no FAT has: each is dropped, and the sound boot record
// beside them is published as alone.
TEST_F(FatAnalysis, StoredBootRecordsOutsideAnyDiskCostOnlyThemselves)
{
    REQUIRE_FAT_FIXTURES();
    Volume v;
    ASSERT_TRUE(v.Load(FixtureDir() + "/fat16.img"));
    // Close to the largest signed 64-bit value, 0x7FFFFFFFFFFFFFFF. One such number fits, but the
    // sum of two, 0xF200000000000000, does not, so a start plus an offset can leave the range.
    constexpr int64_t kFar = int64_t(0x7900000000000000);
    struct Case {
        const char* what;
        int64_t position;
        // Changes one field of an otherwise plausible layout. A lambda without captures converts
        // to this plain function pointer, and kFar can be used in it uncaptured because it is
        // constexpr.
        void (*spoil)(SFatParams&);
    };
    const Case cases[] = {
        {"start far below the disk", -kFar, [](SFatParams& p) { p.zeroClusterOffset = -kFar; }},
        {"cluster 0 far past it", 0x1000, [](SFatParams& p) { p.zeroClusterOffset = kFar; }},
        {"cluster 0 far before it", 0x1000, [](SFatParams& p) { p.zeroClusterOffset = -kFar; }},
        {"FAT far past it", 0x1000, [](SFatParams& p) { p.fatPosition = kFar; }},
        {"root far past it", 0x1000, [](SFatParams& p) { p.root = kFar; }},
        {"volume larger than 64 bits hold", 0x1000, [](SFatParams& p) { p.volumeSize = kFar; }},
        // Layouts no FAT has, which a scan saved before they were refused
        // may hold.
        {"reserved sectors 0", 0x1000, [](SFatParams& p) { p.fatPosition = 0; }},
        {"sectors per FAT 0", 0x1000, [](SFatParams& p) { p.fatSize = 0; }},
    };
    for (const Case& c : cases) {
        analysis_tests::DriveFixture drive(v.bytes);
        // The scan comes first and finds the real boot record at 0; the bad one is then added
        // beside it.
        ASSERT_TRUE(static_cast<IRScanning*>(drive.recognizer)->ScanAll());
        // A FAT32 layout, whose root is found by its cluster.
        SFatParams bad = v.params;
        bad.bits = 32;
        bad.rootSize = 0;
        bad.root = 2;
        c.spoil(bad);
        // A stored boot record takes 80 bytes: the parameters at the front and the 64-bit position
        // in bytes 72 to 79.
        uint8_t stored[80] = {};
        ASSERT_TRUE(WriteFatParams(bad, true, stored, kFatParamsSize));
        std::memcpy(stored + 72, &c.position, 8);
        CScanGroupInt* boots = drive.recognizer->FindGroup(kFatPartsGroupId);
        ASSERT_NE(boots, nullptr);
        // All 80 bytes must be taken, so the import lets the bad record in and it is the analysis
        // that has to drop it.
        ASSERT_EQ(boots->Import(CBufRef(stored, 80), kFatPartsGroupId, 0), 80u) << c.what;
        // With the keep option on, lack of a directory is no ground for dropping a record, so the
        // bad one has to fail on its layout.
        ASSERT_TRUE(drive.recognizer->Analyse(kAnalyseKeepUnconfirmed)) << c.what;
        const std::vector<Published> parts = Publishedparts(drive);
        ASSERT_EQ(parts.size(), 1u) << c.what;
        EXPECT_EQ(parts[0].start, 0) << c.what;
        EXPECT_EQ(parts[0].params.fatPosition, v.params.fatPosition) << c.what;
    }
}

// A backup record is found some sectors into its volume, and the analyzer has to go back from
// there to the volume's start. The main boot sector is wiped so that the backup is the only boot
// record left to do it with.
TEST_F(FatAnalysis, ABackupBootRecordPlacesItsVolumeWhereTheMainOneWas)
{
    REQUIRE_FAT_FIXTURES();
    struct Case {
        const char* image;
        int64_t at;
        const char16_t* label;
    };
    // A FAT32 backup lies at the sector its BPB names (6), exFAT's backup
    // boot region at sector 12; the volumes sit behind a gap so that the
    // record's own position and the volume's differ on the drive too.
    const Case cases[] = {
        {"fat32.img", 0x100000, u"QMFAT32"},
        {"exfat.img", 0x100000, u"QMEXFAT"},
        {"exfat.img", 0, u"QMEXFAT"},
    };
    for (const Case& c : cases) {
        Volume v;
        ASSERT_TRUE(v.Load(FixtureDir() + "/" + c.image));
        // Zeroes before the image up to byte at, and 0x10000 more behind it.
        std::vector<uint8_t> bytes(size_t(c.at) + v.bytes.size() + 0x10000);
        std::memcpy(bytes.data() + c.at, v.bytes.data(), v.bytes.size());
        std::memset(bytes.data() + c.at, 0, 512);  // the main boot sector
        analysis_tests::DriveFixture drive(bytes);
        ASSERT_TRUE(static_cast<IRScanning*>(drive.recognizer)->ScanAll());
        ASSERT_TRUE(drive.recognizer->Analyse(0));
        const std::vector<Published> parts = Publishedparts(drive);
        const Published* found = nullptr;
        std::string seen;
        for (const Published& p : parts) {
            seen += " " + std::to_string(p.start);
            // Of the candidates with the right type and cluster size the one with the lowest start
            // is taken.
            if (p.type == FatTypeOfBits(v.params.bits) && p.params.clusterSize == v.params.clusterSize &&
                (found == nullptr || p.start < found->start))
                found = &p;
        }
        ASSERT_NE(found, nullptr) << c.image << " at " << c.at << ":" << seen;
        // In sectors of 512 bytes the FAT32 backup at sector 6 lies at 0x100000 + 0xC00 = 0x100C00
        // and the exFAT one at sector 12 at 0x101800. The published start must be 0x100000 in both
        // cases.
        EXPECT_EQ(found->start, c.at) << c.image << ", not at its backup record:" << seen;
        EXPECT_EQ(found->params.zeroClusterOffset, v.params.zeroClusterOffset) << c.image;
        EXPECT_EQ(found->params.fatPosition, v.params.fatPosition) << c.image;
        EXPECT_EQ(found->params.root, v.params.root) << c.image;
        EXPECT_EQ(found->label, c.label) << c.image;
    }
}

// FAT16 has a root area of fixed size and FAT32 a root made of clusters, so the two images take
// both branches of the tests.
INSTANTIATE_TEST_SUITE_P(Images, FatImageAnalysis, ::testing::Values("fat16.img", "fat32.img"), ImageTestName);

// A candidate with just the fields a comparison always needs. Width, FAT size, FAT position and
// root stay 0, which stands for unknown and conflicts with nothing, so a test sets exactly those
// it wants compared.
CFatRecPart Candidate(int64_t start, uint32_t cluster, int64_t zero, uint32_t boot, uint32_t dir)
{
    CFatRecPart p{};
    p.rec.start = start;
    p.rec.bootEvidence = boot;
    p.rec.dirEvidence = dir;
    p.rec.type = 0x22;
    p.params.clusterSize = cluster;
    p.params.zeroClusterOffset = zero;
    return p;
}

TEST(FatCandidates, CompareByClusterZeroWithTheBootTolerance)
{
    struct Case {
        CFatRecPart a, b;
        bool same;
    };
    CFatRecPart fat16 = Candidate(0, 2048, 0x4000, 0, 3);
    fat16.params.bits = 16;
    CFatRecPart fat32 = fat16;
    fat32.params.bits = 32;
    // These two agree on cluster 0 and differ in the size of their FAT alone, which is enough to
    // keep them apart.
    CFatRecPart withFat = Candidate(0, 2048, 0x4000, 0, 3);
    withFat.params.fatSize = 0x1000;
    withFat.params.fatPosition = 0x200;
    CFatRecPart otherFat = withFat;
    otherFat.params.fatSize = 0x2000;
    CFatRecPart rootA = Candidate(0, 2048, 0x4000, 0, 3);
    rootA.params.rootSize = 0x4000;
    rootA.params.root = 0x3000;
    // Starts 0x1000 later than rootA with each offset 0x1000 smaller, so cluster 0 is at 0x4000
    // and the root at 0x3000 for both.
    CFatRecPart rootB = Candidate(0x1000, 2048, 0x3000, 0, 3);
    rootB.params.rootSize = 0x4000;
    rootB.params.root = 0x2000;
    // With rootSize 0 the root is a cluster number and not an offset, so it cannot be the same
    // root as rootA's fixed area.
    CFatRecPart rootCluster = Candidate(0, 2048, 0x4000, 0, 3);
    rootCluster.params.root = 2;
    // The comparison is not symmetric. When b has boot evidence its cluster 0 may lie somewhat
    // above a's: 0x4200 - 0x4000 = 0x200 and 0xBE00 - 0x4000 = 0x7E00 pass, 0xC000 - 0x4000 =
    // 0x8000 does not. If b's lies below a's, even by 0x200, they differ. Without boot evidence in
    // b the two must be equal.
    const Case cases[] = {
        {Candidate(0, 2048, 0x4000, 0, 3), Candidate(0, 2048, 0x4000, 0, 5), true},
        {Candidate(0, 2048, 0x4000, 0, 3), Candidate(0, 4096, 0x4000, 0, 5), false},  // cluster sizes
        {Candidate(0, 2048, 0x4000, 0, 3), Candidate(0, 2048, 0x4200, 0, 5), false},  // no tolerance
        {Candidate(0, 2048, 0x4000, 0, 3), Candidate(0, 2048, 0x4200, 1, 0), true},   // b's tolerance
        {Candidate(0, 2048, 0x4000, 0, 3), Candidate(0, 2048, 0xBE00, 1, 0), true},   // at its edge
        {Candidate(0, 2048, 0x4000, 0, 3), Candidate(0, 2048, 0xC000, 1, 0), false},
        {Candidate(0, 2048, 0x4200, 0, 3), Candidate(0, 2048, 0x4000, 1, 0), false},  // a has none
        {fat16, fat32, false},
        {fat16, Candidate(0, 2048, 0x4000, 0, 1), true},  // unknown bits match any
        {withFat, otherFat, false},
        {rootA, rootB, true},  // the same absolute root
        {rootA, rootCluster, false},
        {rootCluster, Candidate(0, 2048, 0x4000, 0, 1), true},
    };
    int i = 0;
    for (const Case& c : cases) EXPECT_EQ(ComparePartCandidates(c.a, c.b), c.same) << "case " << i++;
}

TEST(FatCandidates, MergeMovesTheLayoutAndTakesWhatIsMissing)
{
    // A directory candidate and a boot record of the same volume, the boot
    // record 0x800 bytes earlier with a full layout.
    CFatRecPart dirs = Candidate(0x10800, 4096, 0x3800, 0, 4);
    dirs.rec.sizeEstimate = 0x100000;
    dirs.rec.extent = 0x200000;
    CFatRecPart boot = Candidate(0x10000, 4096, 0x4000, 1, 0);
    boot.params.bits = 32;
    boot.params.fatPosition = 0x200;
    boot.params.fatSize = 0x1E00;
    boot.params.fatCount = 2;
    boot.params.root = 2;
    boot.rec.sizeEstimate = 0x200000;
    boot.rec.type = 0x23;
    // The first argument takes in the second and is the one checked from here on.
    ASSERT_TRUE(MergeFatCandidate(dirs, boot));
    EXPECT_EQ(dirs.rec.start, 0x10000);
    // Both put cluster 0 at 0x14000, as 0x10800 + 0x3800 and as 0x10000 + 0x4000. When the start
    // moves down to the boot record's, the offset has to grow by the same 0x800.
    EXPECT_EQ(dirs.params.zeroClusterOffset, 0x4000) << "cluster 0 stays where it was";
    // The extent counts from the start as well, so it also grows by 0x800, from 0x200000.
    EXPECT_EQ(dirs.rec.extent, 0x200800);
    EXPECT_EQ(dirs.rec.bootEvidence, 1u);
    EXPECT_EQ(dirs.rec.dirEvidence, 4u);
    EXPECT_EQ(dirs.params.bits, 32u);
    EXPECT_EQ(dirs.params.fatPosition, 0x200);
    EXPECT_EQ(dirs.params.fatCount, 2u);
    EXPECT_EQ(dirs.params.root, 2);
    EXPECT_EQ(dirs.rec.sizeEstimate, 0x200000);
    EXPECT_EQ(dirs.rec.type, 0x23u);
    // Its cluster size is 8192 against 4096, so it is another volume, and the refusal must come
    // before any field of dirs is touched.
    CFatRecPart other = Candidate(0, 8192, 0x4000, 1, 0);
    EXPECT_FALSE(MergeFatCandidate(dirs, other));
    EXPECT_EQ(dirs.rec.bootEvidence, 1u) << "a refused merge changes nothing";
}

// Width 11 has a code of its own, while 0 and the unlisted 24 fall back to 0x22, the type that
// candidates made from directories carry.
TEST(FatCandidates, TypeCodesByBits)
{
    const std::pair<uint32_t, uint32_t> cases[] = {{12, 0x20}, {16, 0x21}, {32, 0x22}, {64, 0x23},
                                                   {11, 0x24}, {0, 0x22},  {24, 0x22}};
    for (const auto& [bits, type] : cases) EXPECT_EQ(FatTypeOfBits(bits), type) << bits;
}

}  // namespace

namespace {

// The candidates the directory votes give, in the vote map's iteration
// order, over directories with random '.' entries: a few layouts that
// many agree on among chance agreements of two or three.
TEST_F(FatAnalysis, DirectoryVotesGiveTheVoteMapsCandidatesInItsOrder)
{
    const int64_t driveSize = 40 << 20;
    analysis_tests::DriveFixture drive{std::vector<uint8_t>(size_t(driveSize))};
    ASSERT_TRUE(static_cast<IRScanning*>(drive.recognizer)->ScanAll());
    // The drive is all zeroes, so the folders come from the loop below and not from the scan.
    auto* dirs = static_cast<CSGFatDirs*>(drive.recognizer->FindGroup(kFatDirsGroupId));
    ASSERT_NE(dirs, nullptr);
    // The seed is fixed, so each run works on the same folders.
    std::mt19937_64 random(11);
    std::vector<std::pair<int64_t, uint32_t>> items;
    // Three real layouts of 20 folders each. A folder sits at zero + self * c, so working back
    // with the right cluster size gives the same cluster 0 for all 20. The highest position
    // possible is 4095 * 4096 + 2002 * 4096, about 25 million, well inside the drive.
    for (int layout = 0; layout < 3; ++layout) {
        const int64_t zero = int64_t(random() % 4096) * 4096;
        const uint32_t c = 512u << (random() % 4);
        for (int i = 0; i < 20; ++i) {
            const uint32_t self = uint32_t(random() % 2000 + 3);
            items.emplace_back(zero + int64_t(self) * c, self);
        }
    }
    // Folders whose position and own cluster have nothing to do with each other; with 3000 of them
    // some agree by chance.
    for (int i = 0; i < 3000; ++i) items.emplace_back(int64_t(random() % 65536) * 512, uint32_t(random() % 300 + 1));
    // The folders are appended in rising order of position, as a pass over the drive would meet
    // them.
    std::sort(items.begin(), items.end());
    {
        // The writers' lock is held while items are appended and released at the end of the block,
        // before the analyzer reads the group.
        ScopedSpinLock lock(dirs->WritersLock());
        for (const auto& [position, self] : items) {
            CSEFatDir dir{};
            dir.position = position;
            dir.bits = 32;
            dir.size = 512;
            dir.selfCluster = self;
            dir.maxCluster = self;
            dirs->AppendItem(dir);
        }
    }
    // The expected order is that of the map's own iteration, so the size hint is part of the
    // expectation: 3060 folders give 21420, which is clamped to 16384.
    uint64_t hint = std::clamp<uint64_t>(uint64_t(dirs->GetCount()) * 7, 117, 16384);
    CVoteMap votes{uint32_t(hint)};
    for (uint32_t i = 0; i < dirs->GetCount(); ++i) {
        const CSEFatDir* dir = dirs->WriterItem(i);
        for (uint32_t c = 512; c <= 65536; c *= 2)
            if (dir->position - int64_t(dir->selfCluster) * c >= 0)
                votes.Vote(dir->position - int64_t(dir->selfCluster) * c, c, dir->selfCluster);
    }
    std::vector<std::pair<int64_t, uint32_t>> expected;
    votes.ForEach([&](const SVoteEntry& e) {
        // A single vote makes no candidate; it takes two folders that agree on both cluster 0 and
        // cluster size.
        if (e.count >= 2 && e.position < driveSize) expected.emplace_back(e.position, e.count);
    });
    ASSERT_GT(expected.size(), 10u) << "chance agreements to order";

    if_ptr<IRScanItems> source(scan_tests::Part<IRScanItems>(drive.object.get(), IID_IRScanItems));
    // The analyzer is released through Destroy, hence the custom deleter. It is declared after
    // source, so it goes before the items it was created over.
    std::unique_ptr<CRFsAnalyzer, void (*)(CRFsAnalyzer*)> analyzer(CreateFatAnalyzer(source.get(), nullptr),
                                                                    [](CRFsAnalyzer* a) { a->Destroy(1); });
    // The first two passes are run by hand, so the candidates are read straight from the analyzer
    // and not after publishing.
    ASSERT_TRUE(analyzer->Run(1, drive.Progress(), nullptr));
    ASSERT_TRUE(analyzer->Run(2, drive.Progress(), nullptr));
    std::vector<std::pair<int64_t, uint32_t>> made;
    for (uint32_t i = 0; i < analyzer->CandidateCount(); ++i) {
        CRecPart rec;
        ASSERT_TRUE(analyzer->GetCandidate(i, rec));
        made.emplace_back(rec.start, rec.dirEvidence);
    }
    // Comparing the vectors checks the order along with the starts and vote counts.
    EXPECT_EQ(made, expected);
}

}  // namespace

namespace {

// Makes a list on the heap to be put into a folder item's fileClust; the test does not delete it
// afterwards.
CClusterList* ClusterListOf(std::initializer_list<uint32_t> clusters)
{
    auto* list = new CClusterList;
    for (const uint32_t k : clusters) list->Append(k);
    return list;
}

}  // namespace

// A volume rebuilt from its folders alone, with no FAT layout nor boot
// record to give its width: any sign of 32-bit entries makes it FAT32, else
// the clusters its folders reach give the width FAT allows for them.
TEST_F(FatAnalysis, AVolumeOfFoldersAloneTakesItsWidthFromItsEvidence)
{
    // Small clusters keep even the farthest folder on the 40 MiB drive: 0x100000 + 65530 * 512 =
    // 34599936, below 41943040.
    constexpr uint32_t kCluster = 512;
    constexpr int64_t kZero = 0x100000;  // cluster 0
    struct Case {
        const char* what;
        uint32_t largestSelf;     // the farther of the two folders
        uint32_t fileCluster;     // one entry's first cluster, both halves
        bool labelledRootInData;  // a labelled folder without "." at cluster 2
        uint32_t fatPieceBits;    // a piece of FAT before the data (0: none)
        uint32_t bits;
    };
    // Clusters are numbered from 2, so 4084 of them end at number 4085 and 65524 at 65525; folders
    // at 4090 and 65530 are just past. 70000 is 0x11170 and has a high half, and its cluster lies
    // on the drive. Cluster 0x200000 would lie 1 GiB in, so it counts for nothing. In the last
    // case the folder outweighs the FAT12 piece.
    const Case cases[] = {
        {"folders within FAT12's clusters", 3000, 40, false, 0, 12},
        {"folders past FAT12's 4,084 clusters", 4090, 40, false, 0, 16},
        {"folders past FAT16's 65,524 clusters", 65530, 40, false, 0, 32},
        {"an entry whose first cluster has a high half", 3000, 70000, false, 0, 32},
        {"a high half that names a cluster past the drive", 3000, 0x200000, false, 0, 12},
        {"a labelled root in the data area", 3000, 40, true, 0, 32},
        {"a piece of FAT32 before the data", 3000, 40, false, 32, 32},
        {"a piece of FAT16 before the data", 3000, 40, false, 16, 16},
        {"a piece of FAT12 before folders past its clusters", 4090, 40, false, 12, 16},
    };
    for (const Case& c : cases) {
        // A new empty drive for each case, so that no evidence carries over from the one before.
        analysis_tests::DriveFixture drive{std::vector<uint8_t>(40 << 20)};
        ASSERT_TRUE(static_cast<IRScanning*>(drive.recognizer)->ScanAll());
        auto* dirs = static_cast<CSGFatDirs*>(drive.recognizer->FindGroup(kFatDirsGroupId));
        auto* fats = static_cast<CSGFatFats*>(drive.recognizer->FindGroup(kFatFatsGroupId));
        ASSERT_NE(dirs, nullptr);
        ASSERT_NE(fats, nullptr);
        if (c.fatPieceBits != 0) {
            // Four sectors: too little for a layout of their own.
            ScopedSpinLock lock(fats->WritersLock());
            // The data area begins at cluster 2, byte 0x100400, and the piece lies 0x10000 before
            // it at 0xF0400. Its 2048 bytes hold 512 entries of 32 bits, 1024 of 16 or 1365 whole
            // ones of 12.
            fats->AppendItem(SSEFatFat{kZero + 2 * kCluster - 0x10000, 2048, int32_t(c.fatPieceBits), 0,
                                       2048 * 8 / c.fatPieceBits, 4, 0});
        }
        {
            ScopedSpinLock lock(dirs->WritersLock());
            if (c.labelledRootInData) {
                CSEFatDir root{};
                root.position = kZero + 2 * kCluster;
                root.bits = 32;
                root.size = kCluster;
                // Four UTF-16 units in 8 bytes with no terminator; labelLength carries the length.
                root.label = static_cast<char16_t*>(std::malloc(8));
                std::memcpy(root.label, u"CARD", 8);
                root.labelLength = 4;
                dirs->AppendItem(root);
            }
            // Two folders, since one alone is no agreement. Clusters 20 and 3000, for example,
            // point to the same cluster 0 for a cluster size of 512 and for no other.
            for (const uint32_t self : {uint32_t(20), c.largestSelf}) {
                CSEFatDir dir{};
                dir.position = kZero + int64_t(self) * kCluster;
                dir.bits = 32;
                dir.size = kCluster;
                dir.selfCluster = self;
                dir.maxCluster = self;
                dir.fileClust = ClusterListOf({c.fileCluster});
                dirs->AppendItem(dir);
            }
        }
        // The volume rests on folders alone, and the test is about its width, so unconfirmed
        // candidates are asked for as well.
        ASSERT_TRUE(drive.recognizer->Analyse(kAnalyseKeepUnconfirmed)) << c.what;
        const std::vector<Published> parts = Publishedparts(drive);
        const Published* found = nullptr;
        // Found by the absolute position of cluster 0, which the folders fix, whatever start the
        // analyzer chose for the volume.
        for (const Published& p : parts)
            if (p.start + p.params.zeroClusterOffset == kZero && p.params.clusterSize == kCluster) found = &p;
        ASSERT_NE(found, nullptr) << c.what;
        EXPECT_EQ(found->params.bits, c.bits) << c.what;
    }
}
