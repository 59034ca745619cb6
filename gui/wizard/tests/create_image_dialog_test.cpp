// The create-image dialog over fake drives of a real engine drive array,
// with targets in the test's scratch folder (and, as root, on a FAT32
// volume mounted from a loop image).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <cmath>
#include <cstdlib>

#include "engine/io/vfs.h"
#include "engine/scan/scan_interfaces.h"
#include "engine/objects/engine_config.h"
#include "gui/app/param_store.h"
#include "gui/drives/drive_properties.h"
#include "gui/tasks/tests/drive_test_fixture.h"
#include "gui/tasks/tests/engine_disk_fixture.h"
#include "gui/testing/grab.h"
#include "gui/testing/modal_box_answerer.h"
#include "gui/widgets/pattern_editor.h"
#include "gui/vfs/settings_file_name_edit.h"
#include "gui/wizard/create_image_dialog.h"
#include "testsupport/loop_device.h"
#include "testsupport/scratch_dir.h"

namespace {

// The comma expression calls startEmptyForTest while the file's globals are initialized, thus
// before main runs a test, and then yields true. The value itself is not used, hence maybe_unused.
[[maybe_unused]] const bool kDriveListStartsEmpty = (CDriveListManager::startEmptyForTest(), true);

constexpr qint64 GiB = 1024LL * 1024 * 1024;

// In the process's own folder: the test processes of the binary run at once
// and share TEST_TMPDIR.
QString scratch(const QString& name)
{
    return QDir(QString::fromStdString(testsupport::ProcessScratchFolder())).filePath(name);
}

// Creates an empty file, or empties an existing one; the overwrite questions only need the name to
// exist. A failed assertion returns from this helper only, so the calling test goes on, though
// marked as failed.
void touch(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

// Gives the tests a fixed pair of drives: the computer at index 0 and a 5 GiB disk at index 1. The
// literal 1 passed to the dialogs below is that disk.
class CreateImageDialogTest : public drive_fixture::DriveArrayTest {
protected:
    void SetUp() override
    {
        DriveArrayTest::SetUp();
        ASSERT_EQ(add({8, u"Local Computer", {}, {}, -1, -1, 1}), 0);
        ASSERT_EQ(add({16, u"Five GiB disk", {}, {0}, -1, 5 * GiB}), 1);
        // The dialog takes starting values such as the read attempts from the parameters, so each
        // test begins with a fresh store.
        CParamStore::instance().resetForTest();
    }
    // A dialog for a drive of the size (a new drive each call).
    int driveOfSize(qint64 size) { return add({16, u"Sized disk", {}, {0}, -1, size}); }
    void setTarget(CCreateImageDialog& dialog, const QString& path)
    {
        dialog.fileEdit()->setPath(VirtualPath::make(path));
    }
    // The image type, the level and the split (preset id, 0 automatic).
    static void choose(CCreateImageDialog& dialog, bool byteToByte, int level, int preset)
    {
        if (byteToByte) dialog.byteButton()->setChecked(true);
        dialog.compressionSlider()->setValue(level);
        if (preset != 0) {
            QTest::mouseClick(dialog.fixedButton(), Qt::LeftButton);
            // The presets are found by their id, not by their place in the list. An id the box
            // does not have gives index -1, which clears the selection.
            dialog.splitBox()->setCurrentIndex(dialog.splitBox()->findData(preset));
        }
    }
};

TEST_F(CreateImageDialogTest, EstimatesByLevel)
{
    CCreateImageDialog dialog(1);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Create Image - Five GiB disk"));
    ASSERT_TRUE(dialog.compressedButton()->isChecked()) << "compressed is the first choice";
    // Indexed by compression level. At level 5 the 5368709120 bytes of the disk times 0.4349 give
    // 2334851596 after truncation, about 2.17 GiB; other tests below build on this size.
    const double factors[10] = {1.0, 0.4579, 0.4519, 0.4476, 0.4397, 0.4349, 0.4331, 0.4326, 0.4322, 0.4321};
    for (int level = 0; level <= 9; ++level) {
        SCOPED_TRACE(level);
        dialog.compressionSlider()->setValue(level);
        // Compared to the byte, so the dialog has to multiply in double and drop the fraction just
        // as this line does; rounding to nearest would be one off at some levels.
        EXPECT_EQ(dialog.estimatedImageSize(), qint64(std::trunc(double(5 * GiB) * factors[level])));
        EXPECT_TRUE(dialog.estimateLabel()->text().startsWith(QStringLiteral("Estimated size: ")));
    }
    dialog.byteButton()->setChecked(true);
    // The slider still stands at 9 from the loop, so this also shows that the level has no say in
    // a byte-to-byte image.
    EXPECT_EQ(dialog.estimatedImageSize(), 5 * GiB) << "byte to byte: the source size";
    EXPECT_FALSE(dialog.optionsGroup()->isEnabled());
    // Levels outside 0 to 9 are clamped: -3 counts as 0 and 12 as 9.
    EXPECT_EQ(CCreateImageDialog::compressionFactor(-3), 1.0);
    EXPECT_EQ(CCreateImageDialog::compressionFactor(12), 0.4321);
}

TEST_F(CreateImageDialogTest, VolumeCountsOverTheFat32Preset)
{
    // 2^32 - 1, the largest size of a file on FAT32.
    constexpr qint64 fat = 4294967295LL;
    struct Case {
        qint64 source;
        const char* count;
    };
    // The count is rounded up. Exactly three full volumes give 3, a single byte more needs a
    // fourth, and one byte still takes a whole volume. A count of 1 also switches the word to the
    // singular.
    const Case cases[] = {
        {3 * fat, " (3 disks by "},
        {3 * fat + 1, " (4 disks by "},
        {fat, " (1 disk by "},
        {1, " (1 disk by "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        CCreateImageDialog dialog(driveOfSize(c.source));
        // Level 0 has the factor 1.0, so the estimate equals the source size and the division by
        // the volume size comes out exactly.
        dialog.compressionSlider()->setValue(0);
        QTest::mouseClick(dialog.fixedButton(), Qt::LeftButton);
        ASSERT_TRUE(dialog.fixedButton()->isChecked());
        EXPECT_TRUE(dialog.splitBox()->isEnabled());
        dialog.splitBox()->setCurrentIndex(dialog.splitBox()->findData(14));
        EXPECT_EQ(dialog.splitBox()->currentText(), QStringLiteral("4Gb FAT32 4.0Gb"));
        EXPECT_EQ(dialog.splitSize(), fat);
        EXPECT_TRUE(dialog.estimateText().contains(QLatin1String(c.count))) << dialog.estimateText().toStdString();
        EXPECT_TRUE(dialog.isSplitValid());
    }
}

TEST_F(CreateImageDialogTest, AnUnparsableSplitColoursTheFieldAndRefusesOk)
{
    CCreateImageDialog dialog(1);
    setTarget(dialog, scratch(QStringLiteral("split.ksm")));
    QTest::mouseClick(dialog.fixedButton(), Qt::LeftButton);
    QLineEdit* edit = dialog.splitBox()->lineEdit();
    edit->setText(QStringLiteral("100 MB"));
    // Typed sizes count in binary units: 100 MB is 104857600 bytes.
    EXPECT_EQ(dialog.splitSize(), 100LL * 1024 * 1024);
    const QColor normal = edit->palette().color(QPalette::Base);
    edit->setText(QStringLiteral("lots"));
    EXPECT_EQ(dialog.splitSize(), 100LL * 1024 * 1024) << "the validator's last accepted size";
    EXPECT_FALSE(dialog.isSplitValid());
    EXPECT_NE(edit->palette().color(QPalette::Base), normal);
    // The count goes on using the last accepted size. The dialog starts at level 5, so about
    // 2334851596 bytes are divided by 104857600, which is 22.27 and rounds up to 23.
    EXPECT_TRUE(dialog.estimateText().contains(QStringLiteral(" (23 disks by ")))
        << dialog.estimateText().toStdString();
    // Byte to byte disables the options group, yet the bad split size still has to be refused.
    dialog.byteButton()->setChecked(true);
    qm_testing::ModalBoxAnswerer answerer;
    answerer.expect(QStringLiteral("Please enter a valid fixed image split size."), QMessageBox::Ok);
    // Another tab is brought to the front first, otherwise the return to tab 0 checked below would
    // prove nothing.
    dialog.tabs()->setCurrentIndex(2);
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), 0) << "the dialog stays";
    EXPECT_EQ(dialog.tabs()->currentIndex(), 0) << "the Main tab is shown";
}

TEST_F(CreateImageDialogTest, SwitchingTheTypeSwitchesTheExtension)
{
    struct Case {
        const char* start;
        const char* asBytes;
        const char* backToCompressed;
    };
    // An extension belonging to the other type is replaced whatever its case, and the new one is
    // written in lower case. A name without an extension gets one. A foreign extension such as
    // .img is the user's choice and stays, as does a path that ends in a folder and has no file
    // name.
    const Case cases[] = {
        {"image.ksm", "image.dsk", "image.ksm"}, {"image.KSM", "image.dsk", "image.ksm"},
        {"image", "image.dsk", "image.ksm"},     {"image.img", "image.img", "image.img"},
        {"folder/", "folder/", "folder/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        CCreateImageDialog dialog(1);
        // The folder ends in a separator: a dot in the folder's own name
        // (mktemp's "tmp.XXXX") is no extension of the file.
        const QString base = scratch(QString()) + QLatin1Char('/');
        setTarget(dialog, base + QLatin1String(c.start));
        // The switch alone has to rewrite the path that is already in the field; nothing sets it
        // again before the checks.
        dialog.byteButton()->setChecked(true);
        EXPECT_EQ(virtualPathString(dialog.fileEdit()->currentPath()), base + QLatin1String(c.asBytes));
        // The type is kept in two places that have to move together: the file field's kind, 8 for
        // bytes and 9 for compressed, and the kind in the parameters, 0 and 1.
        EXPECT_EQ(dialog.fileEdit()->kind(), 8);
        EXPECT_EQ(dialog.imageParameters().kind, 0);
        dialog.compressedButton()->setChecked(true);
        EXPECT_EQ(virtualPathString(dialog.fileEdit()->currentPath()), base + QLatin1String(c.backToCompressed));
        EXPECT_EQ(dialog.fileEdit()->kind(), 9);
        EXPECT_EQ(dialog.imageParameters().kind, 1);
    }
}

TEST_F(CreateImageDialogTest, OverwriteQuestionsWalkTheVolumes)
{
    // The scratch folder belongs to the process and not to one test, so a subfolder keeps files of
    // other tests from raising or spoiling questions.
    const QString base = scratch(QStringLiteral("ow"));
    ASSERT_TRUE(QDir().mkpath(base));
    touch(base + QStringLiteral("/image.ksm"));
    // The second volume carries the number 2 after the base name, so this file counts as part of
    // an older image set.
    touch(base + QStringLiteral("/image2.ksm"));
    {
        // With the next volume present the first question offers Yes to All.
        CCreateImageDialog dialog(1);
        setTarget(dialog, base + QStringLiteral("/image.ksm"));
        qm_testing::ModalBoxAnswerer answerer;
        // Yes to All ends the questions. image2.ksm exists as well, but no second answer is
        // prepared for it.
        answerer.expect(QStringLiteral("/image.ksm\" already exists"), QMessageBox::YesToAll, true,
                        QStringLiteral("create_image_overwrite"));
        EXPECT_TRUE(dialog.confirmOverwrite(false));
    }
    {
        // Yes moves on volume by volume until a free name.
        touch(base + QStringLiteral("/image3.ksm"));
        CCreateImageDialog dialog(1);
        setTarget(dialog, base + QStringLiteral("/image.ksm"));
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(QStringLiteral("/image.ksm\" already exists"), QMessageBox::Yes);
        answerer.expect(QStringLiteral("/image2.ksm\" already exists"), QMessageBox::Yes);
        answerer.expect(QStringLiteral("/image3.ksm\" already exists"), QMessageBox::Yes);
        EXPECT_TRUE(dialog.confirmOverwrite(false));
        EXPECT_EQ(answerer.answered(), 3);
    }
    {
        CCreateImageDialog dialog(1);
        setTarget(dialog, base + QStringLiteral("/image.ksm"));
        qm_testing::ModalBoxAnswerer answerer;
        // One Cancel refuses the whole set: no question about image2.ksm follows, though it
        // exists.
        answerer.expect(QStringLiteral("/image.ksm\" already exists"), QMessageBox::Cancel);
        EXPECT_FALSE(dialog.confirmOverwrite(false));
    }
    {
        // A byte-to-byte image asks once.
        touch(base + QStringLiteral("/disk.dsk"));
        // By the numbering of compressed volumes this name would be the second one. A byte-to-byte
        // image is a single file, so it must not lead to another question.
        touch(base + QStringLiteral("/disk2.dsk"));
        CCreateImageDialog dialog(1);
        setTarget(dialog, base + QStringLiteral("/disk.dsk"));
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(QStringLiteral("/disk.dsk\" already exists"), QMessageBox::Yes);
        EXPECT_TRUE(dialog.confirmOverwrite(true));
        EXPECT_EQ(answerer.answered(), 1);
    }
    CCreateImageDialog fresh(1);
    setTarget(fresh, base + QStringLiteral("/new.ksm"));
    EXPECT_TRUE(fresh.confirmOverwrite(false)) << "no question for a new name";
}

TEST_F(CreateImageDialogTest, AcceptingChecksThePasswordAndCutsThePattern)
{
    const QString target = scratch(QStringLiteral("accept/image.ksm"));
    ASSERT_TRUE(QDir().mkpath(scratch(QStringLiteral("accept"))));
    CParamStore::instance().setInt(176, 0);
    CCreateImageDialog dialog(driveOfSize(1 << 20));
    EXPECT_EQ(dialog.readAttemptsBox()->value(), 2) << "parameter 176 at 0 starts at 2";
    setTarget(dialog, target);
    dialog.passwordEdit()->setText(QStringLiteral("secret"));
    // Differs from the password only in the case of the last letter, so the comparison has to be
    // case-sensitive.
    dialog.confirmEdit()->setText(QStringLiteral("secreT"));
    {
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(QStringLiteral("Password is different in confirmation field, please check."), QMessageBox::Ok);
        // accept is called directly, without exec. A refusal leaves the result at its initial 0,
        // and the same dialog can be corrected and accepted further down.
        dialog.accept();
        EXPECT_EQ(dialog.result(), 0);
    }
    dialog.confirmEdit()->setText(QStringLiteral("secret"));
    QByteArray pattern;
    // 300 bytes are more than the 256 that are kept. The values run from 0 to 255 and then start
    // again at 0, so the first 256 bytes hold each value once.
    for (int i = 0; i < 300; ++i) pattern.append(char(i));
    dialog.patternEditor()->setPattern(pattern);
    dialog.accept();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    // Larger than the expected 256 bytes, so that the returned length shows where the dialog cut
    // the pattern and not where this buffer ended.
    uint8_t stored[512] = {};
    EXPECT_EQ(GetEngineConfig()->GetBlob(ConfigBlob::MainBadSecPattern, stored, sizeof stored), 256u);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(stored), 256), pattern.left(256));
    const CreateImageParams& params = dialog.imageParameters();
    EXPECT_EQ(params.password, QStringLiteral("secret"));
    EXPECT_EQ(virtualPathString(params.imagePath), target);
    EXPECT_FALSE(params.fixedSplit);
    // With the automatic split there is no fixed volume size, and -1 says so.
    EXPECT_EQ(params.volumeSize(), -1);
    EXPECT_EQ(params.compression, 5);
    EXPECT_EQ(params.readAttempts, 2);
    // A drive without a scanner (the scan library not started in this
    // process) has its scan page disabled and gives no scan information;
    // once the library runs every drive has one.
    if (!dialog.tabs()->widget(1)->isEnabled()) {
        EXPECT_FALSE(params.createScanInfo);
        EXPECT_FALSE(params.scanInfoPath);
        EXPECT_EQ(params.scanFlags, -1);
    }
    CParamStore::instance().applyBadSectorsPattern();
}

TEST_F(CreateImageDialogTest, TargetLimitsOfTheVolumeRecord)
{
    // The record of a FAT32 volume (the largest file 4 GiB - 1) with 100
    // GiB free, of an NTFS one (no limit) with 1 GiB free, and of a volume
    // that reports neither field.
    VfsVolumeInfoRecord fat32;
    fat32.mask = kVfsVolMaxFileSize | kVfsVolSizes;
    fat32.maxFileSize = 0xFFFFFFFFull;
    fat32.userFreeBytes = 100 * GiB;
    VfsVolumeInfoRecord ntfs = fat32;
    // All bits set stands for no limit on the file size.
    ntfs.maxFileSize = ~0ull;
    ntfs.userFreeBytes = 1 * GiB;
    VfsVolumeInfoRecord unknown;
    const QString tooLarge = QStringLiteral("exceeds filesystem's maximum file size limit of <b>");
    const QString noSpace = QStringLiteral("Not enough space for image on selected drive.");
    struct Case {
        const char* what;
        // A reference, so the table copies no record; the three records above live longer than it
        // does.
        const VfsVolumeInfoRecord& volume;
        bool byteToByte;
        int level;
        int preset;       // 0: automatic split
        QString message;  // empty: accepted
    };
    // The size limit applies to one file. 5 GiB in one piece is over it, 2.17 GiB is under it.
    // With a fixed split the volume size is what counts: 8650 MiB is refused though the image
    // would take only 2.17 GiB, while the FAT32 preset of 4294967295 bytes equals the limit and
    // passes. The free space is compared with the whole image, so 2.17 GiB does not go on 1 GiB.
    const Case cases[] = {
        {"FAT32, 5 GiB byte to byte", fat32, true, 5, 0, tooLarge},
        {"FAT32, compressed automatic at level 5 (2.2 GiB)", fat32, false, 5, 0, QString()},
        {"FAT32, compressed automatic at level 0: 5 GiB in one volume", fat32, false, 0, 0, tooLarge},
        {"FAT32, compressed in 8650 MiB volumes", fat32, false, 5, 17, tooLarge},
        {"FAT32, compressed in FAT32 volumes", fat32, false, 0, 14, QString()},
        {"NTFS, 5 GiB byte to byte on 1 GiB free", ntfs, true, 5, 0, noSpace},
        {"NTFS, 2.2 GiB compressed on 1 GiB free", ntfs, false, 5, 0, noSpace},
        {"no fields: logged, accepted", unknown, true, 5, 0, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CCreateImageDialog dialog(1);
        setTarget(dialog, scratch(QStringLiteral("image.ksm")));
        choose(dialog, c.byteToByte, c.level, c.preset);
        qm_testing::ModalBoxAnswerer answerer;
        // No answer is prepared for an accepted case, as no box is to appear. An empty message
        // also serves as the expected true in the check below.
        if (!c.message.isEmpty())
            answerer.expect(c.message, QMessageBox::Ok, c.preset == 17, QStringLiteral("create_image_size_refusal"));
        EXPECT_EQ(dialog.checkVolumeLimits(c.volume, dialog.imageParameters()), c.message.isEmpty());
    }
}

// A FAT32 volume mounted from a loop image as the target.
class CreateImageOnFat32Test : public CreateImageDialogTest {
protected:
    void TearDown() override
    {
        // Comes before the base class cleans up, and only after a successful mount, so that an
        // unrelated or failed mount point is left alone.
        if (m_mounted) std::system(("umount '" + m_mount.toStdString() + "'").c_str());
        CreateImageDialogTest::TearDown();
    }
    // The requirement macros, the skip and the fatal assertions return from this function only. A
    // caller has to look at IsSkipped and HasFatalFailure before it goes on.
    void mountFat32()
    {
        QM_REQUIRE_LOOP_DEVICES();
        QM_REQUIRE_TOOL("mkfs.vfat");
        // A kernel without vfat is a property of the machine, not a missing
        // install step, so it skips under CI too.
        if (!testsupport::RunCommand("grep -qw vfat /proc/filesystems || modprobe vfat")) {
            GTEST_SKIP() << "the kernel cannot mount vfat here (no vfat in /proc/filesystems, no module)";
        }
        const QString image = scratch(QStringLiteral("fat32.img"));
        m_mount = scratch(QStringLiteral("fat32"));
        ASSERT_TRUE(QDir().mkpath(m_mount));
        // truncate gives the file its 64 MiB without writing them, and mkfs.vfat is told to use
        // FAT32 instead of choosing a FAT type by size. The paths are in quotes because the shell
        // reads them.
        ASSERT_EQ(std::system(("truncate -s 64M '" + image.toStdString() + "' && mkfs.vfat -F 32 '" +
                               image.toStdString() + "' >/dev/null")
                                  .c_str()),
                  0);
        ASSERT_EQ(std::system(("mount -o loop '" + image.toStdString() + "' '" + m_mount.toStdString() + "'").c_str()),
                  0);
        // Set only once mount has succeeded, since the assertion above returns early on failure;
        // TearDown goes by it.
        m_mounted = true;
    }
    QString m_mount;
    bool m_mounted = false;
};

TEST_F(CreateImageOnFat32Test, TheMaximumFileSizeIsChecked)
{
    mountFat32();
    if (IsSkipped() || HasFatalFailure()) return;
    const QString tooLarge = QStringLiteral("exceeds filesystem's maximum file size limit of <b>");
    const QString noSpace = QStringLiteral("Not enough space for image on selected drive.");
    struct Case {
        const char* what;
        bool byteToByte;
        int level;
        int preset;  // 0: automatic split
        const QString& message;
    };
    // None of these images fits on 64 MiB, so each case is refused and only the reason differs.
    // Where the file size limit is broken too, that message is expected, which means the limit is
    // checked before the free space.
    const Case cases[] = {
        {"5 GiB byte to byte", true, 5, 0, tooLarge},
        {"compressed, automatic, level 5 (2.2 GiB): fits a FAT32 file, not the volume", false, 5, 0, noSpace},
        {"compressed, automatic, level 0 (5 GiB in one volume)", false, 0, 0, tooLarge},
        {"compressed, fixed 8650 MiB volumes", false, 5, 17, tooLarge},
        {"compressed, fixed FAT32 volumes", false, 5, 14, noSpace},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CCreateImageDialog dialog(1);
        setTarget(dialog, m_mount + QStringLiteral("/image.ksm"));
        choose(dialog, c.byteToByte, c.level, c.preset);
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(c.message, QMessageBox::Ok, c.preset == 17, QStringLiteral("create_image_fat32_refusal"));
        // No volume record is passed here: the volume has to be found from the target path, which
        // lies on the mounted folder.
        EXPECT_FALSE(dialog.checkTargetSpace(dialog.imageParameters()));
    }
}

TEST_F(CreateImageDialogTest, KnownFileTypesOpensTheFileTypesDialog)
{
    CCreateImageDialog dialog(1);
    qm_testing::ModalBoxAnswerer answerer;
    answerer.expect(QStringLiteral("Known File Types"), QMessageBox::Cancel);
    // The slot is called by its name as text, so the compiler does not notice a rename;
    // invokeMethod then returns false and the assertion fails. The call returns once the answerer
    // has cancelled the file types dialog.
    ASSERT_TRUE(QMetaObject::invokeMethod(&dialog, "_onSelectFileTypes"));
    EXPECT_EQ(answerer.answered(), 1);
}

TEST_F(CreateImageDialogTest, Screenshot)
{
    CCreateImageDialog dialog(1);
    setTarget(dialog, scratch(QStringLiteral("image.ksm")));
    qm_testing::grabWidget(&dialog, QStringLiteral("CCreateImageDialog"));
}

// A drive of a started engine has a scanner: the Scan Information page
// offers the scanner's own analyzer names.
class CreateImageScanInfoTest : public engine_disk::DiskArrayTest {
protected:
    void SetUp() override
    {
        DiskArrayTest::SetUp();
        // An image of 1 MiB with nothing written to it. The tests need a drive the engine can
        // scan, not one where it would find something.
        const std::string path = folder + "/blank.img";
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(1 << 20));
        // The file has to have its full size and be closed before the engine opens it as a drive.
        file.close();
        drive = OpenDrive(path);
        ASSERT_GE(drive, 0);
        scanner.attach(driveRecognizer(CDriveHandle(drive)));
        ASSERT_TRUE(scanner) << "every drive of the started engine can be scanned";
    }
    QString folderFile(const char* name) const { return QString::fromStdString(folder) + "/" + name; }
    static void setTarget(CCreateImageDialog& dialog, const QString& path)
    {
        dialog.fileEdit()->setPath(VirtualPath::make(path));
    }
    // Gives an empty string for a kind the scanner does not name, which is how the tests leave
    // such kinds out.
    QString nameOf(uint32_t kind) const
    {
        const char16_t* name = scanner->GetScannerName(kind);
        return name != nullptr ? QString::fromUtf16(name) : QString();
    }
    int drive = -1;
    if_ptr<IRRecognize> scanner;
};

TEST_F(CreateImageScanInfoTest, TheFileSystemMenuComesFromTheScanner)
{
    CCreateImageDialog dialog(drive);
    ASSERT_TRUE(dialog.tabs()->widget(1)->isEnabled());
    // One checkable action per kind the scanner names (bit 1 is no file
    // system), all checked at first, listed in the read-only line.
    QStringList names;
    QList<int> kinds;
    // Each kind is a single bit, because the checked ones are combined into the scan flags. Bit 1
    // is left out here; further down it turns up as the flag of the extra search.
    for (uint32_t kind : {2u, 4u, 8u, 16u, 32u}) {
        if (nameOf(kind).isEmpty()) continue;
        names << nameOf(kind);
        kinds << int(kind);
    }
    ASSERT_FALSE(names.isEmpty());
    // An assertion and not an expectation, as the loop below indexes both lists with the same
    // counter. The actions must also come in the order of the kinds.
    ASSERT_EQ(dialog.fileSystemActions().size(), names.size());
    // Stays null when the scanner has no name for kind 32, and the last part of the test runs only
    // then; HfsKeepsTheExtraSearchOn covers the other situation.
    QAction* hfs = nullptr;
    for (int i = 0; i < names.size(); ++i) {
        QAction* action = dialog.fileSystemActions()[i];
        EXPECT_EQ(action->text(), names[i]);
        EXPECT_EQ(action->data().toInt(), kinds[i]);
        EXPECT_TRUE(action->isCheckable() && action->isChecked());
        if (kinds[i] == 32) hfs = action;
    }
    EXPECT_EQ(dialog.fileSystemLine()->text(), names.join(QStringLiteral("; ")));
    EXPECT_NE(dialog.changeButton()->menu(), nullptr);

    // The controls follow the scan-information box.
    for (bool on : {false, true}) {
        dialog.scanInfoBox()->setChecked(on);
        for (QWidget* control : std::initializer_list<QWidget*>{dialog.scanInfoNote(), dialog.fileSystemLine(),
                                                                dialog.extraSearchBox(), dialog.changeButton()})
            EXPECT_EQ(control->isEnabled(), on);
    }
    setTarget(dialog, folderFile("disk.ksm"));
    const CreateImageParams& params = dialog.imageParameters();
    EXPECT_TRUE(params.createScanInfo);
    // The scan file is placed beside the image under the same base name: disk.ksm gives disk.scn.
    // The note shows that path to the user.
    EXPECT_EQ(virtualPathString(params.scanInfoPath), folderFile("disk.scn"));
    EXPECT_TRUE(dialog.scanInfoNote()->text().contains(folderFile("disk.scn")))
        << dialog.scanInfoNote()->text().toStdString();

    // Without HFS the extra search is the user's own choice, and "Known
    // File Types..." follows it.
    if (hfs == nullptr) {
        dialog.extraSearchBox()->setChecked(true);
        EXPECT_TRUE(dialog.fileTypesButton()->isEnabled());
        // The extra search is bit 1 of the flags, so it can be checked apart from the file system
        // kinds.
        EXPECT_EQ(dialog.scanFlags() & 0x1, 0x1);
        dialog.extraSearchBox()->setChecked(false);
        EXPECT_FALSE(dialog.fileTypesButton()->isEnabled());
        EXPECT_EQ(dialog.scanFlags() & 0x1, 0);
    }
}

TEST_F(CreateImageScanInfoTest, HfsKeepsTheExtraSearchOn)
{
    CCreateImageDialog dialog(drive);
    QAction* hfs = nullptr;
    QList<int> kinds;
    for (QAction* action : dialog.fileSystemActions()) {
        kinds << action->data().toInt();
        if (action->data().toInt() == 32) hfs = action;
    }
    if (hfs == nullptr) GTEST_SKIP() << "the scanner names no HFS analyzer (kind 32)";
    dialog.scanInfoBox()->setChecked(true);
    // HFS needs the extra search for known file types: checked with it,
    // and the box cannot be cleared while it is.
    EXPECT_TRUE(dialog.extraSearchBox()->isChecked());
    {
        // The answerer has to exist before the box is cleared, since the message opens inside
        // setChecked. Once it is answered, the box must be checked again.
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(QStringLiteral("You should remove HFS from the list"), QMessageBox::Ok);
        dialog.extraSearchBox()->setChecked(false);
    }
    EXPECT_TRUE(dialog.extraSearchBox()->isChecked());
    // Everything is still checked, so the flags are the extra search bit together with all listed
    // kinds. With all five kinds named this is 1 + 2 + 4 + 8 + 16 + 32 = 63.
    EXPECT_EQ(dialog.scanFlags(), [&] {
        int all = 1;
        for (int kind : kinds) all |= kind;
        return all;
    }());
    // Takes HFS off the list, which drops its name from the line and frees the extra search: the
    // same clearing that was refused above now goes through without a message.
    hfs->setChecked(false);
    EXPECT_FALSE(dialog.fileSystemLine()->text().contains(hfs->text()));
    dialog.extraSearchBox()->setChecked(false);
    EXPECT_FALSE(dialog.fileTypesButton()->isEnabled());
    // 0x21 is 32 for HFS plus 1 for the extra search; both have to be gone, whatever the other
    // kinds contribute.
    EXPECT_EQ(dialog.scanFlags() & 0x21, 0);
    hfs->setChecked(true);
    EXPECT_TRUE(dialog.extraSearchBox()->isChecked()) << "checking HFS checks the box";
    EXPECT_TRUE(dialog.fileTypesButton()->isEnabled());
}

}  // namespace
