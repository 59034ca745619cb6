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
#include <QDirIterator>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/drives/drive_array.h"
#include "engine/runtime/status_codes.h"
#include "engine/scan/tests/tool_support.h"
#include "gui/app/log_front_end.h"
#include "gui/app/param_store.h"
#include "gui/vfs/virtual_path.h"
#include "gui/recovery/forensic_log.h"
#include "gui/recovery/tests/recoverer_fixture.h"
#include "gui/tasks/drive_files_task.h"
#include "gui/drives/drive_list_manager.h"
#include "gui/drives/drive_properties.h"
#include "gui/tasks/image_files.h"
#include "gui/tasks/tests/engine_disk_fixture.h"
#include "gui/testing/grab.h"
#include "gui/wizard/tests/log_test_view.h"
#include "testsupport/cpu_mask.h"
#include "testsupport/leftover_guard.h"
#include "testsupport/made_once.h"

namespace {

using namespace recoverer_test;

QByteArray sha256Of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

std::string quoted(const QString& text) { return "'" + text.toStdString() + "'"; }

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
        ASSERT_TRUE(engine_disk::RegisterFileSystemReading());
        array.attach(CreateDriveArray());
        CDriveListManager::instance().setDriveArrayForTest(array.get());
        scratch = QDir(qEnvironmentVariable("TEST_TMPDIR", QDir::tempPath()))
                      .filePath(QStringLiteral("recovery-image-") + QString::fromLatin1(name) + QLatin1Char('-') +
                                QString::number(QCoreApplication::applicationPid()));
        // Tests of one suite may run in two shards at once: each process
        // works in a folder of its own, or one removes what the other makes.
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
        if (drive < 0) return -1;
        for (uint32_t i = 0; i < array->GetCount(); ++i) {
            if_ptr<IRFsEnum> enumerator(driveFileEnumerator(CDriveHandle(int(i)), false, false));
            if (enumerator) return int(i);
        }
        return -1;
    }

    // Opens the image as the wizard does, fills its view by the enumeration
    // task and recovers everything marked, folders from the root, streams on,
    // every policy set; the files written, by path below the output folder.
    // `prompts`, when given, sets the options' answers to the prompts and
    // the receiver's; otherwise no prompt is expected.
    using PromptSetup = std::function<void(CRecoverOptions&, PromptReceiver&)>;
    CFileRecoverer* recoverImage(const QString& image, std::map<QString, QByteArray>* written,
                                 const QString& outputFolder = QStringLiteral("task"),
                                 const PromptSetup& prompts = PromptSetup())
    {
        // An image is opened once; a later recovery of it uses that drive.
        if (image != openedImage) {
            openedVolume = openVolume(image);
            openedImage = image;
        }
        const int volume = openedVolume;
        EXPECT_GE(volume, 0);
        if_ptr<IRFsEnum> enumerator(driveFileEnumerator(CDriveHandle(volume), false, false));
        EXPECT_TRUE(enumerator);
        if (!enumerator) return nullptr;
        const auto* info = static_cast<const SFsEnumInfo*>(enumerator->GetEnumInfo());
        file_system::ViewPtr view = file_system::makeRealView(int(info->locatorSize));
        {
            smart_ptr<CDriveFilesTask> fill;
            fill.adopt(new CDriveFilesTask(view, enumerator.get(), QStringLiteral("image"), -1,
                                           std::make_shared<SDriveFilesBreakContext>(), nullptr));
            EXPECT_EQ(engine_disk::RunTask(fill.get()), 0);
        }
        view->markItemLocked(CItemKey(kRootId, 1), true, 0);
        taskOut = QDir(scratch).filePath(outputFolder);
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
        PromptReceiver receiver;
        if (prompts) prompts(options, receiver);
        auto* raw = new CFileRecoverer(options, nullptr);
        task = adoptSmart<CDriveTask>(raw);
        raw->setFileByFileForTest(fileByFile);
        if (writers != 0) raw->setWritersForTest(writers);
        if (recoverFactory) raw->setRecoverFactory(recoverFactory);
        receiver.connectTo(raw);
        EXPECT_TRUE(runTask(raw, 300000));
        if (!prompts) {
            EXPECT_TRUE(receiver.asked.empty());
        }
        // Null: the files are not read (a read moves their access times).
        if (written != nullptr) *written = filesUnder(taskOut);
        return raw;
    }

    if_ptr<IRDriveArray> array;
    // Every file of a local target in a run of its own.
    bool fileByFile = false;
    // The engine runs that may write a set side by side (0: the task's
    // choice), and the engine runs' maker (empty: the task's own).
    uint32_t writers = 0;
    CFileRecoverer::RecoverFactory recoverFactory;
    QString openedImage;
    int openedVolume = -1;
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

// The name-cases image (testdata/recovery/make_name_cases.sh), made afresh.
class RecoveryNameCasesTest : public RecoveryImageBase, public ::testing::Test {
protected:
    void SetUp() override
    {
        setUp("name-cases");
        REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd", "python3");
        ASSERT_EQ(scan_tests::RunTool("bash \"" QM_FSVIEW_TESTDATA_DIR "/../recovery/make_name_cases.sh\" " +
                                      quoted(scratch) + " && echo ok"),
                  "ok\n");
        image = QDir(scratch).filePath(QStringLiteral("name-cases.img"));
    }
    void TearDown() override { tearDown(); }

    QString image;
};

class RecoveryExistingNamesTest : public RecoveryImageBase, public ::testing::Test {
protected:
    void SetUp() override { setUp("existing-names"); }
    void TearDown() override { tearDown(); }
};

class RecoveryForensicTest : public RecoveryImageBase, public ::testing::Test {
protected:
    void SetUp() override
    {
        setUp("forensic");
        CParamStore::instance().resetForTest();
        CParamStore::instance().setBool(kEnableForensicModeParam, true);
        forensicLog().resetForTest();
    }
    void TearDown() override
    {
        forensicLog().resetForTest();
        CParamStore::instance().resetForTest();
        tearDown();
    }
    // The parameter "EnableForensicMode".
    static constexpr int kEnableForensicModeParam = 182;
};

// quillrecover's files by their path below live/ or deleted/.
std::map<QString, QByteArray> driverFiles(const QString& folder)
{
    std::map<QString, QByteArray> files;
    for (const auto& [path, bytes] : filesUnder(folder)) {
        const QStringList parts = path.split(QLatin1Char('/'));
        EXPECT_GE(parts.size(), 3) << path.toStdString();
        if (parts.size() < 3) continue;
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
        if (tab == std::string::npos || (line.compare(0, 3, "r/r") != 0 && line.compare(0, 3, "-/r") != 0)) continue;
        const std::string path = line.substr(tab + 1);
        std::string inode = line.substr(4, line.find(':') - 4);
        if (inode.rfind("* ", 0) == 0) inode = inode.substr(2);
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
    scan_tests::RunTool("LC_ALL=C.UTF-8 TZ=UTC " QM_QUILLRECOVER " --fs " + std::string(c.fs) + " " + quoted(image) +
                        " " + quoted(driverOut) + " >/dev/null 2>&1");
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
    for (const auto& entry : written) writtenNames.insert(entry.first.toStdString());
    for (const auto& entry : expected) expectedNames.insert(entry.first.toStdString());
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
    for (const auto& entry : fls) flsNames.insert(entry.first.toStdString());
    EXPECT_EQ(writtenNames, flsNames);
    int compared = 0;
    for (const auto& [path, inode] : fls) {
        if (path.contains(QStringLiteral(".$data.")) || compared >= 40) continue;
        const auto found = written.find(path);
        if (found == written.end()) continue;
        const std::string bytes = scan_tests::RunTool("icat -r " + quoted(image) + " " + inode);
        EXPECT_TRUE(QByteArray::fromStdString(bytes) == found->second) << "differs from icat: " << path.toStdString();
        ++compared;
    }
    EXPECT_GT(compared, 5);
    EXPECT_EQ(sha256Of(image), digest) << "the source is never written";
}

// The file rows of an audit log: the file-name cell -> the MD5 cell (empty
// for an empty file: there is nothing to digest); a name in two rows is
// counted in `twice`.
std::map<QString, QString> auditRows(const QString& path, int* twice = nullptr)
{
    std::map<QString, QString> rows;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    bool inRows = false;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"))) {
        if (line.startsWith(QStringLiteral("Source drive:Sector"))) {
            inRows = true;
            continue;
        }
        const QStringList cells = line.split(QLatin1Char('\t'));
        if (!inRows || cells.size() != 4) continue;
        if (twice != nullptr && rows.count(cells[3]) != 0) ++*twice;
        QString md5 = cells[2].trimmed();
        if (md5 == QLatin1String("d41d8cd98f00b204e9800998ecf8427e")) md5.clear();
        rows[cells[3]] = md5;
    }
    return rows;
}

// The files below the folder: absolute path -> MD5 (empty for an empty file).
std::map<QString, QString> digestsUnder(const QString& folder)
{
    std::map<QString, QString> files;
    for (const auto& [path, bytes] : filesUnder(folder))
        files[QDir(folder).filePath(path)] =
            bytes.isEmpty() ? QString()
                            : QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    return files;
}

// In forensic mode the audit log names every file the recovery wrote, the
// side files of named streams (a Linux target holds none) included, each
// with the MD5 of the bytes written.
TEST_F(RecoveryForensicTest, TheAuditListsEveryWrittenFileWithItsDigest)
{
    REQUIRE_TOOLS("zcat");
    ASSERT_EQ(scan_tests::RunTool("zcat \"" QM_NTFS_TESTDATA_DIR "/ntfs-512.img.gz\" > " +
                                  quoted(QDir(scratch).filePath(QStringLiteral("ntfs-512.img"))) + " && echo ok"),
              "ok\n");
    const QString image = QDir(scratch).filePath(QStringLiteral("ntfs-512.img"));
    const QString audit = QDir(scratch).filePath(QStringLiteral("audit"));
    ASSERT_TRUE(QDir().mkpath(audit));
    ASSERT_TRUE(forensicLog().applySettings(
        ForensicCaseSettings{QStringLiteral("Streams"), QStringLiteral("1"), QStringLiteral("Tester")},
        VirtualPath::make(QDir(audit).filePath(QStringLiteral("audit.log")))));

    std::map<QString, QByteArray> all;
    CFileRecoverer* raw = recoverImage(image, &all);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->failedCount(), 0u);
    forensicLog().closeLog();

    // Each row names a file written, by its path, with the digest of its
    // bytes; every file written has its row.
    const std::map<QString, QString> written = digestsUnder(taskOut);
    ASSERT_FALSE(all.empty());
    ASSERT_EQ(written.count(QDir(taskOut).filePath(all.begin()->first.section(QLatin1Char('/'), 0, 0) +
                                                   QStringLiteral("/ads.txt.$data.first"))),
              1u)
        << "the fixture's stream went to its side file";
    int twice = 0;
    EXPECT_EQ(auditRows(QDir(audit).filePath(QStringLiteral("audit.00001.log")), &twice), written);
    EXPECT_EQ(twice, 0) << "one row per file";
}

// Files whose found names are broken (FAT entries removed by mdel: their
// first character is gone), written under the replacement names, then the
// same files again into the same folder under their ".Id_" names, on the
// one-run-per-file road and through the batches: every audit row names a
// file on the disk, with that file's MD5, and every file written has a row.
TEST_F(RecoveryForensicTest, EveryAuditRowNamesAFileOnTheDisk)
{
    REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd", "mdel");
    ASSERT_EQ(scan_tests::RunTool(
                  "cd " + quoted(scratch) +
                  " && mkfs.fat -C broken.img 2048 >/dev/null && printf 'one two three\\n' > NUMBERS.TXT && "
                  "head -c 3000 /dev/zero | tr '\\0' t > TINY.DAT && printf 'kept\\n' > KEEP.TXT && "
                  "cp NUMBERS.TXT INNER.TXT && export MTOOLS_SKIP_CHECK=1 && mmd -i broken.img ::/DOCS && "
                  "mcopy -i broken.img NUMBERS.TXT TINY.DAT KEEP.TXT ::/ && mcopy -i broken.img INNER.TXT ::/DOCS/ && "
                  "mdel -i broken.img ::/NUMBERS.TXT ::/TINY.DAT ::/DOCS/INNER.TXT && echo ok"),
              "ok\n");
    const QString image = QDir(scratch).filePath(QStringLiteral("broken.img"));
    for (bool local : {true, false}) {
        SCOPED_TRACE(local ? "one by one" : "batches");
        const QString out = local ? QStringLiteral("local") : QStringLiteral("batches");
        const QString audit = QDir(scratch).filePath(out + QStringLiteral("-audit"));
        ASSERT_TRUE(QDir().mkpath(audit));
        ASSERT_TRUE(forensicLog().applySettings(
            ForensicCaseSettings{QStringLiteral("Broken names"), QStringLiteral("2"), QStringLiteral("Tester")},
            VirtualPath::make(QDir(audit).filePath(QStringLiteral("audit.log")))));
        for (int pass = 0; pass < 2; ++pass) {
            CFileRecoverer* raw = recoverImage(image, nullptr, out, [&](CRecoverOptions& options, PromptReceiver&) {
                options.providers = providersAt(taskOut, local);
            });
            ASSERT_NE(raw, nullptr);
            EXPECT_EQ(raw->failedCount(), 0u);
        }
        forensicLog().closeLog();
        const std::map<QString, QString> written = digestsUnder(taskOut);
        std::set<QString> names;
        for (const auto& [path, md5] : written) names.insert(QFileInfo(path).fileName());
        EXPECT_EQ(names.count(QStringLiteral("$UMBERS.TXT")), 1u) << ::testing::PrintToString(names);
        EXPECT_EQ(written.size(), 8u) << "four files, twice";
        int twice = 0;
        const QString log = QDir(audit).filePath(QStringLiteral("audit.00001.log"));
        EXPECT_EQ(auditRows(log, &twice), written);
        EXPECT_EQ(twice, 0) << "one row per file";
        if (local) {
            // The audit log beside the files it names.
            QFile file(log);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            QStringList listing;
            for (const auto& [path, md5] : written) listing << md5 + QStringLiteral("  ") + path;
            QWidget shot;
            auto* layout = new QHBoxLayout(&shot);
            auto* text = new QPlainTextEdit(QString::fromUtf8(file.readAll()).remove(QLatin1Char('\r')), &shot);
            auto* files = new QPlainTextEdit(listing.join(QLatin1Char('\n')), &shot);
            for (QPlainTextEdit* edit : {text, files}) {
                edit->setLineWrapMode(QPlainTextEdit::NoWrap);
                edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
            }
            layout->addWidget(text, 5);
            layout->addWidget(files, 3);
            shot.resize(2600, 640);
            qm_testing::grabWidget(&shot, QStringLiteral("forensic-audit-beside-the-files"));
        }
    }
}

// The audit rows in their order: the written path below `folder` (shown as
// "<out>") and the MD5 cell.
QStringList auditLines(const QString& path, const QString& folder)
{
    QStringList lines;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    bool inRows = false;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"))) {
        if (line.startsWith(QStringLiteral("Source drive:Sector"))) {
            inRows = true;
            continue;
        }
        const QStringList cells = line.split(QLatin1Char('\t'));
        if (inRows && cells.size() == 4)
            lines << QString(cells[3]).replace(folder, QStringLiteral("<out>")) + QLatin1Char(' ') + cells[2].trimmed();
    }
    return lines;
}

// The lines `log` holds after `mark`, with `folder` (if one is given) shown
// as "<out>", once the `runs` recoveries started after it have logged their
// summaries (the last lines of a run); `log` is detached from the log then.
QStringList logAfterRuns(TestLogView& log, const QString& mark, int runs, const QString& folder = QString())
{
    const auto summaries = [&] {
        int n = 0;
        bool after = false;
        for (const LogRecord& record : log.records()) {
            if (after && record.text.startsWith(QStringLiteral("Successfully restored:"))) ++n;
            after = after || record.text == mark;
        }
        return n;
    };
    for (int i = 0; i < 2000 && summaries() < runs; ++i) QThread::msleep(5);
    detachLogView(&log);
    QStringList lines;
    bool after = false;
    for (const LogRecord& record : log.records()) {
        if (after)
            lines << (folder.isEmpty() ? record.text : QString(record.text).replace(folder, QStringLiteral("<out>")));
        after = after || record.text == mark;
    }
    return lines;
}

// Each file below the folder as "<path> <MD5>", by path.
QStringList filesWithDigests(const QString& folder)
{
    QStringList files;
    for (const auto& [path, bytes] : filesUnder(folder))
        files << path + QLatin1Char(' ') +
                     QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    return files;
}

// What a recovery gave: its files, log lines, audit rows, questions and
// counts.
struct RoadResult {
    QStringList files, log, audit, questions;
    uint32_t succeeded = 0, failed = 0, shared = 0, folderSets = 0;
    uint64_t writerRuns = 0, prepared = 0;
    int64_t processed = 0, total = 0;

    // The counts of one run added.
    void add(const CFileRecoverer& task)
    {
        succeeded += task.succeededCount();
        failed += task.failedCount();
        shared += task.sharedSetsForTest();
        folderSets += task.folderSetsForTest();
        writerRuns += task.writerRunsForTest();
        prepared += task.preparedNamesTakenForTest();
        processed += task.statistics().processedFiles.load();
        total += task.statistics().totalFiles.load();
    }
    // The log after `mark` of that many runs, the files below `folder` and
    // the audit rows of the audit folder, once the runs are through.
    void finish(TestLogView& log, const QString& mark, const QString& folder, const QString& audit, int runs = 2)
    {
        forensicLog().closeLog();
        this->log << logAfterRuns(log, mark, runs, folder);
        files = filesWithDigests(folder);
        this->audit = auditLines(QDir(audit).filePath(QStringLiteral("audit.00001.log")), folder);
    }
};

// Two recoveries gave the same counts, files, log lines, audit rows and
// questions, each in the same order.
void expectSameRoads(const RoadResult& a, const RoadResult& b)
{
    EXPECT_EQ(a.succeeded, b.succeeded);
    EXPECT_EQ(a.failed, b.failed);
    EXPECT_EQ(a.processed, b.processed);
    EXPECT_EQ(a.total, b.total);
    // Joined, so that a difference shows as a diff of lines.
    const auto text = [](const QStringList& lines) { return lines.join(QLatin1Char('\n')).toStdString(); };
    EXPECT_EQ(text(a.files), text(b.files));
    EXPECT_EQ(text(a.log), text(b.log));
    EXPECT_EQ(text(a.audit), text(b.audit));
    EXPECT_EQ(text(a.questions), text(b.questions));
}

using PromptSetupFn = std::function<void(CRecoverOptions&, PromptReceiver&)>;

// The prompts of a recovery that asks every question, each noted in
// `questions` with its item's name: each broken name becomes "named.txt"
// (the second one of a folder meets the first), each existing target takes
// its ".Id_" name, each hidden attribute is removed.
PromptSetupFn AskingEveryQuestion(QStringList* questions)
{
    return [questions](CRecoverOptions& options, PromptReceiver& receiver) {
        options.brokenNamePolicy = CRecoverOptions::PolicyAsk;
        options.existsPolicy = CRecoverOptions::PolicyAsk;
        options.hiddenPolicy = CRecoverOptions::PolicyAsk;
        const auto note = [questions](const char* what, IRecovererCallback* callback) {
            *questions << QString::fromLatin1(what) + QLatin1Char(' ') +
                              QString(callback->currentItem().rawName()).replace(QChar(0), QLatin1Char('?'));
        };
        receiver.answers["brokenFileName"] = [note](IRecovererCallback* callback) {
            note("broken", callback);
            callback->setAnswerName(QStringLiteral("named.txt"));
            callback->setBrokenNameAnswer(AnswerRename);
        };
        receiver.answers["fileAlreadyExists"] = [note](IRecovererCallback* callback) {
            note("exists", callback);
            callback->setAnswerName(callback->targetNaming().uniqueName());
            callback->setExistsAnswer(AnswerRename);
        };
        receiver.answers["removeHiddenAttr"] = [note](IRecovererCallback* callback) {
            note("hidden", callback);
            callback->setHiddenAnswer(AnswerOverwrite);
        };
    };
}

class RecoverySetsTest : public RecoveryForensicTest {};

// On a local target the files of a folder go to the engine in sets; each
// file's outcome is still that of a run of its own. A FAT32 volume with 300
// files in one folder (sets of 128, 128 and 44), a hidden file and files
// whose names mdel broke is written twice into one folder (the second time
// every name is taken), once with every question asked and answered one
// file at a time and once with every policy set, in sets and with every
// file in a run of its own: the same files with the same names and bytes,
// the same log lines in the same order, the same audit rows in the same
// order, the same counts and the same questions about the same files.
TEST_F(RecoverySetsTest, SetsGiveWhatRunsOfOneFileGive)
{
    REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd", "mdel", "mattrib");
    ASSERT_EQ(scan_tests::RunTool(
                  "cd " + quoted(scratch) +
                  " && mkdir -p src/many src/docs && for i in $(seq 0 299); do head -c $((i * 53 % 2000 + 1)) "
                  "/dev/zero | tr '\\0' \"m$((i % 10))\" > src/many/f$i.txt; done && printf 'kept\\n' > src/docs/k.txt "
                  "&& printf 'hidden\\n' > src/docs/h.txt && printf 'gone\\n' > src/docs/g.txt && "
                  "mkfs.fat -F 32 -C sets.img 40960 >/dev/null && export MTOOLS_SKIP_CHECK=1 && cd src && "
                  "mcopy -s -i ../sets.img ./* ::/ && mattrib -i ../sets.img +h ::/docs/h.txt && "
                  "mdel -i ../sets.img ::/docs/g.txt ::/many/f7.txt ::/many/f130.txt && echo ok"),
              "ok\n");
    const QString image = QDir(scratch).filePath(QStringLiteral("sets.img"));
    using Road = RoadResult;
    int run = 0;
    for (bool ask : {true, false}) {
        SCOPED_TRACE(ask ? "questions asked" : "policies set");
        Road roads[2];
        for (bool sets : {true, false}) {
            Road& road = roads[sets ? 0 : 1];
            const QString folder = QStringLiteral("road-%1").arg(++run);
            const QString audit = QDir(scratch).filePath(folder + QStringLiteral("-audit"));
            ASSERT_TRUE(QDir().mkpath(audit));
            ASSERT_TRUE(forensicLog().applySettings(
                ForensicCaseSettings{QStringLiteral("Sets"), QString::number(run), QStringLiteral("Tester")},
                VirtualPath::make(QDir(audit).filePath(QStringLiteral("audit.log")))));
            fileByFile = !sets;
            TestLogView log;
            attachLogView(&log);
            const QString mark = QStringLiteral("sets run %1").arg(run);
            logMessage(0x8001, mark);
            ASSERT_TRUE(log.waitFor(1));
            for (int pass = 0; pass < 2; ++pass) {
                CFileRecoverer* raw =
                    recoverImage(image, nullptr, folder, ask ? AskingEveryQuestion(&road.questions) : PromptSetupFn());
                ASSERT_NE(raw, nullptr);
                road.add(*raw);
            }
            road.finish(log, mark, taskOut, audit);
        }
        const Road& inSets = roads[0];
        const Road& alone = roads[1];
        // Every file twice (the deleted ones as far as their names allow).
        EXPECT_GE(alone.succeeded, 2u * 300u);
        EXPECT_EQ(alone.failed, 0u);
        EXPECT_EQ(alone.processed, alone.total);
        EXPECT_EQ(alone.files.size(), qsizetype(alone.succeeded));
        EXPECT_EQ(alone.audit.size(), qsizetype(alone.succeeded));
        EXPECT_EQ(alone.questions.isEmpty(), !ask);
        expectSameRoads(inSets, alone);
    }
}

TEST_F(RecoveryHostileNamesTest, EveryFileLiesUnderTheTarget)
{
    REQUIRE_TOOLS("mkfs.fat", "mcopy", "python3");
    ASSERT_EQ(scan_tests::RunTool("\"" QM_FSVIEW_TESTDATA_DIR "/../recovery/make_hostile_names.sh\" " +
                                  quoted(scratch) + " && echo ok"),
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
        if (QFileInfo(path).isFile()) names.insert(QFileInfo(path).fileName().toStdString());
    }
    // Every refused character is '$'; a dots-only name is all '$'.
    for (const std::string& name : names) {
        EXPECT_EQ(name.find('/'), std::string::npos);
        EXPECT_NE(name, "..");
        EXPECT_NE(name, ".");
        for (char ch : name) EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << name;
    }
    EXPECT_EQ(written.size(), 6u);
    EXPECT_TRUE(names.count("..$x") == 1 && names.count("a$b") == 1 && names.count("c$d") == 1 &&
                names.count("e$f") == 1)
        << ::testing::PrintToString(names);
    EXPECT_EQ(raw->failedCount(), 0u);
    EXPECT_EQ(sha256Of(image), digest);
}

// Names no target takes as they stand (a FAT short name "C:\X", a folder
// whose long name holds an unpaired surrogate, 20 files of one name in one
// folder, a file and a folder whose names both become "A$B"), written into
// an output folder whose own name holds a colon: the task writes every
// file, under the names quillrecover gives them, since both name them
// through the engine's one target naming and make a folder before the files
// beside it.
TEST_F(RecoveryNameCasesTest, EveryFileIsWrittenUnderTheNamesTheDriverGives)
{
    const QString driverOut = QDir(scratch).filePath(QStringLiteral("driver"));
    scan_tests::RunTool("LC_ALL=C.UTF-8 TZ=UTC " QM_QUILLRECOVER " " + quoted(image) + " " + quoted(driverOut) +
                        " >/dev/null 2>&1");
    std::set<QString> expected;
    for (const auto& [path, bytes] : filesUnder(driverOut))
        expected.insert(path.section(QLatin1Char('/'), 2) + QLatin1Char(' ') + QString::fromLatin1(bytes));
    ASSERT_EQ(expected.size(), 24u);

    std::map<QString, QByteArray> all;
    CFileRecoverer* raw = recoverImage(image, &all, QStringLiteral("x:y/task"));
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->failedCount(), 0u);
    std::set<QString> written;
    for (const auto& [path, bytes] : all)
        written.insert(path.section(QLatin1Char('/'), 1) + QLatin1Char(' ') + QString::fromLatin1(bytes));
    EXPECT_EQ(written, expected);
    EXPECT_EQ(written.count(QStringLiteral("C$$X colon and backslash\n")), 1u);
    EXPECT_EQ(written.count(QStringLiteral("A$B/IN.TXT in the folder named like a file\n")), 1u);
}

// A file left where a recovered folder goes (by an earlier recovery, say)
// does not cost the folder's files: under the rename policy the folder is
// made under its ".Id_" name, as a file whose target exists is written, and
// the file that was there stays as it was.
TEST_F(RecoveryNameCasesTest, AFileWhereAFolderGoesMovesTheFolderToItsIdName)
{
    std::map<QString, QByteArray> first;
    ASSERT_NE(recoverImage(image, &first, QStringLiteral("first")), nullptr);
    ASSERT_FALSE(first.empty());
    const QString volumeRoot = first.begin()->first.section(QLatin1Char('/'), 0, 0);

    const QString blocked = QDir(scratch).filePath(QStringLiteral("second/") + volumeRoot);
    ASSERT_TRUE(QDir().mkpath(blocked));
    {
        QFile file(blocked + QStringLiteral("/DUPS"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("was here first\n");
    }
    std::map<QString, QByteArray> second;
    CFileRecoverer* raw = recoverImage(image, &second, QStringLiteral("second"));
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->failedCount(), 0u);
    EXPECT_EQ(second[volumeRoot + QStringLiteral("/DUPS")], QByteArray("was here first\n"));
    std::set<QString> moved;
    size_t inMoved = 0;
    for (const auto& [path, bytes] : second) {
        const QString folder = path.section(QLatin1Char('/'), 1, 1);
        if (path.count(QLatin1Char('/')) == 2 && folder.startsWith(QStringLiteral("DUPS.Id_"))) {
            moved.insert(folder);
            ++inMoved;
        }
    }
    EXPECT_EQ(moved.size(), 1u) << ::testing::PrintToString(moved);
    EXPECT_EQ(inMoved, 20u);
    EXPECT_EQ(second.size(), first.size() + 1);
}

// A recovery into a folder that already holds every name it writes, once
// per answer to the "File already exists" question: the log, the summary
// counts and the files written tell the same story. The NTFS volume
// (mkntfs, ntfscp) holds three files, one of them with a named stream.
TEST_F(RecoveryExistingNamesTest, LogCountsAndFilesAgreeUnderEveryAnswer)
{
    REQUIRE_TOOLS("mkntfs", "ntfscp");
    const std::string dir = quoted(scratch);
    ASSERT_EQ(
        scan_tests::RunTool("cd " + dir +
                            " && truncate -s 2M v.img && mkntfs -F -q -Q -L EXIST v.img >/dev/null "
                            "2>&1 && printf 'alpha\\n' > a && printf 'beta beta\\n' > b && printf 'gamma\\n' > c && "
                            "printf 'second stream\\n' > s && ntfscp -q v.img a a.txt && ntfscp -q v.img b b.txt && "
                            "ntfscp -q v.img c c.txt && ntfscp -q -N second v.img s a.txt && echo ok"),
        "ok\n");
    const QString image = QDir(scratch).filePath(QStringLiteral("v.img"));
    std::map<QString, QByteArray> first;
    ASSERT_NE(recoverImage(image, &first, QStringLiteral("first")), nullptr);
    const QString volumeRoot = first.empty() ? QString() : first.begin()->first.section(QLatin1Char('/'), 0, 0);
    const auto under = [&](const char* name) { return volumeRoot + QLatin1Char('/') + QString::fromLatin1(name); };
    const std::map<QString, QByteArray> imageFiles = {
        {under("a.txt"), "alpha\n"},
        {under("a.txt.$data.second"), "second stream\n"},
        {under("b.txt"), "beta beta\n"},
        {under("c.txt"), "gamma\n"},
    };
    ASSERT_EQ(first, imageFiles);

    struct Case {
        const char* what;
        uint32_t policy;  // the options' answer before any question
        uint32_t answer;  // to each question (0: none expected)
        int questions;
        int existing;      // files that met their old name
        bool renamed;      // new names beside the old files
        bool overwritten;  // the old files replaced
        uint32_t succeeded, failed, skipped;
    };
    const Case cases[] = {
        {"rename", CRecoverOptions::PolicyAsk, AnswerRename, 3, 3, true, false, 3, 0, 0},
        {"rename, apply to all", CRecoverOptions::PolicyAsk, AnswerRenameAll, 1, 3, true, false, 3, 0, 0},
        {"rename policy", CRecoverOptions::PolicyRename, 0, 0, 3, true, false, 3, 0, 0},
        {"overwrite", CRecoverOptions::PolicyAsk, AnswerOverwrite, 3, 3, false, true, 3, 0, 0},
        // The later files are written with overwrite at once.
        {"overwrite, apply to all", CRecoverOptions::PolicyAsk, AnswerOverwriteAll, 1, 1, false, true, 3, 0, 0},
        {"skip", CRecoverOptions::PolicyAsk, AnswerSkip, 3, 3, false, false, 0, 0, 3},
        {"skip, apply to all", CRecoverOptions::PolicyAsk, AnswerSkipAll, 1, 3, false, false, 0, 0, 3},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder holds every name, each with bytes of its own.
        const QString folder = QStringLiteral("again-%1").arg(++run);
        const QString target = QDir(scratch).filePath(folder);
        for (const auto& [path, bytes] : imageFiles) {
            ASSERT_TRUE(QDir().mkpath(QFileInfo(QDir(target).filePath(path)).path()));
            QFile file(QDir(target).filePath(path));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("held before\n");
        }
        TestLogView log;
        attachLogView(&log);
        const QString mark = QStringLiteral("existing names run %1").arg(run);
        logMessage(0x8001, mark);
        ASSERT_TRUE(log.waitFor(1));
        int asked = 0;
        std::map<QString, QByteArray> written;
        CFileRecoverer* raw = recoverImage(image, &written, folder, [&](CRecoverOptions& options, PromptReceiver& r) {
            options.existsPolicy = c.policy;
            r.answers["fileAlreadyExists"] = [&](IRecovererCallback* callback) {
                ++asked;
                callback->setAnswerName(callback->targetNaming().uniqueName());
                callback->setExistsAnswer(c.answer);
            };
        });
        ASSERT_NE(raw, nullptr);
        // Past the summary, the last line of the run. Records an earlier
        // recovery of the process left queued arrive before the mark, their
        // summaries among them: only one after the mark is this run's.
        const QStringList lines = logAfterRuns(log, mark, 1);
        const QString text = lines.join(QLatin1Char('\n'));

        EXPECT_EQ(asked, c.questions);
        EXPECT_EQ(raw->succeededCount(), c.succeeded);
        EXPECT_EQ(raw->failedCount(), c.failed);
        EXPECT_EQ(raw->skippedCount(), c.skipped);
        EXPECT_EQ(lines.filter(QStringLiteral("Skipped: %1 files.").arg(c.skipped)).size(), c.skipped > 0 ? 1 : 0)
            << text.toStdString();
        EXPECT_EQ(
            lines
                .filter(
                    QStringLiteral("Successfully restored: %1 files. Failed: %2 files.").arg(c.succeeded).arg(c.failed))
                .size(),
            1)
            << text.toStdString();
        // A file written after all under a new name or over the old file is
        // no failure: its start and end lines say where it went. A file the
        // user skips has its skip line, "... skipped. The file exists", and
        // no failure line.
        const bool writtenAfterAll = c.renamed || c.overwritten;
        EXPECT_EQ(lines.filter(QStringLiteral(" skipped. The file exists")).size(), writtenAfterAll ? 0 : c.existing)
            << text.toStdString();
        EXPECT_EQ(lines.filter(QStringLiteral(" failed.")).size(), 0) << text.toStdString();
        EXPECT_EQ(lines.filter(QStringLiteral(" OK.")).size(), writtenAfterAll ? c.existing : 0) << text.toStdString();

        // The files: the old ones kept or replaced (the stream's file with
        // its file), and every file written under a new name has an end
        // line in the log with that name.
        size_t renamedFiles = 0;
        for (const auto& [path, bytes] : imageFiles) {
            const auto found = written.find(path);
            ASSERT_NE(found, written.end()) << path.toStdString();
            EXPECT_EQ(found->second, c.overwritten ? bytes : QByteArray("held before\n")) << path.toStdString();
        }
        for (const auto& [path, bytes] : written) {
            if (imageFiles.count(path) != 0) continue;
            ++renamedFiles;
            const QString name = QFileInfo(path).fileName();
            const qsizetype stream = name.indexOf(QStringLiteral(".$data."));
            const QString base = stream < 0 ? name : name.left(stream);
            // a.Id_64.txt holds what a.txt holds.
            const QString original = base.section(QLatin1Char('.'), 0, 0) + QLatin1Char('.') +
                                     base.section(QLatin1Char('.'), -1) + (stream < 0 ? QString() : name.mid(stream));
            const auto source = imageFiles.find(under(original.toLatin1().constData()));
            ASSERT_NE(source, imageFiles.end()) << path.toStdString();
            EXPECT_EQ(bytes, source->second) << path.toStdString();
            if (stream < 0) {
                EXPECT_EQ(lines.filter(name + QStringLiteral(" OK.")).size(), 1) << name.toStdString() << "\n"
                                                                                 << text.toStdString();
            }
        }
        EXPECT_EQ(renamedFiles, c.renamed ? imageFiles.size() : 0u);
    }
}

class RecoveryManyFilesTest : public RecoveryImageBase, public ::testing::Test {
protected:
    void SetUp() override { setUp("many"); }
    void TearDown() override { tearDown(); }

    // Every entry below the folder, relative: kind, mode, size, times and
    // the digest of the bytes, one line each, sorted.
    static QStringList treeOf(const QString& folder)
    {
        QStringList lines;
        QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info(path);
            // The times before the read that would move the access time.
            const QString entry =
                QStringLiteral("%1 %2 %3 %4 m%5 a%6")
                    .arg(QDir(folder).relativeFilePath(path), info.isDir() ? QStringLiteral("d") : QStringLiteral("f"))
                    .arg(int(info.permissions()), 0, 16)
                    .arg(info.isDir() ? 0 : info.size())
                    .arg(info.lastModified().toMSecsSinceEpoch())
                    .arg(info.lastRead().toMSecsSinceEpoch());
            QByteArray digest;
            if (info.isFile()) {
                QFile file(path);
                file.open(QIODevice::ReadOnly);
                digest = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex();
            }
            lines << entry + QLatin1Char(' ') + QString::fromLatin1(digest);
        }
        lines.sort();
        return lines;
    }
};

// A volume of 300 files in nested folders, recovered twice into the same
// folder: the second time every name is taken, so each file meets its
// target and is written again under its ".Id_" name. Through the
// one-run-per-file road of a local folder the tree holds every source file
// twice (name, bytes, modification time to FAT's two seconds, mode, the
// access day), and the log has each file's two lines and the two
// summaries; through the batches of a target that is not local the files
// (with their modes) and folders are the same and so are the counts.
TEST_F(RecoveryManyFilesTest, ATwiceRecoveredVolumeGivesItsTreeLogAndCounts)
{
    REQUIRE_TOOLS("mkfs.fat", "mcopy");
    const std::string dir = quoted(scratch);
    ASSERT_EQ(scan_tests::RunTool(
                  "cd " + dir +
                  " && mkdir -p src && for i in $(seq 0 299); do d=src/d$((i / 100))/e$((i / 25 % 4)); mkdir -p $d; "
                  "head -c $((i * 37 % 3000 + 1)) /dev/zero | tr '\\0' \"x$i\" > $d/f$i.txt; "
                  "touch -d \"2021-03-0$((i % 9 + 1)) 1$((i % 10)):2$((i % 7)):0$((i % 5)) UTC\" $d/f$i.txt; done && "
                  "mkfs.fat -F 32 -C many.img 40960 >/dev/null && cd src && MTOOLS_SKIP_CHECK=1 mcopy -s -m -i "
                  "../many.img ./* ::/ && echo ok"),
              "ok\n");
    const QString image = QDir(scratch).filePath(QStringLiteral("many.img"));
    const QString source = QDir(scratch).filePath(QStringLiteral("src"));
    struct Road {
        QStringList tree, log;
        uint32_t succeeded = 0, failed = 0;
    } roads[2];
    for (bool local : {true, false}) {
        SCOPED_TRACE(local ? "local" : "batches");
        Road& road = roads[local ? 0 : 1];
        const QString folder = local ? QStringLiteral("local") : QStringLiteral("batches");
        TestLogView log;
        attachLogView(&log);
        const QString mark = QStringLiteral("many files run ") + folder;
        logMessage(0x8001, mark);
        ASSERT_TRUE(log.waitFor(1));
        for (int pass = 0; pass < 2; ++pass) {
            CFileRecoverer* raw = recoverImage(image, nullptr, folder, [&](CRecoverOptions& options, PromptReceiver&) {
                options.providers = providersAt(taskOut, local);
            });
            ASSERT_NE(raw, nullptr);
            road.succeeded += raw->succeededCount();
            road.failed += raw->failedCount();
        }
        road.log << logAfterRuns(log, mark, 2, taskOut);
        road.log.sort();
        road.tree = treeOf(taskOut);
    }
    EXPECT_EQ(roads[0].succeeded, 600u);
    EXPECT_EQ(roads[0].failed, 0u);
    EXPECT_EQ(roads[1].succeeded, roads[0].succeeded);
    EXPECT_EQ(roads[1].failed, roads[0].failed);

    // The expected tree and log of the files, from the source folder; the
    // ".Id_" names as the first road gave them (each once, checked here).
    QStringList tree, log;
    const QStringList written = roads[0].tree;
    const auto line = [](const QString& path, const QFileInfo& info, const QByteArray& digest, int64_t day) {
        return QStringLiteral("%1 f %2 m%3 a%4 %5")
            .arg(path)
            .arg(info.size())
            .arg(info.lastModified().toMSecsSinceEpoch() / 2000 * 2000)
            .arg(day)
            .arg(QString::fromLatin1(digest));
    };
    QDirIterator it(source, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QStringLiteral("Root/") + QDir(source).relativeFilePath(path);
        const QFileInfo info(path);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray digest = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex();
        // The one ".Id_" twin: "f7.txt" beside "f7.Id_<n>.txt".
        const QString stem = name.left(name.size() - 4) + QStringLiteral(".Id_");
        const QStringList twins = written.filter(QRegularExpression(
            QStringLiteral("^") + QRegularExpression::escape(stem) + QStringLiteral("[0-9]+\\.txt ")));
        ASSERT_EQ(twins.size(), 1) << name.toStdString();
        const QString twin = twins[0].section(QLatin1Char(' '), 0, 0);
        // mcopy -m gives the entry the modification day as its access
        // date, the one part of the access time FAT keeps.
        const int64_t accessDay = info.lastModified().toMSecsSinceEpoch() / 86400000 * 86400000;
        tree << line(name, info, digest, accessDay) << line(twin, info, digest, accessDay);
        log << QStringLiteral("Recovering file <out>/%1").arg(twin)
            << QStringLiteral("Recovering file <out>/%1 OK.").arg(twin);
    }
    log << QStringLiteral("Successfully restored: 300 files. Failed: 0 files.")
        << QStringLiteral("Successfully restored: 300 files. Failed: 0 files.");
    tree.sort();
    log.sort();
    // Joined, so that a difference shows as a diff of lines.
    const auto text = [](const QStringList& lines) { return lines.join(QLatin1Char('\n')).toStdString(); };
    // The files' lines without their mode (the umask's), or the folders'
    // names and modification times below the volume's own folder.
    const auto filesOf = [](const QStringList& lines) {
        QStringList files;
        for (const QString& entry : lines) {
            const QStringList fields = entry.split(QLatin1Char(' '));
            if (fields.value(1) == QStringLiteral("f"))
                files << QStringList{fields[0], fields[1], fields[3], fields[4], fields[5], fields[6]}.join(
                    QLatin1Char(' '));
        }
        return files;
    };
    const auto foldersOf = [](const QStringList& lines) {
        QStringList folders;
        for (const QString& entry : lines) {
            const QStringList fields = entry.split(QLatin1Char(' '));
            if (fields.value(1) == QStringLiteral("d") && fields[0] != QStringLiteral("Root"))
                folders << fields[0] + QLatin1Char(' ') + fields.value(4);
        }
        return folders;
    };
    EXPECT_EQ(text(filesOf(roads[0].tree)), text(tree));
    EXPECT_EQ(text(roads[0].log), text(log));
    EXPECT_EQ(foldersOf(roads[0].tree).size(), 15);
    // The batches: the same files, modes, folders and folder times.
    EXPECT_EQ(text(roads[1].tree.filter(QStringLiteral(" f "))), text(roads[0].tree.filter(QStringLiteral(" f "))));
    EXPECT_EQ(text(foldersOf(roads[1].tree)), text(foldersOf(roads[0].tree)));
}

INSTANTIATE_TEST_SUITE_P(Images, RecoveryImageTest, ::testing::ValuesIn(kImages),
                         [](const ::testing::TestParamInfo<ImageCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

class RecoveryDotFolderTest : public RecoveryImageBase, public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { setUp(GetParam()); }
    void TearDown() override { tearDown(); }
};

// A folder whose entry names it "." (testdata/recover/make_neighbour_cases.sh:
// the long name of /Pictures on FAT32 and FAT16, the exFAT name of /Docs)
// is written with its files under "$", as quillrecover writes it, byte for
// byte, and no file fails.
TEST_P(RecoveryDotFolderTest, AFolderNamedDotIsWrittenWithItsFilesAsTheDriverWritesIt)
{
    REQUIRE_TOOLS("mkfs.fat", "mcopy", "mmd", "sfdisk", "mkntfs", "ntfscp", "python3");
    const std::string cases = testsupport::MadeOnceByScript(
        "neighbour-cases", QM_FSVIEW_TESTDATA_DIR "/../..", "testdata/recover/make_neighbour_cases.sh",
        {"testdata/recover/patch_entries.py", "testdata/fat/exfat.img.gz", "testdata/write_pattern_files.py"});
    ASSERT_FALSE(cases.empty());
    const char* name = GetParam();
    const QString image = QString::fromStdString(cases + "/" + name + ".img");
    const QString driverOut = QDir(scratch).filePath(QStringLiteral("driver-") + QString::fromLatin1(name));
    scan_tests::RunTool("LC_ALL=C.UTF-8 TZ=UTC " QM_QUILLRECOVER " " + quoted(image) + " " + quoted(driverOut) +
                        " >/dev/null 2>&1");
    const std::map<QString, QByteArray> expected = driverFiles(driverOut);
    ASSERT_GT(expected.size(), 3u);
    ASSERT_TRUE(std::any_of(expected.begin(), expected.end(),
                            [](const auto& entry) { return entry.first.startsWith(QStringLiteral("$/")); }));

    std::map<QString, QByteArray> all;
    CFileRecoverer* raw = recoverImage(image, &all, QStringLiteral("task-") + QString::fromLatin1(name));
    ASSERT_NE(raw, nullptr);
    std::map<QString, QByteArray> written;
    for (const auto& [path, bytes] : all) written[path.mid(path.indexOf(QLatin1Char('/')) + 1)] = bytes;
    std::set<std::string> writtenNames, expectedNames;
    for (const auto& entry : written) writtenNames.insert(entry.first.toStdString());
    for (const auto& entry : expected) expectedNames.insert(entry.first.toStdString());
    EXPECT_EQ(writtenNames, expectedNames);
    EXPECT_TRUE(written == expected) << "the bytes differ from quillrecover's";
    EXPECT_EQ(raw->failedCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Images, RecoveryDotFolderTest, ::testing::Values("fat32-dot", "fat16-dot", "exfat-dot"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace

// Sets written in shares, side by side, by several engine runs.
class RecoveryWritersTest : public RecoveryForensicTest {
protected:
    using Road = RoadResult;

    // The image recovered twice into one new folder with that many
    // writers, in forensic mode, each file's start and end logged: the
    // second time every name is taken, so every file's target exists and
    // it is written again under its ".Id_" name.
    Road recoverTwice(const QString& image, uint32_t count, const PromptSetup& prompts = PromptSetup())
    {
        Road road;
        const QString folder = QStringLiteral("writers-%1").arg(++m_run);
        const QString audit = QDir(scratch).filePath(folder + QStringLiteral("-audit"));
        EXPECT_TRUE(QDir().mkpath(audit));
        EXPECT_TRUE(forensicLog().applySettings(
            ForensicCaseSettings{QStringLiteral("Writers"), QString::number(m_run), QStringLiteral("Tester")},
            VirtualPath::make(QDir(audit).filePath(QStringLiteral("audit.log")))));
        writers = count;
        TestLogView log;
        attachLogView(&log);
        const QString mark = QStringLiteral("writers run %1").arg(m_run);
        logMessage(0x8001, mark);
        EXPECT_TRUE(log.waitFor(1));
        for (int pass = 0; pass < 2; ++pass) {
            // Every file logs its start and end, from whichever run writes it.
            CFileRecoverer* raw =
                recoverImage(image, nullptr, folder, [&](CRecoverOptions& options, PromptReceiver& receiver) {
                    options.recoverFlags |= CRecoverOptions::FlagLogStart;
                    if (prompts) prompts(options, receiver);
                });
            if (raw == nullptr) break;
            road.add(*raw);
        }
        road.finish(log, mark, taskOut, audit);
        return road;
    }

    // Three writers give what one gives: the same files under the same
    // names with the same bytes, the same log lines and audit rows in the
    // same order, the same counts; and they did share sets.
    void expectWritersGiveWhatOneGives(const QString& image, uint32_t files)
    {
        const Road alone = recoverTwice(image, 1);
        const Road shared = recoverTwice(image, 3);
        EXPECT_EQ(alone.shared, 0u);
        EXPECT_GT(shared.shared, 0u);
        // Each shared set went to the writers twice: for its preparation,
        // and, once the free space was checked for the whole set, for its
        // writing, which also reads the outcomes and ends the share's run.
        EXPECT_EQ(shared.writerRuns, 2 * uint64_t(shared.shared));
        // Every file twice (a volume's own files may come beside them).
        EXPECT_GE(alone.succeeded, 2 * files);
        EXPECT_EQ(alone.failed, 0u);
        EXPECT_EQ(alone.files.size(), qsizetype(alone.succeeded));
        EXPECT_EQ(alone.audit.size(), qsizetype(alone.succeeded));
        expectSameRoads(shared, alone);
    }

    // The shell lines that make src/ of the fixture: two folders of 200
    // files of many sizes (each in a set of 128 and one of 72), and one
    // whose names bind their folder's order ('$', '~', beyond ASCII), 440
    // files in all.
    static std::string sourceTree()
    {
        return "mkdir -p src/odd && for d in 0 1; do mkdir -p src/many$d; for i in $(seq 0 199); do head -c "
               "$(((i * 53 + d * 17) % 6000 + 1)) /dev/zero | tr '\\0' \"$((i % 10))\" > src/many$d/f$i.txt; done; "
               "done && for i in $(seq 0 9); do echo \"$i\" > \"src/odd/a$i.\\$x\"; echo \"$i\" > \"src/odd/b$i~1\"; "
               "echo \"$i\" > \"src/odd/c$i\"; echo \"$i\" > \"src/odd/\xc3\xa9$i\"; done";
    }

    int m_run = 0;
};

constexpr uint32_t kWritersFixtureFiles = 440;

TEST_F(RecoveryWritersTest, WritersOnFatGiveWhatOneWriterGives)
{
    REQUIRE_TOOLS("mkfs.fat", "mcopy");
    ASSERT_EQ(scan_tests::RunTool("cd " + quoted(scratch) + " && " + sourceTree() +
                                  " && mkfs.fat -F 32 -C writers.img 40960 >/dev/null && cd src && "
                                  "MTOOLS_SKIP_CHECK=1 mcopy -s -i ../writers.img ./* ::/ && echo ok"),
              "ok\n");
    expectWritersGiveWhatOneGives(QDir(scratch).filePath(QStringLiteral("writers.img")), kWritersFixtureFiles);
}

// NTFS is filled through ntfs-3g, which needs root and FUSE; the unmount is
// tried again while another process looks into the mount.
TEST_F(RecoveryWritersTest, WritersOnNtfsGiveWhatOneWriterGives)
{
    REQUIRE_TOOLS("mkntfs", "ntfs-3g");
    if (!QFileInfo::exists(QStringLiteral("/dev/fuse")) || scan_tests::RunTool("id -u") != "0\n")
        GTEST_SKIP() << "ntfs-3g mounts need root and /dev/fuse";
    ASSERT_EQ(scan_tests::RunTool("cd " + quoted(scratch) + " && " + sourceTree() +
                                  " && truncate -s 64M writers.img && mkntfs -F -q -Q writers.img >/dev/null 2>&1 && "
                                  "mkdir -p mnt && ntfs-3g writers.img mnt && { cp -r src/. mnt/; c=$?; " +
                                  scan_tests::UnmountStep("mnt") + " && [ $c = 0 ]; } && echo ok"),
              "ok\n");
    expectWritersGiveWhatOneGives(QDir(scratch).filePath(QStringLiteral("writers.img")), kWritersFixtureFiles);
}

// The shell lines that make src/ of the folder-set fixture: below top/,
// folders that hold files only (of one to 8 KiB, 11 to 46 of them), one of
// more files than a set takes, an empty one, one whose names bind their
// order, a hidden one, one whose files mdel broke (`broken`), and nest/,
// which holds three such folders of its own; 16 folders, 416 files.
std::string FolderSetTree()
{
    return "mkdir -p src/top/nest src/top/empty src/top/odd src/top/big src/top/hid src/top/broken && cd src/top && "
           "for d in 0 1 2 3 4 5; do mkdir a$d; for i in $(seq 0 $((10 + d * 7))); do head -c "
           "$(((i * 71 + d * 13) % 8192 + 1)) /dev/zero | tr '\\0' \"$d\" > a$d/f$i.txt; done; done && "
           "for i in $(seq 0 139); do echo \"$i\" > big/b$i; done && for i in $(seq 0 9); do echo \"$i\" > "
           "\"odd/a$i.\\$x\"; echo \"$i\" > \"odd/b$i~1\"; done && for i in 0 1 2 3 4; do echo \"$i\" > hid/h$i; "
           "echo \"$i\" > broken/g$i.txt; done && for x in 0 1 2; do mkdir nest/x$x; for i in $(seq 0 24); do "
           "echo \"$x $i\" > nest/x$x/n$i.txt; done; done && cd ../..";
}

constexpr uint32_t kFolderSetFixtureFiles = 416;

// Each folder below top/ of a recovery into `folder` (top/ included), with
// the time it was last written: the times the recovery gave them once their
// files were written.
QStringList FolderTimesBelowTop(const QString& folder)
{
    const QString top = QDir(folder).filePath(QStringLiteral("Root/top"));
    QStringList folders{QStringLiteral("top ") + QString::number(QFileInfo(top).lastModified().toMSecsSinceEpoch())};
    QDirIterator it(top, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        folders << QDir(top).relativeFilePath(path) + QLatin1Char(' ') +
                       QString::number(QFileInfo(path).lastModified().toMSecsSinceEpoch());
    }
    folders.sort();
    return folders;
}

// Where a folder's child folders hold files only, several writers write
// them side by side, each recreated ahead of its turn: the files, log
// lines, audit rows, counts and questions are those of the folders written
// one after another. FAT, written twice into one folder (the second time
// every name is taken), with every policy set and with every question
// asked and answered one at a time (the broken names, the hidden folder,
// every existing file).
TEST_F(RecoveryWritersTest, FolderSetsOnFatGiveWhatOneFolderAfterAnotherGives)
{
    REQUIRE_TOOLS("mkfs.fat", "mcopy", "mattrib", "mdel");
    ASSERT_EQ(scan_tests::RunTool("cd " + quoted(scratch) + " && " + FolderSetTree() +
                                  " && mkfs.fat -F 32 -C folders.img 40960 >/dev/null && export MTOOLS_SKIP_CHECK=1 "
                                  "&& cd src && mcopy -s -i ../folders.img ./* ::/ && mattrib -i ../folders.img +h "
                                  "::/top/hid && mdel -i ../folders.img ::/top/broken/g1.txt ::/top/broken/g3.txt "
                                  "&& echo ok"),
              "ok\n");
    const QString image = QDir(scratch).filePath(QStringLiteral("folders.img"));
    for (bool ask : {false, true}) {
        SCOPED_TRACE(ask ? "questions asked" : "policies set");
        QStringList questions;
        const PromptSetup prompts = ask ? AskingEveryQuestion(&questions) : PromptSetup();
        Road alone = recoverTwice(image, 1, prompts);
        alone.questions = std::exchange(questions, QStringList());
        const QStringList aloneFolders = FolderTimesBelowTop(taskOut);
        Road inSets = recoverTwice(image, 3, prompts);
        inSets.questions = std::exchange(questions, QStringList());
        EXPECT_EQ(FolderTimesBelowTop(taskOut).join(QLatin1Char('\n')).toStdString(),
                  aloneFolders.join(QLatin1Char('\n')).toStdString());
        EXPECT_EQ(alone.folderSets, 0u);
        // Both passes: a0-a5 with odd and the rest at the top, the nest's three.
        EXPECT_GE(inSets.folderSets, ask ? 2u : 4u);
        EXPECT_GE(alone.succeeded, 2 * kFolderSetFixtureFiles);
        EXPECT_EQ(alone.failed, 0u);
        EXPECT_EQ(alone.files.size(), qsizetype(alone.succeeded));
        EXPECT_EQ(alone.questions.isEmpty(), !ask);
        expectSameRoads(inSets, alone);
    }
}

// The same on NTFS (filled through ntfs-3g, which needs root and FUSE),
// every policy set: its folders carry times and attributes of their own.
TEST_F(RecoveryWritersTest, FolderSetsOnNtfsGiveWhatOneFolderAfterAnotherGives)
{
    REQUIRE_TOOLS("mkntfs", "ntfs-3g");
    if (!QFileInfo::exists(QStringLiteral("/dev/fuse")) || scan_tests::RunTool("id -u") != "0\n")
        GTEST_SKIP() << "ntfs-3g mounts need root and /dev/fuse";
    ASSERT_EQ(scan_tests::RunTool("cd " + quoted(scratch) + " && " + FolderSetTree() +
                                  " && truncate -s 64M folders.img && mkntfs -F -q -Q folders.img >/dev/null 2>&1 && "
                                  "mkdir -p mnt && ntfs-3g folders.img mnt && { cp -r src/. mnt/; c=$?; " +
                                  scan_tests::UnmountStep("mnt") + " && [ $c = 0 ]; } && echo ok"),
              "ok\n");
    const QString image = QDir(scratch).filePath(QStringLiteral("folders.img"));
    const Road alone = recoverTwice(image, 1);
    const QStringList aloneFolders = FolderTimesBelowTop(taskOut);
    const Road inSets = recoverTwice(image, 3);
    EXPECT_EQ(FolderTimesBelowTop(taskOut).join(QLatin1Char('\n')).toStdString(),
              aloneFolders.join(QLatin1Char('\n')).toStdString());
    EXPECT_EQ(alone.folderSets, 0u);
    EXPECT_GE(inSets.folderSets, 4u);
    EXPECT_GE(alone.succeeded, 2 * kFolderSetFixtureFiles);
    EXPECT_EQ(alone.failed, 0u);
    EXPECT_EQ(alone.files.size(), qsizetype(alone.succeeded));
    EXPECT_EQ(alone.audit.size(), qsizetype(alone.succeeded));
    expectSameRoads(inSets, alone);
}

// The engine runs of a cancel test: the first share's run writes at once;
// the first run on another thread, once the first share's run is writing
// a file, cancels the task; every other run on another thread starts
// once that cancel is sent. So a cancel arrives while a share is writing
// a file and before any other share has written one.
struct SCancelPlan {
    std::atomic<QThread*> taskThread{nullptr};
    std::atomic<CDriveTask*> task{nullptr};
    std::atomic<IRFileRecover*> writing{nullptr};
    std::atomic<bool> claimed{false};
    std::atomic<bool> sent{false};
};

// An engine run that calls a hook before it writes its files (with the
// run it wraps), one when it is handed its files (with their count) and one
// when it ends.
class HookedRecover final : public CTRObjWithIfs<IRFileRecover> {
public:
    using Hook = std::function<void(IRFileRecover* real)>;
    HookedRecover(IRFileRecover* real, Hook beforeWriting, std::function<void()> atEnd = {},
                  std::function<void(uint32_t)> onFiles = {})
        : m_real(real),
          m_beforeWriting(std::move(beforeWriting)),
          m_atEnd(std::move(atEnd)),
          m_onFiles(std::move(onFiles))
    {
    }
    ~HookedRecover() override
    {
        if (m_atEnd) m_atEnd();
    }

    IRInterface* GetInterface(InterfaceId id) noexcept override
    {
        if (id == IID_IRFileRecover) return PartOf<IRFileRecover>();
        return CRObj::GetInterface(id);
    }
    uint32_t GetInfoSize(InfoId id) noexcept override { return m_real->GetInfoSize(id); }
    bool GetInfo(InfoId id, CBufRef buffer) noexcept override { return m_real->GetInfo(id, buffer); }
    uint32_t GetOpCode() noexcept override { return m_real->GetOpCode(); }
    uint32_t GetState() noexcept override { return m_real->GetState(); }
    uint16_t GetOpProgress() noexcept override { return m_real->GetOpProgress(); }
    uint16_t GetTotalProgress() noexcept override { return m_real->GetTotalProgress(); }
    void Cancel() noexcept override { m_real->Cancel(); }
    int64_t SetFiles(const RecoverFileRecord* records, uint32_t count) noexcept override
    {
        if (m_onFiles) m_onFiles(count);
        return m_real->SetFiles(records, count);
    }
    uint32_t GetCount() noexcept override { return m_real->GetCount(); }
    IRSingleFileRecover* GetItem(IRSingleFileRecover** out, void* context, int32_t index) noexcept override
    {
        return m_real->GetItem(out, context, index);
    }
    void RecoverAll() noexcept override
    {
        if (m_beforeWriting) m_beforeWriting(m_real.get());
        m_real->RecoverAll();
    }

private:
    if_ptr<IRFileRecover> m_real;
    Hook m_beforeWriting;
    std::function<void()> m_atEnd;
    std::function<void(uint32_t)> m_onFiles;
};

// The cancel plan's hook: see SCancelPlan.
void FollowCancelPlan(SCancelPlan* plan, IRFileRecover* real)
{
    if (QThread::currentThread() == plan->taskThread) {
        if (real->GetCount() > 1 && !plan->sent.load()) plan->writing = real;
    } else if (!plan->claimed.exchange(true)) {
        // Bounded: a first share that ends before this look is taken as
        // having written.
        for (int i = 0; i < 20000; ++i) {
            IRFileRecover* first = plan->writing.load();
            int32_t index = -1;
            if (first != nullptr && first->GetInfo(DI_OP_IDX, CBufRef(&index, sizeof(index))) && index >= 0) break;
            if (first != nullptr && first->GetState() != kStatusInProgress) break;
            QThread::usleep(500);
        }
        plan->task.load()->cancel();
        plan->sent = true;
    } else {
        for (int i = 0; i < 20000 && !plan->sent.load(); ++i) QThread::usleep(500);
    }
}

// A cancel while shares of a set are written stops every writer: the
// interruption is asked once, no share that had not begun writes a file,
// the files counted as written are whole on the target (at most the one
// file the cancel cut short is not), after "continue" every other file is
// written whole; and no writer thread outlives the task.
TEST_F(RecoveryWritersTest, ACancelStopsEveryWriterAndIsAskedOnce)
{
    REQUIRE_TOOLS("mkfs.fat", "mcopy");
    ASSERT_EQ(scan_tests::RunTool("cd " + quoted(scratch) +
                                  " && mkdir -p big/big && for i in $(seq 0 47); do yes \"line $i\" | head -c "
                                  "524288 > big/big/f$i.bin; done && mkfs.fat -F 32 -C big.img 40960 >/dev/null && "
                                  "cd big && MTOOLS_SKIP_CHECK=1 mcopy -s -i ../big.img ./* ::/ && echo ok"),
              "ok\n");
    const QString image = QDir(scratch).filePath(QStringLiteral("big.img"));
    const QString source = QDir(scratch).filePath(QStringLiteral("big/big"));
    // The threads the image's opening and a task leave (a whole run
    // with one writer), which a task with writers must not add to. On one
    // CPU the task writes no set in shares.
    {
        testsupport::ScopedCpuMask oneCpu(1);
        ASSERT_TRUE(oneCpu.Applied());
        writers = 0;
        CFileRecoverer* alone = recoverImage(image, nullptr, QStringLiteral("warm-up"));
        ASSERT_NE(alone, nullptr);
        EXPECT_EQ(alone->sharedSetsForTest(), 0u);
        EXPECT_EQ(alone->succeededCount(), 48u);
    }
    const testsupport::ThreadMarks threadsBefore = testsupport::RunningThreads();
    for (const uint32_t answer : {AnswerAbort, AnswerContinue}) {
        SCOPED_TRACE(answer == AnswerAbort ? "abort" : "continue");
        SCancelPlan plan;
        writers = 3;
        // Runs are made on the task's thread, which is the task.
        recoverFactory = [&plan](IRInterface* target) -> IRFileRecover* {
            plan.taskThread = QThread::currentThread();
            plan.task = qobject_cast<CDriveTask*>(QThread::currentThread());
            IRFileRecover* real = CreateFileRecover(nullptr, target);
            return real == nullptr
                       ? nullptr
                       : new HookedRecover(real, [&plan](IRFileRecover* run) { FollowCancelPlan(&plan, run); });
        };
        int asked = 0;
        CFileRecoverer* raw = nullptr;
        const QString folder = answer == AnswerAbort ? QStringLiteral("abort") : QStringLiteral("continue");
        raw = recoverImage(image, nullptr, folder, [&](CRecoverOptions&, PromptReceiver& receiver) {
            receiver.answers["userAbort"] = [&asked, answer](IRecovererCallback* callback) {
                ++asked;
                callback->setNotifyAnswer(answer);
            };
        });
        recoverFactory = nullptr;
        ASSERT_NE(raw, nullptr);
        EXPECT_TRUE(plan.sent.load());
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(raw->sharedSetsForTest(), 1u);
        // No thread started since the warm-up runs on, told by identity,
        // not by a count: the process's own pools come and go meanwhile
        // (Qt paints the progress dialog's fills on its global pool, which
        // starts another thread when a busy machine is slow to wake an idle
        // one, and keeps idle threads half a minute). A joined thread
        // leaves the process's list a moment after.
        std::vector<std::string> left = testsupport::ThreadsStartedSince(threadsBefore);
        for (int i = 0; i < 1000 && !left.empty(); ++i) {
            QThread::msleep(5);
            left = testsupport::ThreadsStartedSince(threadsBefore);
        }
        std::string names;
        for (const std::string& name : left) names += name + "; ";
        EXPECT_TRUE(left.empty()) << names;
        // The files on the target whole, by source name, and those not.
        std::set<QString> whole;
        int cut = 0;
        const std::map<QString, QByteArray> written = filesUnder(taskOut);
        for (const auto& [path, bytes] : written) {
            const QString name =
                path.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0) + QStringLiteral(".bin");
            QFile original(QDir(source).filePath(name));
            ASSERT_TRUE(original.open(QIODevice::ReadOnly)) << path.toStdString();
            if (bytes == original.readAll())
                whole.insert(name);
            else
                ++cut;
        }
        EXPECT_LE(cut, 1);
        EXPECT_EQ(written.size() - size_t(cut), size_t(raw->succeededCount()));
        if (answer == AnswerAbort) {
            // The other shares started after the cancel: none of them
            // wrote a file.
            EXPECT_LE(written.size(), 16u);
        } else {
            // Every file written whole, but the one the cancel cut short,
            // which "continue" counts as failed.
            EXPECT_LE(raw->failedCount(), 1u);
            EXPECT_EQ(whole.size() + raw->failedCount(), 48u);
            EXPECT_EQ(raw->succeededCount() + raw->failedCount(), 48u);
        }
    }
}

// The names prepared while a set is written change nothing the walk does.
// A folder of 300 files (sets of 128, 128 and 44: the rest of the folder
// prepared) and two folders beside it of 40 files each (each prepared while
// the folder before it is written), with four targets there already, is
// recovered with three writers (sets in shares, names prepared ahead) and
// with one (nothing shared or prepared): the same files, log lines, audit
// rows, questions and counts, each in the same order. The existing targets
// ask in the middle of sets: the first is renamed, the second skipped, the
// third renamed while the user cancels (answered "continue" or "abort"),
// the fourth, in the last folder, stops the walk.
TEST_F(RecoveryWritersTest, NamesPreparedAheadChangeNothingTheWalkDoes)
{
    REQUIRE_TOOLS("mkfs.fat", "mcopy");
    ASSERT_EQ(
        scan_tests::RunTool("cd " + quoted(scratch) +
                            " && mkdir -p ahead/a ahead/b ahead/c && for i in $(seq 0 299); do head -c "
                            "$((i * 37 % 1500 + 1)) /dev/zero | tr '\\0' \"$((i % 10))\" > ahead/a/f$i.txt; done && "
                            "for d in b c; do for i in $(seq 0 39); do echo \"$d $i\" > ahead/$d/f$i.txt; done; "
                            "done && mkfs.fat -F 32 -C ahead.img 40960 >/dev/null && cd ahead && "
                            "MTOOLS_SKIP_CHECK=1 mcopy -s -i ../ahead.img ./* ::/ && echo ok"),
        "ok\n");
    const QString image = QDir(scratch).filePath(QStringLiteral("ahead.img"));
    const QStringList existing{QStringLiteral("a/f20.txt"), QStringLiteral("a/f200.txt"), QStringLiteral("b/f10.txt"),
                               QStringLiteral("c/f30.txt")};
    for (const uint32_t cancelAnswer : {AnswerContinue, AnswerAbort}) {
        SCOPED_TRACE(cancelAnswer == AnswerAbort ? "cancel answered abort" : "cancel answered continue");
        RoadResult roads[2];
        for (const uint32_t count : {3u, 1u}) {
            RoadResult& road = roads[count == 3 ? 0 : 1];
            const QString folder = QStringLiteral("ahead-%1").arg(++m_run);
            const QString audit = QDir(scratch).filePath(folder + QStringLiteral("-audit"));
            EXPECT_TRUE(QDir().mkpath(audit));
            EXPECT_TRUE(forensicLog().applySettings(
                ForensicCaseSettings{QStringLiteral("Ahead"), QString::number(m_run), QStringLiteral("Tester")},
                VirtualPath::make(QDir(audit).filePath(QStringLiteral("audit.log")))));
            for (const QString& name : existing) {
                QFile file(QDir(scratch).filePath(folder + QStringLiteral("/Root/") + name));
                ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            }
            writers = count;
            TestLogView log;
            attachLogView(&log);
            const QString mark = QStringLiteral("ahead run %1").arg(m_run);
            logMessage(0x8001, mark);
            EXPECT_TRUE(log.waitFor(1));
            CFileRecoverer* raw =
                recoverImage(image, nullptr, folder, [&](CRecoverOptions& options, PromptReceiver& receiver) {
                    options.existsPolicy = CRecoverOptions::PolicyAsk;
                    const auto note = [&road](const char* what, IRecovererCallback* callback) {
                        road.questions << QString::fromLatin1(what) + QLatin1Char(' ') +
                                              callback->currentItem().rawName();
                    };
                    receiver.answers["fileAlreadyExists"] = [note, &road](IRecovererCallback* callback) {
                        note("exists", callback);
                        const uint32_t answers[] = {AnswerRename, AnswerSkip, AnswerRename, AnswerAbort};
                        const qsizetype asked = road.questions.filter(QStringLiteral("exists ")).size();
                        const uint32_t answer = answers[std::min<qsizetype>(asked, 4) - 1];
                        if (answer == AnswerRename) callback->setAnswerName(callback->targetNaming().uniqueName());
                        callback->setExistsAnswer(answer);
                        if (asked == 3) dynamic_cast<CFileRecoverer*>(callback)->cancel();
                    };
                    receiver.answers["userAbort"] = [note, cancelAnswer](IRecovererCallback* callback) {
                        note("interrupted", callback);
                        callback->setNotifyAnswer(cancelAnswer);
                    };
                });
            ASSERT_NE(raw, nullptr);
            road.add(*raw);
            road.finish(log, mark, taskOut, audit, 1);
        }
        EXPECT_GT(roads[0].shared, 0u);
        EXPECT_GT(roads[0].prepared, 0u);
        EXPECT_EQ(roads[1].shared + roads[1].prepared, 0u);
        // Asked: three existing targets and the cancel, and the fourth
        // target unless the cancel ended the walk.
        EXPECT_EQ(roads[1].questions.size(), cancelAnswer == AnswerAbort ? 4 : 5)
            << roads[1].questions.join(QLatin1Char('\n')).toStdString();
        EXPECT_GT(roads[1].succeeded, 300u);
        expectSameRoads(roads[0], roads[1]);
    }
}

// The first share's writer ends the set's run once its share is through,
// while the other shares still write, and the progress meanwhile shows the
// set as it did with the run there: the set's files written so far, and a
// target path of the set, not "Recovering...".
TEST_F(RecoveryWritersTest, TheFirstShareEndsTheSetsRunWhileTheProgressShowsTheSet)
{
    REQUIRE_TOOLS("mkfs.fat", "mcopy");
    ASSERT_EQ(scan_tests::RunTool("cd " + quoted(scratch) +
                                  " && mkdir -p two/two && for i in $(seq 0 31); do yes \"line $i\" | head -c "
                                  "65536 > two/two/f$i.bin; done && mkfs.fat -F 32 -C two.img 40960 >/dev/null && "
                                  "cd two && MTOOLS_SKIP_CHECK=1 mcopy -s -i ../two.img ./* ::/ && echo ok"),
              "ok\n");
    // The set's shares are told by the order their runs were made in (the
    // first share's first), whichever thread writes them: the other share,
    // before it writes, waits (bounded) for the first share's run to end.
    std::atomic<QThread*> taskThread{nullptr};
    std::atomic<bool> firstEnded{false}, looked{false};
    std::atomic<int> made{0};
    std::mutex sharesLock;
    std::set<int> shares;  // the runs handed more than one file, by order made
    bool endedFirst = false;
    QString message;
    writers = 2;
    recoverFactory = [&](IRInterface* target) -> IRFileRecover* {
        taskThread = QThread::currentThread();
        IRFileRecover* real = CreateFileRecover(nullptr, target);
        if (real == nullptr) return nullptr;
        const int order = made++;
        auto first = std::make_shared<std::atomic<bool>>(false);
        const auto onFiles = [&, order](uint32_t count) {
            std::lock_guard<std::mutex> guard(sharesLock);
            if (count > 1) shares.insert(order);
        };
        const auto beforeWriting = [&, order, first](IRFileRecover* run) {
            if (run->GetCount() <= 1) return;
            {
                std::lock_guard<std::mutex> guard(sharesLock);
                if (order == *shares.begin()) {
                    *first = true;
                    return;
                }
            }
            if (looked.exchange(true)) return;
            for (int i = 0; i < 10000 && !firstEnded.load(); ++i) QThread::usleep(1000);
            endedFirst = firstEnded.load();
            auto* task = qobject_cast<CFileRecoverer*>(taskThread.load());
            task->updateProgress();
            message = task->progressMessage();
        };
        return new HookedRecover(
            real, beforeWriting,
            [&firstEnded, first] {
                if (first->load()) firstEnded = true;
            },
            onFiles);
    };
    CFileRecoverer* raw = recoverImage(QDir(scratch).filePath(QStringLiteral("two.img")), nullptr);
    recoverFactory = nullptr;
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->sharedSetsForTest(), 1u);
    EXPECT_EQ(raw->succeededCount(), 32u);
    EXPECT_TRUE(looked.load());
    EXPECT_TRUE(endedFirst);
    // The first share's 16 files done, the other's not begun.
    const QString folder = QDir(taskOut).filePath(QStringLiteral("Root/two/"));
    EXPECT_TRUE(message.startsWith(QStringLiteral("[16/32] ") + folder)) << message.toStdString();
}
