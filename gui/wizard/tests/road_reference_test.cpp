// The road disk against the engine's own driver: the fixture script's
// manifest is what quillrecover recovers from the disk, by a detailed scan
// of the disk whose table is zeroed, for each file system it finds (the
// deleted FAT file too, by its bytes), and by a fast search of the FAT
// partition on the disk whose table is intact; the images never change.
#include <gtest/gtest.h>

#include "gui/wizard/tests/road_fixture.h"
#include "testsupport/scratch_dir.h"

namespace {

TEST(RoadReference, TheDriverRecoversTheManifest)
{
    REQUIRE_TOOLS("sfdisk", "mkfs.fat", "mcopy", "mmd", "mdel", "mkntfs", "ntfscp", "python3", "sha256sum");
    testsupport::ScratchDir scratch("road-reference");
    const QString folder = QString::fromStdString(scratch.Path());
    road::RoadDisk disk;
    ASSERT_TRUE(disk.make());
    const QByteArray image = road::sha256Of(disk.image);
    const QByteArray intact = road::sha256Of(disk.intact);

    // One detailed scan for both file systems.
    const road::DriverSets scanned = road::quillrecoverEachFs("--scan", disk.image, folder + "/scan");
    EXPECT_EQ(road::differences(disk.set("ntfs", false), road::withoutExtraFound(scanned.ntfs)), "");

    const road::HashedSet& fat = scanned.fat;
    road::HashedSet fatLive = road::withoutExtraFound(fat);
    const road::ManifestFile* gone = nullptr;
    for (const road::ManifestFile& file : disk.files)
        if (file.deleted) gone = &file;
    ASSERT_NE(gone, nullptr);
    const QString deletedAs = road::findBySha(fat, gone->sha);
    EXPECT_FALSE(deletedAs.isEmpty()) << "the deleted file's bytes come back";
    EXPECT_TRUE(deletedAs.startsWith("Archive/")) << deletedAs.toStdString();
    fatLive.erase(deletedAs);
    EXPECT_EQ(road::differences(disk.set("fat", false), fatLive), "");

    const road::HashedSet fast = road::quillrecover("--fs fat", disk.intact, folder + "/fast");
    road::HashedSet fastLive = fast;
    fastLive.erase(road::findBySha(fast, gone->sha));
    EXPECT_EQ(road::differences(disk.set("fat", false), fastLive), "");

    EXPECT_EQ(road::sha256Of(disk.image), image);
    EXPECT_EQ(road::sha256Of(disk.intact), intact);
}

}  // namespace
