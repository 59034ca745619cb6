// Media through the real channel: the main program's serving loop answers
// the viewer's source (CRNetClientFile) from a found file held in memory,
// and the media player plays what the channel brings. Then the real
// quillview, started by a preview session: a good file keeps it playing,
// bad bytes end the preview as aborted without a hang.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QVideoFrame>
#include <QVideoSink>
#include <QWidget>

#include <csignal>
#include <fstream>
#include <thread>

#include <sys/types.h>
#include <unistd.h>

#include "engine/io/memory_io.h"
#include "engine/objects/if_ptr.h"
#include "gui/testing/event_wait.h"
#include "platform/ipc/shared_memory.h"
#include "platform/media/tests/media_fixtures.h"
#include "preview/preview_proc.h"
#include "preview/preview_protocol.h"
#include "preview/viewer_proc_stub.h"
#include "viewer/app/client_file.h"
#include "viewer/app/media_player.h"
#include "testsupport/gated_file.h"
#include "viewer/app/tests/preview_test_support.h"

namespace {

using media_fixtures::Fixture;

// Renders into a video sink rather than a window, so a test can receive the decoded frames through
// Graph()->VideoSink(). The fixed rectangle stands in for the area a real window would supply.
class SinkPlayer final : public CMediaPlayer {
public:
    SinkPlayer() : CMediaPlayer(CMediaGraph::VideoOutput::Sink) {}
    // Closing here, and not in the base destructor, means the GetVideoRect override still exists
    // while the graph is torn down. It also covers a failed ASSERT that leaves the test before its
    // own Close.
    ~SinkPlayer() override { Close(); }
    bool GetVideoRect(QRect* rect) override
    {
        *rect = QRect(0, 0, 320, 240);
        return true;
    }
};

// A file that can't be opened gives an empty array, the same as an empty file.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The main program's end: a channel and a thread serving the found file's
// bytes until the viewer's source ends the exchange.
class ServedFile {
public:
    // A non-empty name shows only that the random text was made. If create fails after that, no
    // thread is started and Join returns at once.
    explicit ServedFile(QByteArray bytes) : m_bytes(std::move(bytes))
    {
        // Room for 16 characters and the terminating zero that the string append below relies on.
        char digits[17];
        if (!ipc::RandomHexText(digits, 16)) return;
        name = std::string("qmmedia") + digits;
        if (m_server.create(name.c_str(), 4096, 0x200000, 0, 5000, nullptr) != kChannelOk) return;
        // The buffer reference points into m_bytes. That array is declared before m_file, so it is
        // destroyed after the reader that uses it.
        m_file.attach(
            CreateMemStoreIo(CBufRef(reinterpret_cast<uint8_t*>(m_bytes.data()), uint32_t(m_bytes.size())), false));
        // The thread works on this object's members through the captured pointer, so the object
        // has to stay in place until the join.
        m_thread = std::thread([this] {
            // The bounded wait lets a later join return even when no client connects; outcome then
            // keeps its initial value.
            if (m_server.waitForPeer(10000) != kChannelOk) return;
            ChannelTransport transport(m_server);
            std::vector<uint8_t> buffer(kPreviewPieceSize);
            outcome = ServePreviewCommands(transport, m_file.get(), u"/found/media", buffer.data());
        });
    }
    // The join comes before the close because the serving loop still uses m_server. Destroying a
    // std::thread that is still joinable would end the process.
    ~ServedFile()
    {
        if (m_thread.joinable()) m_thread.join();
        m_server.close();
    }
    // Call this before reading outcome, which the serving thread writes. The joinable check lets
    // the destructor run after it without a second join.
    void Join()
    {
        if (m_thread.joinable()) m_thread.join();
    }
    std::string name;
    PreviewServeOutcome outcome;

private:
    QByteArray m_bytes;
    CADuplexChannel m_server;
    if_ptr<IRIO> m_file;
    std::thread m_thread;
};

class MediaChannel : public testing::Test {
protected:
    // An empty list would let the loops over m_good pass without testing anything, and
    // m_good.front() would be invalid. A fatal failure here makes gtest skip the test body.
    void SetUp() override
    {
        m_good = media_fixtures::GoodFixtures(media_fixtures::FixtureFolder());
        ASSERT_FALSE(m_good.empty()) << "ffmpeg and ffprobe make the fixtures";
    }
    std::vector<Fixture> m_good;
    QWidget m_owner;
};

TEST_F(MediaChannel, EveryKindPlaysFromTheChannelWithItsDurationPictureAndSeek)
{
    for (const Fixture& f : m_good) {
        SCOPED_TRACE(f.name.toStdString());
        ServedFile served(ReadAll(f.path));
        ASSERT_FALSE(served.name.empty());
        CRNetClientFile* file = new CRNetClientFile(served.name.c_str(), -1, f.video ? kPreviewVideo : kPreviewAudio);
        ASSERT_TRUE(file->IsOpen());
        {
            // Declared before the player, so the image the frame callback writes to outlives the
            // player.
            QImage first;
            SinkPlayer player;
            ASSERT_TRUE(player.Open(&m_owner, file));
            // Player times are in units of 100 ns, 10000 to the millisecond: a clip of 2 s gives
            // 20000000, which is 2000 ms here.
            EXPECT_NEAR(player.Duration() / 10000.0, f.seconds * 1000.0, 100.0);
            EXPECT_EQ(player.AudioOnly(), !f.video);
            // Connected before playback starts so that the first frame is not missed; later frames
            // leave the stored image alone.
            QObject::connect(player.Graph()->VideoSink(), &QVideoSink::videoFrameChanged,
                             [&first](const QVideoFrame& frame) {
                                 if (first.isNull()) first = frame.toImage();
                             });
            player.PlayPause();
            if (f.video) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return !first.isNull(); }, 20000));
                EXPECT_TRUE(media_fixtures::ShowsTestsrcBars(first));
            }
            player.PlayPause();
            ASSERT_EQ(player.GetState(), 1);
            ASSERT_TRUE(player.SeekToFraction(1, 2));
            QTest::qWait(300);
            // Dividing by 20000 converts to milliseconds and halves in one step: 20000000 units
            // give 1000 ms, the middle of a 2 s clip.
            EXPECT_NEAR(player.GetPosition() / 10000.0, player.Duration() / 20000.0, 40.0) << "within a frame";
            player.Close();
            QObject::disconnect(player.Graph()->VideoSink(), nullptr, nullptr, nullptr);
        }
        // Finish has to precede Join: the serving loop runs until the client ends the exchange.
        file->Finish(true);
        served.Join();  // the source's channel lives until its last word is read
        file->Release();
        EXPECT_TRUE(served.outcome.finished);
    }
}

TEST_F(MediaChannel, BadBytesFailTheOpenAndTheFileEndsAborted)
{
    for (const Fixture& f : media_fixtures::BadFixtures(media_fixtures::FixtureFolder())) {
        SCOPED_TRACE(f.name.toStdString());
        ServedFile served(ReadAll(f.path));
        CRNetClientFile* file = new CRNetClientFile(served.name.c_str(), -1, kPreviewVideo);
        // The channel opens whatever the bytes are; the bad content shows only when the player
        // tries to load it.
        ASSERT_TRUE(file->IsOpen());
        {
            SinkPlayer player;
            EXPECT_FALSE(player.Open(&m_owner, file));
            EXPECT_EQ(player.GraphReady(), 0);
        }
        file->Finish(false);
        served.Join();
        file->Release();
        EXPECT_FALSE(served.outcome.finished);
        EXPECT_EQ(served.outcome.lastCommand, kPreviewAbort);
    }
}

// The children of this process, of every thread (the viewer a session
// worker started).
std::vector<pid_t> Children() { return preview_test::ChildrenOf("self"); }

using preview_test::ResultCatcher;

// Holds what a running preview needs. The destructor body stops and releases proc first, and only
// then are the catcher, the file and its bytes destroyed.
struct Preview {
    Preview(QByteArray data, PreviewKind kind) : bytes(std::move(data))
    {
        file.attach(CreateMemStoreIo(CBufRef(reinterpret_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size())), false));
        proc = new CWtlPreviewProc(file.get(), u"/found/media", kind, nullptr, &catcher, "en_US");
    }
    // A preview of a file the test holds (and keeps past the preview).
    Preview(IRIO* found, PreviewKind kind)
    {
        // Here bytes and file stay empty, so the caller's object must be declared before the
        // Preview.
        proc = new CWtlPreviewProc(found, u"/found/media", kind, nullptr, &catcher, "en_US");
    }
    ~Preview()
    {
        proc->stop();
        proc->Release();
    }
    bool WaitFor(const std::function<bool()>& done, int ms) { return qm_testing::ProcessEventsUntil(done, ms); }
    QByteArray bytes;
    if_ptr<IRIO> file;
    ResultCatcher catcher;
    CWtlPreviewProc* proc = nullptr;
};

class QuillviewMedia : public MediaChannel {
protected:
    void SetUp() override
    {
        // gtest calls only the most derived SetUp, so the base one that fills m_good is called by
        // hand.
        MediaChannel::SetUp();
        // The viewer process inherits the environment, so it too runs without a display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        CViewerProcStub::SetViewerFolderForTest(QFileInfo(QM_QUILLVIEW).absolutePath().toStdString());
    }
    void TearDown() override { CViewerProcStub::SetViewerFolderForTest(std::string()); }
};

TEST_F(QuillviewMedia, APlayingFileKeepsTheViewerBadBytesAbortWithoutAHang)
{
    {
        // Killed once it reads the file (a viewer killed before it connected
        // has shown nothing: a loaded machine can take longer than any fixed
        // wait to start one).
        testsupport::GatedFile found(ReadAll(m_good.front().path).toStdString(), true);
        Preview preview(&found, kPreviewVideo);
        ASSERT_TRUE(preview.WaitFor([&] { return found.Entered(); }, 60000));
        QTest::qWait(3000);
        EXPECT_EQ(preview.catcher.result, 0) << "a playing file keeps the viewer open";
        const std::vector<pid_t> viewers = Children();
        // With no child found, the loop below would signal nobody and the wait after it would just
        // run out.
        ASSERT_FALSE(viewers.empty());
        for (pid_t child : viewers) kill(child, SIGTERM);
        ASSERT_TRUE(preview.WaitFor([&] { return preview.catcher.result != 0; }, 30000));
        EXPECT_EQ(preview.catcher.result, kPreviewShown);
    }
    for (const Fixture& f : media_fixtures::BadFixtures(media_fixtures::FixtureFolder())) {
        SCOPED_TRACE(f.name.toStdString());
        Preview preview(ReadAll(f.path), kPreviewVideo);
        // The time limit turns a hang into a failed assertion.
        ASSERT_TRUE(preview.WaitFor([&] { return preview.catcher.result != 0; }, 60000)) << "no hang";
        EXPECT_EQ(preview.catcher.result, kPreviewAborted);
    }
}

}  // namespace
