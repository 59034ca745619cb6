/*
 * Drives the wait dialog through its window message and checks the dialog's state after each
 * request. The first test replaces the frame's message handler to see what ShowWaitDialog and
 * CloseWaitDialog send; the fixture tests send requests to a real frame, whose mix-in owns the
 * dialog. A request with a null wParam closes the dialog, and one with a WaitDialogRequest creates
 * or changes it as its flags say. The last two tests cover a close sent from another thread while
 * the dialog is modal, and the Stop action, which ends the process and so runs in a child.
 */
#include "viewer/app/wait_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "gui/testing/grab.h"
#include "gui/testing/modal_box_answerer.h"
#include "viewer/app/conversion_folder.h"
#include "viewer/app/resource_language.h"
#include "viewer/app/tests/recorded_folder.h"
#include "testsupport/scoped_env.h"

namespace {

// The smallest window that can own a wait dialog: the mix-in takes the window class itself as its
// template argument and supplies the handler and the dialog.
class TestFrame : public QWidget, public CFrameWithWaitDialog<TestFrame> {
public:
    TestFrame() { resize(640, 480); }
};

// A frame that records the requests sent to it instead of answering them.
struct RecordedRequest {
    WaitDialogRequest request{};
    // An own copy of the text, because the request holds just a pointer to the sender's
    // characters, which need not outlive the call.
    std::u16string text;
    LPARAM flags = 0;
};

TEST(WaitDialogMessages, ShowRaisesThePositionAndAsksForAModalDialog)
{
    QWidget frame;
    RecordedRequest seen;
    SetWindowMessageHandler(&frame, [&seen](UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        EXPECT_EQ(message, WM_WAIT_DIALOG);
        EXPECT_EQ(message, 32789u);
        // A close carries no request, so the fields of the last show request stay in place and
        // just the flags change.
        if (wParam != 0) {
            seen.request = *reinterpret_cast<const WaitDialogRequest*>(wParam);
            seen.text = seen.request.text;
        }
        seen.flags = lParam;
        return 1;
    });
    struct Case {
        uint16_t low, high, position, sent;
    };
    // A position below the range is raised to its low end: 2 in 5..9 is sent as 5, while 7 lies
    // inside and is sent as it is. The empty range 0..0 passes through unchanged.
    for (const Case c : {Case{5, 9, 2, 5}, Case{5, 9, 7, 7}, Case{0, 0, 0, 0}}) {
        ShowWaitDialog(&frame, u"Opening", true, c.low, c.high, c.position);
        EXPECT_EQ(seen.request.position, c.sent);
        EXPECT_EQ(seen.request.rangeLow, c.low);
        EXPECT_EQ(seen.request.rangeHigh, c.high);
        EXPECT_EQ(seen.request.showStop, 1);
        EXPECT_EQ(seen.text, u"Opening");
        EXPECT_EQ(seen.flags, 0x10000007);
    }
    CloseWaitDialog(&frame, true);
    EXPECT_EQ(seen.flags, 1);
}

class WaitDialogTest : public ::testing::Test {
protected:
    // The handler must be installed before a test sends its first request, otherwise the frame
    // would not act on WM_WAIT_DIALOG.
    void SetUp() override
    {
        ResetResourceLanguageForTest();
        frame.InstallWaitDialogHandler();
        frame.show();
    }
    // Several tests end with the dialog still up, so it is taken down here while the frame that
    // owns it still exists. For a test that closed it already this is a second, harmless call.
    void TearDown() override { frame.WaitDialog().DestroyWindow(); }

    // Sends one request and returns the frame's answer. The request lives on this stack frame,
    // which is enough because SendMessageW returns only after the message was handled.
    LRESULT Send(const char16_t* text, uint16_t low, uint16_t high, uint16_t position, LPARAM flags,
                 bool showStop = true)
    {
        const WaitDialogRequest request{text, uint8_t(showStop ? 1 : 0), low, high, position};
        return SendMessageW(&frame, WM_WAIT_DIALOG, reinterpret_cast<WPARAM>(&request), flags);
    }

    TestFrame frame;
};

TEST_F(WaitDialogTest, RangesSwitchTheMovingBlockAndThePosition)
{
    EXPECT_EQ(Send(u"Reading", 0, 0, 0, kWaitCreate | kWaitSetRange), 1);
    // The reference stays usable after the dialog is closed, since the object belongs to the frame
    // and just its window goes; IsWindow below relies on that.
    CWaitDialogEx& dialog = frame.WaitDialog();
    ASSERT_TRUE(dialog.IsWindow());
    // The text given at creation is put after an introductory line. A later kWaitSetText replaces
    // the whole text, as the "Second" request shows.
    EXPECT_EQ(dialog.Text(), QStringLiteral("Viewer is analysing the selected file. \n\rReading"));
    CProgressBarEx* bar = dialog.ProgressBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->IsMarqueeOn()) << "an equal range keeps the moving block";

    Send(u"", 10, 20, 15, kWaitSetRange | kWaitSetPosition);
    EXPECT_FALSE(bar->IsMarqueeOn()) << "a real range stops it";
    EXPECT_EQ(bar->minimum(), 10);
    EXPECT_EQ(bar->maximum(), 20);
    EXPECT_EQ(bar->value(), 15);

    // Low equals high, so the moving block returns; the 18 sent along must not reach the bar,
    // which keeps 15.
    Send(u"", 3, 3, 18, kWaitSetRange | kWaitSetPosition);
    EXPECT_TRUE(bar->IsMarqueeOn());
    EXPECT_EQ(bar->value(), 15) << "the position is ignored while the block moves";

    Send(u"Second", 0, 0, 0, kWaitCreate | kWaitSetText);
    EXPECT_EQ(dialog.Text(), QStringLiteral("Second")) << "a create request while one exists makes none";
    EXPECT_EQ(dialog.TextControl()->text(), QStringLiteral("Second"));

    EXPECT_EQ(SendMessageW(&frame, WM_WAIT_DIALOG, 0, 1), 1);
    EXPECT_FALSE(dialog.IsWindow());
    EXPECT_TRUE(frame.isEnabled()) << "the owner is enabled again";
    EXPECT_EQ(SendMessageW(&frame, WM_WAIT_DIALOG, 0, 0), 1) << "closing nothing does nothing";
}

TEST_F(WaitDialogTest, ModelessDialogDisablesItsOwnerAndEscDoesNothing)
{
    Send(u"Reading", 0, 0, 0, kWaitCreate);
    CWaitDialogEx& dialog = frame.WaitDialog();
    ASSERT_TRUE(dialog.IsWindow());
    EXPECT_FALSE(frame.isEnabled());
    EXPECT_TRUE(dialog.OwnerDisabled());
    EXPECT_TRUE(dialog.Window()->isEnabled());
    QTest::keyClick(dialog.Window(), Qt::Key_Escape);
    // Lets anything the key press queued run first, so that a delayed close would be noticed by
    // the checks below.
    QApplication::processEvents();
    EXPECT_TRUE(dialog.IsWindow());
    EXPECT_TRUE(dialog.Window()->isVisible()) << "Esc leaves the dialog up";
    dialog.Window()->close();
    EXPECT_TRUE(dialog.Window()->isVisible()) << "closing it is refused";
}

TEST_F(WaitDialogTest, ALongTextGrowsTheDialogDownward)
{
    Send(u"short", 0, 0, 0, kWaitCreate, true);
    CWaitDialogEx& dialog = frame.WaitDialog();
    ASSERT_TRUE(dialog.IsWindow());
    // Sizes and position are taken while the text is short; the checks after the long text compare
    // against them.
    const QRect templateSize = dialog.TemplateRect();
    const int shortHeight = dialog.Window()->height();
    const QPoint topLeft = dialog.Window()->pos();

    QString longText;
    // Forty numbered words are too long for one line at the template's width, so the label has to
    // wrap and the dialog has to grow in height.
    for (int i = 0; i < 40; ++i) longText += QStringLiteral("word%1 ").arg(i);
    const std::u16string text = longText.toStdU16String();
    Send(text.c_str(), 0, 0, 0, kWaitSetText);
    QWidget* window = dialog.Window();
    EXPECT_GT(window->height(), shortHeight);
    EXPECT_EQ(window->width(), templateSize.width()) << "never narrower, and a wrapped text needs no more width";
    EXPECT_EQ(window->pos(), topLeft) << "resized without moving";
    QPushButton* stop = dialog.StopButton();
    QLabel* label = dialog.TextControl();
    EXPECT_GE(stop->y(), label->y() + label->height());
    EXPECT_EQ(stop->x() + stop->width(), window->width() - (templateSize.width() - (stop->x() + stop->width())))
        << "right-aligned as in the template";
    // At least three text lines high, which shows that the text really wrapped.
    EXPECT_GE(label->height(), label->fontMetrics().height() * 3);
    qm_testing::grabWidget(window, QStringLiteral("CWaitDialogEx_long_text"));

    // Stop hidden: the button goes and the dialog ends below the text.
    Send(u"", 0, 0, 0, kWaitSetShowStop, false);
    EXPECT_TRUE(stop->isHidden());
    EXPECT_LT(window->height(), label->y() + label->height() + stop->height() + 20);
}

TEST_F(WaitDialogTest, TheMovingBlockIsDrawn)
{
    Send(u"Converting the document", 0, 0, 0, kWaitCreate);
    CWaitDialogEx& dialog = frame.WaitDialog();
    ASSERT_TRUE(dialog.IsWindow());
    CProgressBarEx* bar = dialog.ProgressBar();
    // Stepped by hand instead of waiting for a timer, so the offset is exact: seven steps of 10
    // give 70.
    for (int i = 0; i < 7; ++i) bar->StepMarquee();
    EXPECT_EQ(bar->BlockOffset(), 70);
    qm_testing::grabWidget(dialog.Window(), QStringLiteral("CWaitDialogEx"));
}

// A close sent from a worker thread ends the modal dialog: the worker's
// send is delivered by the dialog's own loop.
TEST_F(WaitDialogTest, ACloseFromAWorkerEndsTheModalDialog)
{
    // The guard is off just around the modal call below and is installed again as soon as that
    // returns.
    qm_testing::RemoveModalBoxGuard();
    // Both are written by the worker and read by the test's thread, hence atomic.
    std::atomic<bool> closed{false};
    std::atomic<LRESULT> answer{0};
    // Queued before ShowWaitDialog blocks, so it first runs when the dialog's own loop turns.
    QTimer::singleShot(0, [&] {
        // Runs inside the modal loop once the dialog is up.
        EXPECT_TRUE(frame.WaitDialog().IsWindow());
        EXPECT_TRUE(frame.WaitDialog().Window()->isModal());
        std::thread worker([&] {
            answer = SendMessageW(&frame, WM_WAIT_DIALOG, 0, 0);
            closed = true;
        });
        // Joining here would deadlock: the worker's send waits for the modal loop, and that loop
        // is waiting for this callback to return.
        worker.detach();
    });
    ShowWaitDialog(&frame, u"Building the graph", true, 0, 0, 0);
    qm_testing::InstallModalBoxGuard();
    EXPECT_FALSE(frame.WaitDialog().IsWindow()) << "ShowWaitDialog returns once the dialog has ended";
    // The dialog can end before the worker has stored its answer, so give it up to 200 waits of 10
    // ms, about two seconds.
    for (int i = 0; i < 200 && !closed; ++i) QThread::msleep(10);
    EXPECT_TRUE(closed);
    EXPECT_EQ(answer.load(), 1);
}

// Enter is the Stop button: the conversion folder goes and the process ends
// with 10 (in a child process).
TEST_F(WaitDialogTest, EnterIsStop)
{
    const char* root = std::getenv("TEST_TMPDIR");
    const std::string temp = std::string(root != nullptr ? root : "/tmp") + "/stop-" + std::to_string(getpid());
    mkdir(temp.c_str(), 0700);
    // The folder is removed at the end: later tests' children must not be
    // handed it as their temporary folder.
    const testsupport::ScopedEnv tempFolder("TMPDIR", temp);
    // Spelled out here because the path MakeRecordedFolder returns is known just to the child
    // process; it has to match the layout used under TMPDIR.
    const std::string folder = temp + "/quillview-" + std::to_string(geteuid()) + "/doc_stop";
    // The block runs in a child. Exit codes 3 (folder not made) and 4 (Enter did not end the
    // process) keep those failures apart from the expected 10.
    EXPECT_EXIT(
        {
            std::string made;
            if (!MakeRecordedFolder("doc_stop", &made)) _exit(3);
            Send(u"Converting", 0, 0, 0, kWaitCreate);
            QTest::keyClick(frame.WaitDialog().Window(), Qt::Key_Return);
            _exit(4);
        },
        ::testing::ExitedWithCode(10), "");
    struct stat st;
    // lstat must fail, as the child's Stop has to have removed the folder before it exited.
    EXPECT_NE(lstat(folder.c_str(), &st), 0) << "the folder is gone";
    std::system(("rm -rf '" + temp + "'").c_str());
}

}  // namespace
