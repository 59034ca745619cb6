#include "gui/recovery/log_file.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>

#include "gui/app/product_texts.h"
#include "gui/drives/drive_handle.h"
#include "gui/drives/drive_list_manager.h"
#include "gui/tasks/tests/drive_test_fixture.h"
#include "testsupport/scratch_dir.h"

namespace {

// One folder per test process: the log tests of this binary run in several
// shard processes at once, each writing its own test.log.
QString scratchFolder()
{
    static const QString folder = QString::fromStdString(testsupport::ProcessScratchFolder());
    return folder;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString pad15(const QString& text) { return QStringLiteral("%1").arg(text, -15); }

QString recordLine(uint32_t flags, uint32_t time, const QString& severity, const QString& source, const QString& text)
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(time, Qt::LocalTime);
    (void)flags;
    return pad15(severity) + pad15(source) + pad15(QLocale::system().toString(when.date(), QLocale::ShortFormat)) +
           pad15(QLocale::system().toString(when.time(), QLocale::ShortFormat)) + text;
}

class LogFileTest : public drive_fixture::DriveArrayTest {
protected:
    void SetUp() override
    {
        DriveArrayTest::SetUp();
        folder = scratchFolder();
        path = QDir(folder).filePath(QStringLiteral("test.log"));
        QFile::remove(path);
    }
    void TearDown() override
    {
        QFile::remove(path);
        DriveArrayTest::TearDown();
    }
    QString folder;
    QString path;
};

TEST(LogFileTitles, Framing)
{
    CLogFileBase log(100);
    struct Case {
        QString text;
        int alignment;
        char fill;
        int width;
        QString expected;
    };
    const QString title16 = QStringLiteral("- Drive Number 3");
    ASSERT_EQ(title16.size(), 16);
    const Case cases[] = {
        {QStringLiteral("Drives Information"), 1, '*', -1,
         QString(40, '*') + QStringLiteral(" Drives Information ") + QString(40, '*')},
        {QStringLiteral("Properties"), 1, '-', -1,
         QString(44, '-') + QStringLiteral(" Properties ") + QString(44, '-')},
        {title16, 0, '-', 50, title16 + QLatin1Char(' ') + QString(33, '-')},
        {QStringLiteral("abc"), 1, '=', 10, QStringLiteral("== abc ===")},  // odd remainder to the right
        {QStringLiteral("abc"), 2, '=', 10, QStringLiteral("====== abc")},
        {QStringLiteral("abcdefgh"), 1, '=', 10, QStringLiteral(" abcdefgh")},
        {QStringLiteral("abcdefghi"), 0, '=', 10, QStringLiteral("abcdefghi")},
        {QStringLiteral("abcdefghijk"), 2, '=', 10, QStringLiteral("abcdefghijk")},
        {QString(), 1, '#', 7, QStringLiteral("#######")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(log.formatTitle(c.text, c.alignment, QLatin1Char(c.fill), c.width), c.expected)
            << c.text.toStdString();
    }
    EXPECT_EQ(log.fillLine(QLatin1Char('*')), QString(100, '*'));
}

TEST(LogFileTitles, SeverityAndSourceTexts)
{
    const std::tuple<uint32_t, const char*, const char*> cases[] = {
        {0x1, "Information", "System"},
        {0x7, "Information", "System"},
        {0x6, "Error", "System"},
        {0x2, "Warning", "System"},
        {0x20, "Debug", "System"},
        {0x0, "None", "System"},
        {0x4404, "Error", "Disk"},
        {0x100, "None", "Debug Mode"},
        {0x8001, "Information", "Recover"},
        {0x10004, "Error", "System"},
        {0x6001, "Information", "File System"},
    };
    for (const auto& [flags, severity, source] : cases) {
        EXPECT_EQ(logSeverityText(flags), QString::fromLatin1(severity)) << flags;
        EXPECT_EQ(logSourceText(flags), QString::fromLatin1(source)) << flags;
    }
}

TEST_F(LogFileTest, ANewLogStartsWithItsHeader)
{
    ASSERT_EQ(add({8, u"Computer", {}, {}, -1, -1, 1}), 0);
    ASSERT_EQ(add({16, u"Disk One", {}, {0}, -1, 1 << 30}), 1);
    ASSERT_EQ(add({32, u"Partition 1", {1}, {0}, 1 << 20, 100 << 20}), 2);

    CLogFile log;
    EXPECT_FALSE(log.isOpen());
    EXPECT_FALSE(log.writeRecord(1, 0, QStringLiteral("closed")));
    ASSERT_TRUE(log.open(VirtualPath::make(path), true));
    EXPECT_TRUE(log.writeRecord(0x4001, 1354000000, QStringLiteral("100% done")));
    EXPECT_TRUE(log.writeRecord(0x0, 1354000001, QStringLiteral("Жук é€")));
    EXPECT_FALSE(log.writeLine(QString(), true));  // nothing written, no line end
    log.flush();

    const QByteArray bytes = fileBytes(path);
    EXPECT_EQ(bytes.count("\r\n"), bytes.count('\n'));
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
    int at = 0;
    EXPECT_EQ(lines[at++], productNameWithVersion(3, true) + QStringLiteral(" log file."));
    EXPECT_FALSE(lines[at++].isEmpty());  // the local date and time
    EXPECT_EQ(lines[at++], QString());
    EXPECT_EQ(lines[at++], QString(40, '*') + QStringLiteral(" Drives Information ") + QString(40, '*'));
    EXPECT_EQ(lines[at++], QString());
    // The drive list's own description of each drive, in its order.
    CDriveListManager& list = CDriveListManager::instance();
    const QStringList names = {QStringLiteral("Computer"), QStringLiteral("Disk One"), QStringLiteral("Partition 1")};
    for (int drive = 0; drive < 3; ++drive) {
        QString description;
        ASSERT_TRUE(list.describeDrive(CDriveHandle(drive), description));
        EXPECT_TRUE(description.contains(QStringLiteral("Name=") + names[drive])) << description.toStdString();
        EXPECT_EQ(lines[at++], description);
    }
    EXPECT_TRUE(lines[at - 1].contains(QStringLiteral("  Parents=1, "))) << "the partition's parent disk";
    EXPECT_EQ(lines[at++], QString());
    EXPECT_EQ(lines[at++], QString(44, '-') + QStringLiteral(" Properties ") + QString(44, '-'));
    EXPECT_EQ(lines[at++], QString());
    for (int drive = 0; drive < 3; ++drive) {
        const QString title = QStringLiteral("- Drive Number %1").arg(drive);
        EXPECT_EQ(lines[at++], title + QLatin1Char(' ') + QString(50 - 1 - title.size(), '-'));
        // A drive that offers a property dump gets an empty line after its
        // (here empty) dump.
        if (list.dumpDriveInfos(
                CDriveHandle(drive), [](const QString&, uint32_t, void*) {}, nullptr)) {
            EXPECT_EQ(lines[at++], QString());
        }
    }
    EXPECT_EQ(lines[at++], QString(100, '*'));
    EXPECT_EQ(lines[at++], QString());
    EXPECT_EQ(lines[at++], pad15(QStringLiteral("Severity")) + pad15(QStringLiteral("Type")) +
                               pad15(QStringLiteral("Date")) + pad15(QStringLiteral("Time")) +
                               pad15(QStringLiteral("Message")));
    EXPECT_EQ(lines[at++], QString(100, '-'));
    EXPECT_EQ(lines[at++], QString());
    EXPECT_EQ(lines[at++], recordLine(0x4001, 1354000000, QStringLiteral("Information"), QStringLiteral("File"),
                                      QStringLiteral("100% done")));
    EXPECT_EQ(lines[at++],
              recordLine(0x0, 1354000001, QStringLiteral("None"), QStringLiteral("System"), QStringLiteral("Жук é€")));
    EXPECT_TRUE(bytes.contains(QByteArray::fromHex("d096d183d0ba20c3a9e282ac0d0a"))) << "UTF-8";
    EXPECT_EQ(lines[at++], QString());
    EXPECT_EQ(lines.size(), at);
}

TEST_F(LogFileTest, AppendingKeepsWhatIsThereAndReopeningTheSameFileDoesNothing)
{
    {
        CLogFile log;
        ASSERT_TRUE(log.open(VirtualPath::make(path), false));
        ASSERT_TRUE(log.writeRecord(0x2, 0, QStringLiteral("first")));
        // The same file again: stays open, no second header.
        ASSERT_TRUE(log.open(VirtualPath::make(path), true));
        ASSERT_TRUE(log.writeRecord(0x2, 0, QStringLiteral("second")));
    }
    const QByteArray once = fileBytes(path);
    EXPECT_EQ(once.count("Drives Information"), 1);
    {
        CLogFile log;
        ASSERT_TRUE(log.open(VirtualPath::make(path), true));
        ASSERT_TRUE(log.writeRecord(0x4, 0, QStringLiteral("third")));
    }
    const QByteArray twice = fileBytes(path);
    ASSERT_TRUE(twice.startsWith(once));
    EXPECT_EQ(twice.count("Drives Information"), 1);
    EXPECT_TRUE(twice.endsWith("third\r\n"));

    // Opened anew: emptied and given a new header.
    {
        CLogFile log;
        ASSERT_TRUE(log.open(VirtualPath::make(path), false));
    }
    const QByteArray fresh = fileBytes(path);
    EXPECT_EQ(fresh.count("Drives Information"), 1);
    EXPECT_FALSE(fresh.contains("third"));
}

TEST_F(LogFileTest, OpenFailures)
{
    CLogFile log;
    EXPECT_FALSE(log.open(VirtualPathPtr(), true));
    EXPECT_FALSE(log.open(VirtualPath::make(QString()), true));
    EXPECT_FALSE(log.open(VirtualPath::make(QDir(folder).filePath(QStringLiteral("missing/sub/x.log"))), true));
    EXPECT_FALSE(log.isOpen());
    ASSERT_TRUE(log.open(VirtualPath::make(path), true));
    // An empty path leaves the open file alone.
    EXPECT_FALSE(log.open(VirtualPathPtr(), true));
    EXPECT_TRUE(log.isOpen());
    log.close();
    EXPECT_FALSE(log.isOpen());
    EXPECT_FALSE(log.writeLineEnd());
}

}  // namespace
