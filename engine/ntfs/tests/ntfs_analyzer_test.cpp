// The NTFS analyzer over the mkntfs fixtures, with and without their boot
// sectors, and its position pair and run-copy rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/ntfs/ntfs_analyzer.h"
#include "engine/ntfs/ntfs_scanner.h"
#include "engine/ntfs/tests/ntfs_image_fixture.h"
#include "engine/ntfs/tests/ntfs_test_plugins.h"
#include "engine/scan/subj_database.h"
#include "engine/scan/tests/analysis_test_support.h"

namespace {

using ntfs_tests::CNtfsAnalyzeHandler;
using ntfs_tests::CNtfsScanHandler;

// What one recognized part looks like after analysis. The two counts stay zero when the part
// carries no DI_RECOGNIZED block of the expected size.
struct Published {
    int64_t start;
    SNtfsParams params;
    uint32_t boot;
    uint32_t dir;
    std::u16string label;
};

class NtfsAnalysis : public analysis_tests::HandlersTest<CNtfsScanHandler, CNtfsAnalyzeHandler,
                                                         ::testing::TestWithParam<const char*>> {
protected:
    // Scans once but analyses twice over the same scan results, and returns what the second round
    // published. A second pass that piled up candidates or lost state would thus show in the
    // callers' counts. The bytes are taken by value because the drive fixture consumes them.
    static std::vector<Published> Analyse(std::vector<uint8_t> bytes, uint32_t request = 0)
    {
        analysis_tests::DriveFixture drive(std::move(bytes));
        EXPECT_TRUE(static_cast<IRScanning*>(drive.recognizer)->ScanAll());
        std::vector<Published> out;
        for (int round = 0; round < 2; ++round) {
            EXPECT_TRUE(drive.recognizer->Analyse(request));
            EXPECT_EQ(drive.Progress()->GetState(), 0u);
            out.clear();
            for (uint32_t index : drive.Recognized()) {
                Published p{};
                p.start = drive.Qword(int32_t(index), DI_PART_PAR_OFS);
                ExchangeNtfsParams(p.params, drive.Infos(int32_t(index)).get(), nullptr);
                CInfoBytes recognized(drive.Infos(int32_t(index)).get(), DI_RECOGNIZED);
                // The block is 16 bytes long. The first dword counts the boot sectors that back
                // the candidate, the second its directories.
                if (recognized.Count() == 16) {
                    std::memcpy(&p.boot, recognized.Data(), 4);
                    std::memcpy(&p.dir, recognized.Data() + 4, 4);
                }
                EXPECT_EQ(drive.Dword(int32_t(index), DI_FS_TYPE), 0x10u);
                p.label = drive.Text(int32_t(index), DI_VOLUME_LABEL);
                out.push_back(p);
            }
        }
        return out;
    }

    // The image without its boot sector and the backup at its end.
    static void WithoutBootSectors(const ntfs_tests::Image& image, std::vector<uint8_t>& bytes)
    {
        bytes = image.bytes;
        // At least 1024 bytes keep the first and the last sector from overlapping. A failed ASSERT
        // only leaves this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_GE(bytes.size(), 1024u);
        std::fill(bytes.begin(), bytes.begin() + 512, 0);
        std::fill(bytes.end() - 512, bytes.end(), 0);
    }
};

TEST_P(NtfsAnalysis, RebuildsTheVolumeFromItsDirectoriesWithoutBootSectors)
{
    testsupport::ScratchDir scratch{"ntfs-analysis"};
    ntfs_tests::Image image;
    ASSERT_TRUE(ntfs_tests::Unpack(GetParam(), scratch.Path(), &image));
    std::vector<uint8_t> bytes;
    ASSERT_NO_FATAL_FAILURE(WithoutBootSectors(image, bytes));
    const std::vector<Published> parts = Analyse(bytes);
    const Published* found = nullptr;
    // Other candidates may be published beside the right one, so it is picked by start and cluster
    // size, and their number is only reported on failure.
    for (const Published& p : parts)
        if (p.start == 0 && p.params.clusterSize == image.params.clusterSize) found = &p;
    ASSERT_NE(found, nullptr) << parts.size() << " candidates";
    EXPECT_EQ(found->boot, 0u);
    EXPECT_GE(found->dir, 2u);
    EXPECT_EQ(found->params.mftRecordSize, image.params.mftRecordSize);
    // The run of the system records names one directory index (the
    // root's): too few to vote, but it confirms the candidate, whose MFT
    // position and label come from it (and the mirror's, when the mirror
    // is a cluster long enough to hold the root's record too).
    const int64_t other =
        image.params.clusterSize > 4 * image.params.mftRecordSize ? image.params.mftMirrorPosition : -1;
    // The pair is sorted by value, not by role: when only the $MFT was found, the -1 of the empty
    // slot is the smaller and lands in mftPosition, and the real position in mftMirrorPosition.
    EXPECT_EQ(found->params.mftPosition, std::min(other, image.params.mftPosition));
    EXPECT_EQ(found->params.mftMirrorPosition, std::max(other, image.params.mftPosition));
    // Skipping the five characters of "ntfs-" turns "ntfs-512" into the expected label "QM512".
    EXPECT_EQ(found->label, u"QM" + std::u16string(GetParam() + 5, GetParam() + std::strlen(GetParam())));
}

// Only the root's index blocks survive: its one vote fits every cluster
// size alike, and the system records' run, lying where their own $MFT data
// begins, tells the true size.
TEST_P(NtfsAnalysis, OneDirectoryAndTheMftPositionGiveTheClusterSize)
{
    testsupport::ScratchDir scratch{"ntfs-analysis"};
    ntfs_tests::Image image;
    ASSERT_TRUE(ntfs_tests::Unpack(GetParam(), scratch.Path(), &image));
    std::vector<uint8_t> bytes;
    ASSERT_NO_FATAL_FAILURE(WithoutBootSectors(image, bytes));
    const auto get16 = [&bytes](size_t at) { return size_t(bytes[at]) | size_t(bytes[at + 1]) << 8; };
    size_t kept = 0;
    // Index blocks are looked for at sector steps, so no cluster or block size has to be assumed.
    for (size_t at = 0; at + 512 <= bytes.size(); at += 512) {
        if (std::memcmp(bytes.data() + at, "INDX", 4) != 0) continue;
        // The parent named by the block's first entry.
        const size_t entry = at + 0x18 + get16(at + 0x18);
        // The bounds test comes first so that the reads after it stay inside the block's first
        // sector. A key of at least 0x42 bytes can hold a file name, which rules out an end entry
        // without a key. The key starts at 0x10 with the parent's 48-bit record number, which must
        // be 5, the root, with its upper 32 bits zero.
        const bool root = entry + 0x18 <= at + 512 && get16(entry + 10) >= 0x42 && get16(entry + 0x10) == 5 &&
                          get16(entry + 0x12) == 0 && get16(entry + 0x14) == 0;
        if (root)
            ++kept;
        else
            std::memset(bytes.data() + at, 0, 4);
    }
    // Without a surviving root block the test would have nothing to vote, so this guards the
    // fixture rather than the analyzer.
    ASSERT_GE(kept, 1u);
    const std::vector<Published> parts = Analyse(bytes);
    const Published* found = nullptr;
    for (const Published& p : parts)
        if (p.start == 0 && p.dir != 0) found = &p;
    ASSERT_NE(found, nullptr) << parts.size() << " candidates";
    EXPECT_EQ(found->params.clusterSize, image.params.clusterSize);
    // The count is of directories, not blocks: it must be 1 however many of the root's blocks were
    // kept.
    EXPECT_EQ(found->dir, 1u);
    EXPECT_EQ(found->params.mftRecordSize, image.params.mftRecordSize);
    // The $MFT may sit in either slot, since the order depends on what else was found.
    EXPECT_TRUE(found->params.mftPosition == image.params.mftPosition ||
                found->params.mftMirrorPosition == image.params.mftPosition)
        << found->params.mftPosition << " " << found->params.mftMirrorPosition;
}

TEST_P(NtfsAnalysis, MergesTheBootSectorWithTheVotes)
{
    testsupport::ScratchDir scratch{"ntfs-analysis"};
    ntfs_tests::Image image;
    ASSERT_TRUE(ntfs_tests::Unpack(GetParam(), scratch.Path(), &image));
    const std::vector<Published> parts = Analyse(image.bytes);
    ASSERT_FALSE(parts.empty());
    const Published& p = parts[0];
    EXPECT_EQ(p.start, 0);
    EXPECT_EQ(p.params.clusterSize, image.params.clusterSize);
    EXPECT_EQ(p.boot, 1u) << "the backup at the end lies beyond every MFT run";
    EXPECT_GE(p.dir, 2u);
    EXPECT_EQ(p.params.mftPosition, std::min(image.params.mftPosition, image.params.mftMirrorPosition));
    EXPECT_EQ(p.params.mftMirrorPosition, std::max(image.params.mftPosition, image.params.mftMirrorPosition));
    // Part 0 is the volume itself. A candidate made from the backup would start at the last sector
    // of the image.
    for (size_t i = 1; i < parts.size(); ++i)
        EXPECT_NE(parts[i].start, int64_t(image.bytes.size()) - 512) << "the backup boot sector's candidate";
}

TEST_P(NtfsAnalysis, ALoneBootSectorNeedsARunOrTheKeepOption)
{
    testsupport::ScratchDir scratch{"ntfs-analysis"};
    ntfs_tests::Image image;
    ASSERT_TRUE(ntfs_tests::Unpack(GetParam(), scratch.Path(), &image));
    struct Case {
        int64_t at;
        uint32_t request;
        size_t published;
    };
    const Case cases[] = {
        {0, 0, 0},
        {0, kAnalyseKeepUnconfirmed, 1},
        {0x100000, kAnalyseKeepUnconfirmed, 0},  // beyond the farthest MFT run (none)
    };
    // Each case gets a zeroed 4 MiB drive holding nothing but the one boot sector, so no run or
    // directory can confirm it. At offset 0 the option decides between none and one part; at 1 MiB
    // the option does not help.
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(4 << 20);
        std::memcpy(bytes.data() + c.at, image.bytes.data(), 512);
        const std::vector<Published> parts = Analyse(bytes, c.request);
        ASSERT_EQ(parts.size(), c.published) << c.at << " " << c.request;
        if (!parts.empty()) {
            EXPECT_EQ(parts[0].boot, 1u);
            EXPECT_EQ(parts[0].params.mftPosition, image.params.mftPosition);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Images, NtfsAnalysis, ::testing::Values("ntfs-512", "ntfs-4096", "ntfs-65536"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // "ntfs-" prefix with its dash is cut, leaving "512".
                             std::string name = info.param;
                             return name.substr(5);
                         });

TEST(MftPositionPair, KeepsTwoInOrderAndReplacesTheLarger)
{
    struct Case {
        std::vector<int64_t> added;
        int64_t a, b;
    };
    // Traced for 500, 100, 300: the pair goes from (-1, 500) to (100, 500), and then 300 replaces
    // 500. The newcomer displaces the larger even when it is larger still, as 900 does. A repeated
    // position and a -1 change nothing.
    const Case cases[] = {
        {{}, -1, -1},
        {{500}, -1, 500},  // the empty slot sorts first
        {{500, 100}, 100, 500},
        {{500, 100, 300}, 100, 300},
        {{500, 500, -1}, -1, 500},
        {{100, 500, 900}, 100, 900},
    };
    for (const Case& c : cases) {
        CNtfsRecPart part{};
        // Both slots must be set to -1, the mark of an empty slot, before the first position is
        // added.
        part.params.mftPosition = -1;
        part.params.mftMirrorPosition = -1;
        for (int64_t p : c.added) AddMftPosition(part, p);
        EXPECT_EQ(part.params.mftPosition, c.a);
        EXPECT_EQ(part.params.mftMirrorPosition, c.b);
    }
}

TEST(RunCopies, GoodWhenMostHashesOrMostIndexAllocationsAgree)
{
    struct Case {
        uint32_t records, equal, indexAllocs, agreeing;
        bool good;
    };
    // The limits are inclusive: 14 of 16 is exactly 7/8 and passes on hashes alone, whereas 13 of
    // 16 also needs the index allocations. 12 of 16 with 3 of 4 just passes, and 11 of 16 fails
    // even with 4 of 4. An empty run counts as good.
    const Case cases[] = {
        {16, 14, 0, 0, true},                                                // 7/8 of the hashes
        {16, 13, 4, 0, false}, {16, 12, 4, 3, true},                         // 3/4 of both
        {16, 12, 4, 2, false}, {16, 11, 4, 4, false}, {16, 13, 0, 0, true},  // no index allocations: 0 of 0 agree
        {0, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        // The remaining members are the same in every case, so only the four counts can change the
        // verdict.
        const SNtfsRunCopy copy{0, 32, c.records, c.equal, 4, c.indexAllocs, c.agreeing};
        EXPECT_EQ(IsGoodRunCopy(copy), c.good) << c.records << " " << c.equal;
    }
}

}  // namespace
