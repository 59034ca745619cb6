/*
 * Checks the byte-to-byte image task and its two helpers, the block size choice and the removal of
 * earlier image files, against real files in the fixture's folder. The task tests write or build a
 * source image, open it as a drive with OpenDrive, run a CCreateByteImageTask on that drive's
 * index and then compare the target file, the task's error text and the log. RunTask's result
 * tells the ends apart: 0 for a finished run, 1 for a failed one, 2 for a canceled one. The log is
 * filled through a queue, so a test that counts new records has to drain it before and after the
 * step it measures.
 */
#include "gui/tasks/byte_image_task.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "engine/scan/tests/scan_test_support.h"
#include "gui/drives/drive_handle.h"
#include "gui/drives/drive_properties.h"
#include "gui/tasks/scan_info_tasks.h"
#include "gui/tasks/tests/engine_disk_fixture.h"

namespace {

using engine_disk::DiskArrayTest;
using engine_disk::RunTask;

// True only when the file opened and every byte was taken, so a short write fails the calling
// assertion. An existing file of that name is replaced.
bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

TEST(ByteImageBlocks, AHundredReadsWithinTenKiBAndOneMiB)
{
    struct Case {
        int64_t bytes, block;
    };
    // The block is a hundredth of the size, rounded down and held between 10240 and 1048576.
    // 500000 / 100 = 5000 is raised to 10240, while 50000000 / 100 = 500000 stays. The last two
    // cases sit on the upper limit: 104857600 gives exactly 1048576, and one byte less gives
    // 1048575.
    for (const Case c : {Case{500000, 10240}, Case{50000000, 500000}, Case{1000000000000, 1048576}, Case{1, 10240},
                         Case{104857600, 1048576}, Case{104857599, 1048575}})
        EXPECT_EQ(byteImageBlockSize(c.bytes), c.block) << c.bytes;
}

class ByteImageTest : public DiskArrayTest {
protected:
    // An empty name gives the folder itself with a trailing slash, which the removal test uses to
    // wipe and recreate it.
    QString Path(const char* name) const { return QString::fromStdString(folder) + "/" + name; }
};

TEST_F(ByteImageTest, RemovingEarlierImageFiles)
{
    ProviderPtr provider = VirtualPath::make(Path("x"))->provider();
    struct Case {
        const char* target;
        bool onlyFirst;
        std::vector<const char*> existing;
        // Must be in name order: it is compared as a list with QDir's entries, which come sorted
        // by name.
        std::vector<const char*> left;
        int removed;
    };
    // With onlyFirst the numbered followers stay. Without it the numbering is followed until a
    // name is missing: disk2 goes, but disk4 stays because there is no disk3. A target without an
    // extension is looked for with a trailing dot, so "plain." goes and "plain" stays. Finding
    // nothing to remove is still a success.
    const Case cases[] = {
        {"disk.part.img", true, {"disk.part.img", "disk2.part.img"}, {"disk2.part.img"}, 1},
        {"disk.part.img", false, {"disk.part.img", "disk2.part.img", "disk4.part.img"}, {"disk4.part.img"}, 2},
        {"plain", true, {"plain.", "plain"}, {"plain"}, 1},
        {"none.dsk", false, {}, {}, 0},
    };
    for (const Case& c : cases) {
        QDir(Path("")).removeRecursively();
        QDir().mkpath(Path(""));
        for (const char* name : c.existing) ASSERT_TRUE(WriteFile(Path(name), "x"));
        // What earlier work of the process left queued in the log arrives
        // first; the removals' records are through once a mark posted
        // after them has come back.
        ASSERT_TRUE(drainLogQueue(logViewProxy()));
        // Taken after the drain, so that only records added by this case's removals are counted
        // from here on.
        const size_t before = log.count();
        QString error;
        EXPECT_TRUE(removeExistingImageFiles(Path(c.target), provider, c.onlyFirst, error)) << c.target;
        QStringList left = QDir(Path("")).entryList(QDir::Files);
        QStringList expected;
        for (const char* name : c.left) expected << name;
        EXPECT_EQ(left, expected) << c.target;
        ASSERT_TRUE(drainLogQueue(logViewProxy()));
        const std::vector<LogRecord> records = log.records();
        size_t logged = 0;
        // The drain leaves its own mark among the records; it is not a removal and is left out of
        // the count.
        for (size_t i = before; i < records.size(); ++i) logged += records[i].text != logQueueDrainedMark() ? 1 : 0;
        EXPECT_EQ(logged, size_t(c.removed)) << c.target;
    }
    QString error;
    // Without a provider the call fails, even though no such file exists.
    EXPECT_FALSE(removeExistingImageFiles(Path("a.img"), ProviderPtr(), true, error));
    // A file that cannot go: a folder of that name.
    QDir().mkpath(Path("busy.img/inner"));
    EXPECT_FALSE(removeExistingImageFiles(Path("busy.img"), provider, true, error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("The file \""))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("\" cannot be overwritten. Error: "))) << error.toStdString();
}

TEST_F(ByteImageTest, TheImageEqualsTheSourceAndAScanInformationFileComesWithIt)
{
    QM_REQUIRE_DISK_TOOLS();
    const std::string disk = folder + "/source.img";
    ASSERT_TRUE(engine_disk::MakeSmallDisk(disk, true));
    const int index = OpenDrive(disk);
    ASSERT_GE(index, 0);
    // Puts a file in the target's place, so the run also has to remove it first; the log line
    // checked below proves that it did.
    ASSERT_TRUE(WriteFile(Path("copy.dsk"), "older image"));
    smart_ptr<CCreateByteImageTask> task;
    task.adopt(new CCreateByteImageTask(index, VirtualPath::make(Path("copy.dsk")), nullptr));
    EXPECT_EQ(task->title(), QStringLiteral("Byte-to-byte drive image creation"));
    task->setIoTries(2);
    task->setScanWhileImaging(true);
    task->setScanInfoTarget(VirtualPath::make(Path("copy.scn")));
    // -1 sets every option bit.
    task->setScanOptions(-1);
    ASSERT_EQ(RunTask(task.get()), 0) << task->errorText().toStdString();
    EXPECT_EQ(engine_disk::Sha256OfFile(Path("copy.dsk")), engine_disk::Sha256OfFile(QString::fromStdString(disk)));
    // A finished copy stands at the top of the 16-bit progress range.
    EXPECT_EQ(task->position(), 65535);
    EXPECT_FALSE(task->driveName().isEmpty());
    const QStringList lines = Logged();
    EXPECT_TRUE(lines.contains(QStringLiteral("The file \"%1\" was successfully removed").arg(Path("copy.dsk"))));
    EXPECT_EQ(lines.filter(QStringLiteral("Image was built in ")).size(), 1);

    // The scan information made while imaging opens into the drive as a
    // scan would leave it.
    smart_ptr<COpenScanTask> open;
    open.adopt(new COpenScanTask(index, VirtualPath::make(Path("copy.scn")), nullptr));
    ASSERT_EQ(RunTask(open.get()), 0);
    int found = 0;
    // Partitions are matched by their byte offset, the start sector times 512. Counting them,
    // rather than stopping at the first, also catches a volume listed twice.
    for (uint32_t i = 0; i < array->GetCount(); ++i)
        if (driveKind(CDriveHandle(int(i))) == kDriveKindPartition &&
            drivePartitionOffset(CDriveHandle(int(i))) == engine_disk::kSmallFatStart * 512)
            ++found;
    EXPECT_EQ(found, 1) << "the FAT16 volume from the scan information";
}

TEST_F(ByteImageTest, AShortSourceFailsTheTaskWithItsStatus)
{
    // A source of 1 MiB whose device is gone after 300 KiB: a read gives
    // nothing there, with the status of the lost device.
    const QString source = Path("short.img");
    ASSERT_TRUE(WriteFile(source, QByteArray(1 << 20, '\x42')));
    const int index = OpenDrive(source.toStdString());
    ASSERT_GE(index, 0);
    if_ptr<scan_tests::CTestIo> faulty(new scan_tests::CTestIo(std::vector<uint8_t>(1 << 20, 0x42)));
    faulty->goneAt = 300 * 1024;
    // The override belongs to the class, not to one task: it is set before the task is made and
    // taken back after the run, so that the tasks further down read their own drive.
    CCreateByteImageTask::setSourceForTest(faulty.get());
    smart_ptr<CCreateByteImageTask> task;
    task.adopt(new CCreateByteImageTask(index, VirtualPath::make(Path("short.dsk")), nullptr));
    EXPECT_EQ(RunTask(task.get()), 1) << "a truncated image is no success";
    CCreateByteImageTask::setSourceForTest(nullptr);
    EXPECT_FALSE(task->errorText().isEmpty());
    // What was read before the loss is kept: the target ends at exactly 307200 bytes.
    EXPECT_EQ(QFile(Path("short.dsk")).size(), 300 * 1024);
    EXPECT_EQ(Logged().filter(QStringLiteral(", status=")).size(), 1) << "the status line with the code";

    // No drive: the error text names no drive.
    smart_ptr<CCreateByteImageTask> none;
    // Index 99 is not in the drive list, so the message ends right after "for ".
    none.adopt(new CCreateByteImageTask(99, VirtualPath::make(Path("none.dsk")), nullptr));
    EXPECT_EQ(RunTask(none.get()), 1);
    EXPECT_EQ(none->errorText(), QStringLiteral("Cannot create image file for "));
    // A target in a folder that does not exist: the write failure report.
    smart_ptr<CCreateByteImageTask> nowhere;
    nowhere.adopt(new CCreateByteImageTask(index, VirtualPath::make(Path("missing/x.dsk")), nullptr));
    EXPECT_EQ(RunTask(nowhere.get()), 1);
    EXPECT_FALSE(nowhere->errorText().isEmpty());
    EXPECT_EQ(Logged().filter(QStringLiteral("Cannot create image file for ")).size(), 2);
}

TEST_F(ByteImageTest, ACancelStopsTheCopy)
{
    const QString source = Path("big.img");
    {
        // The inner scope closes the file before it is opened as a drive. Resizing gives it 400
        // MiB without writing the data, enough for the copy to be still running when the cancel
        // arrives.
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(int64_t(400) << 20));
    }
    const int index = OpenDrive(source.toStdString());
    ASSERT_GE(index, 0);
    smart_ptr<CCreateByteImageTask> task;
    task.adopt(new CCreateByteImageTask(index, VirtualPath::make(Path("big.dsk")), nullptr));
    // The 100 ms count from the task's start signal, not from the launch, so the cancel meets a
    // task that is already running.
    QObject::connect(task.get(), &CDriveTask::taskStarted, [&] { QTimer::singleShot(100, [&] { task->cancel(); }); });
    EXPECT_EQ(RunTask(task.get()), 2);
    EXPECT_LT(QFile(Path("big.dsk")).size(), int64_t(400) << 20) << "the copy stopped";
    EXPECT_TRUE(QFile::exists(Path("big.dsk"))) << "a partial image stays";
}

}  // namespace
