// The task progress dialog: the receiver's states, the option bits, the
// Stop question over a running task, a hide request during the question,
// a range announced before the dialog exists, and screenshots.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "gui/tasks/drive_task_launcher.h"
#include "gui/tasks/tests/task_test_support.h"
#include "gui/tasks/wait_dialog.h"
#include "gui/testing/grab.h"
#include "gui/testing/modal_box_answerer.h"
#include "gui/app/ext_label.h"
#include "gui/app/progress_bar_ex.h"
#include "gui/app/wait_dialog_flag.h"

namespace {

using task_test::ScriptedTask;

// A main window with the wizard's restored() signal.
class RestoringWindow : public QWidget {
    Q_OBJECT
signals:
    void restored();
};

CWaitDialogEventReciever& receiver() { return waitDialogReceiver(); }

// Delivers the posted requests. The dialog is window-modal, which the
// test's guard against unexpected modal boxes would answer: the guard is
// off while a dialog is created.
void Deliver()
{
    qm_testing::RemoveModalBoxGuard();
    // Naming the receiver limits this call to the requests posted to it, and they are handled
    // before it returns. A test therefore decides exactly when a show or hide takes effect.
    QCoreApplication::sendPostedEvents(&receiver());
    qm_testing::InstallModalBoxGuard();
}

// Qt runs a deleteLater() only once control returns to an event loop, and a test body runs outside
// one, so the pending deletions are flushed by hand. Until this is called a closed dialog still
// exists and a QPointer to it stays set.
void DeleteLater() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

class WaitDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        waitDialogReceiver();  // as the wizard does, before any task posts
        owner.resize(400, 300);
    }
    // The dialog goes first, while the owner it is parented to still exists, and the task after
    // it. Both steps also work for a test that has already closed its dialog or cancelled its
    // task.
    void TearDown() override
    {
        postHideWaitDialog();
        Deliver();
        DeleteLater();
        if (task) {
            // The scripted body loops until it is cancelled, so wait() without this call would
            // block forever.
            CDriveTaskLauncher::instance().cancelCurrent();
            task->wait();
            // The thread has ended, but the launcher may still be busy until events are processed.
            // The loop stops as soon as it is idle, and after 50 rounds at the latest, so a
            // launcher that stays busy cannot hang the run.
            for (int i = 0; i < 50 && CDriveTaskLauncher::instance().isBusy(); ++i) QCoreApplication::processEvents();
            QCoreApplication::processEvents();
        }
    }
    // A running task the dialog can pause, resume and cancel.
    ScriptedTask* Launch(bool noQuestion = false)
    {
        auto* raw = new ScriptedTask(ScriptedTask::WaitForCancel, QStringLiteral("Dialog task"));
        // Set before the launch, so the flag is already in place when the task thread starts.
        raw->noQuestion = noQuestion;
        task = adoptSmart<CDriveTask>(raw);
        EXPECT_TRUE(CDriveTaskLauncher::instance().launch(task, CDriveTaskLauncher::eStarterMainWindow));
        // Blocks until the body has started on its own thread. From then on it polls for pause and
        // cancel, so a Stop in the test meets a task that is really running. The returned pointer
        // is valid only while the fixture's smart pointer holds this task; a second launch
        // replaces it.
        raw->entered.acquire();
        return raw;
    }

    RestoringWindow owner;
    // Stays null in tests that launch nothing, which tells TearDown there is nothing to cancel.
    DriveTaskPtr task;
};

TEST_F(WaitDialogTest, ShowAndHideRequestsFollowTheStateTable)
{
    // Idle, hide: nothing.
    postHideWaitDialog();
    Deliver();
    EXPECT_FALSE(receiver().isShown());
    EXPECT_EQ(receiver().dialog(), nullptr);
    EXPECT_FALSE(isWaitDialogShown());

    // Idle, show: a dialog with the request's text.
    postShowWaitDialog(&owner, QStringLiteral("Opening"), 6);
    EXPECT_TRUE(isWaitDialogShown()) << "set when the request is posted";
    Deliver();
    QPointer<CWaitDialog> first = receiver().dialog();
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(receiver().isShown());
    EXPECT_EQ(first->parentWidget(), &owner);
    EXPECT_EQ(first->progressBar()->textLabel()->text(), QStringLiteral("Opening"));
    EXPECT_TRUE(first->isVisible());

    // Showing, show: ignored with its text and options.
    postShowWaitDialog(&owner, QStringLiteral("Other"), 1);
    Deliver();
    EXPECT_EQ(receiver().dialog(), first.data());
    // Still 6 from the first request, not the 1 of the second.
    EXPECT_EQ(first->options(), 6);
    EXPECT_EQ(first->progressBar()->textLabel()->text(), QStringLiteral("Opening"));

    // The visible message follows the launcher.
    emit CDriveTaskLauncher::instance().taskProgressMessage(QStringLiteral("A longer message than before"));
    EXPECT_EQ(first->progressBar()->textLabel()->text(), QStringLiteral("A longer message than before"));
    EXPECT_EQ(first->size(), first->minimumSizeHint()) << "re-fitted";
    EXPECT_EQ(first->minimumSize(), first->maximumSize()) << "fixed size";

    // Showing, hide: accepted and deleted later.
    postHideWaitDialog();
    EXPECT_FALSE(isWaitDialogShown());
    Deliver();
    EXPECT_FALSE(receiver().isShown());
    // The receiver lets go of the dialog at once, but the object lives until the deferred delete
    // is flushed, so its result can still be read below.
    EXPECT_EQ(receiver().dialog(), nullptr);
    EXPECT_EQ(first->result(), QDialog::Accepted);
    DeleteLater();
    EXPECT_TRUE(first.isNull());
}

TEST_F(WaitDialogTest, ARangeAnnouncedBeforeTheDialogExistsApplies)
{
    // No dialog exists to hear this signal, so the range has to be remembered until the show
    // request creates one.
    emit CDriveTaskLauncher::instance().taskInitProgress(65535);
    // 0xC is 8 + 4: a sub-progress bar plus the Stop and close buttons.
    postShowWaitDialog(&owner, QStringLiteral("Scanning"), 0xC);
    Deliver();
    CWaitDialog* dialog = receiver().dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->progressBar()->bar()->maximum(), 65535);
    EXPECT_EQ(dialog->subProgressBar()->maximum(), 65535);
    EXPECT_FALSE(dialog->subProgressBar()->isHidden()) << "sub-progress bit";
    emit CDriveTaskLauncher::instance().taskProgressValue(30000, 40000, 47000);
    emit CDriveTaskLauncher::instance().taskSubProgressValue(12000, 1, 2);
    EXPECT_EQ(dialog->progressBar()->bar()->value(), 30000);
    EXPECT_EQ(dialog->subProgressBar()->value(), 12000);
    // 40000 ms is shown as 40s, and 47000 ms is below a minute, so the remaining time is given in
    // words. The sub-progress signal came later with 1 and 2 in the same places and must not
    // change this line.
    EXPECT_EQ(dialog->progressBar()->timeLabel()->text(),
              QStringLiteral("Time elapsed: 40s, remaining: less than 1 minute"));
    // A label that has just appeared gets its size when the posted layout request is handled;
    // measured earlier, the geometry would be stale.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The time line, which appears only now, gets room for all of its text.
    const CExtLabel* timeLine = dialog->progressBar()->timeLabel();
    EXPECT_GT(timeLine->height(), 0);
    EXPECT_GE(timeLine->width(), timeLine->fontMetrics().horizontalAdvance(timeLine->text()));
    EXPECT_FALSE(qm_testing::grabWidget(dialog, QStringLiteral("CWaitDialog_position")).isEmpty());
}

TEST_F(WaitDialogTest, OptionBits)
{
    struct Case {
        const char* what;
        int options;
        bool busy, stop, closeButton, subBar;
    };
    // The options are a bit mask: 1 is busy, 4 gives the Stop and close buttons, 8 the
    // sub-progress bar. So 5 = 1 + 4 is busy with Stop, while 9 = 8 + 1 shows no sub-progress bar
    // because busy wins.
    const Case cases[] = {
        {"busy", 1, true, false, false, false},
        {"busy and cancellable", 5, true, true, true, false},
        {"cancellable (bit 2 has no effect)", 6, false, true, true, false},
        {"sub-progress", 8, false, false, false, true},
        {"busy hides the sub-progress", 9, true, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A range announced before the show applies to the next dialog, so the 100 of the previous
        // case is cleared here.
        emit CDriveTaskLauncher::instance().taskInitProgress(0);
        postShowWaitDialog(&owner, QStringLiteral("Working"), c.options);
        Deliver();
        CWaitDialog* dialog = receiver().dialog();
        ASSERT_NE(dialog, nullptr);
        emit CDriveTaskLauncher::instance().taskInitProgress(100);
        emit CDriveTaskLauncher::instance().taskProgressValue(50, 1000, 1000);
        QProgressBar* bar = dialog->progressBar()->bar();
        // A QProgressBar with minimum and maximum both 0 shows the busy indicator. The range of
        // 100 announced above must not replace it, or the bar would turn into an ordinary one at
        // 50.
        if (c.busy) {
            EXPECT_EQ(bar->maximum(), 0) << "the busy indicator stays";
            EXPECT_EQ(bar->minimum(), 0);
        } else {
            EXPECT_EQ(bar->maximum(), 100);
            EXPECT_EQ(bar->value(), 50);
        }
        EXPECT_EQ(!dialog->stopButton()->isHidden(), c.stop);
        EXPECT_EQ(dialog->windowFlags().testFlag(Qt::WindowCloseButtonHint), c.closeButton);
        EXPECT_EQ(!dialog->subProgressBar()->isHidden(), c.subBar);
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        if (c.options == 1) {
            EXPECT_FALSE(qm_testing::grabWidget(dialog, QStringLiteral("CWaitDialog_busy")).isEmpty());
        }
        if (!c.stop) {
            dialog->reject();  // Esc or the close button: no way out
            EXPECT_TRUE(dialog->isVisible());
        }
        // A show request is ignored while a dialog is up, so without this the next case would be
        // checked against the old options.
        postHideWaitDialog();
        Deliver();
        DeleteLater();
    }
}

TEST_F(WaitDialogTest, StopPausesThenNoResumesAndYesCancels)
{
    ScriptedTask* raw = Launch();
    postShowWaitDialog(&owner, QStringLiteral("Finding files"), 6);
    Deliver();
    CWaitDialog* dialog = receiver().dialog();
    ASSERT_NE(dialog, nullptr);
    bool pausedDuringQuestion = false;
    {
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(QStringLiteral("Are you sure you want to cancel current operation?"), QMessageBox::No, true,
                        QStringLiteral("CWaitDialog_stop_question"));
        // click() returns only after the question is answered, so the paused state can be sampled
        // only by a timer that fires inside the question's event loop.
        QTimer::singleShot(0, [&] { pausedDuringQuestion = raw->isPaused(); });
        dialog->stopButton()->click();
    }
    EXPECT_TRUE(pausedDuringQuestion);
    EXPECT_FALSE(raw->isPaused());
    EXPECT_FALSE(raw->isCanceled());
    EXPECT_EQ(dialog->cancelQuestion(), nullptr);
    {
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(QStringLiteral("Are you sure"), QMessageBox::Yes);
        dialog->stopButton()->click();
    }
    EXPECT_TRUE(raw->isCanceled());
    EXPECT_TRUE(dialog->isVisible()) << "Stop leaves the dialog up until the hide request";
}

TEST_F(WaitDialogTest, EscapeWithYesClosesAtOnceAndANoQuestionTaskCancelsDirectly)
{
    ScriptedTask* raw = Launch();
    postShowWaitDialog(&owner, QStringLiteral("Saving"), 5);
    Deliver();
    CWaitDialog* dialog = receiver().dialog();
    ASSERT_NE(dialog, nullptr);
    {
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(QStringLiteral("Are you sure"), QMessageBox::Yes);
        // Takes the same question as Stop, but Yes also closes the dialog here, without waiting
        // for a hide request.
        dialog->reject();
    }
    EXPECT_TRUE(raw->isCanceled());
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_TRUE(raw->wait(5000));
    // The next step needs a launcher with no running task, and the end of the thread alone does
    // not guarantee that.
    for (int i = 0; i < 50 && CDriveTaskLauncher::instance().isBusy(); ++i) QCoreApplication::processEvents();
    postHideWaitDialog();
    Deliver();

    // Without a running task Stop does nothing.
    postShowWaitDialog(&owner, QStringLiteral("Idle"), 4);
    Deliver();
    dialog = receiver().dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->confirmCancel());
    postHideWaitDialog();
    Deliver();

    // A task that needs no confirmation is cancelled without a question.
    raw = Launch(true);
    postShowWaitDialog(&owner, QStringLiteral("Recovering"), 6);
    Deliver();
    dialog = receiver().dialog();
    ASSERT_NE(dialog, nullptr);
    // No answer is prepared, since the task is to be cancelled without any box.
    dialog->stopButton()->click();
    EXPECT_TRUE(raw->isCanceled());
}

TEST_F(WaitDialogTest, AHideRequestDuringTheQuestionClosesItAndDeletesTheDialogAfterwards)
{
    ScriptedTask* raw = Launch();
    postShowWaitDialog(&owner, QStringLiteral("Marking"), 5);
    Deliver();
    QPointer<CWaitDialog> dialog = receiver().dialog();
    ASSERT_FALSE(dialog.isNull());
    // The hide is handled inside the question's own event loop, before the
    // guard would answer it.
    postHideWaitDialog();
    dialog->stopButton()->click();
    // The click is still being handled by this dialog while the question's loop runs, so deleting
    // it there would destroy an object whose code has yet to return.
    EXPECT_FALSE(dialog.isNull()) << "not deleted inside the question's loop";
    EXPECT_FALSE(raw->isPaused()) << "closed as if answered No";
    EXPECT_FALSE(raw->isCanceled());
    EXPECT_EQ(receiver().dialog(), nullptr);
    EXPECT_FALSE(receiver().isShown());
    DeleteLater();
    EXPECT_TRUE(dialog.isNull());
}

TEST_F(WaitDialogTest, ARestoreWhileTheDialogIsUpIsIgnored)
{
    postShowWaitDialog(&owner, QStringLiteral("Busy"), 1);
    Deliver();
    CWaitDialog* dialog = receiver().dialog();
    ASSERT_NE(dialog, nullptr);
    emit owner.restored();
    Deliver();
    EXPECT_EQ(receiver().dialog(), dialog);
}

// Minimise and restore need a real window system.
class WaitDialogXvfb : public WaitDialogTest {};

TEST_F(WaitDialogXvfb, MinimisingHidesTheDialogAndRestoringBringsItBack)
{
    owner.show();
    postShowWaitDialog(&owner, QStringLiteral("Imaging"), 6);
    Deliver();
    QPointer<CWaitDialog> dialog = receiver().dialog();
    ASSERT_FALSE(dialog.isNull());
    // Moves the dialog away from its default place; otherwise the position check after the restore
    // would pass even if nothing had been saved.
    dialog->move(dialog->pos() + QPoint(30, 20));
    const QRect geometry = dialog->geometry();
    dialog->setWindowState(Qt::WindowMinimized);
    EXPECT_EQ(receiver().dialog(), nullptr);
    // Shown with no dialog is the minimised state: the window is gone, but a restore must create a
    // new one.
    EXPECT_TRUE(receiver().isShown());
    EXPECT_EQ(receiver().savedGeometry(), geometry);
    // The main window is minimised through an event posted to it, so that has to be delivered
    // before its state is checked.
    QCoreApplication::sendPostedEvents(&owner);
    EXPECT_TRUE(owner.windowState().testFlag(Qt::WindowMinimized)) << "the main window follows";
    DeleteLater();
    EXPECT_TRUE(dialog.isNull());

    // Minimized, show: ignored.
    postShowWaitDialog(&owner, QStringLiteral("Ignored"), 6);
    Deliver();
    EXPECT_EQ(receiver().dialog(), nullptr);

    // Restored: back where it was with the newest message.
    emit CDriveTaskLauncher::instance().taskProgressMessage(QStringLiteral("Imaging volume 2"));
    owner.showNormal();
    emit owner.restored();
    Deliver();
    ASSERT_NE(receiver().dialog(), nullptr);
    EXPECT_EQ(receiver().dialog()->progressBar()->textLabel()->text(), QStringLiteral("Imaging volume 2"));
    // Only the corner is compared, because the dialog is fitted to its text and the newer message
    // is longer.
    EXPECT_EQ(receiver().dialog()->geometry().topLeft(), geometry.topLeft());

    // Minimized again, then hide: nothing comes back.
    receiver().dialog()->setWindowState(Qt::WindowMinimized);
    // With no dialog to close, the hide has only the minimised state to clear. If it stayed, the
    // restore below would bring up a dialog for work that has ended.
    postHideWaitDialog();
    Deliver();
    EXPECT_FALSE(receiver().isShown());
    emit owner.restored();
    Deliver();
    EXPECT_EQ(receiver().dialog(), nullptr);
}

}  // namespace

#include "wait_dialog_test.moc"
