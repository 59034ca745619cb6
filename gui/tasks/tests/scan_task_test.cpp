#include "gui/tasks/scan_task.h"

#include <gtest/gtest.h>

#include <QThread>
#include <QTimer>

#include <atomic>
#include <thread>

#include "engine/drives/simple_progress.h"
#include "engine/io/io_hook.h"
#include "engine/scan/scan_interfaces.h"
#include "gui/drives/drive_handle.h"
#include "gui/drives/drive_names.h"
#include "gui/drives/drive_properties.h"
#include "gui/tasks/tests/engine_disk_fixture.h"
#include "gui/tasks/tests/task_test_support.h"
#include "gui/app/time_span_decorator.h"
#include "gui/testing/modal_box_answerer.h"

namespace {

using engine_disk::DiskArrayTest;
using engine_disk::RunTask;
using engine_disk::kSector;

struct FoundObject {
    int64_t offset;
    int64_t size;
    QString name;
};

// The partitions the analysis put into the array: offset, size and name of
// each object of kind 32.
std::vector<FoundObject> FoundPartitions(IRDriveArray* array)
{
    std::vector<FoundObject> found;
    for (uint32_t i = 0; i < array->GetCount(); ++i) {
        const CDriveHandle drive(static_cast<int>(i));
        if (drive.isNull() || driveKind(drive) != kDriveKindPartition) continue;
        QString name;
        driveDisplayName(drive, name);
        found.push_back({drivePartitionOffset(drive), driveTotalSize(drive), name});
    }
    return found;
}

class ScanTaskTest : public DiskArrayTest {};

TEST_F(ScanTaskTest, AWipedTableIsFoundAgainAtItsOffsets)
{
    QM_REQUIRE_DISK_TOOLS();
    const std::string disk = folder + "/wiped.img";
    ASSERT_TRUE(engine_disk::MakeDisk(disk, true));
    const int index = OpenDrive(disk);
    ASSERT_GE(index, 0);
    QString name;
    ASSERT_TRUE(driveDisplayName(CDriveHandle(index), name));
    smart_ptr<CScanTask> task;
    task.adopt(new CScanTask(index, nullptr));
    EXPECT_EQ(task->title(), QStringLiteral("Scanning drive %1").arg(name));
    EXPECT_EQ(task->progressInterval(), 1000);
    task->addRegion(0, driveTotalSize(CDriveHandle(index)));
    ASSERT_EQ(RunTask(task.get()), 0);

    // sfdisk's offsets and sizes, then the files found by signature.
    const std::vector<FoundObject> found = FoundPartitions(array.get());
    const std::pair<int64_t, int64_t> expected[] = {{engine_disk::kNtfsStart, engine_disk::kNtfsSize},
                                                    {engine_disk::kFatStart, engine_disk::kFatSize},
                                                    {engine_disk::kExfatStart, engine_disk::kExfatSize}};
    for (const auto& pair : expected) {
        const int64_t start = pair.first, sectors = pair.second;
        const auto it =
            std::find_if(found.begin(), found.end(), [&](const FoundObject& o) { return o.offset == start * kSector; });
        ASSERT_NE(it, found.end()) << "nothing found at sector " << start;
        // NTFS keeps its backup boot sector after the volume's last sector.
        const int64_t volume = start == engine_disk::kNtfsStart ? sectors - 1 : sectors;
        EXPECT_EQ(it->size, volume * kSector) << "at sector " << start;
    }
    const auto extra = std::find_if(found.begin(), found.end(),
                                    [](const FoundObject& o) { return o.name == QStringLiteral("Extra Found Files"); });
    ASSERT_NE(extra, found.end()) << "the JPEG and the PNG in the free space";
    EXPECT_TRUE(driveScanUnsaved(CDriveHandle(index)));
    EXPECT_EQ(task->sectorSize(), 512);

    ASSERT_TRUE(log.waitFor(1));
    EXPECT_EQ(Logged(QStringLiteral("Scan has been completed for ")).size(), 1);
    EXPECT_EQ(Logged(QStringLiteral("Scan has been completed for %1 in ").arg(name)).size(), 1);
    EXPECT_TRUE(Logged(QStringLiteral("Cannot reconstruct")).isEmpty());
}

// A cancel ends the reads, not the results: what was read is analysed (a
// cancel at the start reads little or nothing, so what is found is not
// fixed), and the log says the scan stopped rather than failed.
TEST_F(ScanTaskTest, ACancelStillAnalysesThePartRead)
{
    QM_REQUIRE_DISK_TOOLS();
    const std::string disk = folder + "/cancel.img";
    ASSERT_TRUE(engine_disk::MakeSmallDisk(disk, true));
    const int index = OpenDrive(disk);
    ASSERT_GE(index, 0);
    smart_ptr<CScanTask> task;
    task.adopt(new CScanTask(index, nullptr));
    task->addRegion(0, driveTotalSize(CDriveHandle(index)));
    // Canceled as it starts: a fast machine reads the whole disk in less
    // time than any timer a test could set.
    QObject::connect(task.get(), &CDriveTask::taskStarted, [&] { task->cancel(); });
    EXPECT_EQ(RunTask(task.get()), 2);
    EXPECT_TRUE(task->stopped());
    EXPECT_TRUE(task->outcome().startsWith(QStringLiteral("Scan has been stopped for ")))
        << task->outcome().toStdString();
    ASSERT_TRUE(log.waitFor(1));
    EXPECT_EQ(Logged(QStringLiteral("Scan has been stopped for ")).size(), 1);
    EXPECT_TRUE(Logged(QStringLiteral("Cannot reconstruct file system on ")).isEmpty());
}

// A stop that reached the drive's scan only after its last read (the scan
// was ending) does not carry over: the next task, with nothing left to
// read, goes straight to the analysis and the analysis runs.
TEST_F(ScanTaskTest, ALateStopOfAnEarlierScanLeavesTheNextAnalysisAlone)
{
    QM_REQUIRE_DISK_TOOLS();
    const std::string disk = folder + "/late-stop.img";
    ASSERT_TRUE(engine_disk::MakeSmallDisk(disk, true));
    const int index = OpenDrive(disk);
    ASSERT_GE(index, 0);
    smart_ptr<CScanTask> scan;
    scan.adopt(new CScanTask(index, nullptr));
    scan->addRegion(0, driveTotalSize(CDriveHandle(index)));
    ASSERT_EQ(RunTask(scan.get()), 0);
    ASSERT_FALSE(FoundPartitions(array.get()).empty());
    {
        if_ptr<IRProgressSimple> progress(driveScanProgress(CDriveHandle(index)));
        ASSERT_TRUE(progress);
        progress->Cancel();
    }

    smart_ptr<CScanTask> analysis;
    analysis.adopt(new CScanTask(index, nullptr));
    EXPECT_TRUE(analysis->regions().isEmpty());
    EXPECT_EQ(RunTask(analysis.get()), 0);
    EXPECT_FALSE(FoundPartitions(array.get()).empty()) << "the analysis ran";
}

// A scan that goes on from an earlier one (Continue on the scan page)
// says how long the whole scan took, the earlier part's hour included.
TEST_F(ScanTaskTest, AContinuedScanCountsTheEarlierPartsTime)
{
    QM_REQUIRE_DISK_TOOLS();
    const std::string disk = folder + "/continued.img";
    ASSERT_TRUE(engine_disk::MakeSmallDisk(disk, true));
    const int index = OpenDrive(disk);
    ASSERT_GE(index, 0);
    QString name;
    ASSERT_TRUE(driveDisplayName(CDriveHandle(index), name));
    // The task clock stands still: the whole scan took the earlier hour.
    task_test::TestClock clock;
    smart_ptr<CScanTask> task;
    task.adopt(new CScanTask(index, nullptr));
    const qint64 total = driveTotalSize(CDriveHandle(index));
    task->addRegion(total / 2, total - total / 2);
    task->setStartingPoint(task->progressScale() / 2, 3600000);
    ASSERT_EQ(RunTask(task.get()), 0);
    EXPECT_EQ(task->outcome(), QStringLiteral("Scan has been completed for %1 in %2")
                                   .arg(name, CTimeSpanDecorator().format(3600000, 5, 2, false)));
}

TEST(ScanTaskRegions, RegionsAndOptions)
{
    smart_ptr<CScanTask> task;
    task.adopt(new CScanTask(-1, nullptr));
    task->addRegion(-100, 4096);
    task->addRegion(10, 0);
    task->addRegion(10, -5);
    task->addRegion(8192, 512);
    ASSERT_EQ(task->regions().size(), 2);
    EXPECT_EQ(task->regions()[0], qMakePair(qint64(0), qint64(4096)));
    EXPECT_EQ(task->regions()[1], qMakePair(qint64(8192), qint64(512)));
    EXPECT_EQ(task->scanOptions(), 0xFFFFFFFFu) << "no view state: every scanner";
    task->setScanOptions(0xFFFFFFFE);
    EXPECT_EQ(task->scanOptions(), 0xFFFFFFFEu);
    // No drive: the task fails without reading.
    EXPECT_EQ(RunTask(task.get()), 1);
}

// The engine's error hook, called as an engine reader thread calls it:
// the first two errors of a scan go to the engine's own decision, the
// third and later ask the user until "Ignore All".
TEST(ScanTaskErrors, TheThirdReadErrorAsksTheUser)
{
    smart_ptr<CScanTask> task;
    task.adopt(new CScanTask(-1, nullptr));
    CRIoStatus status;
    status.hookContext = &task->errorContext();
    IoRequest request;
    IoRequest::Init(&request, kIoOperationRead, &status, nullptr);
    request.maxAttempts = 1;
    request.attempt = 1;
    const uint32_t engineDecision = DefaultIoHookDecision(request);

    auto callFromEngineThread = [&](uint32_t code) {
        status.statusCode = code;
        // Written on the engine's thread while this one answers the question.
        std::atomic<uint32_t> answer{99};
        std::thread engine([&] { answer = CScanTask::onIoError(&request); });
        while (answer.load() == 99) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        engine.join();
        return answer.load();
    };

    qm_testing::ModalBoxAnswerer answerer;
    EXPECT_EQ(callFromEngineThread(kStatusReadFailed), engineDecision);
    EXPECT_EQ(callFromEngineThread(kStatusWriteFailed), engineDecision);
    EXPECT_EQ(callFromEngineThread(0x1234), engineDecision) << "another code is not counted and never asks";
    EXPECT_EQ(answerer.answered(), 0);

    struct Case {
        QMessageBox::StandardButton button;
        uint32_t answer;
    };
    const Case cases[] = {
        {QMessageBox::Abort, kIoHookFail}, {QMessageBox::Retry, kIoHookRetry}, {QMessageBox::Ignore, engineDecision}};
    for (const Case& c : cases) {
        answerer.expect(QStringLiteral("The drive is experiencing too many read errors"), c.button,
                        c.button == QMessageBox::Abort, QStringLiteral("ScanReadErrorBox"));
        EXPECT_EQ(callFromEngineThread(kStatusReadFailed), c.answer) << c.button;
    }
    answerer.expectButton(QStringLiteral("Vellmarch Recovery Services"), QStringLiteral("Ignore All"));
    EXPECT_EQ(callFromEngineThread(kStatusReadFailed), engineDecision);
    EXPECT_TRUE(task->errorContext().ignoreAll);
    EXPECT_EQ(callFromEngineThread(kStatusReadFailed), engineDecision) << "no question after Ignore All";
    EXPECT_EQ(answerer.answered(), 4);
    EXPECT_EQ(task->errorContext().errorCount, 7u);
    EXPECT_TRUE(CScanTask::scanErrorText().contains(QStringLiteral("<a href=")));
}

}  // namespace
