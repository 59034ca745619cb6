// A disk image with an sfdisk MBR and three file systems (NTFS, FAT32 and
// exFAT, made by testdata/disk/make_three_fs_disk.sh), or a small one with
// one FAT16 file system or two (FAT12 and FAT16) for tests that need only a
// few MiB, with a JPEG and a PNG written raw into the free space after the
// last partition, opened as a drive of a drive array the drive list manager
// holds for one test, with a log view that keeps the records the test
// writes; the engine is started once per process with every scanner and
// analyser.
#pragma once

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QTimer>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "engine/drives/drive_array.h"
#include "engine/drives/drives_library.h"
#include "engine/fat/fat_rec_handler.h"
#include "engine/images/engine_libraries.h"
#include "engine/io/os_file.h"
#include "engine/ntfs/ntfs_rec_handler.h"
#include "engine/objects/engine_startup.h"
#include "engine/objects/handler_registry.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/objects/product_context.h"
#include "engine/scan/scan_library.h"
#include "engine/scan/subj_database.h"
#include "gui/app/log_front_end.h"
#include "gui/drives/drive_list_manager.h"
#include "gui/drives/drive_properties.h"
#include "gui/tasks/drive_task.h"
#include "gui/tasks/scan_task.h"
#include "gui/tasks/tests/file_system_reading.h"
#include "gui/testing/modal_box_answerer.h"
#include "gui/testing/picture_bytes.h"
#include "gui/wizard/tests/log_test_view.h"
#include "testsupport/loop_device.h"
#include "testsupport/made_once.h"
#include "testsupport/scratch_dir.h"

namespace engine_disk {

constexpr int64_t kSector = 512;
constexpr int64_t kNtfsStart = 2048, kNtfsSize = 49152;
constexpr int64_t kFatStart = 51200, kFatSize = 81920;
constexpr int64_t kExfatStart = 133120, kExfatSize = 16384;
constexpr int64_t kDiskSectors = 151552;
constexpr int64_t kJpegSector = 149600, kPngSector = 150600;

// Starts the engine once; every later call puts back the drive library's
// makers and the scan plug-ins of that start when another test of the
// process replaced them.
inline void StartEngine()
{
    static std::vector<CRScanHandler*> plugins;
    static const bool started = [] {
        RegisterEngineLibraries();
        // The identity stays the one the process has: the settings store
        // is opened for the product of the first start, and one of product
        // 0 never saves (a later test's language choice failed to).
        const SProductInfo identity = GetProductInfo();
        const bool ok = EngineStartup(identity.buildDate, identity.flags, identity.variant, identity.productId);
        // An engine started earlier in the process (without these
        // libraries) left their steps unrun: each step runs once.
        RegisterFsHandlers();
        RegisterScanHandlers();
        RunFileTypeGroupSteps();
        RunBuiltinFileTypeSteps();
        for (uint32_t i = 0; i < GetScanHandlerDatabase().GetCount(); ++i)
            plugins.push_back(GetScanHandlerDatabase().Get(i));
        return ok;
    }();
    (void)started;
    // The library's makers and the file-system recognition back, should a
    // test have replaced one (the partition tests' fixture clears the
    // recognition hooks it set, so a later image drive found no volume).
    RegisterDrivesLibrary();
    RegisterScanLibrary();
    auto& database = GetScanHandlerDatabase();
    bool same = database.GetCount() == plugins.size();
    for (uint32_t i = 0; same && i < database.GetCount(); ++i) same = database.Get(i) == plugins[i];
    if (same) return;
    database.ClearForTest();
    for (CRScanHandler* plugin : plugins) {
        const bool fileSystems = plugin == &GetRecNtfsHandler() || plugin == &GetRecFatHandler();
        database.Add(plugin, fileSystems ? kScanPriorityFileSystems : kScanPriorityFileTypes);
    }
}

inline QByteArray Picture(const char* format)
{
    QImage image(96, 64, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, qRgb(x * 2, y * 3, (x ^ y) & 0xFF));
    return qm_testing::PictureBytes(image, format);
}

inline std::string SourceDir() { return std::string(QM_FSVIEW_TESTDATA_DIR) + "/../.."; }

// The disk a script of testdata/disk makes, made once for all the test
// processes of the build (testsupport/made_once.h; the scripts run tens of
// processes: mtools, python, gzip) and made again when the script or a
// committed image it copies in changes; "" when a tool failed. Tests get
// copies (CopyOfDisk), which they may change.
inline const std::string& DiskMadeBy(const std::string& script)
{
    static std::map<std::string, std::string> made;
    auto it = made.find(script);
    if (it == made.end()) it = made.emplace(script, testsupport::DiskMadeOnce(SourceDir(), script)).first;
    return it->second;
}

inline bool CopyOfDisk(const std::string& script, const std::string& path)
{
    const std::string& made = DiskMadeBy(script);
    std::error_code error;
    return !made.empty() &&
           std::filesystem::copy_file(made, path, std::filesystem::copy_options::overwrite_existing, error);
}

// With `zeroTable` zeroes the partition table of the disk in `path` (bytes
// 446 to 509 of sector 0); writes a JPEG and a PNG at the sectors given.
// False unless the disk is `sectors` long.
inline bool FinishDisk(const std::string& path, bool zeroTable, int64_t jpegSector, int64_t pngSector, int64_t sectors)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadWrite)) return false;
    if (zeroTable) {
        file.seek(446);
        file.write(QByteArray(64, '\0'));
    }
    file.seek(jpegSector * kSector);
    file.write(Picture("JPEG"));
    file.seek(pngSector * kSector);
    file.write(Picture("PNG"));
    return file.size() == sectors * kSector;
}

// Makes the disk into `path`; with `zeroTable` the partition table is
// zeroed. False when a tool failed.
inline bool MakeDisk(const std::string& path, bool zeroTable)
{
    return CopyOfDisk("make_three_fs_disk.sh", path) &&
           FinishDisk(path, zeroTable, kJpegSector, kPngSector, kDiskSectors);
}

// The 4 MiB disk of one FAT16 partition (testdata/disk/make_small_fat_disk.sh)
// with a JPEG and a PNG after the partition, for tests that copy, image or
// scan a whole disk: made into `path` as MakeDisk does.
constexpr int64_t kSmallFatStart = 2048, kSmallFatSize = 5120;
constexpr int64_t kSmallDiskSectors = 8192;
constexpr int64_t kSmallJpegSector = 7300, kSmallPngSector = 7700;
inline bool MakeSmallDisk(const std::string& path, bool zeroTable = false)
{
    return CopyOfDisk("make_small_fat_disk.sh", path) &&
           FinishDisk(path, zeroTable, kSmallJpegSector, kSmallPngSector, kSmallDiskSectors);
}

// The 5 MiB disk of a FAT12 partition at sector 2048 and a FAT16 one at
// 4096 (testdata/disk/make_two_fat_disk.sh) with a JPEG and a PNG after
// them, for tests whose scan must find several file systems: made into
// `path` as MakeDisk does.
constexpr int64_t kTwoFatDiskSectors = 10240;
constexpr int64_t kTwoFatJpegSector = 9300, kTwoFatPngSector = 9800;
inline bool MakeTwoFatDisk(const std::string& path, bool zeroTable = false)
{
    return CopyOfDisk("make_two_fat_disk.sh", path) &&
           FinishDisk(path, zeroTable, kTwoFatJpegSector, kTwoFatPngSector, kTwoFatDiskSectors);
}

#define QM_REQUIRE_DISK_TOOLS()                                                                 \
    do {                                                                                        \
        for (const char* tool : {"sfdisk", "mkfs.fat", "mcopy", "gzip"}) QM_REQUIRE_TOOL(tool); \
    } while (0)

class DiskArrayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        StartEngine();
        SetComputerObjectMaker(ComputerMakerKind::LocalNT, nullptr);
        SetComputerObjectMaker(ComputerMakerKind::Local9x, nullptr);
        array.attach(CreateDriveArray());
        ASSERT_TRUE(array);
        CDriveListManager::instance().setDriveArrayForTest(array.get());
        folder = testsupport::MakeScratchFolder("disk");
        ASSERT_FALSE(folder.empty());
        attachLogView(&log);
    }
    void TearDown() override
    {
        detachLogView(&log);
        CDriveListManager::instance().setDriveArrayForTest(nullptr);
        array.reset();
        testsupport::RemoveScratchTree(folder);
    }

    // Opens the file as a drive (an image computer and its disk): the
    // disk's drive index, -1 on failure.
    int OpenDrive(const std::string& path, IRDriveArray* into = nullptr)
    {
        IRDriveArray* target = into != nullptr ? into : array.get();
        const std::u16string wide = QString::fromStdString(path).toStdU16String();
        if_ptr<IRInfosRW> definition(OpenImageFileObject(nullptr, wide.c_str(), kImageOpenPlainFile, 0x4, nullptr));
        if (!definition) return -1;
        const int first = target->SetDrive(definition.get(), -1, nullptr);
        if (first < 0) return -1;
        for (uint32_t i = uint32_t(first); i < target->GetCount(); ++i) {
            if_ptr<IRInfos> infos(static_cast<IRInfos*>(target->GetObject(nullptr, int32_t(i), IID_IRInfos)));
            uint32_t type = 0;
            if (infos && QueryInfoDword(infos.get(), DI_OBJ_TYPE, type) && type != 8) return int32_t(i);
        }
        return -1;
    }

    // The texts of the records logged so far that contain `part` (after the
    // dispatch thread has had a moment to hand them on).
    // The records posted so far that hold `part`: they are through once a
    // mark posted now comes back.
    QStringList Logged(const QString& part = QString())
    {
        EXPECT_TRUE(drainLogQueue(logViewProxy()));
        QStringList texts;
        for (const LogRecord& record : log.records())
            if (record.text.contains(part)) texts << record.text;
        return texts;
    }

    if_ptr<IRDriveArray> array;
    std::string folder;
    TestLogView log;
};

inline QByteArray Sha256OfFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

// Starts the task and runs the event loop until it ends: 0 done, 1 failed,
// 2 canceled, -1 when it did not end within the time. Its progress dialog
// may show meanwhile.
inline int RunTask(CDriveTask* task, int timeoutMs = 120000)
{
    // The task's progress dialog comes and goes with it.
    qm_testing::ModalDialogPassage progress("CWaitDialog");
    QEventLoop loop;
    int outcome = -1;
    QObject::connect(task, &CDriveTask::taskDone, &loop, [&] {
        outcome = 0;
        loop.quit();
    });
    QObject::connect(task, &CDriveTask::taskFailed, &loop, [&] {
        outcome = 1;
        loop.quit();
    });
    QObject::connect(task, &CDriveTask::taskCanceled, &loop, [&] {
        outcome = 2;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    task->start();
    loop.exec();
    task->wait(10000);
    return outcome;
}

// The array's tests over a scanned drive.
class ScannedDiskTest : public DiskArrayTest {
protected:
    // A copy of the small FAT disk with its table zeroed, opened and scanned
    // whole: its drive index, -1 on failure.
    int ScannedDrive()
    {
        const std::string disk = folder + "/wiped.img";
        if (!engine_disk::MakeSmallDisk(disk, true)) return -1;
        const int index = OpenDrive(disk);
        if (index < 0) return -1;
        smart_ptr<CScanTask> task;
        task.adopt(new CScanTask(index, nullptr));
        task->addRegion(0, driveTotalSize(CDriveHandle(index)));
        return engine_disk::RunTask(task.get()) == 0 ? index : -1;
    }
};

}  // namespace engine_disk
