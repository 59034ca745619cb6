/*
 * Plays fixture media through the viewer inside a real frame and checks what its state, sizes,
 * commands and control bar report. MediaFrame hooks the viewer into the frame's media slot, so a
 * file opened on the frame reaches the viewer's Open through the registered callback. The tests
 * then act through commands, scroll codes or position changes, and call UpdateUIState before they
 * read command states. GetState gives 0 for stopped, 1 for paused, 2 for running and 3 after a
 * refused file. The graph works on its own time, so position checks wait with a deadline.
 */
#include "viewer/app/dx_viewer.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <dlfcn.h>
#include <link.h>

#include <cstring>

#include <gtest/gtest.h>

#include "gui/testing/grab.h"
#include "gui/testing/modal_box_answerer.h"
#include "gui/testing/test_display.h"
#include "platform/media/tests/media_fixtures.h"
#include "viewer/app/tests/good_media_test.h"
#include "viewer/app/main_frame.h"
#include "viewer/app/tests/media_test_file.h"

namespace {

using media_fixtures::Fixture;

// Media times count in ticks of 100 ns, so ten million make a second.
constexpr int64_t kSecond = 10000000;

// Position and duration each start at their own largest unit, so the two halves can differ in
// length. If either is under a second, the whole text is empty.
TEST(MediaTimeText, WritesPositionThenDurationFromTheLargestUnit)
{
    struct Case {
        int64_t position;
        int64_t duration;
        const char* text;
    };
    // For example, 59 * 60 + 5 = 3545 s gives "59m  5s" beside a duration in hours, and 86461 s
    // gives " 1d  0h  1m  1s": zero units below the largest one are still written.
    const Case cases[] = {
        {(59 * 60 + 5) * kSecond, 3600 * kSecond, "59m  5s (  1h  0m  0s )"},
        {kSecond / 2, 3600 * kSecond, ""},
        {5 * kSecond, kSecond / 2, ""},
        {kSecond, 2 * kSecond, " 1s (  2s )"},
        {(86400 + 61) * kSecond, (2 * 86400) * kSecond, " 1d  0h  1m  1s (  2d  0h  0m  0s )"},
    };
    for (const Case& c : cases) EXPECT_EQ(MediaTimeText(c.position, c.duration).toStdString(), c.text);
}

// The frame with the media viewer in its media slot (the other slots
// refuse every file), the viewer on the graph's sink or its video widget.
class MediaFrame {
public:
    explicit MediaFrame(CMediaGraph::VideoOutput output = CMediaGraph::VideoOutput::Sink)
    {
        viewer = new CDXViewer(&frame, output);
        // The callback captures this, so the object has to stay where it was built while the frame
        // can open files.
        frame.SetViewer(CMainFrame::kMediaSlot, viewer, viewer, [this](CRClientFile* f) { return viewer->Open(f); });
        frame.resize(700, 500);
        frame.show();
        (void)QTest::qWaitForWindowExposed(&frame);
    }
    // Runs before the members are destroyed, so the viewer still lives in its frame. Closing comes
    // before Release so that the file outlasts the viewer's use of it; the pointer is null in a
    // test that opened nothing.
    ~MediaFrame()
    {
        viewer->CloseFile();
        if (file != nullptr) file->Release();
    }
    // Meant for one call per object: the destructor releases just the file stored last. The extra
    // reference lets tests read started and finished even after the frame has refused the file.
    bool Open(const QString& path)
    {
        file = MediaTestFile::FromPath(path);
        if (file == nullptr) return false;
        file->AddRef();  // the frame takes the creator's reference
        return frame.OpenPreviewFile(file, true);
    }
    // The wait dialog of the load closes itself.
    qm_testing::ModalDialogPassage passage{"QDialog"};
    // Declared after the passage, so it is built later and destroyed earlier: the passage covers
    // the frame's whole life.
    CMainFrame frame;
    CDXViewer* viewer = nullptr;
    MediaTestFile* file = nullptr;
};

class DXViewer : public viewer_test::GoodMediaTest {};

TEST_F(DXViewer, AnAudioFileGetsAFrameAsLargeAsTheControlBar)
{
    MediaFrame m;
    ASSERT_TRUE(m.Open(Path("a.wav")));
    EXPECT_TRUE(m.file->started);
    EXPECT_EQ(m.file->finished, -1) << "a playing file is not finished yet";
    ASSERT_TRUE(m.viewer->AudioOnly());
    EXPECT_EQ(m.viewer->GetState(), 2) << "playback starts by itself";
    EXPECT_TRUE(m.viewer->TimerRunning());
    const QSize bar = m.viewer->ControlBar()->MinimumBarSize();
    EXPECT_EQ(m.viewer->GetMinSize(), bar);
    // Equal minimum and maximum leave an audio file a single size, that of the bar.
    EXPECT_EQ(m.viewer->GetMaxSize(), bar);
    m.viewer->UpdateUIState();
    for (uint32_t id : {kCmdFullScreen, kCmdLeaveFullScreen, kCmdFrameStep}) {
        SCOPED_TRACE(id);
        ASSERT_NE(m.viewer->UIState(id), nullptr);
        EXPECT_FALSE(m.viewer->UIState(id)->enabled);
    }
    EXPECT_EQ(m.viewer->Graph()->Owner(), nullptr) << "no video window";
}

TEST_F(DXViewer, AVideoFileShowsAtNativeSizeCentredOrScaledWithItsAspect)
{
    MediaFrame m;
    ASSERT_TRUE(m.Open(Path("a.mp4")));
    ASSERT_FALSE(m.viewer->AudioOnly());
    m.viewer->UpdateUIState();
    EXPECT_TRUE(m.viewer->UIState(kCmdFullScreen)->enabled);
    const QSize bar = m.viewer->ControlBar()->MinimumBarSize();
    // The smallest video area is 10 by 10 above the bar, widened when the bar itself needs more.
    EXPECT_EQ(m.viewer->GetMinSize(), QSize(std::max(10, bar.width()), 10 + bar.height()));
    EXPECT_GT(m.viewer->GetMaxSize().width(), 0);
    struct Case {
        QSize viewer;
        QRect videoRect;  // GetVideoRect: the native size centred, or the whole area
    };
    const int barHeight = m.viewer->ControlBar()->height();
    // The native size is 320x240. In a 520x340 area it is centred with margins (520 - 320) / 2 =
    // 100 and (340 - 240) / 2 = 50. An area of 200x150 is too small but has the same 4:3 shape, so
    // the scaled video fills it without borders.
    const Case cases[] = {
        {QSize(520, 340 + barHeight), QRect(100, 50, 320, 240)},
        {QSize(200, 150 + barHeight), QRect(0, 0, 200, 150)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.viewer.width() << "x" << c.viewer.height());
        m.viewer->resize(c.viewer);
        QRect rect;
        ASSERT_TRUE(m.viewer->GetVideoRect(&rect));
        EXPECT_EQ(rect, c.videoRect);
        EXPECT_EQ(m.viewer->ControlBar()->geometry(),
                  QRect(0, c.viewer.height() - barHeight, c.viewer.width(), barHeight));
    }
}

TEST_F(DXViewer, UpdateUIStateFollowsThePlayerState)
{
    MediaFrame m;
    m.viewer->UpdateUIState();
    for (uint32_t id : {kCmdPlay, kCmdStop, kCmdMute, kCmdFrameStep, kCmdFullScreen, kCmdLeaveFullScreen})
        EXPECT_FALSE(m.viewer->UIState(id)->enabled) << id;
    EXPECT_FALSE(m.viewer->ControlBar()->isEnabled()) << "no graph";
    ASSERT_TRUE(m.Open(Path("a.mp4")));
    struct Case {
        const char* what;
        uint32_t command;  // 0: none
        int state;
        const char* playText;
        bool stop;
    };
    // The rows run in order on one open file, each starting from the state the row before left.
    // kCmdPlay pauses a running file, and the play button's id starts a stopped one.
    const Case cases[] = {
        {"running", 0, 2, "&Pause", true},
        {"paused", kCmdPlay, 1, "&Play", true},
        {"stopped", kCmdStop, 0, "&Play", false},
        {"running again", kIdPlayButton, 2, "&Pause", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.command != 0) m.viewer->onCommand(c.command);
        m.viewer->UpdateUIState();
        EXPECT_EQ(m.viewer->GetState(), c.state);
        EXPECT_TRUE(m.viewer->ControlBar()->isEnabled());
        EXPECT_TRUE(m.viewer->UIState(kCmdPlay)->enabled);
        EXPECT_EQ(m.viewer->UIState(kCmdStop)->enabled, c.stop);
        EXPECT_EQ(m.viewer->ControlBar()->StopButton()->isEnabled(), c.stop);
        EXPECT_EQ(m.viewer->ControlBar()->PlayButton()->text().toStdString(), c.playText);
        EXPECT_EQ(m.viewer->UIState(kCmdPlay)->text.toStdString(), std::string(c.playText) + "\tP");
        EXPECT_EQ(m.viewer->TimerRunning(), c.state == 2);
    }
}

TEST_F(DXViewer, DraggingTheTrackBarPausesAPlayingFileAndLeavesAPausedOne)
{
    struct Case {
        const char* what;
        bool pauseFirst;
        int after;
    };
    for (const Case c : {Case{"playing", false, 2}, Case{"paused", true, 1}}) {
        SCOPED_TRACE(c.what);
        MediaFrame m;
        ASSERT_TRUE(m.Open(Path("a.wav")));
        if (c.pauseFirst) m.viewer->onCommand(kCmdPlay);
        // The scroll call carries just a notification code, so the new position must already be on
        // the bar.
        m.viewer->ControlBar()->SetTrackBarPos(500);
        m.viewer->OnTrackBarScroll(TB_THUMBTRACK);
        EXPECT_EQ(m.viewer->GetState(), 1) << "paused while dragging";
        EXPECT_FALSE(m.viewer->PositionTimerActive());
        EXPECT_FALSE(m.viewer->TimerRunning());
        m.viewer->OnTrackBarScroll(TB_ENDTRACK);
        EXPECT_EQ(m.viewer->GetState(), c.after);
        // The position timer returns for a paused file too, unlike TimerRunning, which is true in
        // the running state alone.
        EXPECT_TRUE(m.viewer->PositionTimerActive());
        // The graph takes the new position on its own time.
        (void)QTest::qWaitFor([&] { return m.viewer->GetPosition() / 10000 >= m.viewer->Duration() / 20000 - 40; },
                              60000);
        // Dividing ticks by 10000 gives milliseconds, and dividing the duration by 20000 gives
        // half of it in milliseconds; 40 ms are allowed below that. A 2 s file would have to reach
        // 1000 - 40 = 960.
        EXPECT_GE(m.viewer->GetPosition() / 10000, m.viewer->Duration() / 20000 - 40);
    }
}

TEST_F(DXViewer, TheEndOfTheMediaStartsItAgainFromTheBeginning)
{
    MediaFrame m;
    ASSERT_TRUE(m.Open(Path("a.wav")));
    ASSERT_TRUE(m.viewer->SetPosition(m.viewer->Duration() - 2000000));
    // Without this wait the next one could pass at once on the old position near the start, before
    // any restart. The jump goes to 0.2 s before the end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.viewer->GetPosition() > m.viewer->Duration() / 2; }, 60000))
        << "the new position near the end is taken";
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.viewer->GetPosition() < m.viewer->Duration() / 2; }, 10000));
    EXPECT_EQ(m.viewer->GetState(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.viewer->GetPosition() > 1000000; }, 5000)) << "and plays on";
}

TEST_F(DXViewer, BadBytesAreNotShownAndTheFileLearnsIt)
{
    for (const Fixture& f : media_fixtures::BadFixtures(media_fixtures::FixtureFolder())) {
        SCOPED_TRACE(f.name.toStdString());
        MediaFrame m;
        EXPECT_FALSE(m.Open(f.path));
        // A refused file is told 0, which differs from the -1 it holds while nothing has been
        // reported.
        EXPECT_EQ(m.file->finished, 0);
        EXPECT_EQ(m.viewer->GraphReady(), 0);
        EXPECT_EQ(m.viewer->GetState(), 3);
    }
}

using DXViewerXvfb = DXViewer;

// The video widget draws through the X server's GL driver, which the
// process unloads at its end while the driver's own allocations are still
// held by it; pinned, they stay reachable and the leak check sees none.
void PinGraphicsDrivers()
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            // RTLD_NOLOAD finds a library only if it is already loaded, and RTLD_NODELETE keeps it
            // mapped from then on, so the returned handle need not be kept.
            if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "/dri/") != nullptr)
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            // Zero continues with the next library; any other value would end the walk.
            return 0;
        },
        nullptr);
}

TEST_F(DXViewerXvfb, AVideoFrameWithItsControlBar)
{
    QM_REQUIRE_X_SERVER();
    MediaFrame m(CMediaGraph::VideoOutput::Widget);
    ASSERT_TRUE(m.Open(Path("a.mp4")));
    // Past the first second the time text shows; paused there. Playing on a
    // machine busy with other work can take many times the media's time:
    // the deadline only ends a wait that would never end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.viewer->GetPosition() > 12000000; }, 40000));
    // Play acts as pause here, so the picture and time stay still for the screenshot.
    m.viewer->onCommand(kCmdPlay);
    ASSERT_EQ(m.viewer->GetState(), 1);
    m.viewer->OnPositionTimer();
    RunIdleHandlers();  // the bar's texts follow the paused state
    EXPECT_EQ(m.viewer->ControlBar()->PlayButton()->text().toStdString(), "&Play");
    QTest::qWait(300);  // the repaints reach the X server
    QRect video;
    ASSERT_TRUE(m.viewer->GetVideoRect(&video));
    EXPECT_EQ(video.size(), QSize(320, 240)) << "native size";
    // The video rectangle is in the viewer's coordinates but the grab covers the frame, so the
    // rectangle is shifted by the viewer's offset before the copy.
    const QPoint origin = m.viewer->mapTo(&m.frame, QPoint(0, 0));
    QPixmap shot;
    const bool bars = QTest::qWaitFor(
        [&] {
            shot = m.frame.screen()->grabWindow(m.frame.winId());
            return media_fixtures::ShowsTestsrcBars(shot.toImage().copy(video.translated(origin)));
        },
        5000);
    // Saved before the bars are checked, so a failed run still leaves the last grab to look at.
    ASSERT_TRUE(shot.save(qm_testing::screenshotFolder() + QStringLiteral("/CDXViewer.png")));
    EXPECT_TRUE(bars) << "the frame shows testsrc's bars in the video rectangle";
    EXPECT_FALSE(m.viewer->ControlBar()->TimeText()->text().isEmpty());
    // Comes after the drawing, because pinning reaches just the drivers loaded by then.
    PinGraphicsDrivers();
}

}  // namespace
