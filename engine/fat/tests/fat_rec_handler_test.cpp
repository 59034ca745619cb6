// The FAT and NTFS plug-ins' contracts: which handler serves which
// partitions, the scanners they create, whether a directory item belongs
// to a recognised volume, and the order of the lost folders.
#include <gtest/gtest.h>

#include <vector>

#include "engine/fat/fat_handler.h"
#include "engine/fat/fat_rec_handler.h"
#include "engine/scan/file_part_relations.h"
#include "engine/scan/fs_scanner.h"

namespace {

TEST(RecFatHandler, AcceptsTheRecognisedPartitionsThePlainHandlerLeaves)
{
    struct Case {
        uint32_t type;
        bool recognized;
        bool plain;
        bool rec;
    };
    const Case cases[] = {{34, false, true, false}, {34, true, false, true},  {32, true, false, true},
                          {36, true, false, true},  {37, true, false, false}, {16, true, false, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(GetFatHandler().Accepts(c.type, c.recognized), c.plain) << c.type << " " << c.recognized;
        EXPECT_EQ(GetRecFatHandler().Accepts(c.type, c.recognized), c.rec) << c.type << " " << c.recognized;
    }
    CRScanHandler& scan = GetRecFatHandler();
    EXPECT_EQ(scan.GetScannerCount(), 2u);
    EXPECT_EQ(scan.CreateScanner(2, nullptr), nullptr);
    for (uint32_t i = 0; i < 2; ++i) {
        CRFsScanner* scanner = scan.CreateScanner(i, nullptr);
        ASSERT_NE(scanner, nullptr);
        scanner->Destroy();
    }
}

TEST(RecFatHandler, DirectoriesBelongByPositionAndSiblings)
{
    TRecFatVolume v;
    v.own.rec.start = 1 << 20;
    v.own.rec.sizeEstimate = 4 << 20;
    v.own.rec.extent = 16 << 20;
    v.own.params.bits = 32;
    v.own.params.clusterSize = 4096;
    v.own.params.zeroClusterOffset = 64 * 1024;
    EXPECT_EQ(DirFitsVolume(v, 0, 4096), 0u);
    EXPECT_EQ(DirFitsVolume(v, 2 << 20, 4096), 3u);
    EXPECT_EQ(DirFitsVolume(v, 8 << 20, 4096), 1u);
    EXPECT_EQ(DirFitsVolume(v, 32 << 20, 4096), 0u);
    CFatRecPart other = v.own;
    other.rec.start = 7 << 20;
    other.rec.sizeEstimate = 4 << 20;
    other.params.clusterSize = 512;
    other.params.zeroClusterOffset = 8192;
    v.siblings.Append(other);
    EXPECT_EQ(DirFitsVolume(v, 8 << 20, 4096), 0u) << "in the sibling's area, beyond this estimate";
    v.own.rec.sizeEstimate = 9 << 20;
    EXPECT_EQ(DirFitsVolume(v, 8 << 20, 4096), 2u) << "inside both estimates";
}

// Makes `v` a FAT32 candidate of 64 MiB at the disk's start, id 7, whose
// cluster 0 lies at 1 MiB; `root` 0 when its root's cluster is unknown.
void MakeFat32Candidate(TRecFatVolume& v, uint32_t clusterSize, int64_t root)
{
    v.own.rec.start = 0;
    v.own.rec.sizeEstimate = 64 << 20;
    v.own.rec.extent = 64 << 20;
    v.own.rec.id = 7;
    v.own.params.bits = 32;
    v.own.params.clusterSize = clusterSize;
    v.own.params.zeroClusterOffset = 1 << 20;
    v.own.params.root = root;
}

// Of the folders found, a volume takes those inside it of its kind, not
// claimed by another candidate, whose "." entry names the cluster the
// volume's geometry puts them at; the largest child of a missing root
// comes first.
TEST(RecFatHandler, TheLargestChildOfAMissingRootComesFirst)
{
    TRecFatVolume v;
    MakeFat32Candidate(v, 4096, 2);
    const int64_t data = (1 << 20) + 2 * 4096;
    const SFatDirItem items[] = {
        {data + 4096 * 10, 4096, 32, 0, kNoRelation, 0},
        {data + 4096 * 20, 16384, 32, 0, kNoRelation, 0},
        {data + 4096 * 30, 4096, 64, 0, kNoRelation, 0},   // exFAT: another kind of volume
        {data + 4096 * 40, 4096, 32, 5, 9, 0},             // claimed by another candidate
        {data + 4096 * 50, 4096, 32, 12, 7, 0},            // claimed by this one
        {4096, 512, 32, 0, kNoRelation, 0},                // before the clusters
        {data + 4096 * 60, 4096, 32, 0, kNoRelation, 62},  // its "." names where it lies
        {data + 4096 * 70, 4096, 32, 0, kNoRelation, 9},   // another geometry's: an older volume's
    };
    CADynArray<SFatDirRoot> lost;
    CollectLostFolders(v, items, 8, lost);
    ASSERT_EQ(lost.Count(), 4u);
    EXPECT_EQ(lost[0].size, 16384u) << "the larger root child first";
    EXPECT_EQ(lost[1].size, 4096u);
    EXPECT_EQ(lost[2].parentCluster, 12u);
    EXPECT_EQ(lost[3].position, (1 << 20) + 4096 * 62);
    // With the root directory itself among the items, nothing moves.
    const SFatDirItem withRoot[] = {
        {data + 4096 * 10, 4096, 32, 0, kNoRelation, 0},
        {(1 << 20) + 2 * 4096, 4096, 32, 0, kNoRelation, 0},
        {data + 4096 * 20, 16384, 32, 0, kNoRelation, 0},
    };
    CADynArray<SFatDirRoot> kept;
    CollectLostFolders(v, withRoot, 3, kept);
    ASSERT_EQ(kept.Count(), 2u);
    EXPECT_EQ(kept[0].size, 4096u);
}

// With the root's cluster unknown, the folder put first (the one the
// rebuilt volume takes as its root) is the one only a root can be: no "."
// entry, at cluster 2 before elsewhere; a found folder with a "." entry,
// however large, comes first only when no other is there.
TEST(RecFatHandler, AMissingRootIsTakenFromAFolderWithoutADotEntry)
{
    TRecFatVolume v;
    MakeFat32Candidate(v, 1024, 0);
    const int64_t zero = 1 << 20;
    const SFatDirItem root{zero + 2 * 1024, 512, 32, 0, kNoRelation, 0};
    const SFatDirItem named{zero + 3 * 1024, 1024, 32, 0, kNoRelation, 3};   // a child of the root
    const SFatDirItem later{zero + 90 * 1024, 1024, 32, 0, kNoRelation, 0};  // a folder's later cluster
    const SFatDirItem other{zero + 40 * 1024, 768, 32, 0, kNoRelation, 0};
    const struct {
        const char* what;
        std::vector<SFatDirItem> items;
        int64_t first;
    } cases[] = {
        {"the root before a larger named folder", {named, root}, root.position},
        {"the root before a larger later cluster", {named, later, root}, root.position},
        {"without cluster 2, the larger without a dot", {named, other, later}, later.position},
        {"a named folder only when alone", {named}, named.position},
    };
    for (const auto& c : cases) {
        CADynArray<SFatDirRoot> lost;
        CollectLostFolders(v, c.items.data(), uint32_t(c.items.size()), lost);
        ASSERT_EQ(lost.Count(), c.items.size()) << c.what;
        EXPECT_EQ(lost[0].position, c.first) << c.what;
    }
}

}  // namespace
