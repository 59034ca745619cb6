// The forensic audit log: the numbered file names and session numbers the
// manager chooses, the row cells, and the log of recoveries driven the way
// the recovery task drives it over a real disk image (sfdisk + mkfs.fat +
// mtools): each row's drive and sector against The Sleuth Kit's istat of
// the file's first block, its MD5 against md5sum of the file put in.
#include "gui/recovery/forensic_log.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>

#include <atomic>
#include <iostream>
#include <thread>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/drives/drive_array.h"
#include "engine/drives/drives_library.h"
#include "engine/fat/fat_library.h"
#include "engine/fat/fat_rec_handler.h"
#include "engine/io/multiple_file_recover.h"
#include "engine/io/os_file.h"
#include "engine/io/recovered_file_writer.h"
#include "engine/io/single_file_recover.h"
#include "engine/io/vfs_over_abs_lib.h"
#include "engine/objects/handler_registry.h"
#include "engine/objects/if_ptr.h"
#include "engine/objects/info_accessors.h"
#include "engine/objects/info_id.h"
#include "engine/scan/fs_database.h"
#include "engine/scan/scan_library.h"
#include "engine/scan/tests/tool_support.h"
#include "gui/app/param_store.h"
#include "gui/vfs/program_settings.h"
#include "gui/fsview/common_file.h"
#include "gui/settings/settings_pages.h"
#include "gui/fsview/real_fs.h"
#include "gui/fsview/tests/fake_fs_enum.h"
#include "gui/drives/drive_handle.h"
#include "gui/drives/drive_list_manager.h"
#include "gui/drives/drive_properties.h"
#include "gui/tasks/tests/drive_test_fixture.h"
#include "testsupport/loop_device.h"
#include "testsupport/scratch_dir.h"

namespace {

constexpr int kEnableForensicMode = 182;

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList fileLines(const QString& path)
{
    QStringList lines = QString::fromUtf8(fileBytes(path)).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
}

TEST(ForensicLogPaths, TheNumberInAPath)
{
    const struct {
        const char* path;
        const char* without;
        int number;
    } cases[] = {
        {"logs/case.00003.log", "logs/case.log", 3},
        {"logs/case.log", "logs/case.log", 0},
        {"a.1.2.txt", "a.1.txt", 2},
        {"audit.7", "audit", 7},
        {"audit.x7.log", "audit.x7.log", 0},
        {"audit.99999999999.log", "audit.log", 0},  // does not convert
        {"/d/audit.00007.log", "/d/audit.log", 7},
        {"", "", 0},
    };
    for (const auto& c : cases) {
        int number = -1;
        EXPECT_EQ(CForensicLogManager::splitPathNumber(QString::fromLatin1(c.path), &number),
                  QString::fromLatin1(c.without))
            << c.path;
        EXPECT_EQ(number, c.number) << c.path;
    }
}

TEST(ForensicLogRows, SourceAndDigestCells)
{
    EXPECT_EQ(CForensicLogFile::sourceColumn(3, -1, 512), QStringLiteral("  3"));
    EXPECT_EQ(CForensicLogFile::sourceColumn(3, 0, 512), QStringLiteral("  3"));
    EXPECT_EQ(CForensicLogFile::sourceColumn(12, 1, 512), QStringLiteral(" 12:           0"));
    EXPECT_EQ(CForensicLogFile::sourceColumn(1, 2048 * 512 + 511, 512), QStringLiteral("  1:        2048"));
    EXPECT_EQ(CForensicLogFile::sourceColumn(1, 8192, 4096), QStringLiteral("  1:           2"));
    EXPECT_EQ(CForensicLogFile::digestColumn(QByteArray()), QString());
    EXPECT_EQ(CForensicLogFile::digestColumn(QByteArray(16, '\0')), QString());
    EXPECT_EQ(CForensicLogFile::digestColumn(QByteArray::fromHex("0f00a1ff")), QStringLiteral("0f00a1ff"));
    EXPECT_EQ(CForensicLogFile::dateTimeText(QDateTime(QDate(2009, 2, 3), QTime(4, 5, 6), Qt::UTC)),
              QStringLiteral("2009-02-03 04:05:06"));
}

// A manager on a fresh case, with forensic mode on and an empty drive list.
class ForensicManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = QString::fromStdString(testsupport::MakeScratchFolder("forensic"));
        CParamStore::instance().resetForTest();
        CParamStore::instance().setBool(kEnableForensicMode, true);
        forensicLog().resetForTest();
    }
    void TearDown() override
    {
        forensicLog().resetForTest();
        CParamStore::instance().resetForTest();
        QDir(folder).removeRecursively();
    }
    VirtualPathPtr at(const char* name) const
    {
        return VirtualPath::make(QDir(folder).filePath(QString::fromLatin1(name)));
    }
    QString path(const char* name) const { return QDir(folder).filePath(QString::fromLatin1(name)); }
    // One recovery without files, as the recovery task runs it.
    void recover(int drive)
    {
        CForensicLogManager& log = forensicLog();
        ASSERT_TRUE(log.isReady());
        ASSERT_TRUE(log.startSession(drive));
        ASSERT_TRUE(log.isActive());
        log.endSession();
        log.flush();
    }
    QString folder;
};

TEST_F(ForensicManagerTest, SessionsFilesAndNumbersFollowTheCase)
{
    CForensicLogManager& log = forensicLog();
    const ForensicCaseSettings first{QStringLiteral("Theft"), QStringLiteral("C-17"), QStringLiteral("J. Doe")};
    EXPECT_FALSE(log.isReady()) << "no case yet";
    ASSERT_TRUE(log.applySettings(first, at("audit.log")));
    EXPECT_EQ(log.unnumberedPath(), path("audit.log"));
    EXPECT_EQ(log.numberedPath(), path("audit.00001.log"));
    recover(0);
    recover(0);
    EXPECT_EQ(log.sessionNumber(), 2);
    ASSERT_TRUE(log.applySettings(first, at("audit.log")));
    recover(0);

    QStringList lines = fileLines(path("audit.00001.log"));
    EXPECT_EQ(lines.filter(QStringLiteral("Forensic Data Collection Audit Log")).size(), 1);
    const QStringList sessions = lines.filter(QRegularExpression(QStringLiteral("^-+ Session \\d+ -+$")));
    ASSERT_EQ(sessions.size(), 3);
    EXPECT_TRUE(sessions[2].contains(QStringLiteral(" Session 3 ")));
    EXPECT_EQ(lines.filter(QStringLiteral("Case Number: C-17")).size(), 1);

    // Only the case number changes: the next file, session 1.
    const ForensicCaseSettings second{QStringLiteral("Theft"), QStringLiteral("C-18"), QStringLiteral("J. Doe")};
    ASSERT_TRUE(log.applySettings(second, at("audit.log")));
    EXPECT_EQ(log.numberedPath(), path("audit.00002.log"));
    recover(0);
    lines = fileLines(path("audit.00001.log"));
    EXPECT_EQ(lines.mid(lines.size() - 3),
              (QStringList{QString(100, '*'), QStringLiteral("END OF REPORT"), QString(100, '*')}))
        << "the first file was closed with its closing lines";
    lines = fileLines(path("audit.00002.log"));
    EXPECT_EQ(lines.filter(QStringLiteral("Case Number: C-18")).size(), 1);
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral(" Session 1 "))).size(), 1);

    // Forensic mode off closes the file; on again with the same case on
    // the same drives: the next free file, whose first session carries on
    // with the number of the last one.
    recover(0);
    log.closeLog();
    EXPECT_FALSE(log.isActive());
    EXPECT_TRUE(fileLines(path("audit.00002.log")).endsWith(QString(100, '*')));
    ASSERT_TRUE(log.applySettings(second, at("audit.log")));
    recover(0);
    lines = fileLines(path("audit.00003.log"));
    EXPECT_EQ(lines.filter(QStringLiteral("Forensic Data Collection Audit Log")).size(), 1);
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral(" Session 2 "))).size(), 1);

    // Forensic mode switched off on the settings' Main page: the open file
    // gets its closing lines and closes.
    recover(0);
    ASSERT_TRUE(log.isActive());
    settings::CMainPageTab page;
    page.load();
    ASSERT_TRUE(page.forensicMode()->isChecked());
    page.forensicMode()->setChecked(false);
    page.save();
    EXPECT_FALSE(CParamStore::instance().getBool(kEnableForensicMode));
    EXPECT_FALSE(log.isReady());
    EXPECT_FALSE(log.isActive());
    EXPECT_TRUE(fileLines(path("audit.00003.log")).endsWith(QString(100, '*')));
    EXPECT_EQ(fileLines(path("audit.00003.log")).filter(QStringLiteral("END OF REPORT")).size(), 1);
    EXPECT_FALSE(log.openFilePath());
}

TEST_F(ForensicManagerTest, APathWithANumberAndExistingFiles)
{
    CForensicLogManager& log = forensicLog();
    QFile(path("audit.00007.log")).open(QIODevice::WriteOnly);
    const ForensicCaseSettings settings{QStringLiteral("Case"), QString(), QString()};
    ASSERT_TRUE(log.applySettings(settings, at("audit.00007.log")));
    EXPECT_EQ(log.unnumberedPath(), path("audit.log"));
    // The case changed and audit.00007.log exists: 8.
    EXPECT_EQ(log.numberedPath(), path("audit.00008.log"));
    QFile(path("audit.00008.log")).open(QIODevice::WriteOnly);
    recover(2);
    EXPECT_EQ(log.openFilePath()->path(), path("audit.00009.log")) << "the first number whose file does not exist";
    EXPECT_TRUE(fileBytes(path("audit.00008.log")).isEmpty());

    // An empty case name: no session, nothing written.
    log.closeLog();
    ASSERT_TRUE(log.applySettings(ForensicCaseSettings{}, at("other.log")));
    EXPECT_FALSE(log.isReady());
    EXPECT_FALSE(log.startSession(0));
    EXPECT_FALSE(QFile::exists(path("other.00001.log")));
    EXPECT_FALSE(log.setLogPath(VirtualPath::make(QStringLiteral("/"))));
}

// The file opened ahead of a recovery is the one its session writes, with
// the session's own number; a file that cannot be made is reported with
// its path and the system's error before anything runs.
TEST_F(ForensicManagerTest, TheLogOpenedAheadCarriesTheComingSession)
{
    CForensicLogManager& log = forensicLog();
    const ForensicCaseSettings settings{QStringLiteral("Ahead"), QStringLiteral("7"), QString()};
    ASSERT_TRUE(log.applySettings(settings, at("audit.log")));
    QFile(path("audit.00001.log")).open(QIODevice::WriteOnly);
    QString opened;
    uint32_t error = 99;
    ASSERT_TRUE(log.openForComingSession(&opened, &error));
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(opened, path("audit.00002.log")) << "past the existing file, as the session would choose";
    EXPECT_TRUE(log.isActive());
    EXPECT_TRUE(fileBytes(path("audit.00002.log")).isEmpty()) << "nothing written before the session";
    ASSERT_TRUE(log.openForComingSession(&opened, &error)) << "twice before the session: the same file";
    EXPECT_EQ(opened, path("audit.00002.log"));
    recover(0);
    // The next recovery of the same case goes on in the open file.
    ASSERT_TRUE(log.openForComingSession(&opened, &error));
    EXPECT_EQ(opened, path("audit.00002.log"));
    EXPECT_EQ(log.sessionNumber(), 1) << "counted by the session itself";
    recover(0);
    QStringList lines = fileLines(path("audit.00002.log"));
    EXPECT_EQ(lines.filter(QStringLiteral("Forensic Data Collection Audit Log")).size(), 1);
    const QStringList sessions = lines.filter(QRegularExpression(QStringLiteral("^-+ Session \\d+ -+$")));
    ASSERT_EQ(sessions.size(), 2);
    EXPECT_TRUE(sessions[0].contains(QStringLiteral(" Session 1 ")));
    EXPECT_TRUE(sessions[1].contains(QStringLiteral(" Session 2 ")));

    // Opened ahead for a recovery that never ran: closed without lines.
    log.closeLog();
    ASSERT_TRUE(log.openForComingSession(&opened, &error));
    EXPECT_EQ(opened, path("audit.00003.log"));
    log.closeLog();
    EXPECT_TRUE(fileBytes(path("audit.00003.log")).isEmpty());

    // A folder that is not there: the path and the error, nothing open.
    ASSERT_TRUE(log.applySettings(settings, at("missing/audit.log")));
    EXPECT_FALSE(log.openForComingSession(&opened, &error));
    EXPECT_EQ(opened, path("missing/audit.00001.log"));
    EXPECT_EQ(error, 3u) << "the path is not found";
    EXPECT_FALSE(log.isActive());
}

// With the local computer in the drive list, so that a remembered place
// finds its provider again.
class ForensicStoredPathTest : public drive_fixture::DriveArrayTest {};

TEST_F(ForensicStoredPathTest, ANewManagerStartsFromTheStoredPath)
{
    ASSERT_EQ(add({8, u"Local Computer", {}, {}, -1, -1, 1}), 0);
    const QString folder = QString::fromStdString(testsupport::MakeScratchFolder("forensic-stored"));
    const auto path = [&folder](const char* name) { return QDir(folder).filePath(QString::fromLatin1(name)); };
    settings::ProgramSettings::shared()->setPath(5, VirtualPath::make(path("stored.00004.txt")));
    CForensicLogManager manager;
    EXPECT_EQ(manager.unnumberedPath(), path("stored.txt"));
    EXPECT_EQ(manager.numberedPath(), path("stored.00004.txt"));
    EXPECT_EQ(manager.fileNumber(), 4);
    settings::ProgramSettings::shared()->store().clear();
    CForensicLogManager none;
    EXPECT_EQ(none.unnumberedPath(), QString());
    EXPECT_FALSE(none.isReady());
    QDir(folder).removeRecursively();
}

// The recovery task's thread writes rows while the settings change on the
// user-interface thread: the manager's mutex keeps every row whole and the
// file consistent.
TEST_F(ForensicManagerTest, RowsFromATaskThreadBesideSettingsChanges)
{
    CForensicLogManager& log = forensicLog();
    const ForensicCaseSettings settings{QStringLiteral("Race"), QStringLiteral("1"), QString()};
    ASSERT_TRUE(log.applySettings(settings, at("race.log")));
    std::atomic<bool> done{false};
    int written = 0;  // rows the log took
    std::thread task([&] {
        const file_system::CCommonFile unbound;
        for (int run = 0; run < 50; ++run) {
            if (!log.isReady() || !log.startSession(0)) continue;
            for (int row = 0; row < 20; ++row)
                if (log.isActive() && log.writeFileRow(unbound, QByteArray())) ++written;
            if (log.isActive()) {
                log.endSession();
                log.flush();
            }
        }
        done = true;
    });
    for (int i = 0; !done; ++i) {
        log.applySettings({QStringLiteral("Race"), QString::number(i % 3), QString()}, at("race.log"));
        if (i % 7 == 0) log.closeLog();
        QThread::usleep(200);
    }
    task.join();
    log.closeLog();
    // Every row of every file: the drive alone, an empty date and digest.
    const QString expected =
        QStringLiteral("%1\t%2\t%3\t").arg(QStringLiteral("  0"), -20).arg(QString(), -21).arg(QString(), -36);
    int rows = 0;
    for (const QString& name : QDir(folder).entryList({QStringLiteral("race.*.log")}, QDir::Files)) {
        for (const QString& line : fileLines(QDir(folder).filePath(name))) {
            if (!line.startsWith(QStringLiteral("  0"))) continue;
            EXPECT_EQ(line, expected);
            ++rows;
        }
        EXPECT_EQ(fileLines(QDir(folder).filePath(name)).last(), QString(100, '*')) << name.toStdString();
    }
    // A row the log took is in a file; rows after a close in mid-session
    // are refused, not half written.
    EXPECT_EQ(rows, written);
    EXPECT_GT(rows, 0);
}

// The disk: an MBR by sfdisk with one FAT16 partition at sector 2048, files
// put in by mtools (one in a folder, one with a long name, one empty).
struct FatDisk {
    std::string image;
    std::map<std::string, std::string> md5;  // FAT path -> md5sum
    std::map<std::string, int> inode;        // FAT path -> ifind
};

std::string shell(const std::string& command)
{
    std::string out;
    EXPECT_TRUE(testsupport::RunCommand(command, &out)) << command;
    return out;
}

// The first sector of a file's data on its volume, as istat reports it.
int64_t istatFirstSector(const std::string& image, int inode)
{
    std::istringstream lines(scan_tests::RunTool("istat -o 2048 '" + image + "' " + std::to_string(inode)));
    std::string line;
    bool sectors = false;
    while (std::getline(lines, line)) {
        if (sectors) {
            std::istringstream words(line);
            int64_t first = -1;
            if (words >> first) return first;
            return -1;
        }
        sectors = line.rfind("Sectors:", 0) == 0;
    }
    return -1;
}

class ForensicRecoveryTest : public ForensicManagerTest {
protected:
    void SetUp() override
    {
        ForensicManagerTest::SetUp();
        RegisterDrivesLibrary();
        RegisterScanLibrary();
        RegisterFatLibrary();
        RegisterFatStartup();
        // The file-system handlers (each registration step runs once in a
        // process, so clearing them here would leave none when an earlier
        // test had already run the steps).
        ASSERT_TRUE(RegisterFsHandlers());
        array.attach(CreateDriveArray());
        CDriveListManager::instance().setDriveArrayForTest(array.get());
    }
    void TearDown() override
    {
        CDriveListManager::instance().setDriveArrayForTest(nullptr);
        array.reset();
        ForensicManagerTest::TearDown();
    }

    bool makeDisk(FatDisk& disk)
    {
        const std::string dir = folder.toStdString();
        disk.image = dir + "/disk.img";
        const std::string img = "'" + disk.image + "'";
        shell("truncate -s 16M " + img);
        shell("printf 'label: dos\\nstart=2048, size=30720, type=6\\n' | sfdisk -q " + img);
        shell("mkfs.fat -F 16 --offset 2048 " + img + " 15360 >/dev/null");
        shell("head -c 5000 /dev/urandom > '" + dir + "/a.bin'");
        shell("head -c 70000 /dev/urandom > '" + dir + "/b.txt'");
        shell("head -c 1234 /dev/urandom > '" + dir + "/long.dat'");
        shell(": > '" + dir + "/empty.dat'");
        const std::string m = "MTOOLS_SKIP_CHECK=1 ";
        const std::string at = " -i " + img + "@@1M ";
        shell(m + "mmd" + at + "::/DOCS");
        shell(m + "mcopy" + at + "'" + dir + "/a.bin' ::/A.BIN");
        shell(m + "mcopy" + at + "'" + dir + "/b.txt' ::/DOCS/B.TXT");
        shell(m + "mcopy" + at + "'" + dir + "/long.dat' '::/Long file name.dat'");
        shell(m + "mcopy" + at + "'" + dir + "/empty.dat' ::/EMPTY.DAT");
        const std::map<std::string, std::string> sources = {{"A.BIN", "a.bin"},
                                                            {"DOCS/B.TXT", "b.txt"},
                                                            {"Long file name.dat", "long.dat"},
                                                            {"EMPTY.DAT", "empty.dat"}};
        for (const auto& [fatPath, source] : sources) {
            disk.md5[fatPath] = shell("md5sum '" + dir + "/" + source + "' | cut -c1-32");
            disk.inode[fatPath] = std::stoi(shell("ifind -o 2048 -n '/" + fatPath + "' " + img));
        }
        return !HasFailure();
    }

    // The drive of the image file, and its FAT partition.
    void openDisk(const FatDisk& disk, int* diskIndex, int* partition)
    {
        const std::u16string path = QString::fromStdString(disk.image).toStdU16String();
        if_ptr<IRInfosRW> definition(OpenImageFileObject(nullptr, path.c_str(), kImageOpenPlainFile, 0x4, nullptr));
        ASSERT_TRUE(definition);
        *diskIndex = array->SetDrive(definition.get(), -1, nullptr);
        ASSERT_GE(*diskIndex, 0);
        *partition = -1;
        for (uint32_t i = 0; i < array->GetCount(); ++i) {
            if_ptr<IRInfos> infos(static_cast<IRInfos*>(array->GetObject(nullptr, int32_t(i), IID_IRInfos)));
            uint32_t type = 0;
            if (infos && QueryInfoDword(infos.get(), DI_FS_TYPE, type) && type >= 0x20 && type <= 0x23)
                *partition = int(i);
        }
        ASSERT_GE(*partition, 0) << "the FAT partition joined the drive list";
        CDriveListManager::instance().rebuild(true);
    }

    if_ptr<IRDriveArray> array;
    // The rows below the column header at `header`.
    void checkRows(const QStringList& lines, int header)
    {
        EXPECT_EQ(lines[header].count(QLatin1Char('\t')), 3);
        EXPECT_EQ(lines[header], QStringLiteral("%1\t%2\t%3\tFile Name")
                                     .arg(QStringLiteral("Source drive:Sector"), -20)
                                     .arg(QStringLiteral("Modification Date"), -21)
                                     .arg(QStringLiteral("MD5"), -36));
        int rows = 0;
        for (int i = header + 1; i < lines.size() && lines[i].contains(QLatin1Char('\t')); ++i, ++rows) {
            const QStringList cells = lines[i].split(QLatin1Char('\t'));
            ASSERT_EQ(cells.size(), 4) << lines[i].toStdString();
            const QString fatPath = QString(cells[3]).replace(QLatin1Char('\\'), QLatin1Char('/'));
            SCOPED_TRACE(fatPath.toStdString());
            // The path in the view, below the volume's root.
            const std::string key = fatPath.toStdString();
            ASSERT_EQ(disk.md5.count(key), 1u);
            // The digest of the data written equals md5sum of the file put in
            // (the empty file's may be missing: there was nothing to digest).
            const std::string md5 = cells[2].trimmed().toStdString();
            if (!(key == "EMPTY.DAT" && md5.empty())) {
                EXPECT_EQ(md5, disk.md5[key]);
            }
            EXPECT_EQ(cells[0].size(), 20);
            EXPECT_EQ(cells[1].size(), 21);
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d +$"))
                            .match(cells[1])
                            .hasMatch())
                << cells[1].toStdString();
            const QStringList source = cells[0].trimmed().split(QLatin1Char(':'));
            if (key == "EMPTY.DAT") {
                ASSERT_EQ(source.size(), 1) << "no data: the session's drive alone";
                EXPECT_EQ(source[0].toInt(), partition);
                continue;
            }
            ASSERT_EQ(source.size(), 2) << cells[0].toStdString();
            const int64_t volumeSector = istatFirstSector(disk.image, disk.inode[key]);
            ASSERT_GE(volumeSector, 0);
            const int drive = source[0].trimmed().toInt();
            const int64_t sector = source[1].trimmed().toLongLong();
            // The first object down from the file's data that is a drive of
            // the list is the partition, so the sector counts from its start.
            EXPECT_EQ(drive, partition);
            EXPECT_EQ(sector, volumeSector);
        }
        EXPECT_EQ(rows, int(disk.md5.size()));
    }

    FatDisk disk;
    int diskIndex = -1;
    int partition = -1;
};

TEST_F(ForensicRecoveryTest, RowsNameWhereEachFileLiesAndItsDigest)
{
    REQUIRE_TOOLS("sfdisk", "mkfs.fat", "mcopy", "mmd", "istat", "ifind", "md5sum");
    ASSERT_TRUE(makeDisk(disk));
    openDisk(disk, &diskIndex, &partition);
    ASSERT_FALSE(HasFailure());

    // The found files as the enumeration task fills its view.
    if_ptr<IRFsEnum> source(driveFileEnumerator(CDriveHandle(partition), false, false));
    ASSERT_TRUE(source);
    const auto* enumInfo = static_cast<const SFsEnumInfo*>(source->GetEnumInfo());
    file_system::ViewPtr view = file_system::makeRealView(int(enumInfo->locatorSize));
    fsview_test::importAll(*view, *source.get());
    std::vector<file_system::CCommonFile> files;
    {
        std::vector<int64_t> stack{file_system::kRootId};
        while (!stack.empty()) {
            file_system::CCommonFile folder;
            const int64_t id = stack.back();
            stack.pop_back();
            ASSERT_TRUE(view->folderRefLocked(id, &folder));
            for (int64_t i = 0; i < folder.childCount(); ++i) {
                const file_system::CItemKey key = folder.childKeyAt(i);
                file_system::CCommonFile child;
                ASSERT_TRUE(view->itemRefLocked(key, &child));
                if (child.isFolder())
                    stack.push_back(child.itemId());
                else
                    files.push_back(child);
            }
        }
    }
    ASSERT_EQ(files.size(), disk.md5.size());

    // Recovered through the engine's recovery writer, as the recovery task
    // does it: each file's MD5 is what the writer computed of the data it
    // wrote, handed to the log with the file's item.
    if_ptr<IRVfs> vfs(CreateLocalVfs());
    CForensicLogManager& log = forensicLog();
    const auto recoverAll = [&](int run) {
        const QString target = QDir(folder).filePath(QStringLiteral("out%1").arg(run));
        ASSERT_TRUE(QDir().mkpath(target));
        std::vector<std::u16string> targets;
        std::vector<RecoverFileRecord> records;
        std::vector<RecoverFileInfo> infos(files.size());
        targets.reserve(files.size());
        for (const file_system::CCommonFile& file : files) {
            QString name;
            file.name(&name, true);
            targets.push_back(
                QDir(target).filePath(QString::number(targets.size()) + QLatin1Char('_') + name).toStdU16String());
            RecoverFileRecord record;
            record.options = kRecoverDigest;
            record.targetPath = targets.back().c_str();
            record.info = &infos[records.size()];
            record.fileSystem = source.get();
            record.fileKey = file.engineRecord();
            record.fileKeyLength = uint32_t(file.recordSize());
            records.push_back(record);
        }
        if_ptr<IRFileRecover> recoverer(CreateFileRecover(nullptr, vfs.get()));
        ASSERT_TRUE(recoverer);
        recoverer->SetFiles(records.data(), uint32_t(records.size()));
        ASSERT_TRUE(log.isReady());
        ASSERT_TRUE(log.startSession(partition));
        recoverer->RecoverAll();
        for (size_t i = 0; i < files.size(); ++i) {
            if_ptr<IRSingleFileRecover> item;
            item.attach(recoverer->GetItem(nullptr, nullptr, int32_t(i)));
            ASSERT_TRUE(item);
            ASSERT_EQ(item->GetState(), 0u);
            QByteArray digest(16, '\0');
            if (!item->GetInfo(DI_REC_MD5, CBufRef(digest.data(), 16))) digest.fill('\0');
            ASSERT_TRUE(log.isActive());
            EXPECT_TRUE(log.writeFileRow(files[i], digest));
        }
        ASSERT_TRUE(log.isActive());
        log.endSession();
        log.flush();
    };
    // Two sessions of one case, then a case change.
    const VirtualPathPtr logPath = at("case.log");
    const ForensicCaseSettings first{QStringLiteral("Fixture"), QStringLiteral("7"), QStringLiteral("Tester")};
    const ForensicCaseSettings second{QStringLiteral("Fixture"), QStringLiteral("8"), QStringLiteral("Tester")};
    ASSERT_TRUE(log.applySettings(first, logPath));
    recoverAll(0);
    ASSERT_TRUE(log.applySettings(first, logPath));
    recoverAll(1);
    ASSERT_TRUE(log.applySettings(second, logPath));
    recoverAll(2);
    log.closeLog();
    ASSERT_FALSE(HasFailure());

    // Each session's rows.
    const auto checkSessions = [&](const QString& logFile, const QStringList& sessionTitles) {
        const QStringList lines = fileLines(logFile);
        QStringList titles;
        for (const QString& line : lines)
            if (line.contains(QStringLiteral(" Session "))) titles << line.section(QLatin1Char(' '), 1, 2);
        EXPECT_EQ(titles, sessionTitles) << logFile.toStdString();
        int sessions = 0;
        for (int header = 0; header < lines.size(); ++header) {
            if (!lines[header].startsWith(QStringLiteral("Source drive:Sector"))) continue;
            ++sessions;
            checkRows(lines, header);
        }
        EXPECT_EQ(sessions, sessionTitles.size());
        if (HasFailure()) std::cerr << lines.join(QLatin1Char('\n')).toStdString() << '\n';
    };
    checkSessions(path("case.00001.log"), {QStringLiteral("Session 1"), QStringLiteral("Session 2")});
    checkSessions(path("case.00002.log"), {QStringLiteral("Session 1")});
}

}  // namespace
