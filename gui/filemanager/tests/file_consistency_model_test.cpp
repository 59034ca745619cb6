#include "gui/filemanager/file_consistency_model.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <atomic>

#include "gui/filemanager/tests/file_map_test_support.h"
#include "gui/testing/queued_signal_counter.h"

namespace {

using file_map_test::Geometry;
using file_map_test::Stored;

FileConsistencyDataPtr Data(int64_t fileSize, int64_t sectorSize)
{
    auto data = std::make_shared<CFileConsistencyData>();
    QMutexLocker lock(&data->mutex());
    data->fileSize = fileSize;
    data->sectorSize = sectorSize;
    return data;
}

FileMapRegions WholeFile(int64_t size) { return {{0, size, 0, 1}}; }

// Runs the model over the data until a pass ended with no check running.
void Settle(CFileConsistencyModel& model, int64_t size, const FileMapGeometry& g, const FileConsistencyDataPtr& data)
{
    // The signal comes from the model's thread, maybe before a wait began:
    // its emissions are counted on this thread while it waits.
    qm_testing::QueuedSignalCounter finished(&model, &CFileConsistencyModel::updateFinished);
    model.setFile(1, false, true, g, WholeFile(size), data);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() > 0; }, 5000));
}

TEST(FileConsistencyModel, PagesShareTheirLastSector)
{
    struct Case {
        int64_t fileSize;
        bool next;
    };
    for (const Case c : {Case{4096, true}, Case{4000, false}}) {
        CFileConsistencyModel model;
        const FileMapGeometry g = Geometry({300, 200}, c.fileSize, 512);
        ASSERT_EQ(g.cellCount(), 8);
        auto data = Data(c.fileSize, 512);
        model.setFile(1, false, true, g, WholeFile(c.fileSize), data);
        EXPECT_TRUE(model.needsSectorDetail());
        EXPECT_EQ(model.pageStep(), 7);
        EXPECT_EQ(model.hasNextPage(), c.next) << c.fileSize;
        EXPECT_FALSE(model.hasPreviousPage());
        QSignalSpy needData(&model, &CFileConsistencyModel::needNewData);
        model.nextPage();
        EXPECT_EQ(model.pageStart(), c.next ? 7 : 0);
        EXPECT_EQ(needData.count(), c.next ? 1 : 0);
        model.previousPage();
        EXPECT_EQ(model.pageStart(), 0);
        model.previousPage();
        EXPECT_EQ(model.pageStart(), 0) << "at 0 it stays";
        EXPECT_EQ(needData.count(), c.next ? 3 : 2) << "every previous page asks again";
    }
    CFileConsistencyModel empty;
    EXPECT_FALSE(empty.needsSectorDetail());
    EXPECT_FALSE(empty.hasNextPage());
    EXPECT_EQ(empty.pageStart(), 0);
}

TEST(FileConsistencyModel, SectorDetailPaintsEachSector)
{
    CFileConsistencyModel model;
    model.start();
    const FileMapGeometry g = Geometry({300, 200}, 20 * 512, 512);
    auto data = Data(20 * 512, 512);
    {
        QMutexLocker lock(&data->mutex());
        data->init(CFileConsistencyData::kWholeFileCapacity, 20);
        data->resetWindow();
        data->resetBlocks();
        for (int s = 0; s < 20; ++s) {
            const SectorState state = s == 5 ? kSectorUnstable : s == 8 ? kSectorBad : kSectorOk;
            data->setSectorState(s, state);
            data->addBlockState(s, state);
        }
        data->runChecked = 20;
        data->fileChecked = 20;
    }
    Settle(model, 20 * 512, g, data);
    QPixmap pixmap;
    ASSERT_TRUE(model.fetchPixmap(&pixmap));
    EXPECT_FALSE(model.fetchPixmap(&pixmap)) << "unchanged since";
    const QImage img = pixmap.toImage().convertToFormat(QImage::Format_RGB16);
    auto cellPixel = [&](int cell) { return img.pixel((cell % 27) * 11 + 5, (cell / 27) * 11 + 5); };
    EXPECT_EQ(cellPixel(5), Stored(fileMapStateColor(kSectorUnstable)));
    EXPECT_EQ(cellPixel(8), Stored(fileMapStateColor(kSectorBad)));
    EXPECT_EQ(cellPixel(0), Stored(fileMapStateColor(kSectorOk)));
    EXPECT_EQ(cellPixel(19), Stored(fileMapStateColor(kSectorOk)));
    SectorStatePairs pairs;
    ASSERT_TRUE(model.cellStates(8, &pairs));
    EXPECT_EQ(pairs, (SectorStatePairs{{kSectorBad, 1}}));
    EXPECT_FALSE(model.cellStates(20, &pairs));
}

TEST(FileConsistencyModel, NothingIsPaintedBeforeTheFirstWholeFileCheck)
{
    CFileConsistencyModel model;
    model.start();
    const FileMapGeometry g = Geometry({300, 200}, 8 * 512, 512);
    auto data = Data(8 * 512, 512);
    {
        QMutexLocker lock(&data->mutex());
        data->init(CFileConsistencyData::kWindowCapacity, 8);
        data->resetWindow();
        for (int s = 0; s < 8; ++s) data->setSectorState(s, kSectorOk);
        data->runChecked = 8;
    }
    Settle(model, 8 * 512, g, data);
    QPixmap pixmap;
    ASSERT_TRUE(model.fetchPixmap(&pixmap));
    const QImage img = pixmap.toImage().convertToFormat(QImage::Format_RGB16);
    EXPECT_EQ(img.pixel(5, 5), Stored(fileMapRegionColor(true))) << "only the region under the cells";
}

TEST(FileConsistencyModel, BlocksFillCellsOfLargeFiles)
{
    CFileConsistencyModel model;
    model.start();
    const int64_t size = 104857600;
    const int64_t sectors = size / 512;
    const FileMapGeometry g = Geometry({100, 30}, size, 512);
    ASSERT_EQ(g.cellCount(), 18);
    auto data = Data(size, 512);
    {
        QMutexLocker lock(&data->mutex());
        data->init(CFileConsistencyData::kWholeFileCapacity, sectors);
        data->resetWindow();
        data->resetBlocks();
        // Half the file checked: the blocks past it stay empty.
        for (int64_t s = 0; s < sectors / 2; ++s) data->addBlockState(s, s == 30000 ? kSectorBad : kSectorOk);
        data->fileChecked = sectors / 2;
    }
    EXPECT_FALSE(model.needsSectorDetail());
    Settle(model, size, g, data);
    SectorStatePairs pairs;
    // Cells of 5825423 bytes (11377.8 sectors): sector 30000 lies in cell 2.
    ASSERT_TRUE(model.cellStates(2, &pairs));
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0], (std::pair<SectorState, int64_t>{kSectorBad, 1}));
    EXPECT_EQ(pairs[1].first, kSectorOk);
    pairs.clear();
    ASSERT_TRUE(model.cellStates(1, &pairs));
    EXPECT_EQ(pairs.size(), 1u);
    pairs.clear();
    ASSERT_TRUE(model.cellStates(12, &pairs));
    EXPECT_TRUE(pairs.empty()) << "past the check: not painted";
    // A cell merges the blocks of its own sectors, four to a block: cell 7
    // holds sectors 79644 to 91022, blocks 19911 to 22755.
    pairs.clear();
    ASSERT_TRUE(model.cellStates(7, &pairs));
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].second, (22755 - 19911 + 1) * 4);
    // Cell 8 (sectors 91022 to 102400) meets the first empty block, 25600:
    // it holds the blocks before it and the pass ends there.
    pairs.clear();
    ASSERT_TRUE(model.cellStates(8, &pairs));
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].second, (25600 - 22755) * 4);
    pairs.clear();
    ASSERT_TRUE(model.cellStates(9, &pairs));
    EXPECT_TRUE(pairs.empty());
}

// Has the model follow a running check of an 8-sector file that has reached
// no sector yet.
void FollowRunningCheck(CFileConsistencyModel& model)
{
    auto data = Data(8 * 512, 512);
    {
        QMutexLocker lock(&data->mutex());
        data->init(CFileConsistencyData::kWholeFileCapacity, 8);
        data->resetBlocks();
    }
    model.setFile(1, true, true, Geometry({300, 200}, 8 * 512, 512), WholeFile(8 * 512), data);
}

TEST(FileConsistencyModel, DestroyingAFollowingModelJoinsItsThread)
{
    QElapsedTimer timer;
    timer.start();
    {
        CFileConsistencyModel model;
        model.start();
        FollowRunningCheck(model);
        QThread::msleep(50);
    }
    EXPECT_LT(timer.elapsed(), 2000) << "the quit event is seen at the next wait";
}

// The destructor asks the thread to quit while a pass is under way: the
// thread ends there instead of beginning one more cycle (a pass consumes the
// restart event, so only the quit tells it apart from a page change).
TEST(FileConsistencyModel, AQuitDuringAPassEndsTheThreadBeforeAnotherCycle)
{
    std::atomic<int> started{0};
    std::atomic<bool> destroying{false};
    {
        CFileConsistencyModel model;
        QObject::connect(
            &model, &CFileConsistencyModel::updateStarted, &model,
            [&] {
                if (started.fetch_add(1) != 0) return;
                while (!destroying.load()) QThread::msleep(1);
                QThread::msleep(100);  // the destructor has set the quit by now
            },
            Qt::DirectConnection);
        model.start();
        FollowRunningCheck(model);
        QElapsedTimer timer;
        timer.start();
        while (started.load() == 0 && timer.elapsed() < 60000) QThread::msleep(1);
        ASSERT_EQ(started.load(), 1);
        destroying = true;
    }
    EXPECT_EQ(started.load(), 1) << "no cycle began after the quit";
}

}  // namespace
