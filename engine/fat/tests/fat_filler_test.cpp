/*
 * Checks how a cluster chain becomes a file's data, how one FAT is put together from its copies,
 * and how the table readers limit their entry counts. The first tests build a small FAT16 volume
 * in memory, ask a filler for a file and compare its runs, size, bytes and log messages with a
 * table of cases. The later ones damage a FAT copy, in an image or in memory, and compare what is
 * read with undamaged data or with the other copy. An image changed on disk is loaded again before
 * it is read, because a Volume works on the bytes it loaded.
 */
#include "engine/fat/fat_filler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "engine/fat/fat_bytes.h"
#include "engine/fat/fat_chain.h"
#include "engine/fat/fat_handler.h"
#include "engine/fat/fat_sequencer.h"
#include "engine/fat/smart_fat_file.h"
#include "engine/fat/tests/fat_fixtures.h"
#include "engine/fat/tests/log_capture.h"
#include "engine/io/file_chunks.h"
#include "engine/objects/interface_ids.h"
#include "engine/scan/tests/fs_enum_listing.h"
#include "testsupport/scratch_dir.h"

namespace {

using namespace fat_tests;

// A FAT16 volume in memory: 512-byte clusters, the FAT (64 entries) in the
// first sector, cluster n's data at n x 512 (zero-cluster offset 0).
struct MemoryFat16 {
    // 32768 bytes. Sector 0, where cluster 0 would lie, holds the table, and data starts with
    // cluster 2 at byte 1024.
    std::vector<uint8_t> volume = std::vector<uint8_t>(64 * 512);
    if_ptr<IRIO> io;
    if_ptr<IRIO> fat;

    // The entry of cluster n is at byte 2n, so cluster 10 is at byte 20. The table has room for
    // clusters 0 to 63, and the tests set their entries before they call Filler().
    void Set(uint32_t cluster, uint16_t value) { std::memcpy(&volume[2 * cluster], &value, 2); }
    // The caller owns the filler returned; io and fat stay with this struct. The memory io works
    // on the vector's own bytes, so the struct has to outlive the filler and the vector must not
    // be resized.
    CFatFiller* Filler()
    {
        // Each cluster is filled with its own number, so a byte read from a file names the cluster
        // it came from. Starting at 2 keeps the table in sector 0 from being overwritten.
        for (uint32_t c = 2; c < 64; ++c) std::memset(&volume[c * 512], int(c), 512);
        io.attach(CreateMemRefIo(CBufRef(volume.data(), uint32_t(volume.size())), false));
        // 128 bytes are 64 entries of two bytes, which leaves the rest of sector 0 outside the
        // table.
        fat.attach(CreateChunkedFileRange(io.get(), 0, 128));
        return CreateFatFiller(io.get(), 512, fat.get(), 0, 16, 1);
    }
};

// Reads a file's layout back from its chunk list. The file must not be null; one without a chunk
// interface gives an empty list.
std::vector<SFatRun> Runs(IRIO* file)
{
    std::vector<SFatRun> runs;
    if_ptr<IRInterface> part(file->QueryInterface(IID_ChunksFile));
    auto* chunks = static_cast<ITChunksAp<CRFileChunk>*>(part.get());
    for (uint32_t i = 0; chunks != nullptr && i < chunks->GetCount(); ++i) {
        CRFileChunk c{};
        chunks->GetChunk(i, &c);
        // Dividing the offset gives the cluster number only because the zero-cluster offset is 0
        // here: a chunk at 5120 with 2560 bytes is cluster 10, length 5. Chunks cover whole
        // clusters even where the file ends inside the last one, otherwise that run would come out
        // as 0.
        runs.push_back(SFatRun{uint32_t(c.parentOffset / 512), uint32_t(c.length / 512)});
    }
    return runs;
}

// Puts the whole log into one string, the kind in hex before each text, so that one comparison
// covers the number, order and wording of the messages.
std::string Text(const std::vector<LoggedMessage>& messages)
{
    std::string out;
    for (const LoggedMessage& m : messages) {
        std::ostringstream line;
        line << std::hex << m.kind << ":" << Utf8(m.text.data(), uint32_t(m.text.size())) << "\n";
        out += line.str();
    }
    return out;
}

// One row of the table below. Clusters not named in entries keep the value 0, which means free; a
// size of -1 stands for a directory, whose length is not known.
struct ChainCase {
    const char* name;
    std::vector<std::pair<uint32_t, uint16_t>> entries;
    uint32_t first;
    int64_t size;
    std::vector<SFatRun> runs;  // empty: no file
    std::string messages;
};

class ChainCases : public ::testing::TestWithParam<ChainCase> {};

TEST_P(ChainCases, RunsAndMessages)
{
    const ChainCase& c = GetParam();
    MemoryFat16 v;
    for (const auto& [cluster, value] : c.entries) v.Set(cluster, value);
    std::unique_ptr<CFatFiller> filler(v.Filler());
    ASSERT_NE(filler, nullptr);
    // Created after the filler, so only the messages of CreateFileIO are captured.
    LogCapture log;
    if_ptr<IRIO> file(filler->CreateFileIO(c.first, c.size, true, nullptr));
    EXPECT_EQ(Text(log.Messages()), c.messages);
    // For these cases a null file is the expected result, and nothing is left to compare.
    if (c.runs.empty()) {
        EXPECT_FALSE(file);
        return;
    }
    ASSERT_TRUE(file);
    const std::vector<SFatRun> runs = Runs(file.get());
    ASSERT_EQ(runs.size(), c.runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(runs[i].start, c.runs[i].start) << i;
        EXPECT_EQ(runs[i].length, c.runs[i].length) << i;
    }
    uint64_t clusters = 0;
    for (const SFatRun& r : c.runs) clusters += r.length;
    // A file with a size reports that size even when its chain is too short: ShortChain has 3
    // clusters, 1536 bytes, and still reports 2560. A directory gets the length of its clusters,
    // 1024 bytes for the two in DirectorySize.
    EXPECT_EQ(file->GetSize(), c.size > 0 ? c.size : int64_t(clusters * 512));
    // The data is the clusters' in chain order.
    const std::vector<uint8_t> data = ReadAll(file.get());
    size_t at = 0;
    // Looks at the first byte of each cluster, which holds the cluster's number. The bound on at
    // ends the check where the data read ends.
    for (const SFatRun& r : c.runs)
        for (uint32_t k = 0; k < r.length && at < data.size(); ++k, at += 512) EXPECT_EQ(data[at], r.start + k);
}

// An end-of-chain mark in a 16-bit FAT.
const uint16_t kEnd = 0xFFFF;

// When the first cluster's entry is 0 the file is taken as deleted and its clusters are assumed to
// follow each other, passing over used ones: with 11 in use, five clusters from 10 are 10, 12, 13,
// 14 and 15. The counts in the messages come from the size rounded up to clusters: 5 wanted and 3
// found leaves 2 more, and 1000 bytes from cluster 0 want 2. A chain ended by a bad, reserved or
// out-of-range value keeps the clusters before it. The case names become test names, so they may
// hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Filler, ChainCases,
    ::testing::Values(
        ChainCase{"DeletedContiguous", {}, 10, 5 * 512, {{10, 5}}, ""},
        ChainCase{"DeletedSkipsUsedCluster", {{11, kEnd}}, 10, 5 * 512, {{10, 1}, {12, 4}}, ""},
        ChainCase{"LiveChain", {{10, 11}, {11, 20}, {20, kEnd}}, 10, 3 * 512 - 7, {{10, 2}, {20, 1}}, ""},
        ChainCase{"Loop",
                  {{10, 11}, {11, 30}, {30, 10}},
                  10,
                  5 * 512,
                  {{10, 2}, {30, 1}},
                  "2002:FAT chain closed by end of file entry and 3 clusters were parsed. But file size indicates, "
                  "that file occupies 2 clusters more.  This may indicates, that file was overwritten lately by "
                  "another file.\n2002:FAT infinite loop cross-link detected\n"},
        ChainCase{"ShortChain",
                  {{10, 11}, {11, 12}, {12, kEnd}},
                  10,
                  5 * 512,
                  {{10, 3}},
                  "2002:FAT chain closed by end of file entry and 3 clusters were parsed. But file size indicates, "
                  "that file occupies 2 clusters more.  This may indicates, that file was overwritten lately by "
                  "another file.\n"},
        ChainCase{"FirstClusterZero",
                  {},
                  0,
                  1000,
                  {},
                  "2002:FAT chain closed by end of file entry and 0 clusters were parsed. But file size indicates, "
                  "that file occupies 2 clusters more.  This may indicates, that file was overwritten lately by "
                  "another file.\n2002:Invalid cluster: 0x0, file was shrunk\n2004:FAT chain is empty\n"},
        ChainCase{
            "BadCluster", {{10, 11}, {11, 0xFFF7}}, 10, 2 * 512, {{10, 2}}, "2002:FAT chain ends by bad cluster\n"},
        ChainCase{"ReservedCluster",
                  {{10, 11}, {11, 0xFFF0}},
                  10,
                  2 * 512,
                  {{10, 2}},
                  "2002:FAT chain ends by reserved cluster\n"},
        ChainCase{"BeyondTheTable",
                  {{10, 11}, {11, 0x7000}},
                  10,
                  2 * 512,
                  {{10, 2}},
                  "2002:Invalid cluster: 0x7000, file was shrunk\n"},
        // A directory (size -1): the chain as it stands, no continuation.
        ChainCase{
            "DirectorySize", {{10, 11}, {11, 0}}, 10, -1, {{10, 2}}, "2002:Invalid cluster: 0x0, file was shrunk\n"},
        ChainCase{"AllBadMarks",
                  {{10, 0xFFF7}},
                  10,
                  4 * 512,
                  {{10, 1}},
                  "2002:FAT chain closed by end of file entry and 1 clusters were parsed. But file size indicates, "
                  "that file occupies 3 clusters more.  This may indicates, that file was overwritten lately by "
                  "another file.\n2002:FAT chain ends by bad cluster\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Filler, ReportingOffOrAsyncLogsNothing)
{
    MemoryFat16 v;
    std::unique_ptr<CFatFiller> filler(v.Filler());
    LogCapture log;
    // The same call as in FirstClusterZero but with reporting off: the file is still null, and the
    // log stays empty.
    if_ptr<IRIO> file(filler->CreateFileIO(0, 1000, false, nullptr));
    EXPECT_FALSE(file);
    EXPECT_TRUE(log.Messages().empty());
    // Cluster 0 with size 0 is a valid empty file, unlike cluster 0 with a size, which gives null.
    if_ptr<IRIO> empty(filler->CreateFileIO(0, 0, true, nullptr));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->GetSize(), 0);
}

TEST(Filler, BitmapAndBadRuns)
{
    MemoryFat16 v;
    v.Set(2, kEnd);
    v.Set(3, 0xFFF7);
    v.Set(5, 6);
    v.Set(6, kEnd);
    std::unique_ptr<CFatFiller> filler(v.Filler());
    // Starts with every bit set, so the zeros checked below must have been written by the call.
    uint8_t bitmap[2] = {0xFF, 0xFF};
    // The result is the number of clusters written, starting from cluster 0.
    EXPECT_EQ(filler->FillBitmap(0, 0, 10, CBufRef(bitmap, 2)), 10);
    // Clusters 0 and 1 used, 2, 3, 5, 6 used, 4, 7, 8, 9 free.
    EXPECT_EQ(bitmap[0], 0x6F);
    // Only the two low bits belong to the ten clusters asked for, 8 and 9; the others are not
    // checked.
    EXPECT_EQ(bitmap[1] & 0x03, 0x00);
    EXPECT_EQ(filler->FillBitmap(1, 0, 10, CBufRef(bitmap, 2)), 10);
    // With 1 as the first argument the bad cluster 3 no longer counts as used: 0x6F without bit 3
    // is 0x67.
    EXPECT_EQ(bitmap[0], 0x67);
    // 17 clusters need three bytes and the buffer has two, so the call is refused as a whole.
    EXPECT_EQ(filler->FillBitmap(0, 0, 17, CBufRef(bitmap, 2)), 0);  // past the bitmap
    EXPECT_TRUE(filler->IsBadRun(3));
    EXPECT_FALSE(filler->IsBadRun(5));
}

TEST(Filler, ShiftBitmap)
{
    // Shifting up by one carries each byte's top bit into the next byte: 0x81 becomes 0x02, and
    // its lost bit turns 0x01 into 0x03. The value returned is the first byte after the shift.
    uint8_t b[3] = {0x81, 0x01, 0x80};
    EXPECT_EQ(ShiftBitmap(b, 3, 1), 0x02);
    EXPECT_EQ(b[1], 0x03);
    EXPECT_EQ(b[2], 0x00);
    uint8_t c[2] = {0x03, 0x81};
    // A shift of -1 is passed as a byte and moves the bits down: the low bit of 0x81 enters the
    // top of 0x03, which gives 0x81, and 0x81 itself becomes 0x40.
    EXPECT_EQ(ShiftBitmap(c, 2, uint8_t(-1)), 0x81);
    EXPECT_EQ(c[0], 0x81);
    EXPECT_EQ(c[1], 0x40);
    // With no bytes to shift the shift count itself comes back. The null pointer below comes with
    // a shift of 0 and gives 0.
    EXPECT_EQ(ShiftBitmap(c, 0, 3), 3);
    EXPECT_EQ(ShiftBitmap(nullptr, 2, 0), 0);
}

// FollowChain over a million single-cluster runs stays linear.
TEST(Chain, MillionFragmentsWithLoopCheck)
{
    const uint32_t n = 1000000;
    std::vector<uint8_t> table(size_t(2 * n + 8) * 4, 0);
    auto put = [&](uint32_t k, uint32_t v) { std::memcpy(&table[4 * size_t(k)], &v, 4); };
    // Only even clusters are used, 2, 4, 6 and so on up to 2000000. No link leads to the
    // neighbouring cluster, so no two clusters join into one run.
    for (uint32_t i = 0; i < n; ++i) put(2 + 2 * i, i + 1 < n ? 2 + 2 * (i + 1) : 0x0FFFFFFF);
    if_ptr<IRIO> fat(CreateMemRefIo(CBufRef(table.data(), uint32_t(table.size())), false));
    std::unique_ptr<CFatSequencer> sequencer(CreateFatSequencer(fat.get(), 32));
    ASSERT_NE(sequencer, nullptr);
    SFatChain chain;
    CFatClusterSet seen;
    // The result is the number of clusters followed, which equals the number of runs here.
    EXPECT_EQ(FollowChain(sequencer.get(), 2, &chain, &seen), n);
    EXPECT_EQ(chain.runs.Count(), n);
    EXPECT_FALSE(chain.loop);
    // Closing the chain onto its middle is found as a loop.
    put(2 + 2 * (n - 1), 2 + 2 * (n / 2));
    // The memory io shares the table's bytes, so a new sequencer on the same io sees the changed
    // entry. chain and seen still hold the first walk's clusters, and FollowChain has to begin
    // afresh with them: otherwise cluster 2 would already count as seen.
    std::unique_ptr<CFatSequencer> looped(CreateFatSequencer(fat.get(), 32));
    FollowChain(looped.get(), 2, &chain, &seen);
    EXPECT_TRUE(chain.loop);
    // Each cluster is counted once, although the last one links back into the chain.
    EXPECT_EQ(chain.total, n);
    // pending keeps where the chain would have gone on, here cluster 1000002 in the middle.
    EXPECT_EQ(chain.pending.start, 2 + 2 * (n / 2));
}

// ---- The FAT file and the repair on a mkfs.fat volume ----

std::string Dd(const std::string& image, int64_t sector)
{
    return Shell("dd if=/dev/zero of=" + image + " bs=512 seek=" + std::to_string(sector) +
                 " count=1 conv=notrunc 2>/dev/null && echo ok");
}

// The map has one byte for each FAT sector, which tells the copy the sector was taken from or
// holds one of the kFatCopy values. The result is also 0 when the file has no map or the read
// fails.
uint8_t MapByte(IRIO* fatFile, uint32_t sector)
{
    if_ptr<IRInterface> part(fatFile->QueryInterface(IID_IRIOSmartFatView));
    auto* map = static_cast<IRIO*>(part.get());
    uint8_t b = 0;
    CRIoStatus status;
    return map != nullptr && map->Read(&b, sector, 1, &status) == 1 ? b : 0;
}

// Every live file of the fixture read through the filler equals icat's.
void ExpectLiveFilesWhole(const std::string& image, const Volume& v, CFatFiller* filler)
{
    std::istringstream lines(Shell("fls -r -p -F " + image));
    std::string line;
    uint32_t n = 0;
    while (std::getline(lines, line)) {
        // "* " marks a deleted entry, and a tab followed by "$" a name that fls adds itself.
        if (line.find("* ") != std::string::npos || line.find(":\t$") != std::string::npos) continue;
        const size_t colon = line.find(":\t");
        // The address stands between the last space before the colon and the colon: "r/r 15:"
        // gives "15".
        const size_t space = line.rfind(' ', colon);
        const std::string inode = line.substr(space + 1, colon - space - 1);
        const std::string meta = Shell("istat " + image + " " + inode);
        // This is the file's first sector, not yet a cluster number. The conversion to a cluster
        // follows below, once files without sectors have been skipped.
        const long long cluster = scan_tests::NumberAfter(meta, "Sectors:\n");
        const long long size = scan_tests::NumberAfter(meta, "Size: ");
        if (cluster <= 0 || size <= 0) continue;
        // With clusters of 2048 bytes and a zero-cluster offset of 0, sector 40 is byte 20480 and
        // so cluster 10.
        const uint32_t first = uint32_t((cluster * 512 - v.params.zeroClusterOffset) / v.params.clusterSize);
        if_ptr<IRIO> file(filler->CreateFileIO(first, size, true, nullptr));
        ASSERT_TRUE(file) << line;
        const std::vector<uint8_t> got = ReadAll(file.get());
        EXPECT_EQ(std::string(got.begin(), got.end()), Shell("icat " + image + " " + inode)) << line;
        ++n;
    }
    // Keeps the check from passing when the tools print nothing.
    EXPECT_GE(n, 10u);
}

TEST(FatCopies, ZeroedSectorOfCopyZeroReadsFromCopyOne)
{
    REQUIRE_FAT_FIXTURES();
    // A large file fills FAT sector 1 (entries 256-511) with one chain, so
    // that sector passes the FAT test; then it is zeroed in copy 0.
    const std::string tmp = testsupport::ProcessScratchFolder();
    const std::string image = tmp + "/zeroed.img";
    // MTOOLS_SKIP_CHECK lets mcopy work on an image whose geometry it would otherwise refuse.
    Shell("cp " + FixtureDir() + "/fat16.img " + image + " && head -c 600000 /dev/urandom > " + tmp +
          "/large.bin && MTOOLS_SKIP_CHECK=1 mcopy -i " + image + " " + tmp + "/large.bin ::/");
    Volume v;
    ASSERT_TRUE(v.Load(image));
    // The second sector of copy 0. The position comes from the first Load, and the second Load
    // below picks up the zeroed bytes.
    ASSERT_EQ(Dd(image, v.params.fatPosition / 512 + 1), "ok\n");
    ASSERT_TRUE(v.Load(image));
    std::unique_ptr<CFatFiller> filler(v.Filler());
    const std::string undamaged = tmp + "/undamaged.img";
    // The same file is copied into a fresh fixture, so that fls, istat and icat have an intact
    // volume to read the expected data from.
    Shell("cp " + FixtureDir() + "/fat16.img " + undamaged + " && MTOOLS_SKIP_CHECK=1 mcopy -i " + undamaged + " " +
          tmp + "/large.bin ::/");
    ExpectLiveFilesWhole(undamaged, v, filler.get());
    if_ptr<IRIO> fat(v.FatFile());
    std::vector<uint8_t> sector(512);
    CRIoStatus status;
    ASSERT_EQ(fat->Read(sector.data(), 512, 512, &status), 512u);
    EXPECT_EQ(MapByte(fat.get(), 1), 1);
    // The sector has to be that of copy 1, which starts one fatSize after copy 0; the 512 skips
    // its first sector.
    EXPECT_EQ(0, std::memcmp(sector.data(), &v.bytes[size_t(v.params.fatPosition + v.params.fatSize + 512)], 512));
}

// A FAT sector of folders grown between their small files' clusters holds
// short chains and end marks that pass no FAT-piece test; zeroed in copy 0
// (a wipe of the volume's first megabytes), it is read from copy 1, the
// only copy holding entries, so that the folders' chains stay whole. A
// copy 1 whose sector holds values no entry of its width can hold is not
// taken: the zeroed copy 0, whose entries all read as free, is the more
// plausible one, and the sector reads as zeros.
TEST(FatCopies, ASectorZeroedInCopyZeroIsReadFromTheOnlyCopyHoldingEntries)
{
    REQUIRE_FAT_FIXTURES();
    struct Case {
        const char* format;
        uint16_t garbage;  // 0: copy 1 as mtools wrote it, else every 16-bit word of its sector
        uint8_t mapByte;
    };
    // The last two cases fill the sector of copy 1 with links far outside the volume: 0xEEEE is
    // cluster 61166, while 16384 KiB hold at most 32768 clusters of one sector. In the 32-bit
    // table two words join into 0x0EEE0EEE.
    for (const Case& c : {Case{"-F 16 -s 1 fat.img 16384", 0, 1}, Case{"-F 32 -s 1 fat.img 40960", 0, 1},
                          Case{"-F 16 -s 1 fat.img 16384", 0xEEEE, 0}, Case{"-F 32 -s 1 fat.img 40960", 0x0EEE, 0}}) {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.garbage));
        testsupport::ScratchDir work("fat-copies");
        ASSERT_FALSE(work.Path().empty());
        const std::string image = work.Path() + "/fat.img";
        // Makes 480 files of 1 to 300 bytes in 8 folders. With one sector per cluster each file
        // takes a single cluster, so the table holds mostly end marks.
        ASSERT_EQ(Shell("cd '" + work.Path() +
                        "' && python3 -c \"import os\nfor i in range(480): os.makedirs('t/g%d' % (i // 60), "
                        "exist_ok=True); open('t/g%d/f%03d.txt' % (i // 60, i), 'w').write('x' * (i % 300 + 1))\" && "
                        "mkfs.fat -C " +
                        c.format + " >/dev/null && MTOOLS_SKIP_CHECK=1 mcopy -s -i fat.img t/* ::/ && echo ok"),
                  "ok\n");
        Volume v;
        ASSERT_TRUE(v.Load(image));
        // The first sector of the FAT that holds entries and passes no test.
        uint32_t s = 1;
        SFatPieceResult piece;
        // Skips sectors that are empty or pass the test. If there is no other, s ends at the
        // number of sectors and the assertion below stops the test.
        for (const uint8_t* at = &v.bytes[size_t(v.params.fatPosition)] + 512;
             s < v.params.fatSize / 512 && (fat_bytes::AllZero(at, 512) || TestFatPiece(&piece, at, 512, false));
             ++s, at += 512) {
        }
        ASSERT_LT(s, v.params.fatSize / 512) << "every sector holding entries passes the test";
        const int64_t copy1 = v.params.fatPosition + v.params.fatSize + int64_t(s) * 512;
        // Taken before the image is changed: without garbage the sector read has to equal what
        // copy 1 holds now.
        std::vector<uint8_t> expected(v.bytes.begin() + copy1, v.bytes.begin() + copy1 + 512);
        if (c.garbage != 0) {
            for (size_t at = 0; at < 512; at += 2) std::memcpy(&expected[at], &c.garbage, 2);
            std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(copy1);
            f.write(reinterpret_cast<const char*>(expected.data()), 512);
            // With garbage in copy 1 the zeroed sector of copy 0 is chosen, so zeros are expected
            // instead. The stream closes at the end of this block, which puts its bytes into the
            // image before dd and Load use it.
            expected.assign(512, 0);
        }
        ASSERT_EQ(Dd(image, v.params.fatPosition / 512 + s), "ok\n");
        ASSERT_TRUE(v.Load(image));
        if_ptr<IRIO> fat(v.FatFile());
        ASSERT_TRUE(fat);
        std::vector<uint8_t> sector(512);
        CRIoStatus status;
        ASSERT_EQ(fat->Read(sector.data(), int64_t(s) * 512, 512, &status), 512u);
        EXPECT_EQ(MapByte(fat.get(), s), c.mapByte);
        EXPECT_TRUE(sector == expected) << "the sector read is not the one expected";
    }
}

TEST(FatCopies, BrokenEntryInCopyZeroIsRepairedFromCopyOne)
{
    REQUIRE_FAT_FIXTURES();
    const std::string image = testsupport::ProcessScratchFolder() + "/broken.img";
    Shell("cp " + FixtureDir() + "/fat16.img " + image);
    const std::string chain = Shell("MTOOLS_SKIP_CHECK=1 mshowfat -i " + image + " ::/Pictures/fragmented.bin");
    const long long first = scan_tests::NumberAfter(chain, "<");
    // Data clusters start at 2, so a smaller number means that no chain was found in the output of
    // mshowfat.
    ASSERT_GT(first, 1);
    {
        // End the chain after its first cluster in copy 0 only.
        std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
        Volume v0;
        ASSERT_TRUE(v0.Load(image));
        // Copy 0 starts at fatPosition and has two bytes for each cluster; copy 1 keeps the true
        // link. The stream is closed with this block, before the image is loaded again.
        f.seekp(v0.params.fatPosition + 2 * first);
        const char end[2] = {char(0xFF), char(0xFF)};
        f.write(end, 2);
    }
    Volume v;
    ASSERT_TRUE(v.Load(image));
    {
        // The evaluation does not choose copy 1 for the sector (this sparse
        // FAT sector passes the FAT test in neither copy), so only the
        // repair can bring the file back.
        if_ptr<IRIO> fat(v.FatFile());
        std::vector<uint8_t> sector(512);
        CRIoStatus status;
        // A sector holds 256 entries of two bytes, so cluster 300 is at byte 600, in sector 1.
        const uint32_t s = uint32_t(2 * first / 512);
        ASSERT_EQ(fat->Read(sector.data(), int64_t(s) * 512, 512, &status), 512u);
        EXPECT_NE(MapByte(fat.get(), s), 1);
    }
    std::unique_ptr<CFatFiller> filler(v.Filler());
    LogCapture log;
    // The size passed is more than the chain cut in copy 0 can fill, which shows that the entry is
    // wrong.
    if_ptr<IRIO> file(filler->CreateFileIO(uint32_t(first), 7000, true, nullptr));
    ASSERT_TRUE(file);
    EXPECT_EQ(ReadAll(file.get()), ReadFileBytes(FixtureDir() + "/src/fragmented.bin"));
    // A repair that succeeds leaves no message about a short chain.
    EXPECT_TRUE(log.Messages().empty()) << Text(log.Messages());
}

// Every entry of a volume's listing by its path, with its bytes.
std::map<std::string, std::string> ListedBytes(std::vector<uint8_t>& bytes)
{
    std::map<std::string, std::string> out;
    if_ptr<IRIO> io(CreateMemRefIo(CBufRef(bytes.data(), uint32_t(bytes.size())), false));
    if_ptr<IRInfosRW> infos;
    infos.attach(new enum_tests::CVolumeInfos(io.get()));
    if (!GetFatHandler().Recognize(infos.get(), io.get())) return out;
    GetFatHandler().AfterRecognize(infos.get());
    if_ptr<IRFsEnum> listing;
    listing.attach(static_cast<IRFsEnum*>(GetFatHandler().CreateFsObject(nullptr, infos.get())));
    if (!listing) return out;
    const std::vector<enum_tests::Listed> all = enum_tests::Walk(listing.get());
    const auto byId = enum_tests::ById(all);
    const int64_t root = static_cast<const SFsEnumInfo*>(listing->GetEnumInfo())->rootId;
    for (const enum_tests::Listed& l : all) {
        if ((l.flags & 0x6) != 0 || l.id == root) continue;  // folders, the virtual entries
        if_ptr<IRIO> data(listing->OpenData(nullptr, nullptr, l.locator.data(), uint32_t(l.locator.size()), nullptr));
        const std::vector<uint8_t> read = ReadAll(data.get());
        // The suffix keeps a deleted file from replacing a live one with the same path.
        out[enum_tests::PathOf(byId, l, root) + ((l.flags & 0x1) != 0 ? "" : " (deleted)")] =
            std::string(read.begin(), read.end());
    }
    return out;
}

// A second FAT copy of random bytes beside an intact first: every file,
// live and deleted, reads as on the intact volume (the copy choice of a
// sector no copy makes a FAT piece of, and the chain repair, took the
// garbage: live files of a folder's later clusters were lost, a deleted
// file read other clusters).
TEST(FatCopies, AGarbageSecondCopyCostsTheFirstNothing)
{
    REQUIRE_FAT_FIXTURES();
    for (const char* image : {"fat12.img", "fat16.img", "fat32.img", "cross16.img", "cross32.img"}) {
        std::vector<uint8_t> bytes = ReadFileBytes(FixtureDir() + "/" + image);
        SFatParams p;
        ASSERT_TRUE(ParseFatBootSector(&p, CBufRef(bytes.data(), 512), false)) << image;
        ASSERT_EQ(p.fatCount, 2u);
        // Has to be read before the damage below, which is done in the same vector.
        const std::map<std::string, std::string> intact = ListedBytes(bytes);
        ASSERT_GT(intact.size(), 10u) << image;
        // The fixed seed gives the same garbage on every run, so a failure can be repeated.
        std::mt19937 random(7);
        for (int64_t i = 0; i < p.fatSize; ++i) bytes[size_t(p.fatPosition + p.fatSize + i)] = uint8_t(random());
        const std::map<std::string, std::string> read = ListedBytes(bytes);
        // Equal counts, and each intact path found again with the same bytes, make the two
        // listings identical.
        EXPECT_EQ(read.size(), intact.size()) << image;
        for (const auto& [path, data] : intact) {
            auto it = read.find(path);
            EXPECT_TRUE(it != read.end() && it->second == data) << image << ": " << path;
        }
    }
}

TEST(FatCopies, FatFileWindowsAndBounds)
{
    std::vector<uint8_t> volume(8192, 0);
    // Two copies of a 2-sector FAT16 at 512: sector 0 equal and plausible,
    // sector 1 garbage that differs between the copies.
    for (uint32_t copy = 0; copy < 2; ++copy) {
        uint8_t* fat = &volume[512 + copy * 1024];
        // Entries 2 to 199 each link to the next cluster. They end at byte 400, inside the first
        // sector.
        for (uint32_t k = 2; k < 200; ++k) {
            const uint16_t v = uint16_t(k + 1);
            std::memcpy(fat + 2 * k, &v, 2);
        }
        // Copy 0 multiplies by 3 and copy 1 by 4, so byte 513 is 3 in one and 4 in the other.
        for (uint32_t i = 512; i < 1024; ++i) fat[i] = uint8_t(i * (copy + 3));
    }
    if_ptr<IRIO> io(CreateMemRefIo(CBufRef(volume.data(), uint32_t(volume.size())), false));
    SFatParams p;
    p.bits = 16;
    p.fatPosition = 512;
    p.fatSize = 1024;
    p.fatCount = 2;
    p.activeFat = 0;
    if_ptr<IRIO> fat(CreateFatFile(io.get(), p));
    ASSERT_TRUE(fat);
    // The filling differs from 0, so zeros found in the second half must have been written by the
    // read. A sector with no usable copy is read as zeros, and the read still counts its bytes.
    std::vector<uint8_t> bytes(1024, 0xAA);
    CRIoStatus status;
    EXPECT_EQ(fat->Read(bytes.data(), 0, 1024, &status), 1024u);
    EXPECT_EQ(0, std::memcmp(bytes.data(), &volume[512], 512));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 512, bytes.end()), std::vector<uint8_t>(512, 0));
    EXPECT_EQ(MapByte(fat.get(), 0), kFatCopyAllEqualGood);
    EXPECT_EQ(MapByte(fat.get(), 1), kFatCopyUnreadable);
    // Active FAT 3: a plain window onto copy 1.
    p.activeFat = 3;
    if_ptr<IRIO> second(CreateFatFile(io.get(), p));
    ASSERT_TRUE(second);
    // With a single copy selected nothing is evaluated: the garbage sector comes back as it is
    // stored.
    EXPECT_EQ(second->Read(bytes.data(), 0, 1024, &status), 1024u);
    EXPECT_EQ(0, std::memcmp(bytes.data(), &volume[1536], 1024));
    // A claimed size beyond what the width addresses maps only that much.
    struct Case {
        // The map has a byte for each 512 bytes of table: 4096 entries of 12 bits are 6144 bytes
        // and 12 sectors, 65536 entries of two bytes are 256 sectors. For 32 bits the division
        // drops the last partial sector, and a width of 64 is treated like 32.
        uint32_t bits;
        int64_t mapBytes;
    } cases[] = {{12, 12}, {16, 256}, {32, int64_t(4) * 0x0FFFFFF0 / 512}, {64, int64_t(4) * 0x0FFFFFF0 / 512}};
    for (const Case& c : cases) {
        p.bits = c.bits;
        p.activeFat = 1;
        // 32 GiB, far more than any of these widths can address, so the limit comes from the width
        // and not from this size.
        p.fatSize = int64_t(1) << 35;
        p.fatCount = 255;
        if_ptr<IRIO> huge(CreateFatFile(io.get(), p));
        ASSERT_TRUE(huge) << c.bits;
        if_ptr<IRInterface> part(huge->QueryInterface(IID_IRIOSmartFatView));
        ASSERT_TRUE(part);
        EXPECT_EQ(static_cast<IRIO*>(part.get())->GetSize(), c.mapBytes) << c.bits;
        // The first byte after the mapped sectors is already outside the file, and the read gives
        // nothing.
        EXPECT_EQ(huge->Read(bytes.data(), int64_t(c.mapBytes) * 512, 512, &status), 0u);
    }
}

TEST(Sequencers, Limits)
{
    // A FAT16 table whose size is not a multiple of 512: its last partial
    // sector cannot be switched.
    std::vector<uint8_t> table(700, 0);
    if_ptr<IRIO> io(CreateMemRefIo(CBufRef(table.data(), uint32_t(table.size())), false));
    std::unique_ptr<CFatSequencer> fat16(CreateFatSequencer(io.get(), 16));
    ASSERT_NE(fat16, nullptr);
    EXPECT_EQ(fat16->EntryCount(), 350u);
    // 700 bytes are one full sector and 188 bytes. Sector 1 is that remainder, and the call
    // reports the refusal with false.
    EXPECT_FALSE(fat16->SetSectorCopy(1, 1));
    // A width that is not supported gives null.
    EXPECT_EQ(CreateFatSequencer(io.get(), 13), nullptr);
    // A FAT32 file of 2^40 bytes: at most 0x0FFFFFF0 entries.
    if_ptr<IRIO> huge(CreateChunkedFile(io.get(), int64_t(1) << 40));
    std::unique_ptr<CFatSequencer> fat32(CreateFatSequencer(huge.get(), 32));
    ASSERT_NE(fat32, nullptr);
    EXPECT_EQ(fat32->EntryCount(), 0x0FFFFFF0u);
    // A FAT12 file claiming 1 MiB loads at most 4096 entries.
    std::vector<uint8_t> big(1 << 20, 0);
    if_ptr<IRIO> bigIo(CreateMemRefIo(CBufRef(big.data(), uint32_t(big.size())), false));
    std::unique_ptr<CFatSequencer> fat12(CreateFatSequencer(bigIo.get(), 12));
    ASSERT_NE(fat12, nullptr);
    // 1 MiB would hold 699050 entries of 12 bits. As a 16-bit table it would hold 524288, and the
    // limit below is 65536.
    EXPECT_EQ(fat12->EntryCount(), 4096u);
    std::unique_ptr<CFatSequencer> fat16big(CreateFatSequencer(bigIo.get(), 16));
    EXPECT_EQ(fat16big->EntryCount(), 65536u);
    // Entry 1 lies below the first data cluster, 2, so no run starts there and the length stays 0.
    SFatRun run{1, 0};
    EXPECT_EQ(fat12->GetRun(&run), 0u);
    EXPECT_EQ(run.length, 0u);
}

}  // namespace
