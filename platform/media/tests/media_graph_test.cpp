/*
 * Plays small generated files through CMediaGraph and the real media back-end, and checks what the
 * graph reports. Load wraps a FileStream in a CAsyncReader, hands it to Render and serves this
 * thread's events until the callback answers; only then do the tests run, pause, seek or query the
 * graph. Pictures are caught from the video sink's signal and compared with the known colour bars.
 * Results arrive through the event loop, so the waits serve events, except where a test keeps this
 * thread busy on purpose.
 */
#include "platform/media/media_graph.h"

#include <QFile>
#include <QMediaPlayer>
#include <QTest>
#include <QThread>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>
#include <QWidget>

#include <gtest/gtest.h>

#include "platform/frame/window_api.h"
#include "platform/media/async_reader.h"
#include "platform/media/tests/file_stream.h"
#include "platform/media/tests/media_fixtures.h"

namespace {

using media_fixtures::Fixture;

using media_fixtures::FileStream;

// An upper limit only: qWaitFor returns as soon as its condition holds.
constexpr int kLoadWaitMs = 20000;

// Renders the fixture and waits for the graph's answer; -1 when none came.
int Load(CMediaGraph& graph, const QString& path)
{
    // Stays -1 until the callback runs, then 0 for a failed load or 1 for a good one.
    int answer = -1;
    graph.Render(std::make_unique<CAsyncReader>(std::make_unique<FileStream>(path)),
                 [&answer](bool loaded) { answer = loaded ? 1 : 0; });
    (void)QTest::qWaitFor([&] { return answer >= 0; }, kLoadWaitMs);
    return answer;
}

// Positions count units of 100 ns, so 15,000,000 reads as 1500 ms. A failure gives -1, which the
// waits for a position above some value take as not there yet.
int64_t PositionMs(CMediaGraph& graph)
{
    int64_t position = -1;
    return graph.GetCurrentPosition(&position) == S_OK ? position / 10000 : -1;
}

class MediaGraph : public testing::Test {
protected:
    void SetUp() override
    {
        m_good = media_fixtures::GoodFixtures(media_fixtures::FixtureFolder());
        // A fatal failure here keeps the test body from running, so the tests and Named can rely
        // on a non-empty list.
        ASSERT_FALSE(m_good.empty()) << "ffmpeg and ffprobe make the fixtures";
    }
    const Fixture& Named(const char* name) const
    {
        for (const Fixture& f : m_good)
            if (f.name == QLatin1String(name)) return f;
        // An unknown name gets the first fixture. The reference stays good as long as m_good is
        // unchanged.
        return m_good.front();
    }
    std::vector<Fixture> m_good;
};

TEST_F(MediaGraph, EveryKindLoadsFromTheDeviceWithItsDurationAndStreams)
{
    for (const Fixture& f : m_good) {
        SCOPED_TRACE(f.name.toStdString());
        CMediaGraph graph(CMediaGraph::VideoOutput::Sink);
        ASSERT_EQ(Load(graph, f.path), 1);
        EXPECT_EQ(graph.LoadResult(), 1);
        int64_t duration = 0;
        ASSERT_EQ(graph.GetDuration(&duration), S_OK);
        // Both sides are in ms: for a 2 s file, 20,000,000 / 10000 = 2000 against 2.0 * 1000, with
        // 100 ms allowed either way.
        EXPECT_NEAR(duration / 10000.0, f.seconds * 1000.0, 100.0);
        int32_t state = -1;
        EXPECT_EQ(graph.GetState(10, &state), S_OK);
        EXPECT_EQ(state, CMediaGraph::State_Stopped);
        long visible = 0;
        if (f.video) {
            EXPECT_EQ(graph.put_Visible(OATRUE), S_OK);
        } else {
            long width = 0, height = 0;
            EXPECT_EQ(graph.GetVideoSize(&width, &height), E_NOINTERFACE);
            EXPECT_EQ(graph.get_Visible(&visible), E_NOINTERFACE);
        }
        // Starts at a value put_Volume refuses, so the 0 expected below must come from the graph.
        long volume = 1;
        EXPECT_EQ(graph.get_Volume(&volume), S_OK);
        EXPECT_EQ(volume, 0);
    }
}

TEST_F(MediaGraph, BadBytesEndTheLoadAsFailed)
{
    for (const Fixture& f : media_fixtures::BadFixtures(media_fixtures::FixtureFolder())) {
        SCOPED_TRACE(f.name.toStdString());
        CMediaGraph graph(CMediaGraph::VideoOutput::Sink);
        // 0 and not -1: the failure has to be reported through the callback, not merely time out.
        ASSERT_EQ(Load(graph, f.path), 0);
        EXPECT_EQ(graph.LoadResult(), 0);
        EXPECT_EQ(graph.Run(), VFW_E_WRONG_STATE);
        int32_t state = 0;
        EXPECT_NE(graph.GetState(10, &state), S_OK);
    }
}

TEST_F(MediaGraph, VideoFramesShowTheColourBarsAtTheNativeSize)
{
    for (const char* name : {"a.wmv", "a.mp4", "a.avi"}) {
        SCOPED_TRACE(name);
        QImage first;  // outlives the graph, whose end may send a frame
        CMediaGraph graph(CMediaGraph::VideoOutput::Sink);
        QObject::connect(graph.VideoSink(), &QVideoSink::videoFrameChanged, [&first](const QVideoFrame& frame) {
            // Keeps the first picture only; later frames find the image already set.
            if (first.isNull()) first = frame.toImage();
        });
        ASSERT_EQ(Load(graph, Named(name).path), 1);
        ASSERT_EQ(graph.Run(), S_OK);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !first.isNull(); }, kLoadWaitMs));
        EXPECT_TRUE(media_fixtures::ShowsTestsrcBars(first));
        long width = 0, height = 0;
        ASSERT_EQ(graph.GetVideoSize(&width, &height), S_OK);
        EXPECT_EQ(width, 320);
        EXPECT_EQ(height, 240);
    }
}

TEST_F(MediaGraph, ASeekLandsWithinAFrame)
{
    for (const char* name : {"a.mp4", "a.wav"}) {
        SCOPED_TRACE(name);
        CMediaGraph graph(CMediaGraph::VideoOutput::Sink);
        ASSERT_EQ(Load(graph, Named(name).path), 1);
        // Paused, the position does not run on, so what is read 300 ms after the seek is where it
        // landed.
        ASSERT_EQ(graph.Pause(), S_OK);
        int64_t duration = 0;
        graph.GetDuration(&duration);
        ASSERT_EQ(graph.SetPositions(duration / 2), S_OK);
        QTest::qWait(300);
        // duration / 20000 is half the duration in ms: 20,000,000 gives 1000. The 40 ms allowed
        // are one frame at the video fixtures' 25 frames a second.
        EXPECT_NEAR(static_cast<double>(PositionMs(graph)), duration / 20000.0, 40.0);
        int32_t state = -1;
        graph.GetState(10, &state);
        EXPECT_EQ(state, CMediaGraph::State_Paused);
    }
}

// The back-end's reads do not wait for this thread: seeks made while it is
// busy (serving no events) find the bytes of their own offsets, not those a
// request from before the seek left behind, and playback goes on to the end
// with whole pictures.
TEST_F(MediaGraph, SeeksWhileThisThreadIsBusyPlayOnFromTheRightBytes)
{
    CMediaGraph graph(CMediaGraph::VideoOutput::Sink);
    QImage last;
    QObject::connect(graph.VideoSink(), &QVideoSink::videoFrameChanged, [&last](const QVideoFrame& frame) {
        // Overwritten by each valid frame, so the check at the end sees the latest picture.
        if (frame.isValid()) last = frame.toImage();
    });
    ASSERT_EQ(Load(graph, Named("a.mp4").path), 1);
    ASSERT_EQ(graph.Run(), S_OK);
    ASSERT_TRUE(QTest::qWaitFor([&] { return PositionMs(graph) > 100; }, kLoadWaitMs));
    for (const int64_t ms : {0, 1000, 400, 1200, 200, 800}) {
        ASSERT_EQ(graph.SetPositions(ms * 10000), S_OK);
        QThread::msleep(60);  // busy here while the back-end asks for bytes
    }
    // The last seek goes to 800 ms, so passing 1500 takes some 700 ms of real playback after it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return PositionMs(graph) > 1500; }, kLoadWaitMs)) << "plays on";
    EXPECT_EQ(graph.Player()->error(), QMediaPlayer::NoError) << graph.Player()->errorString().toStdString();
    EXPECT_TRUE(media_fixtures::ShowsTestsrcBars(last));
}

TEST_F(MediaGraph, TheEndQueuesCompleteTellsTheWindowAndASeekPlaysOn)
{
    QWidget window;
    int notified = 0;
    SetWindowMessageHandler(&window, [&notified](UINT message, WPARAM, LPARAM instance) -> LRESULT {
        // Both the message number and the value given to SetNotifyWindow must come back for a call
        // to count.
        if (message == 1037 && instance == 7) ++notified;
        return 0;
    });
    CMediaGraph graph(CMediaGraph::VideoOutput::Sink);
    ASSERT_EQ(Load(graph, Named("a.wav").path), 1);
    graph.SetNotifyWindow(&window, 1037, 7);
    int64_t duration = 0;
    graph.GetDuration(&duration);
    ASSERT_EQ(graph.Run(), S_OK);
    ASSERT_EQ(graph.SetPositions(duration - 3000000), S_OK);  // 300 ms before the end
    ASSERT_TRUE(QTest::qWaitFor([&] { return notified > 0; }, kLoadWaitMs));
    long code = 0;
    LONG_PTR p1 = 1, p2 = 1;
    ASSERT_EQ(graph.GetEvent(&code, &p1, &p2, 0), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    // The queue held just the one event; with it taken, a call with no wait gives E_ABORT.
    EXPECT_EQ(graph.GetEvent(&code, &p1, &p2, 0), E_ABORT);
    int32_t state = -1;
    graph.GetState(10, &state);
    // Reaching the end leaves the graph's state running, so the seek to 0 resumes playback with no
    // second Run.
    EXPECT_EQ(state, CMediaGraph::State_Running);
    ASSERT_EQ(graph.SetPositions(0), S_OK);
    ASSERT_TRUE(QTest::qWaitFor([&] { return graph.Player()->playbackState() == QMediaPlayer::PlayingState; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return PositionMs(graph) > 100; }, 5000));
}

// The back-end's streaming threads are pooled and outlive the graphs they
// served (the tests' guard lets them be): what ends with a graph is its
// pipeline, taken to rest and freed while the graph goes, so none of its
// elements, ours among them, reads on after it.
TEST_F(MediaGraph, AGraphTakesItsPipelineDownWithItWhetherLoadingLoadedOrPlaying)
{
    enum class Stage { Loading, Loaded, Playing };
    for (const char* name : {"a.ogg", "a.mp4"}) {
        for (Stage stage : {Stage::Loading, Stage::Loaded, Stage::Playing}) {
            SCOPED_TRACE(std::string(name) + ", stage " + std::to_string(static_cast<int>(stage)));
            // On the heap so that reset() ends it at a chosen point, with the counts read right
            // before and after.
            auto graph = std::make_unique<CMediaGraph>(CMediaGraph::VideoOutput::Sink);
            if (stage == Stage::Loading) {
                // No wait here: the graph is destroyed while its answer may still be to come, so
                // the callback refers to nothing local.
                graph->Render(std::make_unique<CAsyncReader>(std::make_unique<FileStream>(Named(name).path)),
                              [](bool) {});
            } else {
                ASSERT_EQ(Load(*graph, Named(name).path), 1);
            }
            if (stage == Stage::Playing) {
                ASSERT_EQ(graph->Run(), S_OK);
                ASSERT_TRUE(QTest::qWaitFor([&] { return PositionMs(*graph) > 100; }, kLoadWaitMs));
            }
            EXPECT_EQ(device_source::ElementsAlive(), 1u);
            graph.reset();
            EXPECT_EQ(device_source::ElementsAlive(), 0u);
            EXPECT_EQ(device_source::PublishedCount(), 0u);
        }
    }
}

TEST_F(MediaGraph, VolumeGoesBetweenFullAndSilence)
{
    CMediaGraph graph(CMediaGraph::VideoOutput::Sink);
    ASSERT_EQ(Load(graph, Named("a.mp3").path), 1);
    for (long volume : {-10000L, -2000L, 0L}) {
        ASSERT_EQ(graph.put_Volume(volume), S_OK);
        // Differs from each volume set, so a get_Volume that wrote nothing would be caught.
        long got = 1;
        ASSERT_EQ(graph.get_Volume(&got), S_OK);
        EXPECT_EQ(got, volume);
    }
    EXPECT_EQ(graph.put_Volume(1), E_INVALIDARG);
}

TEST_F(MediaGraph, TheVideoWidgetGoesWithItsOwnerAndPosition)
{
    QWidget owner;
    owner.resize(400, 300);
    CMediaGraph graph(CMediaGraph::VideoOutput::Widget);
    ASSERT_EQ(Load(graph, Named("a.mp4").path), 1);
    ASSERT_EQ(graph.put_Owner(&owner), S_OK);
    EXPECT_EQ(graph.VideoWidget()->parentWidget(), &owner);
    ASSERT_EQ(graph.SetWindowPosition(10, 20, 300, 200), S_OK);
    long l = 0, t = 0, w = 0, h = 0;
    ASSERT_EQ(graph.GetWindowPosition(&l, &t, &w, &h), S_OK);
    EXPECT_EQ(QRect(l, t, w, h), QRect(10, 20, 300, 200));
    // Detached again, the widget no longer depends on the owner's life: a QWidget deletes its
    // children when it goes.
    ASSERT_EQ(graph.put_Owner(nullptr), S_OK);
    EXPECT_EQ(graph.VideoWidget()->parentWidget(), nullptr);
}

}  // namespace
