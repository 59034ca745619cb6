/*
 * Exercises the viewer base class and its free helper functions with small Qt widgets in the roles
 * of the frame and the inner window. A viewer is driven through its public calls, and the outcome
 * is read from what the widgets and the viewer recorded: the size asked of the frame, the number
 * of full-screen toggles, the state of menu actions. The geometry cases compare against
 * frameGeometry() at run time, so they hold whatever borders the window system adds. Widgets are
 * created directly, so a QApplication must already exist.
 */
#include "viewer/app/base_viewer.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QWidget>

#include "viewer/app/ref_counter.h"

namespace {

// Reports its own destruction through a flag that must outlive it, because the object cannot be
// asked anything once the last Release has deleted it.
class Counted final : public CRefCounter {
public:
    explicit Counted(bool* deleted) : m_deleted(deleted) {}
    ~Counted() override { *m_deleted = true; }

private:
    bool* m_deleted;
};

TEST(RefCounter, TheLastReleaseDeletes)
{
    bool deleted = false;
    Counted* once = new Counted(&deleted);
    // A new object already holds one reference, its creator's, so a single Release without any
    // AddRef brings the count to 0.
    EXPECT_EQ(once->Release(), 0);
    EXPECT_TRUE(deleted);
    deleted = false;
    Counted* twice = new Counted(&deleted);
    EXPECT_EQ(twice->AddRef(), 2);
    EXPECT_EQ(twice->Release(), 1);
    EXPECT_FALSE(deleted);
    EXPECT_EQ(twice->Release(), 0);
    EXPECT_TRUE(deleted);
}

// A frame that answers the size request and records it.
class Frame final : public QWidget {
public:
    bool event(QEvent* event) override
    {
        // Other events must still reach QWidget, or showing, resizing and painting would stop
        // working.
        if (event->type() != RequestFrameSizeEvent::kType) return QWidget::event(event);
        auto* request = static_cast<RequestFrameSizeEvent*>(event);
        asked = QSize(request->outerWidth, request->outerHeight);
        request->accept();
        return true;
    }
    QSize asked;
};

class Viewer final : public CBaseViewer {
public:
    explicit Viewer(QWidget* window) : m_window(window) {}
    void CloseFile() override {}
    bool Activate() override { return true; }
    QSize GetMinSize() override { return QSize(-1, -1); }
    QSize GetMaxSize() override { return QSize(-1, -1); }
    QWidget* GetHwnd() override { return m_window; }
    bool IsFullScreen() override { return fullScreen; }
    void ToggleFullScreen() override
    {
        fullScreen = !fullScreen;
        ++toggles;
    }
    bool fullScreen = false;
    int toggles = 0;

private:
    QWidget* m_window;
};

TEST(BaseViewer, RequestFrameSizeAsksForTheOuterSizeUnlessARectangleIsEmpty)
{
    Frame frame;
    frame.resize(400, 300);
    QWidget* inner = new QWidget(&frame);
    inner->setGeometry(10, 20, 200, 100);
    Viewer viewer(inner);
    EXPECT_TRUE(viewer.RequestFrameSize(250, 120));
    // The size asked for is the inner size plus whatever surrounds the inner window. Without
    // window borders that is 250 + 400 - 200 = 450 by 120 + 300 - 100 = 320.
    EXPECT_EQ(frame.asked,
              QSize(250 + frame.frameGeometry().width() - 200, 120 + frame.frameGeometry().height() - 100));
    // A default QSize is invalid, so isValid() stays false unless another request arrives.
    frame.asked = QSize();
    inner->resize(0, 100);
    EXPECT_FALSE(viewer.RequestFrameSize(250, 120));
    EXPECT_FALSE(frame.asked.isValid());
    inner->resize(200, 0);
    EXPECT_FALSE(viewer.RequestFrameSize(250, 120));
}

TEST(BaseViewer, FullScreenCommandsAndTheUpdateUiTable)
{
    QWidget window;
    Viewer viewer(&window);
    EXPECT_TRUE(viewer.HandleCommand(kCmdLeaveFullScreen));  // Esc in normal view: nothing
    EXPECT_EQ(viewer.toggles, 0);
    EXPECT_TRUE(viewer.HandleCommand(kCmdFullScreen));
    EXPECT_TRUE(viewer.fullScreen);
    EXPECT_TRUE(viewer.HandleCommand(kCmdLeaveFullScreen));
    EXPECT_FALSE(viewer.fullScreen);
    EXPECT_TRUE(viewer.HandleCommand(kCmdFullScreen));
    EXPECT_TRUE(viewer.HandleCommand(kCmdFullScreen));
    // Four switches: on, off, on and off again. The leave command counted only once, when full
    // screen was on.
    EXPECT_EQ(viewer.toggles, 4);
    EXPECT_FALSE(viewer.HandleCommand(32791));

    viewer.EnableImageCommands(false);
    for (uint32_t id : {32830u, 32840u, 32850u, 32861u, 32873u, 32879u, 32813u, 32814u})
        EXPECT_FALSE(viewer.UIState(id)->enabled) << id;
    EXPECT_TRUE(viewer.UIState(32791)->enabled);
    EXPECT_EQ(viewer.UIState(12345), nullptr);
    viewer.UISetText(32791, QStringLiteral("&Pause\tP"));
    QAction play(QStringLiteral("&Play\tP"));
    play.setData(32791u);
    QAction zoom(QStringLiteral("Zoom In\t+"));
    zoom.setData(32813u);
    // No id is attached to this action, so ApplyUIState has nothing to look up and must leave it
    // enabled.
    QAction other(QStringLiteral("Other"));
    viewer.ApplyUIState({&play, &zoom, &other});
    EXPECT_EQ(play.text(), QStringLiteral("&Pause\tP"));
    EXPECT_TRUE(play.isEnabled());
    EXPECT_FALSE(zoom.isEnabled());
    EXPECT_TRUE(other.isEnabled());
}

TEST(BaseViewer, HasScrollBarNeedsARangeAndTheBar)
{
    EXPECT_FALSE(HasScrollBar(nullptr, true));
    QPlainTextEdit edit;
    edit.resize(200, 100);
    edit.show();
    EXPECT_FALSE(HasScrollBar(&edit, true));  // nothing to scroll: maximum 0
    QString text;
    for (int i = 0; i < 200; ++i) text += QStringLiteral("line %1\n").arg(i);
    edit.setPlainText(text);
    // Lets pending layout and show events run, so that the scroll range reflects the new text
    // before it is examined.
    QApplication::processEvents();
    EXPECT_TRUE(HasScrollBar(&edit, true));
    EXPECT_FALSE(HasScrollBar(&edit, false));
    edit.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    EXPECT_FALSE(HasScrollBar(&edit, true));
    QWidget plain;
    EXPECT_FALSE(HasScrollBar(&plain, true));
}

TEST(BaseViewer, FullScreenFrameRectWidensTheScreenByTheBordersAroundTheInnerWindow)
{
    QRect out;
    EXPECT_FALSE(FullScreenFrameRect(nullptr, nullptr, &out));
    QWidget outer;
    outer.setGeometry(50, 60, 400, 300);
    QWidget* inner = new QWidget(&outer);
    inner->setGeometry(10, 20, 300, 200);
    outer.show();
    ASSERT_TRUE(FullScreenFrameRect(&outer, inner, &out));
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    const QRect o = outer.frameGeometry();
    const QRect i(inner->mapToGlobal(QPoint(0, 0)), inner->size());
    // With no window borders the inner window starts at (60, 80) and the outer one at (50, 60), so
    // the rectangle starts at (-10, -20) and the inner window lands on the screen's corner.
    EXPECT_EQ(out.left(), o.left() - i.left());
    EXPECT_EQ(out.top(), o.top() - i.top());
    // Edges are computed as left plus width because QRect::right() is one less than that.
    EXPECT_EQ(out.left() + out.width(), screen.width() + (o.left() + o.width()) - (i.left() + 300));
    EXPECT_EQ(out.top() + out.height(), screen.height() + (o.top() + o.height()) - (i.top() + 200));
    QSize size;
    ASSERT_TRUE(FullScreenFrameSize(&outer, inner, &size));
    EXPECT_EQ(size, QSize(screen.width() + o.width() - 300, screen.height() + o.height() - 200));

    QRect saved;
    ASSERT_TRUE(EnterFullScreen(&saved, &outer, inner));
    EXPECT_EQ(saved, o);
    EXPECT_FALSE(EnterFullScreen(&saved, &outer, inner));  // already full screen
    // Leaving puts the saved rectangle back and empties it; an empty rectangle is what marks
    // normal view for the next call.
    EXPECT_TRUE(LeaveFullScreen(&saved, &outer));
    EXPECT_TRUE(saved.isEmpty());
    EXPECT_EQ(outer.frameGeometry(), o);
    EXPECT_TRUE(LeaveFullScreen(&saved, &outer));  // nothing saved: nothing to do
    EXPECT_FALSE(LeaveFullScreen(&saved, nullptr));
}

}  // namespace
