// The viewer's data source over objects of real images: a FAT partition of
// a disk partitioned by sfdisk, and a file with named streams of an image
// made by ntfs-3g.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "gui/hexview/tests/fat_partition_disk.h"
#include "engine/ntfs/tests/ntfs_image_fixture.h"
#include "gui/hexview/data_file.h"

using HEXView::screenbuffer::CDataFile;

namespace {

class DataFileOnDisk : public hexview_test::FatPartitionDisk {};

TEST_F(DataFileOnDisk, APartitionOfAnSfdiskImageStepsDownToItsDisk)
{
    REQUIRE_TOOLS("sfdisk", "mkfs.vfat");
    part_test::FoundPartition part;
    if_ptr<IRIO> partition;
    // An ASSERT inside a helper leaves only the helper, so this wrapper is what stops the test
    // when the disk could not be made.
    ASSERT_NO_FATAL_FAILURE(MakeDisk("hexview", part, partition));
    EXPECT_EQ(part.offset, 2048u * 512);

    CObjectStreams streams(partition.get(), nullptr, "Partition");
    ASSERT_EQ(streams.count(), 1);
    EXPECT_EQ(streams.stream(0)->label(), "Partition");
    // A plain pointer obtained through streams, which stays in scope for as long as the file is
    // used.
    CDataFile* file = streams.stream(0)->dataFile(0);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->kind(), 1);
    EXPECT_TRUE(file->isReadOnly()) << "opened read-only";
    EXPECT_EQ(file->sectorSize(), 512);
    EXPECT_EQ(file->refreshSize(), 16384 * 512);
    EXPECT_EQ(file->sectorCount(), 16384);
    int drive = -1;
    int64_t offset = -1;
    EXPECT_TRUE(file->driveLocation(drive, offset));
    // The partition answers with its own drive index, so the offset is 0 and not the 1 MiB at
    // which it starts on the disk.
    EXPECT_EQ(drive, static_cast<int>(part.index));
    EXPECT_EQ(offset, 0);
    // The boot sector of the FAT volume is the partition's first sector; on
    // the disk below it lies at 1 MiB.
    uint8_t sector[512];
    ASSERT_EQ(file->read(0, sector, 512), 512u);
    EXPECT_EQ(sector[510], 0x55);
    EXPECT_EQ(sector[511], 0xAA);
    // In a FAT12 boot sector the file system's type text starts at byte 54.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(sector) + 54, 5), "FAT12");
    EXPECT_TRUE(file->hasParent());
    // Level 0 is the first object below the viewed one, here the disk. Offset 100 becomes 1048576
    // + 100 there, which still lies in sector 2048.
    EXPECT_EQ(file->levelOffset(100, 0), 2048 * 512 + 100);
    EXPECT_EQ(file->levelSector(100, 0), 2048);
    EXPECT_EQ(file->levelSize(0, 0), 16 << 20);
    int kind = -1;
    EXPECT_TRUE(file->levelKind(0, kind, 0));
    EXPECT_EQ(kind, 1);
    QString name;
    EXPECT_TRUE(file->levelName(0, name, 0));
    EXPECT_EQ(name, "disk");
    // Nothing lies below the disk, so level 1 has no answer.
    EXPECT_FALSE(file->levelName(0, name, 1));
    uint8_t write[1] = {0};
    EXPECT_EQ(file->write(0, write, 1), 0u);
}

TEST(DataFileOnNtfs, AFileWithNamedStreamsListsEachWithItsLabel)
{
    REQUIRE_TOOLS("ifind", "icat");
    testsupport::ScratchDir dir("hexview-ntfs");
    ntfs_tests::Image image;
    ASSERT_TRUE(ntfs_tests::Unpack("ntfs-4096", dir.Path(), &image));
    // atoll gives 0 for output that is not a number, so the check below also catches a failed
    // lookup.
    const int64_t record = std::atoll(scan_tests::RunTool("ifind -n /ads.txt " + image.path).c_str());
    ASSERT_GT(record, 0);
    if_ptr<IRIO> file(OpenNtfsFile(ntfs_tests::OpenParams(image), record, -1, nullptr, nullptr, true));
    ASSERT_TRUE(file);
    CObjectStreams streams(file.get(), nullptr, "ads.txt");
    QStringList labels;
    // Stays -1 if no label carries the stream's name, which ASSERT_GE turns into a failure before
    // the value is used as an index.
    int first = -1;
    for (int i = 0; i < streams.count(); ++i) {
        labels << streams.stream(i)->label();
        if (streams.stream(i)->label().startsWith("first:")) first = i;
    }
    EXPECT_TRUE(labels.contains("DATA: DATA (NR)")) << labels.join(" | ").toStdString();
    ASSERT_GE(first, 0) << labels.join(" | ").toStdString();
    EXPECT_EQ(labels[first], "first: DATA (NR)");
    // The default entry is the file's unnamed data, not whichever stream happens to be listed
    // first.
    CStreamEntry* main = streams.stream(streams.defaultStream());
    EXPECT_EQ(main->label(), "DATA: DATA (NR)");
    EXPECT_NE(main->flags() & HEXView::screenbuffer::kDataFileDefault, 0);
    // The named stream reads as icat reads it.
    CDataFile* stream = streams.stream(first)->dataFile(0);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->kind(), 0) << "a stream answers for its file";
    EXPECT_EQ(stream->refreshSize(), 5000);
    std::string bytes(5000, '\0');
    ASSERT_EQ(stream->read(0, bytes.data(), 5000), 5000u);
    // istat names the stream's attribute id: "Type: $DATA (128-N)   Name: first".
    std::istringstream lines(scan_tests::RunTool("istat " + image.path + " " + std::to_string(record)));
    // From a line holding "(128-5)" the loop keeps "128-5": it skips the opening parenthesis and
    // stops before the closing one. Joined to the record number, it tells icat which attribute to
    // read.
    std::string line, id;
    while (std::getline(lines, line))
        if (line.find("Name: first") != std::string::npos && line.find("(128-") != std::string::npos)
            id = line.substr(line.find("(128-") + 1, line.find(')') - line.find("(128-") - 1);
    ASSERT_FALSE(id.empty());
    const std::string icat = scan_tests::RunTool("icat " + image.path + " " + std::to_string(record) + "-" + id);
    EXPECT_EQ(icat.size(), 5000u);
    // Compared as a bool, so a mismatch does not print 5000 raw bytes.
    EXPECT_TRUE(bytes == icat);
}

}  // namespace
