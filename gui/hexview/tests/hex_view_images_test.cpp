// The viewer window over a partition of a disk image partitioned by
// sfdisk: its context menu offers the place of the cursor's byte on the
// disk below.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QRegularExpression>

#include <cstdlib>

#include "engine/drives/tests/partition_test_support.h"
#include "engine/scan/tests/tool_support.h"
#include "gui/hexview/hex_view.h"

using HEXView::CHexView;

namespace {

class HexViewOnDisk : public part_test::PartitionFixture {};

TEST_F(HexViewOnDisk, GoToPositionOnTheDiskIsThePartitionStartPlusTheOffset)
{
    REQUIRE_TOOLS("sfdisk", "mkfs.vfat");
    const std::string path = NewImage("hexview-menu", 16 << 20);
    ASSERT_EQ(0, std::system(("printf 'label: dos\\nstart=2048, size=16384, type=6\\n' | sfdisk -q '" + path +
                              "' >/dev/null 2>&1")
                                 .c_str()));
    ASSERT_EQ(0, std::system(("mkfs.vfat -F 12 --offset 2048 '" + path + "' 8192 >/dev/null 2>&1").c_str()));
    const uint32_t disk = AddDisk(path);
    Rescan(disk);
    const std::vector<part_test::FoundPartition> parts = Partitions(disk);
    ASSERT_EQ(parts.size(), 1u);
    if_ptr<IRIO> partition(static_cast<IRIO*>(array->GetObject(nullptr, int32_t(parts[0].index), IID_IRIO)));
    ASSERT_TRUE(partition);
    CHexView window(partition.get(), "Partition", false, nullptr);
    for (int64_t offset : {int64_t{0}, int64_t{0x1FE}, int64_t{0x7FFFFF}}) {
        window.goTo(offset);
        window.fillContextMenu();
        QStringList entries;
        for (QAction* action : window.viewContextMenu()->actions())
            if (action->data().isValid()) entries << action->text();
        ASSERT_FALSE(entries.isEmpty());
        ASSERT_LE(entries.size(), 12);
        const QString expected = QString::number(static_cast<qulonglong>(parts[0].offset + offset), 16);
        const QRegularExpressionMatch match =
            QRegularExpression("^Go to position 0x([0-9a-f]+) on (.+)$").match(entries[0]);
        ASSERT_TRUE(match.hasMatch()) << entries[0].toStdString();
        bool ok = false;
        EXPECT_EQ(match.captured(1).toULongLong(&ok, 16), parts[0].offset + static_cast<uint64_t>(offset));
        EXPECT_TRUE(match.captured(1).endsWith(expected));
        EXPECT_LE(match.captured(2).size(), 83);
    }
}

}  // namespace
