// The two output-folder editors of the recovery prompts warn when the folder
// lies on the drive being read: a real loop disk with a FAT partition
// mounted under a scratch folder, the disk or its partition as the source.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>

#include "engine/drives/computer_lookups.h"
#include "engine/drives/tests/local_machine_test_support.h"
#include "gui/app/param_store.h"
#include "gui/drives/drive_handle.h"
#include "gui/drives/drive_info.h"
#include "gui/drives/drive_list_manager.h"
#include "gui/drives/drive_names.h"
#include "gui/drives/drive_properties.h"
#include "gui/recovery/recovering_options_dialog.h"
#include "gui/recovery/recovery_prompts.h"
#include "gui/testing/drive_list_wait.h"
#include "gui/testing/modal_box_answerer.h"
#include "gui/vfs/choosers.h"
#include "testsupport/loop_device.h"
#include "testsupport/scratch_dir.h"

namespace {

const char kSameDrive[] = "Using the same drive as file destination is not recommended.";

class OutputFolderDrive : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterDrivesLibrary();
        SetComputerObjectMaker(ComputerMakerKind::LocalNT, &MakeComputerWNT);
        CParamStore::instance().resetForTest();
    }
    void TearDown() override
    {
        if_ptr<IRDriveArray> empty(CreateDriveArray());
        CDriveListManager::instance().setDriveArrayForTest(empty.get());
        SetComputerObjectMaker(ComputerMakerKind::LocalNT, nullptr);
        SetComputerObjectMaker(ComputerMakerKind::Local9x, nullptr);
        CParamStore::instance().resetForTest();
    }
};

// Validates `folder` in the editor. With `warning` the same-drive box must
// come up (answered Cancel); without, any box fails the test.
void validateIn(CSettingsFileNameEdit* editor, const QString& folder, bool warning)
{
    editor->lineEdit()->setText(folder);
    editor->_onTextEdited(folder);
    if (!warning) {
        EXPECT_TRUE(editor->validate()) << folder.toStdString();
        return;
    }
    qm_testing::ModalBoxAnswerer answerer;
    answerer.expect(kSameDrive, QMessageBox::Cancel);
    EXPECT_FALSE(editor->validate()) << folder.toStdString();
}

// FAT where this kernel mounts it; this kernel may lack vfat, then ext2
// stands in (the warning depends on the drive, not the file system).
bool kernelMountsVfat()
{
    QFile file("/proc/filesystems");
    return file.open(QIODevice::ReadOnly) && file.readAll().contains("vfat");
}

TEST_F(OutputFolderDrive, BothEditorsWarnForAFolderOnTheSourceDisk)
{
    QM_REQUIRE_LOOP_DEVICES();
    QM_REQUIRE_TOOL("sfdisk");
    QM_REQUIRE_TOOL("mkfs.fat");
    testsupport::ScratchDir scratch("recovery-output-drive");
    CDriveListManager::instance().resetForTest();
    testsupport::LoopDevice loop;
    ASSERT_TRUE(loop.Attach(scratch.File("disk.img"), 32 << 20, "-P"));
    ASSERT_TRUE(loop.WritePartitionTable("label: dos\nstart=2048, size=40960, type=c\n", 1));
    const std::string mkfs = kernelMountsVfat() ? "mkfs.fat -F 16 '" : "mkfs.ext2 -q '";
    ASSERT_TRUE(testsupport::RunCommand(mkfs + loop.Partition(1) + "' >/dev/null"));
    const std::string mountPoint = scratch.File("mnt");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(mountPoint)));
    ASSERT_TRUE(loop.Mount(loop.Partition(1), mountPoint));
    const QString inside = QString::fromStdString(mountPoint) + "/out";
    ASSERT_TRUE(QDir().mkpath(inside));
    const QString elsewhere = QString::fromStdString(scratch.File("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const int disk = qm_testing::WaitForLoopDisk(loop.Path(), 1);
    ASSERT_NE(disk, -1) << "the disk with its partition in the drive list";
    const int partition = qm_testing::PartitionsOf(disk).first();

    for (int source : {disk, partition}) {
        SCOPED_TRACE(source == disk ? "the disk as source" : "the partition as source");
        recovery::CRecoverUserNotifyDlg notice(makeLocalDataProvidersList(), source, "/x", 1,
                                               "There is not enough space on the disk");
        validateIn(notice.outputEditor(), elsewhere, false);
        validateIn(notice.outputEditor(), inside, true);
        CDialogRecoveringOptions options(makeLocalDataProvidersList(), source, 4, true, 1);
        validateIn(options.outputEditor(), elsewhere, false);
        validateIn(options.outputEditor(), inside, true);
    }
}

}  // namespace
