// The main frame: which viewer a file reaches, the band, local opens, keys,
// the work-area rule, tracking sizes and frame-size requests.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QToolBar>

#include <string>
#include <vector>

#include "viewer/app/client_file.h"
#include "viewer/app/main_frame.h"

namespace {

class TestViewer final : public QWidget, public CBaseViewer {
public:
    TestViewer(bool accepts, std::vector<std::string>* log, const char* name)
        : m_accepts(accepts), m_log(log), m_name(name)
    {
    }
    bool Open(CRClientFile*)
    {
        m_log->push_back(m_name);
        return m_accepts;
    }
    void CloseFile() override {}
    bool Activate() override { return true; }
    QSize GetMinSize() override { return QSize(-1, -1); }
    QSize GetMaxSize() override { return QSize(-1, -1); }
    QWidget* GetHwnd() override { return this; }

private:
    bool m_accepts;
    std::vector<std::string>* m_log;
    const char* m_name;
};

QString Scratch(const QString& name) { return QString::fromLocal8Bit(qgetenv("TEST_TMPDIR")) + "/" + name; }

CRClientFile* LocalFile(const QString& name, const QByteArray& bytes)
{
    const QString path = Scratch(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    file.close();
    return new CRLocalClientFile(path.toStdU16String().c_str());
}

struct Frame {
    explicit Frame(bool image, bool media, bool document)
    {
        for (auto [slot, accepts, name] : {std::tuple{CMainFrame::kImageSlot, image, "image"},
                                           {CMainFrame::kMediaSlot, media, "media"},
                                           {CMainFrame::kDocumentSlot, document, "document"}}) {
            auto* viewer = new TestViewer(accepts, &log, name);
            frame.SetViewer(slot, viewer, viewer, [viewer](CRClientFile* f) { return viewer->Open(f); });
        }
    }
    CMainFrame frame;
    std::vector<std::string> log;
};

QKeyEvent Key(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, quint32 symbol)
{
    return QKeyEvent(type, key, modifiers, 0, symbol, 0);
}

}  // namespace

TEST(MainFrame, PicksTheViewerByKind)
{
    const struct {
        const char* name;
        bool image, media;
        std::vector<std::string> tried;
        const char* shown;
        bool band;
    } cases[] = {
        {"a.png", false, true, {"image", "media"}, "media", true},  // a picture the image viewer refuses
        {"a.png", true, true, {"image"}, "image", true},
        {"a.docx", true, true, {"document"}, "document", false},  // documents never reach image or media
        {"a.pdf", true, true, {"document"}, "document", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Frame f(c.image, c.media, true);
        f.frame.show();
        ASSERT_TRUE(f.frame.OpenPreviewFile(LocalFile(c.name, "bytes"), false));
        EXPECT_EQ(f.log, c.tried);
        const CMainFrame::Slot slot = std::string(c.shown) == "image"   ? CMainFrame::kImageSlot
                                      : std::string(c.shown) == "media" ? CMainFrame::kMediaSlot
                                                                        : CMainFrame::kDocumentSlot;
        EXPECT_TRUE(f.frame.ViewerWidget(slot)->isVisible());
        EXPECT_FALSE(f.frame.ViewerWidget(CMainFrame::kNullSlot)->isVisible());
        EXPECT_EQ(f.frame.CommandBand()->isVisible(), c.band);
        EXPECT_EQ(f.frame.windowTitle().toStdString(), Scratch(c.name).toStdString());
    }
}

TEST(MainFrame, AFailedLocalOpenLeavesTheFrame150WideWhereItWas)
{
    Frame f(false, false, false);
    f.frame.setGeometry(200, 150, 500, 400);
    f.frame.show();
    const QPoint where = f.frame.pos();
    static QString chosen;
    chosen = Scratch("refused.png");
    QFile(chosen).remove();
    {
        QFile file(chosen);
        file.open(QIODevice::WriteOnly);
        file.write("not a picture");
    }
    CMainFrame::SetOpenFileChooserForTest([](QWidget*) { return chosen; });
    f.frame.OpenLocalFile();
    CMainFrame::SetOpenFileChooserForTest({});
    EXPECT_EQ(f.log, (std::vector<std::string>{"image", "media"}));
    EXPECT_EQ(f.frame.frameGeometry().width(), 150);
    EXPECT_EQ(f.frame.pos(), where);
    EXPECT_TRUE(f.frame.ViewerWidget(CMainFrame::kNullSlot)->isVisible());
    EXPECT_EQ(f.frame.ActiveViewer(), nullptr);
}

TEST(MainFrame, KeysOfTheFrame)
{
    static int opened;
    CMainFrame::SetOpenFileChooserForTest([](QWidget*) {
        ++opened;
        return QString();
    });
    const struct {
        quint32 shiftSymbol, controlSymbol;
        int opens;
    } ctrlShiftO[] = {
        {0xffe1, 0xffe3, 1},  // left Shift, left Ctrl
        {0xffe2, 0xffe3, 0},  // right Shift
        {0xffe1, 0xffe4, 0},  // right Ctrl
    };
    for (const auto& c : ctrlShiftO) {
        Frame f(false, false, false);
        f.frame.show();
        opened = 0;
        const Qt::KeyboardModifiers both = Qt::ShiftModifier | Qt::ControlModifier;
        QKeyEvent shift = Key(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, c.shiftSymbol);
        QKeyEvent control = Key(QEvent::KeyPress, Qt::Key_Control, both, c.controlSymbol);
        QKeyEvent o = Key(QEvent::KeyPress, Qt::Key_O, both, 'o');
        QApplication::sendEvent(&f.frame, &shift);
        QApplication::sendEvent(&f.frame, &control);
        QApplication::sendEvent(&f.frame, &o);
        QKeyEvent upShift = Key(QEvent::KeyRelease, Qt::Key_Shift, Qt::ControlModifier, c.shiftSymbol);
        QKeyEvent upControl = Key(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier, c.controlSymbol);
        QApplication::sendEvent(&f.frame, &upShift);
        QApplication::sendEvent(&f.frame, &upControl);
        EXPECT_EQ(opened, c.opens) << c.shiftSymbol << " " << c.controlSymbol;
    }
    CMainFrame::SetOpenFileChooserForTest({});

    // Esc closes the frame only in channel mode.
    for (bool channel : {false, true}) {
        Frame f(false, false, false);
        f.frame.show();
        f.frame.SetChannelMode(channel);
        int quits = 0;
        f.frame.SetQuitHandler([&](int code) {
            EXPECT_EQ(code, 0);
            ++quits;
        });
        QKeyEvent esc = Key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, 0xff1b);
        QApplication::sendEvent(&f.frame, &esc);
        QApplication::processEvents();
        QApplication::processEvents();
        EXPECT_EQ(quits, channel ? 1 : 0) << channel;
    }
}

TEST(KeepRectInWorkArea, PullsTheFrameBack)
{
    const QRect area(0, 0, 1000, 800);
    const struct {
        QRect frame;
        QPoint to;
    } cases[] = {
        {{100, 100, 300, 200}, {100, 100}},  // inside: stays
        // top less than 30 above the bottom: centred, then lifted by the
        // former overhang (980 - 800)
        {{100, 780, 300, 200}, {100, 120}},
        {{100, -50, 300, 200}, {100, 300}},  // above the area: centred
        {{100, 700, 300, 200}, {100, 600}},  // bottom past the area: moved up by the overlap
        {{100, -10, 300, 900}, {100, 0}},    // higher than the area: to its top
        {{990, 100, 300, 200}, {60, 100}},   // horizontally the same
        {{800, 100, 300, 200}, {700, 100}},
    };
    for (const auto& c : cases) {
        const QPoint to = KeepRectInWorkArea(c.frame, area);
        EXPECT_EQ(to, c.to) << c.frame.x() << "," << c.frame.y();
    }
}

TEST(FrameTrackingSizes, AddsTheFrameAndTheBars)
{
    const QRect window(0, 0, 420, 340);
    const QRect client(10, 30, 400, 300);
    const struct {
        QSize min, max;
        QRect window;
        bool handled;
        QSize minTrack, maxTrack;
    } cases[] = {
        {{10, 10}, {-1, -1}, window, true, {30, 75}, {-1, -1}},
        {{-1, -1}, {-1, -1}, window, false, {}, {}},
        {{10, 10}, {500, 400}, window, true, {30, 75}, {520, 465}},
        {{10, 10}, {-1, -1}, QRect(0, 0, 0, 340), false, {}, {}},
        {{10, 10}, {-1, -1}, QRect(-500, -500, 100, 100), false, {}, {}},
    };
    for (const auto& c : cases) {
        QSize minTrack(-7, -7), maxTrack(-7, -7);
        EXPECT_EQ(FrameTrackingSizes(c.min, c.max, c.window, client, 25, &minTrack, &maxTrack), c.handled);
        if (!c.handled) continue;
        EXPECT_EQ(minTrack, c.minTrack);
        EXPECT_EQ(maxTrack, c.maxTrack);
    }
}

TEST(MainFrame, FrameSizeRequests)
{
    CMainFrame frame;
    frame.resize(300, 200);
    RequestFrameSizeEvent request(640, 480);
    QApplication::sendEvent(&frame, &request);
    EXPECT_TRUE(request.isAccepted());
    EXPECT_EQ(frame.frameGeometry().size(), QSize(640, 480));

    frame.resize(0, 0);
    RequestFrameSizeEvent onZero(640, 480);
    QApplication::sendEvent(&frame, &onZero);
    EXPECT_FALSE(onZero.isAccepted());
    EXPECT_EQ(frame.size(), QSize(0, 0));
}

#include <QImage>
#include <QTest>
#include <QPainter>

#include "gui/testing/grab.h"
#include "viewer/app/gfl_viewer.h"
#include "viewer/app/viewer_start.h"

TEST(MainFrame, ShowsAPictureFittedZoomedAndFullScreen)
{
    QImage picture(320, 200, QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
        QPainter painter(&picture);
        painter.fillRect(0, 0, 160, 200, Qt::red);
        painter.fillRect(160, 100, 160, 100, Qt::blue);
    }
    const QString path = Scratch("frame_picture.png");
    ASSERT_TRUE(picture.save(path));
    CMainFrame frame;
    AttachViewers(&frame, u"");
    frame.setGeometry(100, 100, 500, 400);
    frame.show();
    ASSERT_TRUE(frame.OpenPreviewFile(new CRLocalClientFile(path.toStdU16String().c_str()), false));
    auto* viewer = dynamic_cast<CGFLViewer*>(frame.ActiveViewer());
    ASSERT_NE(viewer, nullptr);
    QApplication::processEvents();
    ASSERT_TRUE(viewer->ApplyImageMode(kImageFitToWindow));
    EXPECT_FALSE(qm_testing::grabWidget(&frame, "CMainFrame_fitted").isEmpty());
    ASSERT_TRUE(frame.OnCommand(32832));  // 200%
    EXPECT_EQ(viewer->GetDisplayWidth(), 640);
    EXPECT_FALSE(qm_testing::grabWidget(&frame, "CMainFrame_200").isEmpty());
    ASSERT_TRUE(frame.OnCommand(kCmdFullScreen));
    EXPECT_TRUE(viewer->IsFullScreen());
    QApplication::processEvents();
    EXPECT_FALSE(qm_testing::grabWidget(&frame, "CMainFrame_fullscreen").isEmpty());
    ASSERT_TRUE(frame.OnCommand(kCmdLeaveFullScreen));
    EXPECT_FALSE(viewer->IsFullScreen());
}

// Auto Fit both ways, with the work area 1920 x 1040. The frame here is a
// stand-in that applies a size request at once, as a size message arrives
// within the request on the platform the rules were made for (a window
// system may report a top-level's new size later, and in between).
namespace {

class SyncFrame final : public QWidget {
protected:
    bool event(QEvent* event) override
    {
        if (event->type() != RequestFrameSizeEvent::kType) return QWidget::event(event);
        auto* request = static_cast<RequestFrameSizeEvent*>(event);
        const QSize extra = frameGeometry().size() - size();
        resize(request->outerWidth - extra.width(), request->outerHeight - extra.height());
        for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->setGeometry(rect());
        request->accept();
        return true;
    }
};

}  // namespace

TEST(GflViewerAutoFit, APictureThatFitsGetsItsSizeALargerOneTheWorkArea)
{
    const RECT screen{0, 0, 1920, 1080};
    const RECT available{0, 0, 1920, 1040};
    SetScreenGeometryForTest(&screen, &available);
    struct Restore {
        ~Restore() { SetScreenGeometryForTest(nullptr, nullptr); }
    } restore;
    const struct {
        const char* what;
        QSize picture;
        uint32_t before;  // the command that sets the zoom first
        QSize viewer;     // the viewer's size after Auto Fit
        QSize display;    // the displayed copy's size after Auto Fit
    } cases[] = {
        // Fits: the frame is sized for the picture at 100%, the zoomed copy
        // keeps its size.
        {"small at 200%", QSize(300, 200), 32832, QSize(300, 200), QSize(600, 400)},
        {"small at 50%", QSize(300, 200), 32854, QSize(300, 200), QSize(150, 100)},
        // Larger than the work area: the frame takes the height it allows
        // and the picture is fitted into it.
        {"large", QSize(2400, 1800), 32830, QSize(), QSize()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QImage picture(c.picture, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        const QString path = Scratch("autofit.png");
        ASSERT_TRUE(picture.save(path));
        SyncFrame frame;
        auto* viewer = new CGFLViewer(&frame);
        frame.setGeometry(100, 100, 640, 480);
        viewer->setGeometry(frame.rect());
        frame.show();
        viewer->show();
        CRClientFile* file = new CRLocalClientFile(path.toStdU16String().c_str());
        ASSERT_TRUE(viewer->OpenImage(file));
        file->Release();
        viewer->Activate();
        frame.resize(800, 600);
        viewer->setGeometry(frame.rect());
        ASSERT_TRUE(viewer->onCommand(c.before));
        ASSERT_TRUE(viewer->onCommand(ID_FIT_AUTO));
        const QSize extra = frame.frameGeometry().size() - viewer->size();
        if (c.viewer.isValid()) {
            EXPECT_EQ(viewer->size(), c.viewer);
            EXPECT_EQ(QSize(viewer->GetDisplayWidth(), viewer->GetDisplayHeight()), c.display);
        } else {
            const int maxHeight = 1040 - extra.height();
            EXPECT_NEAR(viewer->height(), maxHeight, 1);
            EXPECT_NEAR(viewer->width(), maxHeight * 4 / 3, 1);
            EXPECT_LE(frame.frameGeometry().width(), 1920);
            EXPECT_NEAR(viewer->GetDisplayWidth(), viewer->width(), 1) << "fitted into the window";
            EXPECT_NEAR(viewer->GetDisplayHeight(), viewer->height(), 1);
        }
        viewer->UpdateUIState();
        EXPECT_FALSE(viewer->UIState(ID_FIT_AUTO)->checked) << "Auto Fit is never checked";
    }
}

#include "gui/testing/test_display.h"

// Auto Fit in the real frame on an X server, where the frame's new size
// comes back from the window system after the request.
TEST(MainFrameXvfb, AutoFitKeepsTheZoomedCopyOfAPictureThatFits)
{
    QM_REQUIRE_X_SERVER();
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    const QString path = Scratch("autofit_frame.png");
    ASSERT_TRUE(picture.save(path));
    CMainFrame frame;
    AttachViewers(&frame, u"");
    frame.setGeometry(100, 100, 900, 700);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    ASSERT_TRUE(frame.OpenPreviewFile(new CRLocalClientFile(path.toStdU16String().c_str()), false));
    auto* viewer = dynamic_cast<CGFLViewer*>(frame.ActiveViewer());
    ASSERT_NE(viewer, nullptr);
    frame.resize(800, 600);
    QTest::qWait(300);
    ASSERT_TRUE(frame.OnCommand(32832));  // 200%
    ASSERT_EQ(viewer->GetDisplayWidth(), 600);
    ASSERT_TRUE(frame.OnCommand(ID_FIT_AUTO));
    (void)QTest::qWaitFor([&] { return viewer->size() == QSize(300, 200); }, 60000);
    EXPECT_EQ(viewer->size(), QSize(300, 200));
    EXPECT_EQ(QSize(viewer->GetDisplayWidth(), viewer->GetDisplayHeight()), QSize(600, 400));

    // Fit Window to Image: a zoom step sizes the frame for the new copy and
    // the mode stays on (only a size change the viewer did not ask for ends
    // it).
    ASSERT_TRUE(frame.OnCommand(kImageFitWindowToImage));
    QTest::qWait(300);
    ASSERT_TRUE(frame.OnCommand(kCmdZoomOut));
    (void)QTest::qWaitFor(
        [&] { return viewer->size() == QSize(viewer->GetDisplayWidth(), viewer->GetDisplayHeight()); }, 60000);
    EXPECT_EQ(viewer->size(), QSize(viewer->GetDisplayWidth(), viewer->GetDisplayHeight()));
    viewer->UpdateUIState();
    EXPECT_TRUE(viewer->UIState(kImageFitWindowToImage)->checked);
}
