// The known file type at an offset of a byte source: a JPEG stored by mtools
// in a real mkfs.fat image, and the sources that answer nothing.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <cstdlib>
#include <string>

#include "engine/drives/drive_array.h"
#include "engine/drives/drives_library.h"
#include "engine/filetypes/builtin_file_types.h"
#include "engine/io/os_file.h"
#include "engine/objects/handler_registry.h"
#include "engine/scan/scan_library.h"
#include "engine/scan/subj_database.h"
#include "engine/io/irio.h"
#include "engine/io/memory_io.h"
#include "engine/objects/if_ptr.h"
#include "gui/drives/drive_info.h"
#include "gui/drives/drive_list_manager.h"
#include "gui/tasks/drive_operations.h"
#include "gui/drives/drive_properties.h"
#include "gui/testing/picture_bytes.h"
#include "testsupport/loop_device.h"

namespace {

// One plain picture for both tests: they store it in a FAT image and expect the engine to find it
// there.
QByteArray SmallJpeg() { return qm_testing::FilledPictureBytes(32, 24, Qt::darkCyan, "JPG"); }

TEST(FileTypeAtOffset, FindsAJpegInsideAFatImage)
{
    QM_REQUIRE_TOOL("mkfs.fat");
    QM_REQUIRE_TOOL("mcopy");
    ASSERT_TRUE(RegisterBuiltinFileTypes());
    const QByteArray jpeg = SmallJpeg();
    ASSERT_GT(jpeg.size(), 100) << "Qt's JPEG writer";
    // getenv() may return null, from which no std::string may be built, hence the check and the
    // fallback to /tmp.
    const std::string dir = std::getenv("TEST_TMPDIR") != nullptr ? std::getenv("TEST_TMPDIR") : "/tmp";
    const std::string image = dir + "/type-at-offset.img";
    const std::string photo = dir + "/photo.jpg";
    {
        // The block closes the file at its end, so its buffered bytes are on disk before mcopy
        // reads them.
        QFile file(QString::fromStdString(photo));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(jpeg);
    }
    // The old image is removed first because mkfs.fat -C refuses to overwrite an existing file.
    // The size is in blocks of 1024 bytes, so 2048 gives 2 MiB. In mcopy's target, `::` is the
    // image given with -i.
    ASSERT_TRUE(testsupport::RunCommand("rm -f '" + image + "' && mkfs.fat -C '" + image + "' 2048 >/dev/null && " +
                                        "MTOOLS_SKIP_CHECK=1 mcopy -i '" + image + "' '" + photo + "' ::/PHOTO.JPG"));
    QFile file(QString::fromStdString(image));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    // Where the file's data lands is up to mkfs.fat and mcopy, so the offset is searched for and
    // not written down. Its first 64 bytes are enough to find it; indexOf() gives -1 when they are
    // absent, which the check for more than 0 catches too.
    const qsizetype at = bytes.indexOf(jpeg.left(64));
    ASSERT_GT(at, 0) << "the JPEG's data in the image";

    if_ptr<IRIO> io(CreateMemRefIo(CBufRef(bytes.data(), uint32_t(bytes.size())), false));
    ASSERT_TRUE(io);
    QString description;
    const uint32_t type = fileTypeAtOffset(io.get(), at, description);
    EXPECT_NE(type, 0u);
    EXPECT_TRUE(description.contains(QStringLiteral("JPEG"), Qt::CaseInsensitive)) << description.toStdString();
    EXPECT_LE(description.size(), 128);

    struct Case {
        const char* what;
        int64_t offset;
    };
    // At `at + 7` the data still belongs to the picture but no longer starts at its beginning, so
    // the type found above must not come back. Another type is accepted, since bytes from the
    // middle of a file may happen to look like something else.
    for (const Case& c : {Case{"the boot sector is no known file", 0}, Case{"inside the JPEG", at + 7}}) {
        description = QStringLiteral("old");
        const uint32_t none = fileTypeAtOffset(io.get(), c.offset, description);
        EXPECT_TRUE(none == 0 || none != type) << c.what;
    }
    // A JPEG's opening bytes and nothing more: the source is refused for its length, not for what
    // it holds.
    char four[4] = {'\xFF', '\xD8', '\xFF', '\xE0'};
    if_ptr<IRIO> tiny(CreateMemRefIo(CBufRef(four, 4), false));
    EXPECT_EQ(fileTypeAtOffset(tiny.get(), 0, description), 0u) << "4 bytes or less";
    EXPECT_TRUE(description.isEmpty());
    EXPECT_EQ(fileTypeAtOffset(nullptr, 0, description), 0u);
}

}  // namespace

namespace {

// A plain image file opened as a drive of the drive list, scanned and
// analysed through its recogniser for real (the file-type scanner finds
// the JPEG).
TEST(DriveScanOfAnImageFile, FindsItemsAndMarksThemUnsaved)
{
    QM_REQUIRE_TOOL("mkfs.fat");
    QM_REQUIRE_TOOL("mcopy");
    RegisterDrivesLibrary();
    RegisterScanLibrary();
    ASSERT_TRUE(RegisterBuiltinFileTypes());
    // The handler database is shared by the process, so it is emptied before the handlers are
    // registered; the scan then doesn't depend on what earlier tests put there.
    GetScanHandlerDatabase().ClearForTest();
    ASSERT_TRUE(RegisterScanHandlers());
    const std::string dir = std::getenv("TEST_TMPDIR") != nullptr ? std::getenv("TEST_TMPDIR") : "/tmp";
    const std::string image = dir + "/scanned.img";
    const std::string photo = dir + "/scanned.jpg";
    {
        QFile file(QString::fromStdString(photo));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The temporary QFile is closed at the end of this block, which flushes the picture before
        // the command below copies it.
        file.write(SmallJpeg());
    }
    ASSERT_TRUE(testsupport::RunCommand("rm -f '" + image + "' && mkfs.fat -C '" + image + "' 2048 >/dev/null && " +
                                        "MTOOLS_SKIP_CHECK=1 mcopy -i '" + image + "' '" + photo + "' ::/PHOTO.JPG"));
    if_ptr<IRDriveArray> array(CreateDriveArray());
    CDriveListManager::instance().setDriveArrayForTest(array.get());
    const std::u16string path(QString::fromStdString(image).toStdU16String());
    if_ptr<IRInfosRW> definition(OpenImageFileObject(nullptr, path.c_str(), kImageOpenPlainFile, 0, nullptr));
    ASSERT_TRUE(definition);
    // The index returned is what the drive handle, the snapshot and the equal-drive check below
    // are given; a negative one means the image was not taken, and nothing after it could work.
    const int index = array->SetDrive(definition.get(), -1, nullptr);
    ASSERT_GE(index, 0);
    const CDriveHandle drive(index);
    // mkfs.fat was given 2048 blocks of 1024 bytes, so the drive must be 2097152 bytes long, the
    // same as the file.
    ASSERT_EQ(driveTotalSize(drive), 2048 * 1024);
    // Checked before the scan as well, so that the opposite answer afterwards is known to come
    // from the scan.
    EXPECT_TRUE(driveHasNoContent(drive));
    if_ptr<IRIO> io(driveIoObject(drive, false, false));
    ASSERT_TRUE(io);

    ASSERT_TRUE(
        driveScanRegion(drive, 0, driveTotalSize(drive), 0xFFFFFFFF, nullptr, QString(), nullptr, nullptr, true));
    EXPECT_TRUE(driveScanUnsaved(drive)) << "no scan information file";
    EXPECT_FALSE(driveHasNoContent(drive)) << "the scan found items";
    EXPECT_EQ(preferredEqualDrive(index), index);
    EXPECT_TRUE(driveAnalyze(drive, true));
    const CDriveInfo snapshot(index);
    ASSERT_TRUE(snapshot.isValid());
    EXPECT_EQ(snapshot.kindCode(), kDriveKindImage);
    EXPECT_EQ(snapshot.size(), 2048 * 1024);
    const QString infoFile = QString::fromStdString(dir + "/scanned.scn");
    // A second scan, of just the first 65536 of the 2097152 bytes, this time with a scan
    // information file named. The range doesn't matter here; what counts is that the unsaved state
    // goes away.
    ASSERT_TRUE(driveScanRegion(drive, 0, 65536, 0xFFFFFFFF, nullptr, infoFile, nullptr, nullptr, false));
    EXPECT_FALSE(driveScanUnsaved(drive)) << "saved to the scan information file";
    // The scan was already saved at this point, so the unsaved check that follows shows that
    // clearing doesn't bring that state back, and the last one that the items found are gone.
    EXPECT_TRUE(clearDriveScan(drive, true));
    EXPECT_FALSE(driveScanUnsaved(drive));
    EXPECT_TRUE(driveHasNoContent(drive)) << "cleared";
    if_ptr<IRDriveArray> empty(CreateDriveArray());
    CDriveListManager::instance().setDriveArrayForTest(empty.get());
}

}  // namespace
