// The recovery task on real images, against the engine's own driver and
// The Sleuth Kit: a FAT32 volume made by mkfs.fat + mtools (nested folders,
// long and non-ASCII names, files removed by mdel) and the committed NTFS
// fixture made by mkntfs + ntfs-3g (hard links, named streams, compressed
// and deleted files). Each image is opened as the wizard opens an image,
// its view filled by the enumeration task, everything marked and recovered
// with folders from the root, streams on and every policy set. The task
// writes the same files as `quillrecover` (whose layout is
// <volume>/live/P and <volume>/deleted/P), byte for byte; fls lists the
// same paths, icat gives the same bytes, and the image never changes.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "engine/drives/drive_array.h"
#include "engine/drives/drives_library.h"
#include "engine/fat/fat_library.h"
#include "engine/fat/fat_rec_handler.h"
#include "engine/ntfs/ntfs_library.h"
#include "engine/ntfs/ntfs_rec_handler.h"
#include "engine/objects/handler_registry.h"
#include "engine/scan/scan_library.h"
#include "engine/scan/tests/tool_support.h"
#include "gui/recovery/tests/recoverer_fixture.h"
#include "gui/tasks/drive_files_task.h"
#include "gui/tasks/drive_list_manager.h"
#include "gui/tasks/drive_properties.h"
#include "gui/tasks/image_files.h"
#include "gui/tasks/tests/engine_disk_fixture.h"

namespace {

using namespace recoverer_test;

QByteArray sha256Of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

std::string quoted(const QString& text)
{
    return "'" + text.toStdString() + "'";
}

struct ImageCase {
    const char* name;
    const char* fs;    // quillrecover's --fs
    const char* make;  // writes "$OUT/<name>.img"
};

const ImageCase kImages[] = {
    {"fat32", "fat", "\"" QM_FSVIEW_TESTDATA_DIR "/make_tree_images.sh\" \"$OUT\" fat32"},
    {"ntfs-512", "ntfs", "zcat \"" QM_NTFS_TESTDATA_DIR "/ntfs-512.img.gz\" > \"$OUT/ntfs-512.img\""},
};

class RecoveryImageBase {
protected:
    void setUp(const char* name)
    {
        RegisterDrivesLibrary();
        RegisterScanLibrary();
        RegisterFatLibrary();
        RegisterFatStartup();
        RegisterNtfsLibrary();
        RegisterNtfsStartup();
        ASSERT_TRUE(RegisterFsHandlers());
        array.attach(CreateDriveArray());
        CDriveListManager::instance().setDriveArrayForTest(array.get());
        scratch = QDir(qEnvironmentVariable("TEST_TMPDIR", QDir::tempPath()))
                      .filePath(QStringLiteral("recovery-image-") + QString::fromLatin1(name));
        QDir(scratch).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(scratch));
    }
    void tearDown()
    {
        CDriveListManager::instance().setDriveArrayForTest(nullptr);
        array.reset();
    }

    // The drive index of the image's volume: the first object of the list
    // that has a file enumerator.
    int openVolume(const QString& image)
    {
        bool open = false;
        uint32_t status = 0;
        const int drive = openImageFileAsDrive(image, nullptr, QByteArray(), &open, &status, true);
        if (drive < 0)
            return -1;
        for (uint32_t i = 0; i < array->GetCount(); ++i) {
            if_ptr<IRFsEnum> enumerator(driveFileEnumerator(CDriveHandle(int(i)), false, false));
            if (enumerator)
                return int(i);
        }
        return -1;
    }

    // Opens the image as the wizard does, fills its view by the enumeration
    // task and recovers everything marked, folders from the root, streams on,
    // every policy set; the files written, by path below the output folder.
    CFileRecoverer* recoverImage(const QString& image, std::map<QString, QByteArray>* written)
    {
        const int volume = openVolume(image);
        EXPECT_GE(volume, 0);
        if_ptr<IRFsEnum> enumerator(driveFileEnumerator(CDriveHandle(volume), false, false));
        EXPECT_TRUE(enumerator);
        if (!enumerator)
            return nullptr;
        const auto* info = static_cast<const SFsEnumInfo*>(enumerator->GetEnumInfo());
        file_system::ViewPtr view = file_system::makeRealView(int(info->locatorSize));
        {
            smart_ptr<CDriveFilesTask> fill;
            fill.adopt(new CDriveFilesTask(view, enumerator.get(), QStringLiteral("image"), -1,
                                           std::make_shared<SDriveFilesBreakContext>(), nullptr));
            EXPECT_EQ(engine_disk::RunTask(fill.get()), 0);
        }
        view->markItemLocked(CItemKey(kRootId, 1), true, 0);
        taskOut = QDir(scratch).filePath(QStringLiteral("task"));
        EXPECT_TRUE(QDir().mkpath(taskOut));
        CRecoverOptions options;
        options.view = view;
        options.items = {CItemKey(kRootId, 1)};
        options.driveObject = CDriveHandle(volume);
        options.sourceDrive = volume;
        options.providers = providersAt(taskOut, true);
        options.restoreFromRoot = true;
        options.recoverExtraFound = false;
        options.recoverFlags |= CRecoverOptions::FlagStreams;
        options.brokenNamePolicy = CRecoverOptions::PolicyRename;
        options.existsPolicy = CRecoverOptions::PolicyRename;
        options.hiddenPolicy = CRecoverOptions::PolicySkip;
        auto* raw = new CFileRecoverer(options, nullptr);
        task = adoptSmart<CDriveTask>(raw);
        PromptReceiver receiver;  // no prompt expected
        receiver.connectTo(raw);
        EXPECT_TRUE(runTask(raw, 300000));
        EXPECT_TRUE(receiver.asked.empty());
        *written = filesUnder(taskOut);
        return raw;
    }

    if_ptr<IRDriveArray> array;
    QString scratch;
    QString taskOut;
    DriveTaskPtr task;
};

class RecoveryImageTest : public RecoveryImageBase, public ::testing::TestWithParam<ImageCase> {
protected:
    void SetUp() override { setUp(GetParam().name); }
    void TearDown() override { tearDown(); }
};

class RecoveryHostileNamesTest : public RecoveryImageBase, public ::testing::Test {
protected:
    void SetUp() override { setUp("names"); }
    void TearDown() override { tearDown(); }
};

// quillrecover's files by their path below live/ or deleted/.
std::map<QString, QByteArray> driverFiles(const QString& folder)
{
    std::map<QString, QByteArray> files;
    for (const auto& [path, bytes] : filesUnder(folder)) {
        const QStringList parts = path.split(QLatin1Char('/'));
        EXPECT_GE(parts.size(), 3) << path.toStdString();
        if (parts.size() < 3)
            continue;
        EXPECT_TRUE(parts[1] == QLatin1String("live") || parts[1] == QLatin1String("deleted")) << path.toStdString();
        const QString inner = parts.mid(2).join(QLatin1Char('/'));
        EXPECT_EQ(files.count(inner), 0u) << "names are unique per folder in the fixture: " << path.toStdString();
        files[inner] = bytes;
    }
    return files;
}

// fls -r -p: "r/r * 12:\tpath" per file (deleted ones starred, or "-/r"); the file
// system's own files, virtual entries and the FAT label left out.
std::map<QString, std::string> flsFiles(const QString& image)
{
    std::map<QString, std::string> files;
    std::istringstream in(scan_tests::RunTool("fls -r -p " + quoted(image) + " 2>/dev/null"));
    std::string line;
    while (std::getline(in, line)) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos || (line.compare(0, 3, "r/r") != 0 && line.compare(0, 3, "-/r") != 0))
            continue;
        const std::string path = line.substr(tab + 1);
        std::string inode = line.substr(4, line.find(':') - 4);
        if (inode.rfind("* ", 0) == 0)
            inode = inode.substr(2);
        if (path.empty() || path[0] == '$' || path.find("/$") != std::string::npos ||
            path.find("(Volume Label Entry)") != std::string::npos)
            continue;
        // A named stream "name:stream" is written as "name.$data.stream".
        const QString qpath = QString::fromStdString(path);
        const qsizetype colon = qpath.lastIndexOf(QLatin1Char(':'));
        files[colon > 0 ? qpath.left(colon) + QStringLiteral(".$data.") + qpath.mid(colon + 1) : qpath] = inode;
    }
    return files;
}

TEST_P(RecoveryImageTest, TheTaskWritesWhatTheEngineDriverWrites)
{
    REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd", "mdel", "python3", "fls", "icat", "zcat");
    const ImageCase& c = GetParam();
    ASSERT_EQ(scan_tests::RunTool("OUT=" + quoted(scratch) + "; " + c.make + " && echo ok"), "ok\n");
    const QString image = QDir(scratch).filePath(QString::fromLatin1(c.name) + QStringLiteral(".img"));
    const QByteArray digest = sha256Of(image);
    ASSERT_FALSE(digest.isEmpty());

    // The engine's own driver.
    const QString driverOut = QDir(scratch).filePath(QStringLiteral("driver"));
    scan_tests::RunTool("LC_ALL=C.UTF-8 TZ=UTC " QM_QUILLRECOVER " --fs " + std::string(c.fs) + " " +
                        quoted(image) + " " + quoted(driverOut) + " >/dev/null 2>&1");
    const std::map<QString, QByteArray> expected = driverFiles(driverOut);
    ASSERT_GT(expected.size(), 5u);

    std::map<QString, QByteArray> all;
    CFileRecoverer* raw = recoverImage(image, &all);
    ASSERT_NE(raw, nullptr);
    // The task's files lie below the volume's root folder.
    std::map<QString, QByteArray> written;
    for (const auto& [path, bytes] : all) {
        const qsizetype slash = path.indexOf(QLatin1Char('/'));
        ASSERT_GT(slash, 0) << path.toStdString();
        written[path.mid(slash + 1)] = bytes;
    }
    std::set<std::string> writtenNames, expectedNames;
    for (const auto& entry : written)
        writtenNames.insert(entry.first.toStdString());
    for (const auto& entry : expected)
        expectedNames.insert(entry.first.toStdString());
    EXPECT_EQ(writtenNames, expectedNames);
    for (const auto& [path, bytes] : expected) {
        const auto found = written.find(path);
        if (found != written.end()) {
            EXPECT_TRUE(found->second == bytes) << "differs from quillrecover: " << path.toStdString();
        }
    }
    EXPECT_EQ(raw->failedCount(), 0u);
    EXPECT_EQ(raw->statistics().processedFiles.load(), raw->statistics().totalFiles.load());

    // The independent reader: the same paths, and icat's bytes for the data.
    const std::map<QString, std::string> fls = flsFiles(image);
    std::set<std::string> flsNames;
    for (const auto& entry : fls)
        flsNames.insert(entry.first.toStdString());
    EXPECT_EQ(writtenNames, flsNames);
    int compared = 0;
    for (const auto& [path, inode] : fls) {
        if (path.contains(QStringLiteral(".$data.")) || compared >= 40)
            continue;
        const auto found = written.find(path);
        if (found == written.end())
            continue;
        const std::string bytes = scan_tests::RunTool("icat -r " + quoted(image) + " " + inode);
        EXPECT_TRUE(QByteArray::fromStdString(bytes) == found->second) << "differs from icat: " << path.toStdString();
        ++compared;
    }
    EXPECT_GT(compared, 5);
    EXPECT_EQ(sha256Of(image), digest) << "the source is never written";
}

TEST_F(RecoveryHostileNamesTest, EveryFileLiesUnderTheTarget)
{
    REQUIRE_TOOLS("mkfs.fat", "mcopy", "python3");
    ASSERT_EQ(scan_tests::RunTool("\"" QM_FSVIEW_TESTDATA_DIR "/../recovery/make_hostile_names.sh\" " + quoted(scratch) +
                                  " && echo ok"),
              "ok\n");
    const QString image = QDir(scratch).filePath(QStringLiteral("names.img"));
    const QByteArray digest = sha256Of(image);
    std::map<QString, QByteArray> written;
    CFileRecoverer* raw = recoverImage(image, &written);
    ASSERT_NE(raw, nullptr);
    const QString root = QFileInfo(taskOut).canonicalFilePath() + QLatin1Char('/');
    std::set<std::string> names;
    QDirIterator it(taskOut, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        EXPECT_TRUE(QFileInfo(path).canonicalFilePath().startsWith(root)) << path.toStdString();
        if (QFileInfo(path).isFile())
            names.insert(QFileInfo(path).fileName().toStdString());
    }
    // Every refused character is '$'; a dots-only name is all '$'.
    for (const std::string& name : names) {
        EXPECT_EQ(name.find('/'), std::string::npos);
        EXPECT_NE(name, "..");
        EXPECT_NE(name, ".");
        for (char ch : name)
            EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << name;
    }
    EXPECT_EQ(written.size(), 6u);
    EXPECT_TRUE(names.count("..$x") == 1 && names.count("a$b") == 1 && names.count("c$d") == 1 &&
                names.count("e$f") == 1)
        << ::testing::PrintToString(names);
    EXPECT_EQ(raw->failedCount(), 0u);
    EXPECT_EQ(sha256Of(image), digest);
}

INSTANTIATE_TEST_SUITE_P(Images, RecoveryImageTest, ::testing::ValuesIn(kImages),
                         [](const ::testing::TestParamInfo<ImageCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == '-')
                                     ch = '_';
                             return name;
                         });

}  // namespace
