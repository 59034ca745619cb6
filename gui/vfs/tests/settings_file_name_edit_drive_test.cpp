// The path edit's same-drive warning over a faked drive array: a disk with
// two partitions mounted at /mnt/a and /mnt/b; the disk is the source.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "gui/vfs/program_settings.h"
#include "gui/testing/modal_box_answerer.h"
#include "gui/tasks/tests/drive_test_fixture.h"
#include "gui/vfs/choosers.h"
#include "gui/vfs/tests/memory_provider.h"
#include "gui/vfs/settings_file_name_edit.h"
#include "testsupport/loop_device.h"
#include "testsupport/scratch_dir.h"

namespace {

// 64 bits wide, so that products such as 1024 * MiB do not depend on the range of int.
constexpr int64_t MiB = 1 << 20;

// A memory provider whose paths are also system paths. Mapping them unchanged lets "/mnt/a/out/"
// in the edit be compared with the mount points of the faked drives.
class PosixMemory : public vfs_test::CMemoryProvider {
public:
    PosixMemory() : CMemoryProvider(QStringLiteral("Posix")) { m_flags = kFlagLocal; }
    // The operating system's paths are the provider's own.
    bool toOsPath(const QString& path, QString& osPath) const override
    {
        osPath = path;
        return true;
    }
    bool fromOsPath(const QString& osPath, QString& path) const override
    {
        path = osPath;
        return true;
    }
    QString toOsPath(const QString& path) const override { return path; }
    QString fromOsPath(const QString& osPath) const override { return osPath; }
};

// Folders the faked chooser returns, one for each call. An empty queue gives an empty string,
// which stands for a cancelled dialog.
QStringList g_answers;
// The start folder of each chooser call, so its size also tells how often the chooser ran.
QStringList g_starts;
QString answerFolder(QWidget*, const QString&, const QString& start, QFileDialog::Options)
{
    g_starts << start;
    return g_answers.isEmpty() ? QString() : g_answers.takeFirst();
}
QString noFile(QWidget*, const QString&, const QString&, const QString&, QFileDialog::Options) { return QString(); }
QStringList noFiles(QWidget*, const QString&, const QString&, const QString&, QFileDialog::Options) { return {}; }
// Filled by position: the three file choosers always cancel and only the folder chooser answers.
// Its address is handed out, so it needs static lifetime.
const vfs::SystemFileDialogs kFakes{&noFile, &noFile, &noFiles, &answerFolder};

class PathEditDrive : public drive_fixture::DriveArrayTest {
protected:
    void SetUp() override
    {
        DriveArrayTest::SetUp();
        // The indexes are asserted because the lists and mounts below refer to the drives by
        // number.
        ASSERT_EQ(add({8, u"Computer", {}, {}, -1, -1, 1}), 0);
        ASSERT_EQ(add({16, u"Disk", {}, {0}, -1, 1024 * MiB}), 1);
        ASSERT_EQ(add({32, u"Partition A", {1}, {0}, 1 * MiB, 100 * MiB}), 2);
        ASSERT_EQ(add({17, u"/mnt/a", {}, {0}, -1, -1}), 3);
        ASSERT_EQ(add({16, u"Other disk", {}, {0}, -1, 1024 * MiB}), 4);
        ASSERT_EQ(add({17, u"/mnt/b", {}, {0}, -1, -1}), 5);
        // Links the mount to its partition: /mnt/a is drive 3, equal to partition 2, which names
        // disk 1. /mnt/b is drive 5, equal to the other disk 4, so it has no tie to disk 1.
        putList(2, DI_EQUALS, {2, 3});
        putList(4, DI_EQUALS, {4, 5});
        setMounts({{QStringLiteral("/mnt/a"), 3}, {QStringLiteral("/mnt/b"), 5}});
        auto* memory = new PosixMemory;
        for (const char* folder : {"/mnt/", "/mnt/a/", "/mnt/a/out/", "/mnt/b/", "/mnt/b/out/"})
            memory->add(QString::fromLatin1(folder));
        list = vfs::makeProvidersList();
        list->add(adoptSmart<vfs::CFileDataProvider>(memory));
        settings::ProgramSettings::shared()->store().clear();
        vfs::setSystemFileDialogsForTest(&kFakes);
        g_answers.clear();
        g_starts.clear();
    }
    void TearDown() override
    {
        // Takes the fakes out again, so that later tests in the process do not get these choosers.
        vfs::setSystemFileDialogsForTest(nullptr);
        settings::ProgramSettings::shared()->store().clear();
        DriveArrayTest::TearDown();
    }
    ProvidersListPtr list;
};

TEST_F(PathEditDrive, ValidateWarnsForAPathOnTheSourceDisk)
{
    CSettingsFileNameEdit edit(nullptr, 1, CSettingsFileNameEdit::SelectFolder, -1, list);
    edit.lineEdit()->setText(QStringLiteral("/mnt/a/out/"));
    EXPECT_TRUE(edit.validate()) << "not armed: no warning";
    edit.setSourceDrive(1);  // the disk below /mnt/a
    // Cancel has to come first: Save confirms the path shown, after which validate() asks no more
    // and a second box would not appear.
    for (QMessageBox::StandardButton answer : {QMessageBox::Cancel, QMessageBox::Save}) {
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(QStringLiteral("Using the same drive as file destination is not recommended"), answer);
        EXPECT_EQ(edit.validate(), answer == QMessageBox::Save);
    }
    EXPECT_TRUE(edit.validate()) << "confirmed for the path shown";
    edit.lineEdit()->setText(QStringLiteral("/mnt/b/out/"));
    EXPECT_TRUE(edit.validate()) << "another disk: no warning";
    edit.setSourceDrive(-1);
    edit.lineEdit()->setText(QStringLiteral("/mnt/a/out/"));
    EXPECT_TRUE(edit.validate()) << "-1 turns the check off";
}

TEST_F(PathEditDrive, CancelOnTheWarningShowsTheChooserAgain)
{
    // The source drive is given to the constructor here, with the same effect as
    // setSourceDrive(1).
    CSettingsFileNameEdit edit(nullptr, 1, CSettingsFileNameEdit::SelectFolder, 1, list);
    // The first folder lies on the source disk and brings up the warning; the second does not. The
    // second has no final "/", and the text checked below shows that the edit adds it.
    g_answers = {QStringLiteral("/mnt/a/out/"), QStringLiteral("/mnt/b/out")};
    qm_testing::ModalBoxAnswerer answerer;
    answerer.expect(QStringLiteral("Using the same drive"), QMessageBox::Cancel);
    ASSERT_TRUE(edit.showDialog());
    EXPECT_TRUE(g_answers.isEmpty()) << "the chooser ran twice";
    // An assertion that ends the test, since g_starts[1] is read next.
    ASSERT_EQ(g_starts.size(), 2);
    EXPECT_EQ(g_starts[1], QStringLiteral("/mnt/a/out/")) << "again at the folder chosen last";
    EXPECT_EQ(edit.lineEdit()->text(), QStringLiteral("/mnt/b/out/"));
    EXPECT_TRUE(edit.validate());
    // Cancelled chooser: nothing changes.
    EXPECT_FALSE(edit.showDialog());
    EXPECT_EQ(edit.lineEdit()->text(), QStringLiteral("/mnt/b/out/"));
}

// Relations the drive array does not hold, from the system's storage: an
// NTFS image on a loop device mounted through FUSE (ntfs-3g), whose device
// number names no block device. The source is the loop device or the image
// file, as the drive objects name them.
TEST_F(PathEditDrive, ValidateWarnsForAFuseMountOfTheSource)
{
    QM_REQUIRE_LOOP_DEVICES();
    QM_REQUIRE_TOOL("mkntfs");
    QM_REQUIRE_TOOL("ntfs-3g");
    // Declared before the loop device and so destroyed after it: the folder object outlives the
    // device that uses its image and mount point.
    const testsupport::ScratchDir scratch("fuse-source");
    const std::string dir = scratch.Path();
    ASSERT_FALSE(dir.empty());
    testsupport::LoopDevice loop;
    // 8 << 20 is 8388608 bytes, the same size the drive objects below are given as 8 * MiB.
    ASSERT_TRUE(loop.Attach(dir + "/ntfs.img", 8 << 20));
    ASSERT_TRUE(testsupport::RunCommand("mkntfs -q -F -Q " + loop.Path() + " >/dev/null"));
    ASSERT_TRUE(loop.Mount(loop.Path(), dir + "/fuse", "-t ntfs-3g"));
    // One path lies below the mount, the other next to the image file on the file system that
    // holds it. The test adds both folders to the provider only and does not create them on disk.
    const QString onSource = QString::fromStdString(dir + "/fuse/out/");
    const QString beside = QString::fromStdString(dir + "/out/");
    auto* memory = new PosixMemory;
    memory->add(onSource);
    memory->add(beside);
    ProvidersListPtr real = vfs::makeProvidersList();
    real->add(adoptSmart<vfs::CFileDataProvider>(memory));
    const int disk = add({16, u"Loop disk", {}, {0}, -1, 8 * MiB});
    // Each byte becomes one UTF-16 unit, which is right for plain ASCII paths only.
    putText(disk, DI_OS_OBJ_NAME, std::u16string(loop.Path().begin(), loop.Path().end()));
    // An image file's disk: its image computer names the file.
    const std::string file = dir + "/ntfs.img";
    const int imageComputer = add({8, u"Image computer", {}, {}, -1, -1, 2});
    putText(imageComputer, DI_OS_OBJ_NAME, std::u16string(file.begin(), file.end()));
    // The image disk has no system name of its own here; it refers to the image computer by index,
    // and the file is found through that.
    const int image = add({16, u"Image", {}, {uint32_t(imageComputer)}, -1, 8 * MiB});
    for (int source : {disk, image}) {
        CSettingsFileNameEdit edit(nullptr, 1, CSettingsFileNameEdit::SelectFolder, source, real);
        edit.lineEdit()->setText(onSource);
        {
            qm_testing::ModalBoxAnswerer answerer;
            answerer.expect(QStringLiteral("Using the same drive as file destination is not recommended"),
                            QMessageBox::Cancel);
            // Cancel leaves the path unconfirmed, so validate() fails. The answerer ends with this
            // block and plays no part in the check after it, where no box is expected.
            EXPECT_FALSE(edit.validate()) << source;
        }
        edit.lineEdit()->setText(beside);
        EXPECT_TRUE(edit.validate()) << "beside the image: no warning";
    }
}

}  // namespace
