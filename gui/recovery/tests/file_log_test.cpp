/*
 * Runs CFileLog against real files and checks which file it opens, what reaches it and which older
 * logs it removes. The fixture empties the log folder, the command line options, the parameters
 * and the settings and fixes the clock before a test builds its log, because the constructor
 * already picks the name and opens the file. The tests then send messages through the program's
 * front end or the engine and read the file back from disk. The records are written on another
 * thread, so the tests wait for a text to appear before they go on.
 */
#include "gui/recovery/file_log.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include "engine/runtime/log_dispatcher.h"
#include "gui/app/command_line_options.h"
#include "gui/app/log_front_end.h"
#include "gui/app/param_store.h"
#include "gui/app/shell_folders.h"
#include "gui/tasks/tests/drive_test_fixture.h"
#include "gui/vfs/program_settings.h"
#include "gui/wizard/tests/log_test_view.h"

namespace {

// The clock of every test here. It fixes the default file name as "2012-11-07-14-05-09.log", the
// one defaultLog() gives, and makes two logs opened one after the other share that name.
QDateTime fixedStart() { return QDateTime(QDate(2012, 11, 7), QTime(14, 5, 9)); }

// A file that can't be opened reads as empty, so waitForText can start polling before the file
// exists.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True once the file holds the text (the records arrive on the dispatch
// thread).
bool waitForText(const QString& path, const QByteArray& text)
{
    // Ten seconds at most. The file is read once more after the loop, so a text that arrives just
    // as the time runs out still counts.
    QDeadlineTimer deadline(10000);
    while (!fileBytes(path).contains(text) && !deadline.hasExpired()) QThread::msleep(2);
    return fileBytes(path).contains(text);
}

void touch(const QString& path, int minutesAgo)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("old\r\n");
    // Written out before the time is set; otherwise the buffered bytes would reach the file at
    // closing and make its modification time the present again.
    file.flush();
    ASSERT_TRUE(
        file.setFileTime(QDateTime::currentDateTime().addSecs(-60LL * minutesAgo), QFileDevice::FileModificationTime));
}

// With the local computer in the drive list, so that a remembered place
// finds its provider again.
class FileLogTest : public drive_fixture::DriveArrayTest {
protected:
    void SetUp() override
    {
        DriveArrayTest::SetUp();
        ASSERT_EQ(add({8, u"Local Computer", {}, {}, -1, -1, 1}), 0);
        folder = settingsFolderPath();
        // Removes what an earlier run left, since leftover logs would count towards the ten kept
        // and a log of the same name would be appended to. The tests that need the folder
        // beforehand make it again.
        QDir(folder).removeRecursively();
        CCommandLineOptions::instance().clearForTest();
        CParamStore::instance().resetForTest();
        CFileLog::setClockForTest(&fixedStart);
        settings::ProgramSettings::shared()->store().clear();
    }
    void TearDown() override
    {
        // Null takes the fixed clock away again, so that tests after this one are not affected by
        // it.
        CFileLog::setClockForTest(nullptr);
        CCommandLineOptions::instance().clearForTest();
        QDir(folder).removeRecursively();
        settings::ProgramSettings::shared()->store().clear();
        DriveArrayTest::TearDown();
    }
    QString defaultLog() const { return QDir(folder).filePath(QStringLiteral("2012-11-07-14-05-09.log")); }
    QString folder;
};

TEST_F(FileLogTest, ANewDefaultLogKeepsTheTenNewestOlderLogs)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    // Twelve older logs; the two oldest go, each with what begins with its
    // name. The oldest is named with wildcard characters: as a pattern it
    // would also take "abc.log".
    touch(QDir(folder).filePath(QStringLiteral("a*.log")), 100);
    // Only a minute old, so it can go only because its name begins with that of the removed log,
    // not because of its age. The ".log.txt" file below is the same case.
    touch(QDir(folder).filePath(QStringLiteral("a*.log.idx")), 1);
    touch(QDir(folder).filePath(QStringLiteral("2012-01-01-00-00-02.log")), 99);
    touch(QDir(folder).filePath(QStringLiteral("2012-01-01-00-00-02.log.txt")), 1);
    QStringList kept;
    // Nine logs, "…-03.log" to "…-11.log", 97 down to 89 minutes old. With "abc.log" they make the
    // ten that stay; the logs of 100 and 99 minutes are the two beyond.
    for (int i = 3; i <= 11; ++i) {
        kept.append(QStringLiteral("2012-01-01-00-00-%1.log").arg(i, 2, 10, QLatin1Char('0')));
        touch(QDir(folder).filePath(kept.back()), 100 - i);
    }
    kept.append(QStringLiteral("abc.log"));
    touch(QDir(folder).filePath(kept.back()), 50);
    // Older than all the logs, yet it stays, because the clean-up looks only at logs.
    touch(QDir(folder).filePath(QStringLiteral("notes.txt")), 200);

    {
        CFileLog log;
        ASSERT_TRUE(log.isOpen());
    }
    // The new log comes on top of the ten older ones, so eleven logs are left, plus the notes.
    kept.append(QStringLiteral("2012-11-07-14-05-09.log"));
    kept.append(QStringLiteral("notes.txt"));
    kept.sort();
    QStringList present = QDir(folder).entryList(QDir::Files);
    present.sort();
    EXPECT_EQ(present, kept);
}

TEST_F(FileLogTest, RecordsReachTheFileAndASecondStartInTheSameSecondAppends)
{
    {
        CFileLog log;
        ASSERT_TRUE(log.isOpen());
        EXPECT_EQ(settings::ProgramSettings::shared()->value(QStringLiteral("log.enabled")), QStringLiteral("true"));
        // Opening the log also stores its path as path parameter 3, and it must come back through
        // the drive list that SetUp filled.
        const VirtualPathPtr remembered = settings::ProgramSettings::shared()->path(3);
        ASSERT_TRUE(remembered);
        EXPECT_EQ(QString(remembered->path()), defaultLog());
        logMessage(kLogInformation, QStringLiteral("first run"));
        ASSERT_TRUE(waitForText(defaultLog(), "first run"));

        // A second view comes and goes; engine messages still reach the file.
        TestLogView waitDialog;
        // Taking another view away must not cut the engine off from the views that are left; the
        // engine message below proves that the file still gets its records.
        attachLogView(&waitDialog);
        detachLogView(&waitDialog);
        LogText(LogMessageInfo{kLogError | kLogCategoryDisk}, u"engine after the dialog");
        ASSERT_TRUE(waitForText(defaultLog(), "engine after the dialog"));
    }
    // With the log destroyed no view is left, and the engine's sink is taken out as well.
    EXPECT_EQ(engineLogSinkIndex(), -1);
    {
        CFileLog log;
        logMessage(kLogWarning, QStringLiteral("second run"));
        ASSERT_TRUE(waitForText(defaultLog(), "second run"));
    }
    const QByteArray bytes = fileBytes(defaultLog());
    // The drive information is written by the first start only; the second one, which appends to
    // the same file, does not repeat it.
    EXPECT_EQ(bytes.count("Drives Information"), 1);
    EXPECT_LT(bytes.indexOf("first run"), bytes.indexOf("second run"));
    EXPECT_TRUE(bytes.endsWith("second run\r\n"));
    // Equal counts mean that no line ends with a bare LF.
    EXPECT_EQ(bytes.count("\r\n"), bytes.count('\n'));
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*.log")}, QDir::Files).size(), 1);
}

TEST_F(FileLogTest, TheLogOptionNamesTheFile)
{
    const QString elsewhere =
        QDir(QString::fromLocal8Bit(qgetenv("TEST_TMPDIR"))).filePath(QStringLiteral("chosen.log"));
    // The log appends to a file that exists, so one left by an earlier run must go first.
    QFile::remove(elsewhere);
    ASSERT_TRUE(QDir().mkpath(folder));
    // Twelve logs, two more than the clean-up would keep, so the count of 12 at the end shows that
    // it did not run.
    for (int i = 0; i < 12; ++i) touch(QDir(folder).filePath(QStringLiteral("old%1.log").arg(i)), 100 + i);
    ASSERT_EQ(CCommandLineOptions::instance().parse({QStringLiteral("quillmend"), QStringLiteral("-log"), elsewhere}),
              0);
    {
        CFileLog log;
        ASSERT_TRUE(log.isOpen());
        logMessage(kLogError, QStringLiteral("to the chosen file"));
        ASSERT_TRUE(waitForText(elsewhere, "to the chosen file"));
    }
    const VirtualPathPtr remembered = settings::ProgramSettings::shared()->path(3);
    ASSERT_TRUE(remembered);
    EXPECT_EQ(QString(remembered->path()), elsewhere);
    // The default folder is left as it was: no clean-up, no new log.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 12);
    QFile::remove(elsewhere);
}

TEST_F(FileLogTest, AFileThatDoesNotOpenLeavesTheLogDetached)
{
    // The folders in this path don't exist and the log does not create them, so opening the file
    // fails.
    const QString unreachable =
        QDir(QString::fromLocal8Bit(qgetenv("TEST_TMPDIR"))).filePath(QStringLiteral("no/such/folder/x.log"));
    ASSERT_EQ(CCommandLineOptions::instance().parse({QStringLiteral("quillmend"), QStringLiteral("-log"), unreachable}),
              0);
    CFileLog log;
    EXPECT_FALSE(log.isOpen());
    EXPECT_EQ(settings::ProgramSettings::shared()->value(QStringLiteral("log.enabled")), QStringLiteral("false"));
    EXPECT_EQ(engineLogSinkIndex(), -1);
    // SetUp cleared the settings, so a path here could only come from this log: a file that did
    // not open is not remembered.
    EXPECT_FALSE(settings::ProgramSettings::shared()->path(3));
}

}  // namespace
