/*
 * Runs the scan map's background model on a real scanned disk image and compares its per-cell
 * counts with counts worked out here directly from the drive's scan groups. The model is started
 * first and sleeps until setTarget gives it a drive, the scan state, the view mode, a grid and
 * regions. Its signals come back through the test thread's event loop, where SignalCounter tallies
 * them, so a test must run events to see progress. The tests then change the grid, end the scan,
 * switch the view mode and destroy the model, and check how many passes, rebuilds and item reads
 * each step costs.
 */
#include "gui/wizard/scan_progress_model.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QPixmap>
#include <QTimer>

#include <cstring>
#include <map>

#include "engine/scan/scan_group.h"
#include "engine/scan/scan_interfaces.h"
#include "gui/drives/drive_handle.h"
#include "gui/drives/drive_properties.h"
#include "gui/tasks/scan_task.h"
#include "gui/tasks/tests/engine_disk_fixture.h"

namespace {

using scanview2::CScanGeometry;
using scanview2::CScanProgressModel;

// Counts the model's seen on this thread, as the map widget gets them.
struct SignalCounter {
    explicit SignalCounter(CScanProgressModel& model)
    {
        // The context object belongs to the test thread, so a queued connection runs the lambda
        // there. The plain int counters therefore need no lock, but they move on only while that
        // thread processes events.
        QObject::connect(
            &model, &CScanProgressModel::updateStarted, &context, [this] { ++started; }, Qt::QueuedConnection);
        QObject::connect(
            &model, &CScanProgressModel::updateView, &context, [this] { ++views; }, Qt::QueuedConnection);
        QObject::connect(
            &model, &CScanProgressModel::updateFinished, &context, [this] { ++finished; }, Qt::QueuedConnection);
    }
    // Runs events until the count reaches `target` or 60 s pass.
    bool waitFor(const int& count, int target)
    {
        QElapsedTimer timer;
        timer.start();
        // The count is tested before each 20 ms slice, so a target already reached returns at
        // once. The counters are cumulative: waiting for a second signal means passing 2, not 1.
        while (count < target && timer.elapsed() < 60000) {
            QEventLoop loop;
            QTimer::singleShot(20, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return count >= target;
    }
    QObject context;
    int started = 0, views = 0, finished = 0;
};

// Per cell and group, the items that touch the cell, straight from the
// scan groups.
std::map<std::pair<int, uint32_t>, uint32_t> ExpectedCounts(IRScanItems* items, const CScanGeometry& g, int sectorSize,
                                                            int64_t& total)
{
    std::map<std::pair<int, uint32_t>, uint32_t> counts;
    total = 0;
    for (uint32_t i = 0; i < items->GetGroupCount(); ++i) {
        CScanGroup* group = items->GetGroup(i);
        const char16_t* name = group ? group->GetName() : nullptr;
        if (name == nullptr || name[0] == 0) continue;
        // The eight spare bytes keep bytes 6 and 7, read below, inside the buffer even if the
        // group reports an info size of 0.
        std::vector<uint8_t> info(group->GetInfoSize() + 8);
        for (uint32_t k = 0; k < group->GetCount(); ++k) {
            const int64_t offset = group->GetItemOffset(k);
            int64_t length = group->GetItemSize(k);
            // For this group the stored size counts only if the low three bits of that word equal
            // 4. A word of 0x000C gives 12 & 7 = 4 and keeps the size, while 0x0003 makes the item
            // one sector long.
            if (group->GetId() == 0x46540003) {
                group->GetItemInfo(k, CBufRef(info.data(), uint32_t(info.size())));
                uint16_t word = 0;
                std::memcpy(&word, info.data() + 6, 2);
                if ((word & 7) != 4) length = sectorSize;
            }
            // The end is inclusive: offset 1024 with length 512 ends at 1535 and does not spill
            // into a cell that starts at 1536. An item of zero or negative length ends at its own
            // offset and so counts in one cell.
            const int64_t end = length <= 0 ? offset : offset + length - 1;
            // An item across three cells raises three counters, but it raises the total by one.
            // The total is therefore the number of items and not the sum of the map.
            for (int c = g.cellOfOffset(offset); c <= g.cellOfOffset(end); ++c) ++counts[{c, group->GetId()}];
            ++total;
        }
    }
    return counts;
}

// Builds a map of the same shape as ExpectedCounts, so the two compare with ==. A cell without
// groups adds no key, and the same is true of untouched cells on the expected side.
std::map<std::pair<int, uint32_t>, uint32_t> ModelCounts(CScanProgressModel& model, int cells)
{
    std::map<std::pair<int, uint32_t>, uint32_t> counts;
    for (int c = 0; c < cells; ++c) {
        QList<GroupCount> groups;
        EXPECT_TRUE(model.cellGroups(c, groups));
        for (const GroupCount& g : groups) counts[{c, g.groupId}] = g.count;
    }
    return counts;
}

class ScanProgressModelTest : public engine_disk::ScannedDiskTest {};

TEST_F(ScanProgressModelTest, ADetailedMapCountsEveryItemOnceInTheCellsItTouches)
{
    QM_REQUIRE_DISK_TOOLS();
    const int drive = ScannedDrive();
    ASSERT_GE(drive, 0);
    const int64_t size = driveTotalSize(CDriveHandle(drive));
    CScanGeometry g;
    g.compute(QSize(300, 200), size, 512, true);
    if_ptr<IRScanItems> items(driveContainerOf(CDriveHandle(drive)));
    ASSERT_TRUE(items);
    int64_t total = 0;
    const auto expected = ExpectedCounts(items.get(), g, 512, total);
    ASSERT_GT(total, 0);

    CScanProgressModel model;
    SignalCounter seen(model);
    model.start(QThread::InheritPriority);
    // Polled as a running scan, so passes come once a second.
    model.setTarget(drive, true, true, g, {{0, size, true, false}});
    ASSERT_TRUE(seen.waitFor(seen.views, 1));
    // A third start means that the second pass is over, so an item counted twice by a repeated
    // pass would show in the comparison below.
    ASSERT_TRUE(seen.waitFor(seen.started, 3)) << "two more passes with nothing new";
    EXPECT_EQ(ModelCounts(model, g.cellCount()), expected) << "the last item read again is not counted again";
    EXPECT_EQ(seen.views, 1) << "a pass that painted nothing emits no updateView";
    const int rebuilt = model.rebuilds();
    QPixmap pixmap;
    model.copyImage(pixmap);
    EXPECT_EQ(pixmap.size(), QSize(300, 200));
    QList<GroupCount> none;
    // Valid cells run from 0 to cellCount() - 1, so one past the end and -1 must both be refused.
    EXPECT_FALSE(model.cellGroups(g.cellCount(), none));
    EXPECT_FALSE(model.cellGroups(-1, none));

    // An equal grid from another size is no rebuild; a new one is.
    CScanGeometry same;
    // At the 11 pixel cell step used in the view's test, widths 300 and 305 both hold 27 whole
    // steps and heights 200 and 208 both hold 18.
    same.compute(QSize(305, 208), size, 512, true);
    model.setGeometry(same);
    CScanGeometry other;
    other.compute(QSize(120, 60), size, 512, true);
    model.setGeometry(other);
    ASSERT_TRUE(seen.waitFor(seen.views, 2));
    EXPECT_EQ(model.rebuilds(), rebuilt + 1);
    EXPECT_EQ(ModelCounts(model, other.cellCount()), ExpectedCounts(items.get(), other, 512, total));

    // The scan ended: one last pass, then finished and asleep.
    model.setTarget(drive, false, true, other, {{0, size, true, false}});
    ASSERT_TRUE(seen.waitFor(seen.finished, 1));
    const int startedBefore = seen.started;
    // The pause is longer than the one second between passes. Sleeping delivers no events, so a
    // start signal sent meanwhile is counted only by the processEvents call that follows.
    QThread::msleep(1300);
    QCoreApplication::processEvents();
    EXPECT_EQ(seen.started, startedBefore) << "no polling once no scan runs";

    // Simple View reads no items.
    const int64_t read = model.itemsRead();
    model.setTarget(drive, false, false, other, {{0, size, true, false}});
    ASSERT_TRUE(seen.waitFor(seen.finished, 2));
    EXPECT_EQ(model.itemsRead(), read);
    QList<GroupCount> groups;
    // A valid cell still answers true here, but with an empty list. That tells a cell without
    // counts from a cell outside the grid.
    ASSERT_TRUE(model.cellGroups(0, groups));
    EXPECT_TRUE(groups.isEmpty());
}

TEST_F(ScanProgressModelTest, WithoutADriveItSleepsAndItsDestructionIsPrompt)
{
    CScanProgressModel idle;
    SignalCounter seen(idle);
    idle.start(QThread::InheritPriority);
    QThread::msleep(100);
    QCoreApplication::processEvents();
    EXPECT_EQ(seen.started, 0);

    // A drive without scan groups, polled as if scanned: regions only.
    QByteArray bytes(1 << 20, '\x11');
    const QString path = QString::fromStdString(folder) + "/plain.img";
    {
        // The inner block closes the file, and so flushes it, before the drive is opened on the
        // same path.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    const int drive = OpenDrive(path.toStdString());
    ASSERT_GE(drive, 0);
    CScanGeometry g;
    g.compute(QSize(100, 100), 1 << 20, 512, true);
    QElapsedTimer timer;
    {
        // The model is on the heap so that its deletion can be timed alone. The first pass has
        // started by then and the target says a scan runs, so the model is inside its polling
        // cycle when it is deleted.
        auto* model = new CScanProgressModel;
        SignalCounter counts(*model);
        model->start(QThread::InheritPriority);
        model->setTarget(drive, true, true, g, {{0, 1 << 20, false, false}});
        ASSERT_TRUE(counts.waitFor(counts.started, 1));
        timer.start();
        delete model;
        QCoreApplication::processEvents();
        EXPECT_EQ(counts.views, 0);
    }
    EXPECT_LT(timer.elapsed(), 1000) << "the destructor does not wait out the poll";
}

}  // namespace
