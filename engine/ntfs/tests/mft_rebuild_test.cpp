// Placing MFT runs into the rebuilt $MFT: numbered runs at their record
// numbers with zero-filled gaps, better runs cutting worse ones, differing
// copies and unnumbered runs behind the last record with their fragments,
// the $MFT/$MFTMirr merge, and numbers that would place a run past the
// volume.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/io/memory_io.h"
#include "engine/ntfs/mft_rebuild.h"
#include "engine/objects/if_ptr.h"

namespace {

constexpr uint32_t kZ = 1024;

// A drive of 1000 records, each starting with its drive record index.
struct Drive {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(1000 * kZ);
    if_ptr<IRIO> io;
    TRecNtfsVolume volume;
    Drive()
    {
        for (uint32_t i = 0; i < 1000; ++i) {
            std::memcpy(bytes.data() + i * kZ, &i, 4);
            // Record 0 carries index 0, so without this byte Records would take it for a
            // zero-filled gap.
            bytes[i * kZ + 4] = 0xAB;  // no record reads as zeros
        }
        io.attach(CreateMemRefIo(CBufRef(bytes.data(), uint32_t(bytes.size())), false));
        volume.own.params.mftRecordSize = kZ;
        volume.own.rec.extent = int64_t(bytes.size());
    }
};

// A run of `count` records at drive record `at` with hashes base + i.
SMftRunInfo MakeRun(int64_t first, uint32_t at, uint32_t count, uint32_t hashBase, bool hashes = true)
{
    SMftRunInfo r;
    r.position = int64_t(at) * kZ;
    r.size = int64_t(count) * kZ;
    r.recordSize = kZ;
    r.first = first;
    // Without hashes the list stays empty, and two copies of a record can't be compared by them.
    if (hashes)
        for (uint32_t i = 0; i < count; ++i) r.hashes.push_back(hashBase + i);
    return r;
}

// The entry names its run by the index in b.runs, so the run must be pushed before its entry is
// made.
SMftRunEntry EntryOf(const CMftRebuild& b, uint32_t run, uint32_t trust)
{
    const SMftRunInfo& r = b.runs[run];
    return SMftRunEntry{r.first, run, 0, trust, r.position, r.size};
}

// The drive record index at the start of each rebuilt record (0xFFFFFFFF for zeros).
std::vector<uint32_t> Records(IRIO* data)
{
    // Drive indexes stop at 999, so the marker for zeros can't be mistaken for one.
    std::vector<uint32_t> out;
    std::vector<uint8_t> record(kZ);
    for (int64_t at = 0; at < data->GetSize(); at += kZ) {
        EXPECT_EQ(data->Read(record.data(), at, kZ, nullptr), kZ);
        uint32_t v;
        std::memcpy(&v, record.data(), 4);
        bool zero = true;
        for (uint8_t c : record) zero = zero && c == 0;
        out.push_back(zero ? 0xFFFFFFFFu : v);
    }
    return out;
}

TEST(MftRebuild, ABetterRunCutsAWorseOneAndDifferingCopiesGoBehind)
{
    Drive d;
    CMftRebuild b(d.volume, d.io.get());
    // Run 0: records 0-99 at drive 0, class 3. Run 1: records 50-149 at
    // drive 300, class 5; its records 50-79 equal run 0's, 80-99 differ.
    b.runs.push_back(MakeRun(0, 0, 100, 1000));
    SMftRunInfo second = MakeRun(50, 300, 100, 5000);
    // Copy i is record 50 + i, whose hash in run 0 is 1000 + 50 + i. From i = 30 on the hashes
    // stay at 5030 and up, against 1080 and up in run 0.
    for (uint32_t i = 0; i < 30; ++i) second.hashes[i] = 1000 + 50 + i;
    b.runs.push_back(second);
    b.AddNumbered(EntryOf(b, 0, 3));
    b.AddNumbered(EntryOf(b, 1, 5));
    SMftRebuildResult result;
    ASSERT_TRUE(b.Place(&result));
    const std::vector<uint32_t> records = Records(result.data);
    // Records 0-149 have numbers; the 20 behind them are run 0's copies of 80-99. Its copies of
    // 50-79 match by hash and are not kept twice.
    ASSERT_EQ(records.size(), 150u + 20u);
    for (uint32_t r = 0; r < 50; ++r) EXPECT_EQ(records[r], r) << r;
    // Class 5 beats class 3 over the whole overlap, so record 50 comes from drive record 300 and
    // record 149 from 399.
    for (uint32_t r = 50; r < 150; ++r) EXPECT_EQ(records[r], 300 + r - 50) << r;
    // Run 0 begins at drive record 0, so its record 80 + k also sits at drive record 80 + k.
    for (uint32_t k = 0; k < 20; ++k) EXPECT_EQ(records[150 + k], 80 + k) << "differing copy " << k;
    ASSERT_EQ(result.fragments.Count(), 1u);
    EXPECT_EQ(result.fragments[0].firstRecord, 150);
    EXPECT_EQ(result.fragments[0].count, 20);
    // keyBase keeps the number the first displaced record had: rebuilt record 150 + k was record
    // 80 + k.
    EXPECT_EQ(result.fragments[0].keyBase, 80);
}

TEST(MftRebuild, GapsReadAsZerosAndUnnumberedRunsFollowWithoutNumber)
{
    Drive d;
    CMftRebuild b(d.volume, d.io.get());
    b.runs.push_back(MakeRun(0, 0, 100, 0));
    b.runs.push_back(MakeRun(200, 500, 100, 0));
    // A first number of -1 means the run has none, so it goes in through AddExtra below and not
    // AddNumbered.
    b.runs.push_back(MakeRun(-1, 700, 10, 0));
    b.AddNumbered(EntryOf(b, 0, 3));
    b.AddNumbered(EntryOf(b, 1, 3));
    b.AddExtra(EntryOf(b, 2, 3));
    SMftRebuildResult result;
    ASSERT_TRUE(b.Place(&result));
    const std::vector<uint32_t> records = Records(result.data);
    // Numbers 0-99, the gap 100-199, numbers 200-299 and the 10 unnumbered records make 310.
    ASSERT_EQ(records.size(), 310u);
    for (uint32_t r = 100; r < 200; ++r) EXPECT_EQ(records[r], 0xFFFFFFFFu) << r;
    EXPECT_EQ(records[200], 500u);
    EXPECT_EQ(records[300], 700u);
    ASSERT_EQ(result.fragments.Count(), 1u);
    EXPECT_EQ(result.fragments[0].firstRecord, 300);
    EXPECT_EQ(result.fragments[0].keyBase, -1);
}

// With no hashes to show which copies of records 60-79 are equal, all 20 are kept as a single
// fragment.
TEST(MftRebuild, AnOverlapWithoutHashesIsOneExtraPiece)
{
    Drive d;
    CMftRebuild b(d.volume, d.io.get());
    b.runs.push_back(MakeRun(0, 0, 100, 0, false));
    b.runs.push_back(MakeRun(60, 400, 20, 0, false));
    b.AddNumbered(EntryOf(b, 0, 3));
    b.AddNumbered(EntryOf(b, 1, 3));
    SMftRebuildResult result;
    ASSERT_TRUE(b.Place(&result));
    ASSERT_EQ(result.fragments.Count(), 1u);
    EXPECT_EQ(result.fragments[0].firstRecord, 100);
    EXPECT_EQ(result.fragments[0].count, 20);
    EXPECT_EQ(result.fragments[0].keyBase, 60);
    // At equal trust run 0 keeps numbers 60-79, and run 1's drive records 400-419 go behind record
    // 99.
    EXPECT_EQ(Records(result.data)[100], 400u);
}

TEST(MftRebuild, TheMirrorMergesIntoTheMftItCopies)
{
    Drive d;
    CMftRebuild b(d.volume, d.io.get());
    SMftRunInfo mirror = MakeRun(0, 900, 4, 0);
    SMftRunInfo main = MakeRun(0, 0, 100, 0);
    // The mirror's four clusters are also the first four of the main run, which is what lets the
    // two merge.
    mirror.clusters = {16, 17, 18, 19};
    main.clusters = {16, 17, 18, 19, 20, 21};
    b.runs.push_back(mirror);
    b.runs.push_back(main);
    SMftRunEntry a = EntryOf(b, 0, 3);
    // The first argument is updated in place: a began as run 0 and names run 1 afterwards.
    EXPECT_TRUE(b.MergeMftStart(a, EntryOf(b, 1, 3)));
    EXPECT_EQ(a.run, 1u) << "the larger one remains";
    // One differing cluster, 18 turned into 99, is enough to refuse the merge, although both runs
    // still start at record 0.
    b.runs[0].clusters[2] = 99;
    SMftRunEntry c = EntryOf(b, 0, 3);
    EXPECT_FALSE(b.MergeMftStart(c, EntryOf(b, 1, 3)));
}

TEST(MftRebuild, StaleNumbersPastTheVolumeCountAsUnnumbered)
{
    // 64 MiB holds 65,536 records of 1024 bytes, so 65,535 is the last number whose record ends
    // inside the volume.
    const int64_t extent = 64 << 20;
    EXPECT_TRUE(NumberFitsVolume(0, kZ, extent));
    EXPECT_TRUE(NumberFitsVolume(65535, kZ, extent));
    EXPECT_FALSE(NumberFitsVolume(65536, kZ, extent)) << "at the volume's end";
    EXPECT_FALSE(NumberFitsVolume(0xFFFFFFF0, kZ, extent)) << "a stale record near 2^32";
    EXPECT_FALSE(NumberFitsVolume(INT64_MAX, 65536, INT64_MAX)) << "the product overflows 64 bits";
    EXPECT_FALSE(NumberFitsVolume(-1, kZ, extent));
}

// The answer grades the fit: 3 inside the volume's own estimate alone, 2 when a sibling's estimate
// holds the run as well, 1 past the estimate but within the extent, and 0 for no fit or a better
// claim by a sibling.
TEST(MftRebuild, RunFitsVolumeAgainstSiblings)
{
    TRecNtfsVolume v;
    v.own.rec.start = 1000;
    v.own.rec.sizeEstimate = 5000;
    v.own.rec.extent = 20000;
    v.own.params.clusterSize = 4096;
    // The estimate covers 1000 to 6000. A run at 500 begins too early, 2000-3000 lies inside,
    // 8000-9000 lies past the estimate but within the extent, and 30000 lies past both.
    EXPECT_EQ(RunFitsVolume(v, 500, 100), 0u);
    EXPECT_EQ(RunFitsVolume(v, 2000, 1000), 3u);
    EXPECT_EQ(RunFitsVolume(v, 8000, 1000), 1u);
    EXPECT_EQ(RunFitsVolume(v, 30000, 100), 0u);
    CNtfsRecPart sibling;
    // This sibling's estimate covers 7000 to 11000, so it holds the run 8000-9000 that had counted
    // as 1 before.
    sibling.rec.start = 7000;
    sibling.rec.sizeEstimate = 4000;
    sibling.params.clusterSize = 512;
    v.siblings.Append(sibling);
    EXPECT_EQ(RunFitsVolume(v, 8000, 1000), 0u) << "beyond its own estimate, inside the sibling's";
    // The volume's own estimate now reaches 10000 and takes in 8000-9000 too.
    v.own.rec.sizeEstimate = 9000;
    EXPECT_EQ(RunFitsVolume(v, 8000, 1000), 2u) << "inside both estimates";
}

// Positions and sizes read from a hostile scan file: a run whose end
// passes 2^63 fits no volume, and a volume whose estimate runs past it
// holds the runs inside it, without overflow.
TEST(MftRebuild, RunsAndVolumesEndingPast2To63AreMeasuredWithoutOverflow)
{
    TRecNtfsVolume v;
    v.own.rec.start = 1000;
    v.own.rec.sizeEstimate = 5000;
    v.own.rec.extent = 20000;
    // Position plus size does not fit in 64 signed bits here, so the end can't be formed by a
    // plain addition.
    EXPECT_EQ(RunFitsVolume(v, INT64_MAX - 100, 1000), 0u);
    EXPECT_EQ(RunFitsVolume(v, 2000, INT64_MAX), 0u);
    EXPECT_EQ(RunFitsVolume(v, 2000, -1), 0u);
    // Start plus estimate passes 2^63, while the run itself ends at INT64_MAX - 2000, inside the
    // volume.
    v.own.rec.start = INT64_MAX - 4000;
    v.own.rec.sizeEstimate = INT64_MAX;
    v.own.rec.extent = INT64_MAX;
    EXPECT_EQ(RunFitsVolume(v, INT64_MAX - 3000, 1000), 3u);
}

}  // namespace

#include "engine/ntfs/ntfs_handler.h"
#include "engine/ntfs/ntfs_rec_handler.h"
#include "engine/scan/fs_scanner.h"

namespace {

TEST(RecNtfsHandler, AcceptsTheRecognisedPartitionsThePlainHandlerLeaves)
{
    // For 16 the flag chooses between the handlers: set, this one takes it; clear, the plain one
    // does. 34 is refused here even with the flag set.
    EXPECT_TRUE(GetRecNtfsHandler().Accepts(16, true));
    EXPECT_FALSE(GetRecNtfsHandler().Accepts(16, false));
    EXPECT_FALSE(GetRecNtfsHandler().Accepts(34, true));
    EXPECT_TRUE(GetNtfsHandler().Accepts(16, false));
    CRScanHandler& scan = GetRecNtfsHandler();
    EXPECT_EQ(scan.GetScannerCount(), 1u);
    CRFsScanner* scanner = scan.CreateScanner(2, nullptr);
    ASSERT_NE(scanner, nullptr) << "any index gives the NTFS scanner";
    // CRNtfsScanner's destructor is private, so the scanner is given up through Destroy.
    scanner->Destroy();
    EXPECT_EQ(GetRecNtfsHandler().CreateFsObject(nullptr, nullptr), nullptr);
}

}  // namespace
