// The log panes: records from the dispatch thread into the table, the
// automatic log file the Log settings ask for, Save Log, Clear Log, the
// settings dialog of Log Filter, following the last row, and screenshots.
#include "gui/wizard/log_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QTableView>
#include <QThread>
#include <QTimer>

#include <algorithm>

#include "gui/app/command_line_options.h"
#include "gui/app/log_front_end.h"
#include "gui/app/param_store.h"
#include "gui/app/product_texts.h"
#include "gui/vfs/program_settings.h"
#include "gui/tasks/tests/drive_test_fixture.h"
#include "gui/testing/grab.h"
#include "gui/testing/modal_box_answerer.h"
#include "gui/app/double_action.h"
#include "gui/wizard/log_model.h"
#include "gui/wizard/tests/log_test_view.h"
#include "testsupport/scratch_dir.h"

namespace {

// Parameter ids as the tests store them: 40 switches the automatic log file on or off, 42 asks for
// the number of rows a pane keeps.
constexpr int kLogEvents = 40;
constexpr int kMaxMessageNum = 42;

// A file that does not open reads as empty, so a check on its contents fails instead of stopping
// the test run.
QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each test starts with one drive row, no command-line options, empty parameters and settings, and
// a scratch folder for its log files.
class LogViewTest : public drive_fixture::DriveArrayTest {
protected:
    void SetUp() override
    {
        DriveArrayTest::SetUp();
        // add() works on the array the base class sets up, so it comes after the base SetUp(), and
        // the row has to land at index 0.
        ASSERT_EQ(add({8, u"Local Computer", {}, {}, -1, -1, 1}), 0);
        folder = QString::fromStdString(testsupport::MakeScratchFolder("log_view"));
        CCommandLineOptions::instance().clearForTest();
        CParamStore::instance().resetForTest();
        settings::ProgramSettings::shared()->store().clear();
    }
    void TearDown() override
    {
        CCommandLineOptions::instance().clearForTest();
        settings::ProgramSettings::shared()->store().clear();
        QDir(folder).removeRecursively();
        // The base class goes last, after everything this fixture put on top of it.
        DriveArrayTest::TearDown();
    }
    QString file(const char* name) const { return QDir(folder).filePath(QString::fromLatin1(name)); }
    // Only stores the path the automatic log file is taken from. A pane acts on it at its next
    // applyLogSettings() or when its filter action runs.
    void storeProgramLog(const QString& path)
    {
        settings::ProgramSettings::shared()->setPath(3, VirtualPath::make(path));
    }
    QString folder;
};

TEST_F(LogViewTest, PanesReceiveEveryRecordAndClearOnlyTheirOwn)
{
    CLogView full;
    CSimpleLogView simple;
    attachLogView(&full);
    attachLogView(&simple);
    for (int i = 0; i < 5; ++i) logMessage(0x1, QStringLiteral("record %1").arg(i));
    logMessage(0x4001, QStringLiteral("a file record"));
    // Records earlier tests left queued arrive first; these six come last,
    // in order, in both panes.
    const auto lastSix = [](CLogModel* model) {
        // The records come from the dispatch thread and turn into rows only at a refresh, so each
        // pass refreshes before it looks. On a timeout the texts found so far are returned and the
        // comparison shows them.
        QStringList texts;
        QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired()) {
            model->refresh();
            texts.clear();
            for (int row = std::max(0, model->rowCount() - 6); row < model->rowCount(); ++row)
                texts << model->data(model->index(row, 3), Qt::DisplayRole).toString();
            // Records arrive in the order they were logged, so once this text is the last row the
            // five before it are there too.
            if (texts.endsWith(QStringLiteral("a file record"))) break;
            QThread::msleep(2);
        }
        return texts;
    };
    const QStringList expected = {"record 0", "record 1", "record 2", "record 3", "record 4", "a file record"};
    EXPECT_EQ(lastSix(full.model()), expected);
    EXPECT_EQ(lastSix(simple.model()), expected);
    // The count is read rather than taken as 6, since records of earlier tests may stand before
    // these.
    const int rows = full.model()->rowCount();

    simple.clearLog();
    EXPECT_EQ(simple.model()->rowCount(), 0);
    EXPECT_EQ(full.model()->rowCount(), rows) << "the other pane keeps its records";
    full.clearAction()->trigger();
    EXPECT_TRUE(full.model()->isEmpty());
    // The panes are local objects, so they are detached before they go out of scope; the dispatch
    // thread must not be left with a pointer to a destroyed pane.
    detachLogView(&full);
    detachLogView(&simple);
    EXPECT_EQ(full.logViewObject(), &full);
    EXPECT_EQ(simple.logViewObject(), &simple);
}

TEST_F(LogViewTest, TheLogSettingsOpenKeepAndCloseTheAutomaticFile)
{
    CParamStore& params = CParamStore::instance();
    CLogView pane;
    const QString first = file("auto.log");
    const QString second = file("other.log");
    storeProgramLog(first);

    params.setBool(kLogEvents, false);
    // Having no file to open counts as success; false is the answer for a file that could not be
    // opened.
    EXPECT_TRUE(pane.applyLogSettings(false));
    EXPECT_FALSE(pane.isLogFileOpen()) << "LogEvents off and no log option";

    params.setBool(kLogEvents, true);
    params.setInt(kMaxMessageNum, 5000);
    EXPECT_TRUE(pane.applyLogSettings(false));
    ASSERT_TRUE(pane.isLogFileOpen());
    EXPECT_EQ(QString(pane.logFilePath()->path()), first);
    EXPECT_EQ(pane.model()->capacity(), 5000u);
    // Handed straight to the pane, past the dispatch queue, so no waiting is needed and the record
    // goes to the file open at this moment.
    pane.addLogRecord(0x1, 1352297109u, QStringLiteral("into the automatic file"));

    // Kept without force even when the stored path changed; reopened with it.
    storeProgramLog(second);
    EXPECT_TRUE(pane.applyLogSettings(false));
    EXPECT_EQ(QString(pane.logFilePath()->path()), first);
    EXPECT_TRUE(pane.applyLogSettings(true));
    EXPECT_EQ(QString(pane.logFilePath()->path()), second);
    // The request for 10 rows is raised to 3000, while the 5000 above was taken as it is.
    params.setInt(kMaxMessageNum, 10);
    EXPECT_TRUE(pane.applyLogSettings(false));
    EXPECT_EQ(pane.model()->capacity(), 3000u) << "never below 3000";

    // The first file is read only after the pane has moved on to the second one.
    const QByteArray written = fileBytes(first);
    // A single header also shows that the call that kept the file open did not write another one.
    EXPECT_EQ(written.count("Drives Information"), 1);
    EXPECT_TRUE(written.endsWith("into the automatic file\r\n"));

    // The command-line option wins, even with LogEvents off.
    const QString option = file("option.log");
    // The first element stands for the program name, as in argv; parse() answers 0 when it accepts
    // the options.
    ASSERT_EQ(CCommandLineOptions::instance().parse({QStringLiteral("quillmend"), QStringLiteral("-log"), option}), 0);
    params.setBool(kLogEvents, false);
    // The second file is still open here, so force is passed to make the pane look at the path
    // again.
    EXPECT_TRUE(pane.applyLogSettings(true));
    ASSERT_TRUE(pane.isLogFileOpen());
    EXPECT_EQ(QString(pane.logFilePath()->path()), option);
    pane.closeLogFile();
    EXPECT_FALSE(pane.isLogFileOpen());
}

TEST_F(LogViewTest, AFileThatDoesNotOpenTurnsAutoLoggingOff)
{
    CParamStore& params = CParamStore::instance();
    params.setBool(kLogEvents, true);
    // The folders on the way do not exist, so opening the file for writing fails.
    const QString missing = file("no/such/folder/auto.log");
    storeProgramLog(missing);
    TestLogView listener;
    // The listener is attached before the pane tries the file, so that it gets both records the
    // failure logs.
    attachLogView(&listener);
    CLogView pane;
    EXPECT_FALSE(pane.applyLogSettings(false));
    EXPECT_FALSE(pane.isLogFileOpen());
    EXPECT_FALSE(params.getBool(kLogEvents)) << "the Log page shows logging to a file off";
    // Records queued before the listener came (by earlier tests) arrive
    // first; the pane's two follow in order.
    std::vector<LogRecord> records;
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        records = listener.records();
        const auto first = std::find_if(records.begin(), records.end(), [](const LogRecord& r) {
            return r.text.startsWith(QStringLiteral("Can't open log file: "));
        });
        // The error may have arrived while the warning behind it is still queued, so the loop goes
        // on until both are there. Then the older records are dropped and the error becomes
        // records[0].
        if (first != records.end() && records.end() - first >= 2) {
            records.erase(records.begin(), first);
            break;
        }
        QThread::msleep(2);
    }
    detachLogView(&listener);
    // After a timeout the list may be short, and this stops the test before it indexes past the
    // end.
    ASSERT_GE(records.size(), 2u);
    // The failure is logged as an error (0x4) and its consequence as a warning (0x2), in that
    // order.
    EXPECT_EQ(records[0].flags, 0x4u);
    EXPECT_TRUE(records[0].text.contains(QStringLiteral("auto.log")));
    EXPECT_EQ(records[1].flags, 0x2u);
    EXPECT_EQ(records[1].text, QStringLiteral("Auto logging is turned off"));
    // A null path is answered with false, like a file that does not open.
    EXPECT_FALSE(pane.openLogFile(VirtualPathPtr(), true));
}

TEST_F(LogViewTest, SaveLogWritesAHeaderAndEveryRowInOrder)
{
    CLogView pane;
    // 3005 records go into a pane that keeps 3000, so "row 0" to "row 4" drop out and the first
    // row left is "row 5".
    for (int i = 0; i < 3005; ++i) pane.addLogRecord(0x2, 1352297109u, QStringLiteral("row %1").arg(i));
    pane.model()->refresh();
    ASSERT_EQ(pane.model()->rowCount(), 3000);
    const QString saved = file("saved.log");
    pane.saveLog(VirtualPath::make(saved));
    const QStringList lines = QString::fromUtf8(fileBytes(saved)).split(QStringLiteral("\r\n"));
    // The first record stands two lines below the line of 100 dashes. If that line is missing,
    // indexOf() gives -1 and header becomes 1, which the next check rejects.
    const int header = int(lines.indexOf(QString(100, '-'))) + 2;
    ASSERT_GT(header, 2);
    // Every line ends in CR LF, so the split leaves one empty piece after the last record: that is
    // the extra 1.
    ASSERT_EQ(lines.size(), header + 3000 + 1);
    for (int row = 0; row < 3000; ++row) {
        // Flag 0x2 is written as "Warning", padded on the right to 15 characters.
        ASSERT_TRUE(lines[header + row].startsWith(QStringLiteral("%1").arg(QStringLiteral("Warning"), -15)));
        // Row 0 has to end in "row 5" and row 2999 in "row 3004", which proves both the order and
        // that no row is missing.
        ASSERT_TRUE(lines[header + row].endsWith(QStringLiteral("row %1").arg(row + 5))) << row;
    }

    // A file that cannot be written: logged and shown.
    TestLogView listener;
    attachLogView(&listener);
    const QString bad = file("missing/saved.log");
    {
        qm_testing::ModalBoxAnswerer answerer;
        // The answer is prepared before saveLog(), because the message box is modal and the call
        // returns only once it is closed.
        answerer.expect(QStringLiteral("Failed to save log to file"), QMessageBox::Ok);
        pane.saveLog(VirtualPath::make(bad));
        EXPECT_EQ(answerer.answered(), 1);
    }
    const QString expected = QStringLiteral("Failed to save log to file %1.").arg(bad);
    QDeadlineTimer deadline(10000);
    // Asked repeatedly, since the error reaches the listener through the queue some time after
    // saveLog() returns. The text has to match exactly, path included, and the flags have to be
    // 0x4.
    const auto logged = [&] {
        for (const LogRecord& record : listener.records())
            if (record.text == expected) return record.flags == 0x4u;
        return false;
    };
    while (!logged() && !deadline.hasExpired()) QThread::msleep(2);
    detachLogView(&listener);
    // The listener keeps its records after it is detached, so they can still be searched here.
    EXPECT_TRUE(logged()) << "logged as an error";
}

TEST_F(LogViewTest, LogFilterRunsTheSettingsDialogAndReopensAChangedFile)
{
    CParamStore::instance().setBool(kLogEvents, true);
    const QString first = file("before.log");
    const QString second = file("after.log");
    storeProgramLog(first);
    CLogView pane;
    ASSERT_TRUE(pane.applyLogSettings(false));
    ASSERT_EQ(QString(pane.logFilePath()->path()), first);

    // While the dialog is up the stored path changes (as its Log page
    // would save it); the dialog is then cancelled.
    QTimer::singleShot(0, [this, second] { storeProgramLog(second); });
    {
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(QStringLiteral("Settings"), QMessageBox::Cancel);
        // trigger() returns only when the dialog is closed. The zero timer set above needs a
        // running event loop, which the dialog provides, so the path changes while the dialog is
        // up.
        pane.filterAction()->trigger();
        EXPECT_EQ(answerer.answered(), 1);
    }
    ASSERT_TRUE(pane.isLogFileOpen());
    // Cancelling makes no difference: what counts is that the stored path is no longer that of the
    // open file.
    EXPECT_EQ(QString(pane.logFilePath()->path()), second) << "a changed path reopens the file";

    // Unchanged: the open file stays.
    {
        // No timer this time: the stored path is still that of the open file when the dialog
        // closes.
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(QStringLiteral("Settings"), QMessageBox::Cancel);
        pane.filterAction()->trigger();
    }
    EXPECT_EQ(QString(pane.logFilePath()->path()), second);
}

TEST_F(LogViewTest, APaneFollowsNewRecordsOnlyWhileItShowsTheLastRow)
{
    CLogView pane;
    // The pane is kept low so that 100 rows do not fit and the scroll bar has a range.
    pane.resize(500, 200);
    pane.show();
    for (int i = 0; i < 100; ++i) pane.addLogRecord(0x1, 0, QStringLiteral("line %1").arg(i));
    pane.model()->refresh();
    // The table lays itself out and updates its scroll bar through events, so they are processed
    // before the bar is read.
    QApplication::processEvents();
    QScrollBar* bar = pane.table()->verticalScrollBar();
    // With a maximum of 0 every comparison of value and maximum below would hold without any
    // scrolling.
    ASSERT_GT(bar->maximum(), 0) << "more rows than the pane shows";
    // Empty before: the last row "was at the bottom", so the pane follows.
    EXPECT_EQ(bar->value(), bar->maximum());

    for (int i = 100; i < 120; ++i) pane.addLogRecord(0x1, 0, QStringLiteral("line %1").arg(i));
    pane.model()->refresh();
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), bar->maximum()) << "at the bottom, it follows";

    // Moves away from the last row, as a user reading older records would; the next refresh must
    // not pull the view down again.
    bar->setValue(0);
    QApplication::processEvents();
    for (int i = 120; i < 140; ++i) pane.addLogRecord(0x1, 0, QStringLiteral("line %1").arg(i));
    pane.model()->refresh();
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), 0) << "scrolled up, it stays";

    // The proxy's scroll request reaches the pane.
    attachLogView(&pane);
    // The request goes through the proxy and not straight to the table, so the pane has to be
    // attached, and events are processed until the bar has moved or five seconds are over.
    scrollLogToBottom();
    QDeadlineTimer deadline(5000);
    while (bar->value() != bar->maximum() && !deadline.hasExpired()) QApplication::processEvents();
    detachLogView(&pane);
    EXPECT_EQ(bar->value(), bar->maximum());
}

// Opens the pane's context menu and answers the texts of its actions with
// whether each was enabled, in menu order.
template <class Pane>
QStringList contextMenu(Pane& pane)
{
    QStringList seen;
    // The menu runs its own event loop while it is open, so sendEvent() below does not return
    // until it closes. The timer fires inside that loop, reads the actions and closes the menu.
    QTimer::singleShot(0, [&seen] {
        QWidget* popup = QApplication::activePopupWidget();
        auto* menu = qobject_cast<QMenu*>(popup);
        // With no menu on screen the list stays empty and the caller's comparison fails.
        if (menu == nullptr) return;
        for (QAction* action : menu->actions())
            seen << action->text() + (action->isEnabled() ? QStringLiteral(" on") : QStringLiteral(" off"));
        // Without this the menu would wait for a user and the test would hang.
        menu->close();
    });
    // The event carries the same point twice, in the pane's coordinates and in those of the
    // screen.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), pane.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&pane, &event);
    return seen;
}

TEST_F(LogViewTest, TheContextMenuOffersClearAndSaveOnlyWithRows)
{
    CLogView pane;
    CSimpleLogView simple;
    pane.show();
    simple.show();
    // An empty pane still offers the filter, which does not depend on rows; Clear and Save have
    // nothing to work on.
    EXPECT_EQ(contextMenu(pane), (QStringList{QStringLiteral("&Log Filter ... on"), QStringLiteral("&Clear Log off"),
                                              QStringLiteral("Save Log to &File... off")}));
    EXPECT_EQ(contextMenu(simple), QStringList{QStringLiteral("&Clear Log off")});
    pane.addLogRecord(0x1, 0, QStringLiteral("one"));
    simple.addLogRecord(0x1, 0, QStringLiteral("one"));
    EXPECT_EQ(contextMenu(pane).join(QLatin1Char('|')),
              QStringLiteral("&Log Filter ... on|&Clear Log off|Save Log to &File... off"))
        << "a record the views were not told of yet is no row";
    // The refresh turns the waiting records into rows, and with the first row Clear and Save
    // become available.
    pane.model()->refresh();
    simple.model()->refresh();
    EXPECT_EQ(contextMenu(pane).join(QLatin1Char('|')),
              QStringLiteral("&Log Filter ... on|&Clear Log on|Save Log to &File... on"));
    EXPECT_EQ(contextMenu(simple), QStringList{QStringLiteral("&Clear Log on")});
}

TEST_F(LogViewTest, ActionTextsAndScreenshots)
{
    CLogView pane;
    EXPECT_EQ(pane.filterAction()->text(), QStringLiteral("&Log Filter ..."));
    EXPECT_EQ(pane.filterAction()->statusTip(), QStringLiteral("Set filter for log messages"));
    EXPECT_EQ(pane.clearAction()->text(), QStringLiteral("&Clear Log"));
    EXPECT_EQ(pane.clearAction()->statusTip(), QStringLiteral("Clear log window"));
    EXPECT_EQ(pane.saveAction()->text(), QStringLiteral("Save Log to &File..."));
    EXPECT_EQ(pane.saveAction()->statusTip(), QStringLiteral("Save log messages to file"));
    // An action whose icon resource is missing would still have the right texts, so the icons are
    // checked on their own.
    for (CDoubleAction* action : {pane.filterAction(), pane.clearAction(), pane.saveAction()})
        EXPECT_FALSE(action->icon().isNull()) << action->text().toStdString();

    CSimpleLogView simple;
    EXPECT_EQ(simple.clearAction()->text(), QStringLiteral("&Clear Log"));
    EXPECT_EQ(simple.frameStyle(), 17);

    // Records of every kind: each severity, no severity, and each source.
    const struct {
        uint32_t flags;
        const char* text;
    } records[] = {
        {0x1, "Scan started"},
        {0x2, "Drive is not ready"},
        {0x4, "Read error at sector 2048"},
        {0x20, "Debug: 3 scanners active"},
        {0x0, "A record without severity"},
        {0x101, "Debug mode is on"},
        {0x401, "Disk /dev/sdb opened"},
        {0x802, "Remote computer does not answer"},
        {0x1001, "Partition 1 found"},
        {0x2001, "File system NTFS recognised"},
        {0x4004, "Cannot read file photo.jpg"},
        {0x8001, "Recovered 12 files"},
    };
    // Both panes get the same records, so the two screenshots can be compared row by row.
    for (const auto& record : records) {
        pane.addLogRecord(record.flags, 1352297109u, QString::fromLatin1(record.text));
        simple.addLogRecord(record.flags, 1352297109u, QString::fromLatin1(record.text));
    }
    pane.model()->refresh();
    simple.model()->refresh();
    pane.resize(640, 330);
    simple.resize(520, 200);
    // The widths are taken from the cells' contents, so the columns are fitted after the refresh
    // that creates the rows.
    pane.table()->resizeColumnsToContents();
    simple.table()->resizeColumnsToContents();
    // Only a non-empty result is asked for; the pixels are not compared with anything.
    EXPECT_FALSE(qm_testing::grabWidget(&pane).isEmpty());
    EXPECT_FALSE(qm_testing::grabWidget(&simple).isEmpty());
}

}  // namespace
