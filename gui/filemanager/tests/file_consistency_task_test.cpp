/*
 * Runs the file map check over a recorded I/O object and compares what it leaves in the shared
 * CFileConsistencyData. Run takes a task to its end and returns the outcome, 0 for a completed
 * check and 1 for a failed one; the tests then lock the data and read states, blocks and counters.
 * The check queries recorded regions in chunks of 1024 sectors. In window mode positions count
 * from pageStart, otherwise from the start of the file.
 */
#include "gui/filemanager/file_consistency_task.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>
#include <vector>

#include "gui/filemanager/tests/recorded_io.h"
#include "gui/tasks/tests/engine_disk_fixture.h"

namespace {

using engine_disk::RunTask;
using filemap_testing::RecordedIo;

class FileCheckTest : public ::testing::Test {
protected:
    // Delivers pending deleteLater calls before the fixture's members go, so a task deleted here
    // can still release its I/O object.
    void TearDown() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    // The I/O objects live as long as the last task that holds one.
    RecordedIo& Io(int64_t size)
    {
        // The vector owns pointers, so the reference returned stays valid when a later call makes
        // the vector grow.
        ios.push_back(RecordedIo::Make(size, 512));
        return *ios.back();
    }
    std::vector<filemap_testing::RecordedIoPtr> ios;
    int Run(RecordedIo& io, const FileConsistencyDataPtr& data, bool window,
            smart_ptr<CFileConsistencyTask>* out = nullptr)
    {
        smart_ptr<CFileConsistencyTask> task;
        task.adopt(new CFileConsistencyTask(0, 512, &io, QStringLiteral("f.bin"), data, nullptr, window));
        const int outcome = RunTask(task.get());
        task->updateProgress();
        // Keeps the task alive for a caller that wants to read its title, totals or message after
        // the run.
        if (out != nullptr) *out = task;
        return outcome;
    }
};

TEST_F(FileCheckTest, RecordedSectorsAreShownWhereTheyLie)
{
    RecordedIo& io = Io(1048576);
    // The first number is the sector, the second its region kind: {8, 8} gives sector 8 the kind
    // 8, which shows as kSectorUnstable. Sectors not listed come out as kSectorOk.
    io.kinds = {{5, kIoRegionReadOnRetry}, {8, 8}, {16, kIoRegionUnreadable}, {17, kIoRegionUnreadableFilled}};
    auto data = std::make_shared<CFileConsistencyData>();
    smart_ptr<CFileConsistencyTask> task;
    ASSERT_EQ(Run(io, data, false, &task), 0);
    EXPECT_EQ(task->title(), QStringLiteral("File map check"));
    EXPECT_EQ(task->total(), 2048);
    EXPECT_EQ(task->result(), 1048576);
    EXPECT_EQ(task->progressMessage(), QStringLiteral("2048/2048 sectors checked"));
    EXPECT_EQ(io.queries, 2) << "two chunks of 1024 sectors";
    EXPECT_EQ(io.reads, 0) << "no byte of the file is read";
    QMutexLocker lock(&data->mutex());
    EXPECT_EQ(data->sectorSize, 512);
    EXPECT_EQ(data->fileSize, 1048576);
    EXPECT_EQ(data->fileChecked, 2048);
    EXPECT_EQ(data->runChecked, 2048);
    ASSERT_EQ(data->sectorStates.size(), 2048u);
    for (int64_t s : {0, 4, 6, 2047}) EXPECT_EQ(data->sectorStates[size_t(s)], kSectorOk) << s;
    EXPECT_EQ(data->sectorStates[5], kSectorOkWithRetries);
    EXPECT_EQ(data->sectorStates[8], kSectorUnstable);
    EXPECT_EQ(data->sectorStates[16], kSectorBad);
    EXPECT_EQ(data->sectorStates[17], kSectorBadIgnored);
    ASSERT_EQ(data->blocks.size(), 65536u);
    // 2048 sectors fit into 65536 blocks, so a block holds one sector and the blocks from 2048 on
    // stay empty.
    EXPECT_EQ(data->sectorsPerBlock(), 1);
    EXPECT_EQ(data->blocks[16].count(kSectorBad), 1);
    EXPECT_TRUE(data->blocks[2048].isEmpty());
    EXPECT_EQ(io.refs.load(), 2) << "the task still holds its reference";
}

TEST_F(FileCheckTest, SizesThatFailOrLeaveTheLastSector)
{
    auto data = std::make_shared<CFileConsistencyData>();
    RecordedIo& small = Io(511);
    EXPECT_EQ(Run(small, data, false), 1) << "shorter than a sector";
    EXPECT_EQ(data->fileSize, -1) << "the data is not touched";
    RecordedIo& odd = Io(1048577);
    smart_ptr<CFileConsistencyTask> task;
    EXPECT_EQ(Run(odd, data, false, &task), 0);
    // 1048577 / 512 is 2048 with one byte left over, and that byte adds no sector to the total.
    EXPECT_EQ(task->total(), 2048);
    smart_ptr<CFileConsistencyTask> none;
    none.adopt(new CFileConsistencyTask(0, 512, nullptr, QString(), data, nullptr, false));
    EXPECT_EQ(RunTask(none.get()), 1) << "no file object";
}

TEST_F(FileCheckTest, UncoveredSectorsAreNotProcessedInTheirPlace)
{
    // Sectors 100 to 199 have no region, and the engine covers only the
    // first 1500 sectors: the first chunk fully, the second partly.
    RecordedIo& io = Io(3000 * 512);
    io.gapFrom = 100;
    // The end is exclusive: sector 200 is good again.
    io.gapTo = 200;
    io.coveredEnd = 1500 * 512;
    io.kinds = {{1400, kIoRegionUnreadable}};
    auto data = std::make_shared<CFileConsistencyData>();
    ASSERT_EQ(Run(io, data, false), 0);
    QMutexLocker lock(&data->mutex());
    EXPECT_EQ(data->sectorStates[99], kSectorOk);
    EXPECT_EQ(data->sectorStates[150], kSectorNotProcessed);
    EXPECT_EQ(data->sectorStates[200], kSectorOk);
    ASSERT_GE(data->sectorStates.size(), 2048u) << "the partly covered chunk keeps its positions";
    EXPECT_EQ(data->sectorStates[1400], kSectorBad);
    EXPECT_EQ(data->sectorStates[1600], kSectorNotProcessed);
    EXPECT_EQ(data->blocks[1600].count(kSectorNotProcessed), 1);
    // The third chunk would begin at sector 2048, beyond the 1500 covered ones, so the count stops
    // at two chunks although the file has 3000 sectors.
    EXPECT_EQ(data->fileChecked, 2048) << "the check ended at the query that covered nothing";
}

TEST_F(FileCheckTest, WindowModeChecksFromThePageStart)
{
    RecordedIo& io = Io(100 * 512);
    io.kinds = {{60, kIoRegionUnreadable}};
    auto data = std::make_shared<CFileConsistencyData>();
    {
        // The page start has to be in place before the task runs, and the inner scope frees the
        // mutex for the run.
        QMutexLocker lock(&data->mutex());
        data->pageStart = 50;
    }
    smart_ptr<CFileConsistencyTask> task;
    ASSERT_EQ(Run(io, data, true, &task), 0);
    // The total is the capacity of the window, not the 50 sectors left in the file.
    EXPECT_EQ(task->total(), 32768);
    EXPECT_EQ(task->progressMessage(), QStringLiteral("1024/32768 sectors checked"))
        << "whole chunks, ended by the query that covered nothing";
    QMutexLocker lock(&data->mutex());
    EXPECT_EQ(data->capacity, 32768);
    EXPECT_TRUE(data->blocks.empty());
    // Sector 60 of the file is position 60 - 50 = 10; position 60 below would be sector 110 of a
    // file of 100.
    EXPECT_EQ(data->sectorStates[10], kSectorBad) << "positions count from the page start";
    EXPECT_EQ(data->sectorStates[0], kSectorOk);
    EXPECT_EQ(data->sectorStates[60], kSectorNotProcessed) << "past the file's end";
}

}  // namespace
