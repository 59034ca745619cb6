// The viewer window over a partition of a disk image partitioned by
// sfdisk: its context menu offers the place of the cursor's byte on the
// disk below.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QRegularExpression>

#include <cstdlib>

#include "gui/hexview/tests/fat_partition_disk.h"
#include "engine/scan/tests/tool_support.h"
#include "gui/hexview/hex_view.h"

using HEXView::CHexView;

namespace {

class HexViewOnDisk : public hexview_test::FatPartitionDisk {};

// The partition starts at sector 2048, which is 2048 * 512 = 0x100000, so offset 0x1FE must be
// offered as 0x1001FE on the disk. It has 16384 sectors, 8 MiB, which makes 0x7FFFFF its last
// byte.
TEST_F(HexViewOnDisk, GoToPositionOnTheDiskIsThePartitionStartPlusTheOffset)
{
    REQUIRE_TOOLS("sfdisk", "mkfs.vfat");
    part_test::FoundPartition part;
    if_ptr<IRIO> partition;
    // An ASSERT that fails inside MakeDisk returns from MakeDisk alone; this wrapper ends the test
    // as well, before a null partition is used.
    ASSERT_NO_FATAL_FAILURE(MakeDisk("hexview-menu", part, partition));
    CHexView window(partition.get(), "Partition", false, nullptr);
    for (int64_t offset : {int64_t{0}, int64_t{0x1FE}, int64_t{0x7FFFFF}}) {
        window.goTo(offset);
        window.fillContextMenu();
        QStringList entries;
        for (QAction* action : window.viewContextMenu()->actions())
            if (action->data().isValid()) entries << action->text();
        ASSERT_FALSE(entries.isEmpty());
        ASSERT_LE(entries.size(), 12);
        const QString expected = QString::number(static_cast<qulonglong>(part.offset + offset), 16);
        const QRegularExpressionMatch match =
            QRegularExpression("^Go to position 0x([0-9a-f]+) on (.+)$").match(entries[0]);
        ASSERT_TRUE(match.hasMatch()) << entries[0].toStdString();
        bool ok = false;
        EXPECT_EQ(match.captured(1).toULongLong(&ok, 16), part.offset + static_cast<uint64_t>(offset));
        // The number in the menu may carry leading zeros, so its digits are compared from the end.
        EXPECT_TRUE(match.captured(1).endsWith(expected));
        EXPECT_LE(match.captured(2).size(), 83);
    }
}

}  // namespace
