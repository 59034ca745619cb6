/*
 * Opens the file map dialog modally over recorded I/O objects and drives it with clicks, keys and
 * timed waits, checking cell colours, labels, button states and message boxes. A typical test
 * prepares an I/O with sector kinds and a delay, names the box it expects, and hands its steps to
 * a helper that performs them while the dialog is up. Checks run on their own threads, so a step
 * waits until the dialog has dropped its task before it reads cells or page numbers. The task
 * launcher is one object for the whole process, so a check left running would keep it busy for the
 * next test.
 */
#include "gui/filemanager/file_map_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

#include "gui/filemanager/file_consistency_check_widget.h"
#include "gui/filemanager/file_consistency_side_widget.h"
#include "gui/filemanager/tests/recorded_io.h"
#include "gui/recovery/tests/modal_run.h"
#include "gui/tasks/drive_task_launcher.h"
#include "gui/testing/grab.h"
#include "gui/testing/modal_box_answerer.h"
#include "gui/widgets/drive_size_widget.h"
#include "gui/widgets/title_widgets.h"

namespace {

using filemap_testing::RecordedIo;
using qm_testing::ModalBoxAnswerer;
using recovery_testing::whileModal;

constexpr int64_t kSector = 512;

// The state's colour after the rounding of a 16-bit image: filling one RGB16 pixel and reading it
// back loses the same low bits as the map's own image does, so colours can be compared exactly.
// Alpha is forced to opaque here and in the grabbed pixel, so only red, green and blue can differ.
QRgb Stored(SectorState state)
{
    QImage one(1, 1, QImage::Format_RGB16);
    one.fill(fileMapStateColor(state));
    return one.pixel(0, 0) | 0xff000000u;
}

// Holds the I/O objects of a test and the helpers that run the dialog and look into it. The
// helpers take the dialog as an argument, so each test creates its own as a local, which is gone
// before TearDown runs.
class FileMapDialogTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // processEvents outside an event loop leaves deferred deletions in the queue, so they are
        // sent by hand. Both happen before the fixture's members are destroyed, while the I/O
        // objects are still held.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The I/O objects live as long as the last check that holds one.
    RecordedIo& Io(int64_t size)
    {
        ios.push_back(RecordedIo::Make(size, kSector));
        return *ios.back();
    }
    // Holds pointers, not objects: a second call of Io may move the pointers within the vector,
    // but the reference returned by the first call stays good.
    std::vector<filemap_testing::RecordedIoPtr> ios;
    // Runs the dialog over the I/O with `act` while it is shown.
    bool Run(CFileMapDialog& dialog, RecordedIo& io, const std::function<void(CFileMapDialog&)>& act)
    {
        // `act` runs inside the dialog's modal loop, and the result is what whileModal hands back:
        // true in the tests that leave by the close button, false in the one left by Escape. An
        // ASSERT that fails inside `act` returns from that lambda only, and the test goes on after
        // Run.
        return whileModal(
            "CFileMapDialog", [&](QWidget*) { act(dialog); },
            [&] { return dialog.run(uint32_t(kSector), &io, 7, QStringLiteral("a.bin")); });
    }
    static bool CheckEnded(CFileMapDialog& dialog)
    {
        // The wait processes events, which lets the dialog learn of the end of its check and drop
        // the task. With no task at the time of the call it returns true at once, so a caller that
        // expects a new check must first be sure it has been started.
        return QTest::qWaitFor([&] { return dialog.task() == nullptr; }, 60000);
    }
    static int64_t PageStart(CFileMapDialog& dialog)
    {
        // The data is shared with the check's thread, so it is read under its mutex. The value
        // counts sectors, not bytes.
        QMutexLocker lock(&dialog.data()->mutex());
        return dialog.data()->pageStart;
    }
    // Whether the cell shows the state's colour. The model paints on its own
    // thread: the map is grabbed again until its pass has arrived.
    static ::testing::AssertionResult CellShows(CFileMapDialog& dialog, int cell, SectorState state)
    {
        // The cell is looked up once, before the waiting starts, so the geometry must already be
        // the final one: call this after the check has ended and after any zoom or move.
        CFileConsistencyCheckWidget* map = dialog.sectorMap();
        QRect rect;
        map->mapGeometry().cellRect(cell, &rect);
        const QRgb want = Stored(state);
        QRgb shown = 0;
        if (QTest::qWaitFor(
                [&] {
                    // The centre pixel is enough for a cell in one state. The last colour seen is
                    // kept for the failure message.
                    shown = map->grab().toImage().pixel(rect.center()) | 0xff000000u;
                    return shown == want;
                },
                60000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "cell " << cell << " shows " << std::hex << shown << ", not " << want;
    }
    static void DoubleClick(CFileConsistencyCheckWidget* map, int cell)
    {
        // The click is aimed through the map's current geometry, so the cell must exist at the
        // present zoom level.
        QRect rect;
        map->mapGeometry().cellRect(cell, &rect);
        QTest::mouseDClick(map, Qt::LeftButton, Qt::NoModifier, rect.center());
    }
};

TEST_F(FileMapDialogTest, ItsWindowAndARunWithoutAnIoObject)
{
    CFileMapDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("File Map"));
    EXPECT_EQ(dialog.minimumSize(), QSize(600, 400));
    EXPECT_TRUE(dialog.isModal());
    EXPECT_TRUE(dialog.isSizeGripEnabled());
    EXPECT_TRUE(dialog.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(dialog.closeButton()->text(), QStringLiteral("Close"));
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter would then press
    // one of them. Enter belongs to the offset editor here.
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        EXPECT_FALSE(button->isDefault()) << button->text().toStdString();
        EXPECT_FALSE(button->autoDefault()) << button->text().toStdString();
    }
    EXPECT_FALSE(dialog.zoomInButton()->isEnabled());
    // The dialog has not been shown, so isVisible would be false for every child. isVisibleTo
    // tells whether the label would appear along with the dialog.
    EXPECT_FALSE(dialog.zoomLabel()->isVisibleTo(&dialog));
    // Without an I/O object run returns false straight away, but the title has already taken the
    // file's name.
    EXPECT_FALSE(dialog.run(uint32_t(kSector), nullptr, 7, QStringLiteral("b.bin")));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("File Map - b.bin"));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.task(), nullptr) << "no check was started";
}

TEST_F(FileMapDialogTest, AFinishedCheckShowsTheRecordedSectorsAndCloses)
{
    RecordedIo& io = Io(64 * kSector);
    // With 64 sectors each cell covers one, so cell numbers equal sector numbers below: sector 16
    // is read at cell 16. Sectors not listed, such as 4 and 63, come out as kSectorOk.
    io.kinds = {{5, kIoRegionReadOnRetry}, {8, 8}, {16, kIoRegionUnreadable}, {17, kIoRegionUnreadableFilled}};
    // The check outlasts the showing of the dialog, whose new map size asks
    // for a check of the window while the launcher is still busy.
    io.delayMs = 1000;
    CFileMapDialog dialog;
    ModalBoxAnswerer answers;
    // The expectation is set before the dialog runs, because the box comes up inside the dialog's
    // modal loop.
    answers.expect(QStringLiteral("File map check has finished."), QMessageBox::Ok);
    const bool closed = Run(dialog, io, [&](CFileMapDialog& d) {
        ASSERT_TRUE(CheckEnded(d));
        EXPECT_EQ(d.closeButton()->text(), QStringLiteral("Close"));
        EXPECT_TRUE(d.offsetEditor()->isEnabled());
        EXPECT_FALSE(d.zoomInButton()->isEnabled()) << "cells of one sector";
        EXPECT_FALSE(d.zoomOutButton()->isEnabled());
        EXPECT_TRUE(d.titleLine()->text().contains(QStringLiteral("a.bin")));
        const struct {
            int cell;
            SectorState state;
        } cases[] = {{4, kSectorOk},   {5, kSectorOkWithRetries}, {8, kSectorUnstable},
                     {16, kSectorBad}, {17, kSectorBadIgnored},   {63, kSectorOk}};
        for (const auto& c : cases) EXPECT_TRUE(CellShows(d, c.cell, c.state));
        ASSERT_FALSE(d.rowNumbers()->labels().empty());
        EXPECT_EQ(d.rowNumbers()->labels()[0].text, QStringLiteral("0"));
        // A double click on a cell of one sector changes nothing.
        DoubleClick(d.sectorMap(), 3);
        // The page still starts at sector 0 and the level is still 1: a cell that already stands
        // for a single sector cannot be split further.
        EXPECT_EQ(PageStart(d), 0);
        EXPECT_EQ(d.sectorMap()->zoomLevel(), 1);
        QTest::mouseClick(d.closeButton(), Qt::LeftButton);
    });
    EXPECT_TRUE(closed) << "the close button accepts once no check runs";
    EXPECT_EQ(answers.answered(), 1);
    // The check learns the state of the sectors through queries alone; it does not read the file's
    // data.
    EXPECT_EQ(io.reads, 0);
}

TEST_F(FileMapDialogTest, StoppingARunningCheckAsksFirst)
{
    RecordedIo& io = Io(100000 * kSector);
    // Slows the check, so that it is still under way when the steps below press Escape and "Stop".
    io.delayMs = 60;
    for (int64_t s = 20000; s < 21500; ++s) io.kinds[s] = kIoRegionUnreadable;
    for (int64_t s = 26000; s < 27000; ++s) io.kinds[s] = 8;
    for (int64_t s = 31000; s < 31800; ++s) io.kinds[s] = kIoRegionReadOnRetry;
    io.gapFrom = 9000;
    io.gapTo = 12000;
    CFileMapDialog dialog;
    dialog.resize(720, 480);
    const bool closed = Run(dialog, io, [&](CFileMapDialog& d) {
        // Past sector 30000 the check has gone through the gap, the unreadable range from 20000
        // and the range from 26000, so the grabbed picture shows several states. The lock is taken
        // anew at each poll and let go between polls, or the check could not advance.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QMutexLocker lock(&d.data()->mutex());
                return d.data()->fileChecked > 30000;
            },
            60000));
        QTest::qWait(1200);  // the model's next pass paints what was reached
        EXPECT_EQ(d.closeButton()->text(), QStringLiteral("Stop"));
        for (QWidget* w :
             std::initializer_list<QWidget*>{d.nextButton(), d.previousButton(), d.resetButton(), d.offsetEditor()})
            EXPECT_FALSE(w->isEnabled()) << "the launcher is busy";
        EXPECT_TRUE(d.sectorMap()->isBlinking());
        EXPECT_FALSE(qm_testing::grabWidget(&d, QStringLiteral("CFileMapDialog")).isEmpty());
        {
            // Escape asks; No keeps the dialog and the check.
            ModalBoxAnswerer no;
            no.expect(QStringLiteral("Stop file map check?"), QMessageBox::No);
            QTest::keyClick(&d, Qt::Key_Escape);
            EXPECT_EQ(no.answered(), 1);
        }
        EXPECT_TRUE(d.isVisible());
        // After "No" the dialog must hold the same kind of live check as before: a task that
        // exists and whose thread runs.
        ASSERT_NE(d.task(), nullptr);
        EXPECT_TRUE(d.task()->isRunning());
        {
            // "Stop" asks too; Yes cancels, the dialog stays open and no
            // "finished" box comes.
            ModalBoxAnswerer yes;
            yes.expect(QStringLiteral("Stop file map check?"), QMessageBox::Yes);
            QTest::mouseClick(d.closeButton(), Qt::LeftButton);
            ASSERT_TRUE(CheckEnded(d));
        }
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(d.closeButton()->text(), QStringLiteral("Close"));
        QMutexLocker lock(&d.data()->mutex());
        // The file has 100000 sectors, so a smaller count proves that the check did not reach the
        // end before "Stop" was pressed.
        EXPECT_LT(d.data()->fileChecked, 100000) << "the check was cut short";
    });
    EXPECT_FALSE(closed) << "left by Escape, which asks nothing once no check runs";
}

TEST_F(FileMapDialogTest, EnterInTheOffsetEditorMovesTheWindow)
{
    RecordedIo& io = Io(64 * kSector);
    io.kinds = {{16, kIoRegionUnreadable}, {17, kIoRegionUnreadableFilled}};
    io.delayMs = 1000;
    CFileMapDialog dialog;
    ModalBoxAnswerer answers;
    answers.expect(QStringLiteral("File map check has finished."), QMessageBox::Ok);
    Run(dialog, io, [&](CFileMapDialog& d) {
        ASSERT_TRUE(CheckEnded(d));
        // The keys go to the line edit inside the editor. Its old text is selected first, so the
        // typed digits replace it instead of being added to it.
        QLineEdit* edit = d.offsetEditor()->lineEdit();
        edit->selectAll();
        QTest::keyClicks(edit, QStringLiteral("10"));  // sectors, the editor's first unit
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_TRUE(d.isVisible()) << "Enter closes nothing";
        // Typed as sectors, 10 becomes the first sector of the page, and cell n now shows sector
        // 10 + n: the unreadable sector 16 moves to cell 6 and sector 17 to cell 7.
        EXPECT_EQ(PageStart(d), 10);
        // The page needs sector detail: a check of its window runs, which
        // ends without the "finished" box.
        ASSERT_NE(d.task(), nullptr);
        EXPECT_TRUE(d.task()->windowMode());
        ASSERT_TRUE(CheckEnded(d));
        EXPECT_TRUE(CellShows(d, 6, kSectorBad)) << "sector 16 is the page's seventh";
        EXPECT_TRUE(CellShows(d, 7, kSectorBadIgnored));
        EXPECT_TRUE(CellShows(d, 8, kSectorOk));
        EXPECT_EQ(d.rowNumbers()->labels()[0].text, QStringLiteral("10"));
        // The same offset again does nothing; one past the file is ignored.
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(d.task(), nullptr);
        // setNumber takes bytes: 64 * 512 = 32768 is the file's size and so the first offset
        // behind its end. The page stays at 10 and no check starts.
        d.offsetEditor()->setNumber(64 * kSector);
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(PageStart(d), 10);
        EXPECT_EQ(d.task(), nullptr);
    });
    // Two checks have ended but only one box was answered: the one for the whole file.
    EXPECT_EQ(answers.answered(), 1);
}

// The map may ask for its window's check while the "finished" box is up (a
// resize lands then): that check is the dialog's own and is followed to its
// end, and the controls come back once it has ended.
TEST_F(FileMapDialogTest, ACheckAskedForUnderTheFinishedBoxIsFollowed)
{
    RecordedIo& io = Io(64 * kSector);
    // Keeps the first check alive until the steps below have connected to its signal; once it had
    // ended there would be no task to connect to.
    io.delayMs = 300;
    CFileMapDialog dialog;
    ModalBoxAnswerer answers;
    answers.expect(QStringLiteral("File map check has finished."), QMessageBox::Ok);
    Run(dialog, io, [&](CFileMapDialog& d) {
        ASSERT_NE(d.task(), nullptr);
        // Queued behind the dialog's own end slot: it runs while the box shows.
        QObject::connect(
            d.task(), &CDriveTask::taskDone, &d, [&d] { emit d.sectorMap()->restartTask(); }, Qt::QueuedConnection);
        // The task must become null only after the second check has ended as well. If the dialog
        // had lost sight of that check, the task would be null here while the launcher was still
        // busy.
        ASSERT_TRUE(CheckEnded(d));
        EXPECT_FALSE(CDriveTaskLauncher::instance().isBusy()) << "a check runs that the dialog no longer follows";
        EXPECT_TRUE(d.offsetEditor()->isEnabled());
    });
    EXPECT_EQ(answers.answered(), 1);
}

TEST_F(FileMapDialogTest, ADoubleClickStartsAZoomedPageAtTheCell)
{
    RecordedIo& io = Io(100000 * kSector);
    io.kinds = {{420, kIoRegionUnreadable}};
    CFileMapDialog dialog;
    dialog.resize(720, 480);
    ModalBoxAnswerer answers;
    answers.expect(QStringLiteral("File map check has finished."), QMessageBox::Ok);
    Run(dialog, io, [&](CFileMapDialog& d) {
        ASSERT_TRUE(CheckEnded(d));
        CFileConsistencyCheckWidget* map = d.sectorMap();
        // At level 1 the 100000 sectors share too few cells for one sector each, so no window
        // check is needed yet and zooming in is possible.
        ASSERT_FALSE(map->needsSectorDetail());
        EXPECT_TRUE(d.zoomInButton()->isEnabled());
        int64_t first = 0, last = 0;
        // Taken before the double click, since the zoom changes which sectors cell 2 covers.
        ASSERT_TRUE(map->cellSectorRange(2, &first, &last));
        DoubleClick(map, 2);
        // At level 2 the page fits the per-sector window: a check of the
        // window runs first.
        QTest::qWait(50);
        ASSERT_TRUE(CheckEnded(d));
        EXPECT_EQ(map->zoomLevel(), 2);
        EXPECT_EQ(PageStart(d), first);
        EXPECT_EQ(d.zoomLabel()->text(), QStringLiteral("@2X"));
        EXPECT_TRUE(d.titleLine()->text().contains(
            QStringLiteral("%1 Sectors per block").arg(map->mapGeometry().bytesPerCell() / kSector)))
            << "the title line follows the cells: " << d.titleLine()->text().toStdString();
        EXPECT_TRUE(d.zoomLabel()->isVisibleTo(&d));
        EXPECT_TRUE(d.zoomOutButton()->isEnabled());
        EXPECT_TRUE(d.resetButton()->isEnabled());
        i64 offset = 0;
        ASSERT_TRUE(d.offsetEditor()->number(&offset));
        EXPECT_EQ(offset, first * kSector) << "the offset editor follows the page";
        // `first` is overwritten with the zoomed page's own cell 0, whose first sector the top row
        // label has to show.
        ASSERT_TRUE(map->cellSectorRange(0, &first, &last));
        EXPECT_EQ(d.rowNumbers()->labels()[0].text, QString::number(first));
        // Reset: back to the whole file at level 1.
        QTest::mouseClick(d.resetButton(), Qt::LeftButton);
        EXPECT_EQ(map->zoomLevel(), 1);
        EXPECT_EQ(PageStart(d), 0);
        EXPECT_FALSE(d.zoomLabel()->isVisibleTo(&d));
        EXPECT_FALSE(d.resetButton()->isEnabled());
    });
}

TEST_F(FileMapDialogTest, WhileTheLauncherIsBusyNoCheckStartsAndStopCloses)
{
    // Occupies the launcher for longer than the dialog needs to open and close.
    RecordedIo& other = Io(64 * kSector);
    other.delayMs = 1500;
    smart_ptr<CFileConsistencyTask> busy;
    busy.adopt(new CFileConsistencyTask(0, kSector, &other, QStringLiteral("other.bin"),
                                        std::make_shared<CFileConsistencyData>(), nullptr, false));
    ASSERT_TRUE(CDriveTaskLauncher::instance().launch(busy, CDriveTaskLauncher::eStarterMainWindow));
    // However the test ends, the busy check is stopped and waited for first.
    struct EndTheTask {
        smart_ptr<CFileConsistencyTask>& task;
        // Locals go in reverse order and the fixture's members after them: the dialog first, then
        // this cancels the thread and waits for it, and only then are `busy` and the I/O behind
        // `other` released. Cancelling first keeps the wait short.
        ~EndTheTask()
        {
            task->cancel();
            task->wait();
        }
    } endTheTask{busy};
    RecordedIo& io = Io(64 * kSector);
    CFileMapDialog dialog;
    const bool closed = Run(dialog, io, [&](CFileMapDialog& d) {
        EXPECT_EQ(d.closeButton()->text(), QStringLiteral("Stop"));
        // A refused task is still kept by the dialog, so the button reads "Stop" although no
        // thread runs. The decision to ask depends on the running thread, not on the task's
        // presence.
        ASSERT_NE(d.task(), nullptr);
        EXPECT_FALSE(d.task()->isRunning()) << "the launcher refused it";
        QTest::mouseClick(d.closeButton(), Qt::LeftButton);
    });
    EXPECT_TRUE(closed) << "no check thread runs, so the button closes without a question";
    // The refused check did not ask its I/O for a single region.
    EXPECT_EQ(io.queries, 0);
}

TEST_F(FileMapDialogTest, AFailedCheckSaysSo)
{
    // One byte less than a sector, so the file holds no whole sector and the check ends in
    // failure.
    RecordedIo& io = Io(511);
    CFileMapDialog dialog;
    ModalBoxAnswerer answers;
    answers.expect(QStringLiteral("File map check has failed."), QMessageBox::Ok);
    Run(dialog, io, [&](CFileMapDialog& d) {
        ASSERT_TRUE(CheckEnded(d));
        EXPECT_EQ(d.closeButton()->text(), QStringLiteral("Close"));
    });
    EXPECT_EQ(answers.answered(), 1);
}

}  // namespace
