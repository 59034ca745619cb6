/*
 * Plays generated media files straight from a test file object through CMediaPlayer, with the
 * video going to a sink instead of a window. The tests open a file, drive the player, and compare
 * its state, position, duration and events with what the fixture should give. GetState answers 0
 * for stopped, 1 for paused, 2 for playing and 3 when there is no graph. Seeks settle while the
 * event loop runs, so several tests wait briefly before they read the position. The file object is
 * declared before the player, so the player closes while the file still exists. The last test
 * checks the placement arithmetic alone and needs no media.
 */
#include "viewer/app/media_player.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "platform/media/tests/media_fixtures.h"
#include "viewer/app/tests/good_media_test.h"
#include "viewer/app/tests/media_test_file.h"

namespace {

using media_fixtures::Fixture;

class TestPlayer final : public CMediaPlayer {
public:
    TestPlayer() : CMediaPlayer(CMediaGraph::VideoOutput::Sink) {}
    // Closes while this class's GetVideoRect can still be called; in the base destructor the
    // override would be gone.
    ~TestPlayer() override { Close(); }
    bool GetVideoRect(QRect* rect) override
    {
        *rect = QRect(0, 0, 400, 300);
        return true;
    }
};

// The previewed file, released at the end (the player holds no reference
// of its own; its streams do).
struct OpenFile {
    // The pointer may be null, which is why the destructor checks it before releasing.
    explicit OpenFile(const QString& path) : file(MediaTestFile::FromPath(path)) {}
    ~OpenFile()
    {
        if (file != nullptr) file->Release();
    }
    MediaTestFile* file;
};

// Converts units of 100 ns to whole milliseconds, cutting off the rest: 19999 gives 1.
int64_t Ms(int64_t units) { return units / 10000; }

class MediaPlayer : public viewer_test::GoodMediaTest {
protected:
    QWidget m_owner;
};

TEST_F(MediaPlayer, OpensEveryKindStoppedWithItsDurationAndVideoOwner)
{
    for (const Fixture& f : m_good) {
        SCOPED_TRACE(f.name.toStdString());
        OpenFile file(f.path);
        TestPlayer player;
        ASSERT_TRUE(player.Open(&m_owner, file.file));
        EXPECT_EQ(player.GraphReady(), 1);
        EXPECT_EQ(player.GetState(), 0);
        EXPECT_NEAR(double(Ms(player.Duration())), f.seconds * 1000.0, 100.0);
        EXPECT_EQ(player.AudioOnly(), !f.video);
        // Audio-only content sets no video owner.
        EXPECT_EQ(player.Graph()->Owner(), f.video ? &m_owner : nullptr);
        EXPECT_FALSE(player.HasFrameStep());
        long w = 0, h = 0;
        EXPECT_EQ(player.GetVideoSize(&w, &h), f.video);
    }
}

TEST_F(MediaPlayer, BadOrUnreadableBytesLeaveNoGraph)
{
    // The pointers own one reference apiece, given back at the end of their turn in the loop
    // below.
    std::vector<std::pair<std::string, MediaTestFile*>> cases;
    for (const Fixture& f : media_fixtures::BadFixtures(media_fixtures::FixtureFolder()))
        cases.push_back({f.name.toStdString(), MediaTestFile::FromPath(f.path)});
    // Guards against fixtures that were not made, which would leave the loop with less to check.
    ASSERT_EQ(cases.size(), 2u);
    // A good file whose reads fail must end the same way as bad content, so the third case differs
    // only in the cause.
    MediaTestFile* failing = MediaTestFile::FromPath(Path("a.mp4"));
    failing->failReads = true;
    cases.push_back({"a.mp4 whose reads fail", failing});
    for (auto& [name, file] : cases) {
        SCOPED_TRACE(name);
        TestPlayer player;
        EXPECT_FALSE(player.Open(&m_owner, file));
        EXPECT_EQ(player.GraphReady(), 0);
        EXPECT_EQ(player.GetState(), 3);
        EXPECT_TRUE(player.AudioOnly());
        file->Release();
    }
}

// A back-end that never answers the load (its reads of the file never come
// back) does not hold Open for ever: after the load time-out the open fails
// and leaves no graph, as for bad bytes.
TEST_F(MediaPlayer, AnOpenWhoseBackEndNeverAnswersEndsAsFailed)
{
    struct Restore {
        // SetLoadTimeoutMs returns the previous value, so this one initializer sets the time-out
        // to 0 and remembers the old one. The destructor puts it back however the test ends, which
        // matters because the setting is static and shared with the other tests.
        int timeout = CMediaGraph::SetLoadTimeoutMs(0);
        ~Restore() { CMediaGraph::SetLoadTimeoutMs(timeout); }
    } restore;
    OpenFile file(Path("a.mp4"));
    // Reads must be held before Open, or the load could finish normally.
    file.file->HoldReads();
    TestPlayer player;
    // Locals are destroyed in reverse order, so declaring this after the player is what makes it
    // run first.
    struct LetGo {
        MediaTestFile* file;
        ~LetGo() { file->LetReadsGo(); }  // before the player goes: its reading thread ends
    } letGo{file.file};
    EXPECT_FALSE(player.Open(&m_owner, file.file));
    EXPECT_EQ(player.GraphReady(), 0);
    EXPECT_EQ(player.GetState(), 3);
    EXPECT_TRUE(player.AudioOnly());
}

TEST_F(MediaPlayer, PlayPauseStopAndStep)
{
    OpenFile file(Path("a.mp4"));
    TestPlayer player;
    EXPECT_EQ(player.GetState(), 3) << "no graph before the first open";
    ASSERT_TRUE(player.Open(&m_owner, file.file));
    // Stop while stopped does nothing: the position stays where a seek put it.
    ASSERT_TRUE(player.SetPosition(10000000));
    QTest::qWait(200);
    player.Stop();
    EXPECT_EQ(player.GetState(), 0);
    // 10000000 units are 1000 ms. Had Stop rewound the file, the position would be near 0 instead.
    EXPECT_NEAR(double(Ms(player.GetPosition())), 1000.0, 40.0);
    struct Step {
        const char* what;
        int state;
    };
    // PlayPause is a toggle, so the steps depend on their order: stopped to playing, playing to
    // paused, paused to playing.
    for (const Step step : {Step{"play", 2}, Step{"pause", 1}, Step{"play again", 2}}) {
        SCOPED_TRACE(step.what);
        player.PlayPause();
        EXPECT_EQ(player.GetState(), step.state);
    }
    // StepFrame answers true and changes nothing.
    EXPECT_TRUE(player.StepFrame());
    EXPECT_EQ(player.GetState(), 2);
    player.Stop();
    EXPECT_EQ(player.GetState(), 0);
    QTest::qWait(200);
    EXPECT_LT(Ms(player.GetPosition()), 40) << "Stop goes back to the start";
}

TEST_F(MediaPlayer, SaveAndRestoreAroundADrag)
{
    struct Case {
        const char* before;
        bool play;
        int32_t saved;
    };
    for (const Case c : {Case{"running", true, 2}, Case{"paused", false, 1}}) {
        SCOPED_TRACE(c.before);
        OpenFile file(Path("a.wav"));
        TestPlayer player;
        ASSERT_TRUE(player.Open(&m_owner, file.file));
        player.PlayPause();
        // The paused case is reached by playing first and then toggling again.
        if (!c.play) player.PlayPause();
        // Starts at a value that is no state, so the check below proves SaveStateAndPause wrote to
        // it.
        int32_t saved = -1;
        ASSERT_TRUE(player.SaveStateAndPause(&saved));
        EXPECT_EQ(saved, c.saved);
        EXPECT_EQ(player.GetState(), 1);
        ASSERT_TRUE(player.SeekToFraction(500, 1000));
        QTest::qWait(200);
        EXPECT_NEAR(double(Ms(player.GetPosition())), Ms(player.Duration()) / 2.0, 40.0);
        // Restoring brings back the state from before the drag, not the position: a running file
        // runs on from the new place, a paused one stays paused.
        ASSERT_TRUE(player.RestoreState(saved));
        EXPECT_EQ(player.GetState(), c.saved);
    }
}

TEST_F(MediaPlayer, TheEndOfTheMediaIsAnEventAndPlaysAgainFromZero)
{
    OpenFile file(Path("a.wav"));
    TestPlayer player;
    ASSERT_TRUE(player.Open(&m_owner, file.file));
    player.PlayPause();
    // Starts 2000000 units, or 200 ms, before the end so the test need not play the whole file.
    ASSERT_TRUE(player.SetPosition(player.Duration() - 2000000));
    long code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    // GetEvent is polled: it answers false until an event is there, and the wait lets the event
    // loop run in between.
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.GetEvent(&code, &p1, &p2); }, 10000));
    EXPECT_EQ(code, EC_COMPLETE);
    player.FreeEvent(code, p1, p2);
    // Reaching the end does not stop the player by itself; the state still says playing.
    EXPECT_EQ(player.GetState(), 2);
    ASSERT_TRUE(player.SetPosition(0));
    // The state was already 2, so only a moving position proves that the media plays again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Ms(player.GetPosition()) > 100; }, 5000));
    ASSERT_TRUE(player.RestartFromStop());
    EXPECT_EQ(player.GetState(), 2);
}

TEST_F(MediaPlayer, FullVolume)
{
    OpenFile file(Path("a.mp3"));
    TestPlayer player;
    EXPECT_TRUE(player.SetFullVolume()) << "true without a graph";
    ASSERT_TRUE(player.Open(&m_owner, file.file));
    // Volume runs in hundredths of a decibel, from -10000 for silence to 0 for full, so this mutes
    // the sound first to make the change visible.
    ASSERT_EQ(player.Graph()->put_Volume(-10000), S_OK);
    EXPECT_TRUE(player.SetFullVolume());
    long volume = -1;
    ASSERT_EQ(player.Graph()->get_Volume(&volume), S_OK);
    EXPECT_EQ(volume, 0);
}

TEST_F(MediaPlayer, AudioOnlyContentIgnoresPlacementAndFullScreen)
{
    OpenFile file(Path("a.ogg"));
    TestPlayer player;
    ASSERT_TRUE(player.Open(&m_owner, file.file));
    ASSERT_TRUE(player.AudioOnly());
    player.ToggleFullScreen();
    EXPECT_FALSE(player.FullScreenFlag());
    player.PlaceVideo();
    EXPECT_EQ(player.GetState(), 0);
}

TEST(PlacedVideoRect, ScalesWithTheAspectAndCentres)
{
    struct Case {
        QRect target;
        bool native;
        QSize size;
        QRect placed;
    };
    // In the first case the width limits the scale: 400/640 is 0.625, giving 400x300, and the 100
    // spare rows are split into 50 above and 50 below. In the third the height limits it, so
    // 100x100 doubles and is centred sideways. With native false, an empty video size or an empty
    // target, the target comes back unchanged.
    const Case cases[] = {
        {QRect(0, 0, 400, 400), true, QSize(640, 480), QRect(0, 50, 400, 300)},
        {QRect(10, 20, 400, 400), true, QSize(640, 480), QRect(10, 70, 400, 300)},
        {QRect(0, 0, 400, 200), true, QSize(100, 100), QRect(100, 0, 200, 200)},
        {QRect(0, 0, 320, 240), true, QSize(320, 240), QRect(0, 0, 320, 240)},
        {QRect(0, 0, 400, 300), true, QSize(0, 0), QRect(0, 0, 400, 300)},
        {QRect(5, 5, 400, 300), false, QSize(640, 480), QRect(5, 5, 400, 300)},
        {QRect(0, 0, 0, 0), true, QSize(640, 480), QRect(0, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height() << " in " << c.target.width() << "x"
                                        << c.target.height());
        EXPECT_EQ(PlacedVideoRect(c.target, c.native, c.size), c.placed);
    }
}

}  // namespace
