/*
 * Checks the lines that describe a drive or a file as name, size, sector count and sectors per
 * block, and the input that accepts a region of a drive. The drive tests run on a small array with
 * known sizes, and the file line gets its numbers directly. Region input is tested through its
 * button, including the message box for a size that is out of range.
 */
#include "gui/widgets/title_widgets.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "engine/objects/info_accessors.h"
#include "gui/tasks/tests/drive_test_fixture.h"
#include "gui/testing/grab.h"
#include "gui/testing/modal_box_answerer.h"
#include "gui/widgets/drive_size_widget.h"
#include "gui/widgets/input_region.h"

namespace {

// Fills the drive array for the tests, which address drives by index: 1 is a disk of 1572864 bytes
// and 2 a volume of 12288 bytes. The base class sets up first, and the asserted indexes stop a
// test whose array came out in another order.
class TitleLines : public drive_fixture::DriveArrayTest {
protected:
    void SetUp() override
    {
        DriveArrayTest::SetUp();
        ASSERT_EQ(add({8, u"Computer", {}, {}, -1, -1, 1}), 0);
        ASSERT_EQ(add({16, u"Disk", {}, {0}, -1, 1572864}), 1);
        ASSERT_EQ(add({32, u"Volume", {1}, {0}, 1 << 20, 3 * 4096}), 2);
        uint32_t sectorSize = 4096;
        // The volume gets sectors of 4096 bytes, so its 12288 bytes show as 3 sectors, while the
        // disk counts in 512.
        SetInfoDword(live(2).get(), DI_SECSIZE, &sectorSize);
    }
};

TEST_F(TitleLines, DriveTitleLine)
{
    CDriveTitleWidget title(1, nullptr, -1);
    EXPECT_EQ(title.text(), "Disk - 1.50 MB (1572864 Bytes, 3072 Sectors)");
    EXPECT_FALSE(title.iconLabel()->pixmap().isNull());
    // 4096 / 512 gives the 8 sectors per block.
    title.update(1, 4096);
    EXPECT_EQ(title.text(), "Disk - 1.50 MB (1572864 Bytes, 3072 Sectors) 8 Sectors per block");
    title.update(1);  // a valid drive without a block size drops the block part
    EXPECT_EQ(title.text(), "Disk - 1.50 MB (1572864 Bytes, 3072 Sectors)");
    // A block size of 0 is still shown, as 0 sectors; leaving the argument out or passing -1 drops
    // the part.
    title.update(2, 0);
    EXPECT_EQ(title.text(), "Volume - 12 KB (12288 Bytes, 3 Sectors) 0 Sectors per block");
    title.update(7, 512);  // no such drive: the line stays
    EXPECT_EQ(title.driveIndex(), 2);
    title.update();
    EXPECT_EQ(title.driveIndex(), 2);
    title.setBackgroundColor(Qt::white);
    title.update(1, 4096);
    title.resize(520, title.sizeHint().height());
    qm_testing::grabWidget(&title, QStringLiteral("CDriveTitleWidget"));
    // An index that names no drive leaves the line blank.
    CDriveTitleWidget none(-1, nullptr, -1);
    EXPECT_TRUE(none.text().isEmpty());
}

TEST_F(TitleLines, InputRegionCommitsAcceptedRegions)
{
    CInputRegion region(2);
    QSignalSpy committed(&region, &CInputRegion::commitRegion);
    i64 value = -1;
    ASSERT_TRUE(region.offsetEdit()->number(&value));
    EXPECT_EQ(value, 0);
    ASSERT_TRUE(region.sizeEdit()->number(&value));
    EXPECT_EQ(value, 65536);
    EXPECT_EQ(region.offsetEdit()->minimumWidth(), 150);
    // The drive holds 12 KB: 64 KB is too much.
    qm_testing::ModalBoxAnswerer answerer;
    // The answer has to be registered before the click, since the modal box would otherwise hold
    // up the test. The lower bound is one sector of this drive, the upper one its whole size.
    answerer.expect("Please enter value between 4 KB and 12 KB", QMessageBox::Ok);
    QTest::mouseClick(region.addButton(), Qt::LeftButton);
    EXPECT_EQ(committed.count(), 0);
    // 8192 is two sectors and lies within the range, so this click commits offset and size.
    region.sizeEdit()->setNumber(8192);
    QTest::mouseClick(region.addButton(), Qt::LeftButton);
    ASSERT_EQ(committed.count(), 1);
    EXPECT_EQ(committed.at(0).at(0).toLongLong(), 0);
    EXPECT_EQ(committed.at(0).at(1).toLongLong(), 8192);
}

TEST(FileTitleWidget, TextsAndBlockSize)
{
    CFileTitleWidget title(nullptr);
    EXPECT_TRUE(title.text().isEmpty());
    title.update("report.pdf", 1572864, 512);
    EXPECT_EQ(title.text(), "report.pdf - 1.50 MB (1572864 Bytes, 3072 Sectors)");
    title.update("report.pdf", 1572864, 512, 4096);
    EXPECT_EQ(title.text(), "report.pdf - 1.50 MB (1572864 Bytes, 3072 Sectors) 8 Sectors per block");
    // Without a sector size there is nothing to divide by: the sector count gives way to the size
    // text, and the block part shows 0.
    title.update("report.pdf", 1572864, 0, 4096);
    EXPECT_EQ(title.text(), "report.pdf - 1.50 MB (1572864 Bytes, 1.50 MB) 0 Sectors per block");
    CFileTitleWidget direct("a.txt", 100, 512, nullptr, -1);
    // A started sector counts as a whole one, so 100 bytes make 1 Sector, in the singular.
    EXPECT_EQ(direct.text(), "a.txt - 100 Bytes (100 Bytes, 1 Sector)");
    EXPECT_FALSE(direct.iconLabel()->pixmap().isNull());
    title.update("report.pdf", 1572864, 512, 4096);
    title.setBackgroundColor(Qt::white);
    title.resize(520, title.sizeHint().height());
    qm_testing::grabWidget(&title, QStringLiteral("CFileTitleWidget"));
}

}  // namespace
