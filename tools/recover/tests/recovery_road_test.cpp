// The road in the process: what a recovery holds of a volume's files stays
// bounded by its batch and the volume's folders, however many files the
// volume has, and the files all come back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/drives/drive_array.h"
#include "engine/io/vfs_over_abs_lib.h"
#include "engine/objects/if_ptr.h"
#include "engine/scan/tests/tool_support.h"
#include "testsupport/made_once.h"
#include "testsupport/scratch_dir.h"
#include "tools/recover/recovery_road.h"

namespace {

class QuietListener final : public RoadListener {};

// The files a batch of the road holds at most.
constexpr uint64_t kBatchFiles = 2048;

// A FAT32 volume of 3,000 small files, 100 to a folder and 10 folders to a
// parent, every tenth deleted (mkfs.fat + mtools): more files than a batch
// and its folders together.
std::string ManyFilesImage()
{
    const std::string folder = testsupport::MadeOnce(
        "road-fat-nested-3000", "bash '" QM_SOURCE_DIR "/bench/make_bulk_recover_images.sh' \"$1\" fat-nested-3000",
        {QM_SOURCE_DIR "/bench/make_bulk_recover_images.sh"});
    return folder.empty() ? folder : folder + "/fat-nested-3000.img";
}

TEST(RecoveryRoad, WhatARecoveryHoldsPerFileIsBoundedByItsBatchAndFolders)
{
    for (const char* tool : {"mkfs.fat", "mcopy", "mdel", "python3"}) {
        if (scan_tests::HaveTool(tool)) continue;
        if (scan_tests::UnderCi()) FAIL() << tool << " is missing (install it: scripts/packages.txt)";
        GTEST_SKIP() << tool << " is not installed";
    }
    const std::string image = ManyFilesImage();
    ASSERT_FALSE(image.empty()) << "the FAT32 fixture could not be made";
    testsupport::ScratchDir target("road-many");
    ASSERT_FALSE(target.Path().empty());

    StartRoadEngine();
    if_ptr<IRDriveArray> array(CreateDriveArray());
    ASSERT_TRUE(array);
    const int32_t drive = AddRoadSource(array.get(), image);
    ASSERT_GE(drive, 0);
    bool recognisedAny = false;
    const std::vector<RoadVolume> volumes = ListRoadVolumes(array.get(), drive, "fat", &recognisedAny);
    ASSERT_EQ(volumes.size(), 1u);
    if_ptr<IRVfs> vfs(new (std::nothrow) CRVfsOverAbsLib(nullptr));
    ASSERT_TRUE(vfs);

    struct Case {
        bool list;
        const char* what;
    };
    for (const Case& c : {Case{false, "recovery"}, Case{true, "listing"}}) {
        SCOPED_TRACE(c.what);
        RoadOptions options;
        options.list = c.list;
        options.target = target.Path();
        RoadTotals totals;
        QuietListener listener;
        TakeRoadHeldNamesPeak();
        ASSERT_TRUE(RecoverRoadVolume(array.get(), volumes[0], options, vfs.get(), totals, listener));
        const uint64_t held = TakeRoadHeldNamesPeak();
        EXPECT_EQ(totals.live, 2700u);
        EXPECT_EQ(totals.deleted, 300u);
        EXPECT_EQ(totals.failed, 0u);
        // The folders' names and the root's, and a batch's files.
        const uint64_t bound = kBatchFiles + totals.folders + 1;
        ASSERT_GT(totals.live + totals.deleted, bound);
        EXPECT_LE(held, bound) << "names held of " << totals.live + totals.deleted << " files";
        EXPECT_GT(held, 0u);
    }
    // The recovery wrote every file: 2,700 live and 300 deleted.
    uint64_t written = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(target.Path()))
        written += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(written, 3000u);
}

}  // namespace
