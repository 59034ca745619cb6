#include "gui/tasks/scan_info_tasks.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>

#include "engine/objects/dyn_infos.h"
#include "gui/drives/drive_handle.h"
#include "gui/drives/drive_names.h"
#include "gui/drives/drive_properties.h"
#include "gui/tasks/drive_operations.h"
#include "gui/tasks/scan_task.h"
#include "gui/tasks/tests/engine_disk_fixture.h"
#include "gui/vfs/drive_relations.h"

namespace {

using engine_disk::DiskArrayTest;
using engine_disk::RunTask;

// (offset, size) of every found partition of the array, in array order.
std::vector<std::pair<int64_t, int64_t>> Found(IRDriveArray* array)
{
    std::vector<std::pair<int64_t, int64_t>> found;
    for (uint32_t i = 0; i < array->GetCount(); ++i) {
        const CDriveHandle drive(static_cast<int>(i));
        if (!drive.isNull() && driveKind(drive) == kDriveKindPartition)
            found.emplace_back(drivePartitionOffset(drive), driveTotalSize(drive));
    }
    return found;
}

class ScanInfoTasksTest : public DiskArrayTest {
protected:
    VirtualPathPtr Path(const std::string& name)
    {
        return VirtualPath::make(QString::fromStdString(folder + "/" + name));
    }

    // Saves the scan of `disk` as disk.scn and opens it onto the drive of
    // `other`: the open fails as for a file the task cannot read, takes
    // nothing of the file and logs that error for the drive, whose display
    // name it gives back in `name`.
    void ExpectScanRefusedOn(const std::string& disk, const std::string& other, QString& name)
    {
        ASSERT_TRUE(testsupport::RunCommand(std::string(QM_QUILLRECOVER) + " --scan --save-scn '" + folder +
                                            "/disk.scn' --list '" + disk + "' '" + folder + "/unused' >/dev/null"));
        const int index = OpenDrive(other);
        ASSERT_GE(index, 0);
        smart_ptr<COpenScanTask> open;
        open.adopt(new COpenScanTask(index, Path("disk.scn"), nullptr));
        EXPECT_EQ(RunTask(open.get()), 1);
        EXPECT_TRUE(Found(array.get()).empty()) << "nothing of the file was taken";
        driveDisplayName(CDriveHandle(index), name);
        EXPECT_FALSE(Logged(QStringLiteral("Error reading scan information for %1").arg(name)).isEmpty());
        // What the user is shown says it too, and why.
        EXPECT_TRUE(open->failureText().startsWith(
            QStringLiteral("Error reading scan information for %1\n\nThe scan information file ").arg(name)))
            << open->failureText().toStdString();
        EXPECT_TRUE(open->failureText().contains(QStringLiteral("belongs to another disk")));
    }
};

TEST_F(ScanInfoTasksTest, SavedResultsOpenIntoAFreshArrayWithoutScanning)
{
    QM_REQUIRE_DISK_TOOLS();
    const std::string disk = folder + "/disk.img";
    ASSERT_TRUE(engine_disk::MakeSmallDisk(disk, true));
    const int index = OpenDrive(disk);
    ASSERT_GE(index, 0);
    smart_ptr<CScanTask> scan;
    scan.adopt(new CScanTask(index, nullptr));
    scan->addRegion(0, driveTotalSize(CDriveHandle(index)));
    // Written by the scan as it goes, and saved again after it.
    scan->setScanInfoFile(Path("during.scn"));
    ASSERT_EQ(RunTask(scan.get()), 0);
    // The FAT volume and the pictures after it (Extra Found Files).
    const auto scanned = Found(array.get());
    ASSERT_GE(scanned.size(), 2u);
    EXPECT_FALSE(driveScanUnsaved(CDriveHandle(index))) << "written while scanning";
    setDriveScanUnsaved(CDriveHandle(index), true);

    smart_ptr<CSaveScanTask> save;
    save.adopt(new CSaveScanTask(index, Path("after.scn"), nullptr));
    EXPECT_EQ(save->title(), QStringLiteral("Save scan information"));
    EXPECT_EQ(save->progressSteps(), 0);
    ASSERT_EQ(RunTask(save.get()), 0);
    EXPECT_FALSE(driveScanUnsaved(CDriveHandle(index)));
    QString name;
    driveDisplayName(CDriveHandle(index), name);
    EXPECT_FALSE(
        Logged(QStringLiteral("Recognized partitions layout was successfully saved for %1").arg(name)).isEmpty());

    for (const char* file : {"during.scn", "after.scn"}) {
        if_ptr<IRDriveArray> fresh(CreateDriveArray());
        const int reopened = OpenDrive(disk, fresh.get());
        ASSERT_GE(reopened, 0);
        CDriveListManager::instance().setDriveArrayForTest(fresh.get());
        ASSERT_TRUE(Found(fresh.get()).empty());
        DriveViewState before;
        before.setFlags(DriveViewState::kGroupScanMask);
        ASSERT_TRUE(setDriveViewState(CDriveHandle(reopened), before));
        smart_ptr<COpenScanTask> open;
        open.adopt(new COpenScanTask(reopened, Path(file), nullptr));
        EXPECT_EQ(open->progressSteps(), 100);
        ASSERT_EQ(RunTask(open.get()), 0) << file;
        EXPECT_EQ(Found(fresh.get()), scanned) << file;
        EXPECT_FALSE(driveScanUnsaved(CDriveHandle(reopened)));
        DriveViewState state;
        ASSERT_TRUE(driveViewState(CDriveHandle(reopened), state));
        EXPECT_EQ(state.scanMapViewMode(), 1u);
        EXPECT_FALSE(Logged(QStringLiteral("has been loaded successfully in")).isEmpty());
        CDriveListManager::instance().setDriveArrayForTest(array.get());
    }

    // An independent reader of the file: the command-line tool lists the
    // same file systems from it.
    std::string listing;
    ASSERT_TRUE(testsupport::RunCommand(std::string(QM_QUILLRECOVER) + " --load-scn '" + folder +
                                            "/after.scn' --list '" + disk + "' '" + folder + "/target'",
                                        &listing));
    EXPECT_NE(listing.find("/Notes/note-3.txt"), std::string::npos) << listing.substr(0, 400);
}

TEST_F(ScanInfoTasksTest, ACorruptFileKeepsTheUnsavedMark)
{
    QM_REQUIRE_DISK_TOOLS();
    const std::string disk = folder + "/disk.img";
    ASSERT_TRUE(engine_disk::MakeSmallDisk(disk, true));
    const int index = OpenDrive(disk);
    ASSERT_GE(index, 0);
    const CDriveHandle drive(index);
    ASSERT_TRUE(driveScanRegion(drive, 0, 1 << 20, 0xFFFFFFFF, nullptr, QString(), nullptr, nullptr, false));
    ASSERT_TRUE(driveScanUnsaved(drive));
    {
        QFile corrupt(QString::fromStdString(folder + "/corrupt.scn"));
        ASSERT_TRUE(corrupt.open(QIODevice::WriteOnly));
        corrupt.write(QByteArray(4096, '\x5a'));
    }
    for (const char* file : {"corrupt.scn", "missing.scn"}) {
        smart_ptr<COpenScanTask> open;
        open.adopt(new COpenScanTask(index, Path(file), nullptr));
        EXPECT_EQ(RunTask(open.get()), 1) << file;
        EXPECT_TRUE(driveScanUnsaved(drive)) << file << ": the results of the scan are still not saved";
    }
    QString name;
    driveDisplayName(drive, name);
    EXPECT_FALSE(Logged(QStringLiteral("Error reading scan information for %1").arg(name)).isEmpty());

    // No file, no drive: both fail with an empty drive name.
    smart_ptr<COpenScanTask> noFile;
    noFile.adopt(new COpenScanTask(index, nullptr, nullptr));
    EXPECT_EQ(RunTask(noFile.get()), 1);
    smart_ptr<CSaveScanTask> noDrive;
    noDrive.adopt(new CSaveScanTask(999, Path("x.scn"), nullptr));
    EXPECT_EQ(RunTask(noDrive.get()), 1);
    EXPECT_FALSE(Logged(QStringLiteral("Error saving recognized partitions layout for ")).isEmpty());
}

TEST_F(ScanInfoTasksTest, SavingAComputerExportsItsObjectsAndLeavesTheMark)
{
    QM_REQUIRE_DISK_TOOLS();
    const std::string disk = folder + "/disk.img";
    ASSERT_TRUE(engine_disk::MakeSmallDisk(disk, false));
    const int index = OpenDrive(disk);
    ASSERT_GE(index, 0);
    if_ptr<IRInfosRW> definition(CreateObjInfos(kDriveKindComputer, 0, u"Computer"));
    const uint32_t imageComputer = 3;
    SetInfoDword(definition.get(), DI_COMPUTER_TYPE, &imageComputer);
    const int computer = array->SetDrive(definition.get(), -1, nullptr);
    ASSERT_GE(computer, 0);
    ASSERT_EQ(driveComputerType(CDriveHandle(computer)), 3);
    setDriveScanUnsaved(CDriveHandle(computer), true);
    smart_ptr<CSaveScanTask> save;
    save.adopt(new CSaveScanTask(computer, Path("computer.scn"), nullptr));
    ASSERT_EQ(RunTask(save.get()), 0);
    EXPECT_TRUE(driveScanUnsaved(CDriveHandle(computer))) << "a computer's mark is left alone";
    EXPECT_GT(QFile(QString::fromStdString(folder + "/computer.scn")).size(), 0);

    EXPECT_TRUE(toDriveHandle(CDriveHandle()).isNull());
    const CDriveHandle copy = toDriveHandle(CDriveHandle(index));
    EXPECT_EQ(copy.infos(), CDriveHandle(index).infos());
}

}  // namespace

namespace {

// A scan information file of another disk is not loaded: the open fails
// with the error the task gives for a file it cannot read, after a line
// that names what the file records and what the drive is.
TEST_F(ScanInfoTasksTest, AScanOfAnotherDiskIsNotLoaded)
{
    QM_REQUIRE_DISK_TOOLS();
    const std::string disk = folder + "/disk.img";
    ASSERT_TRUE(engine_disk::MakeSmallDisk(disk, true));
    const std::string other = folder + "/other.img";
    ASSERT_TRUE(testsupport::RunCommand("cp '" + disk + "' '" + other + "' && truncate -s +1M '" + other + "'"));
    QString name;
    ASSERT_NO_FATAL_FAILURE(ExpectScanRefusedOn(disk, other, name));
    const QStringList lines = Logged(QStringLiteral("belongs to another disk (its disk: "));
    ASSERT_EQ(lines.size(), 1);
    const QString& line = lines.front();
    EXPECT_TRUE(
        line.contains(QString::number(QFileInfo(QString::fromStdString(disk)).size()) + QStringLiteral(" bytes")))
        << line.toStdString();
    EXPECT_TRUE(
        line.contains(QString::number(QFileInfo(QString::fromStdString(other)).size()) + QStringLiteral(" bytes")))
        << line.toStdString();
}

// A scan of one image is not loaded onto another of the same size: an
// image file records only its size, so what the scan found (a FAT boot
// sector, its tables and folders, the pictures after it) is looked for on
// the drive, and random bytes hold none of it. The open fails with the
// error the task gives for a file it cannot read, after a line naming what
// is not there.
TEST_F(ScanInfoTasksTest, AScanOfAnotherImageOfTheSameSizeIsNotLoaded)
{
    QM_REQUIRE_DISK_TOOLS();
    const std::string disk = folder + "/disk.img";
    ASSERT_TRUE(engine_disk::MakeSmallDisk(disk, true));
    const std::string other = folder + "/random.img";
    ASSERT_TRUE(testsupport::RunCommand("head -c $(stat -c %s '" + disk + "') /dev/urandom > '" + other + "'"));
    QString name;
    ASSERT_NO_FATAL_FAILURE(ExpectScanRefusedOn(disk, other, name));
    const QStringList lines =
        Logged(QStringLiteral(" belongs to another disk (what it recorded is not on %1: ").arg(name));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.front().contains(QStringLiteral(" at byte "))) << lines.front().toStdString();
}

// The image a drive is read from is no file to write for it, by its name
// or a link to it: writing it would destroy what is read. A file beside
// it is one.
TEST_F(ScanInfoTasksTest, TheDrivesOwnImageIsNoFileToWrite)
{
    QM_REQUIRE_DISK_TOOLS();
    const std::string disk = folder + "/disk.img";
    ASSERT_TRUE(engine_disk::MakeSmallDisk(disk, true));
    ASSERT_TRUE(testsupport::RunCommand("ln -s '" + disk + "' '" + folder + "/link.img'"));
    const int index = OpenDrive(disk);
    ASSERT_GE(index, 0);
    EXPECT_TRUE(pathIsDriveSource(Path("disk.img"), index));
    EXPECT_TRUE(pathIsDriveSource(Path("link.img"), index));
    EXPECT_FALSE(pathIsDriveSource(Path("disk.scn"), index));
    EXPECT_FALSE(pathIsDriveSource(Path("disk.img"), -1));
}

}  // namespace
