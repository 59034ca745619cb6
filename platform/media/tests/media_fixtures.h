// Media fixtures made in the test run by ffmpeg's generators (testsrc
// colour bars at 320 x 240, a 440 Hz sine), with their durations as ffprobe
// reads them, and two bad ones: a truncated MP4 and random bytes.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/media/device_source.h"
#include "testsupport/leftover_guard.h"
#include "testsupport/run_program.h"

namespace media_fixtures {

// The media back-end (GStreamer under Qt Multimedia) keeps threads of its
// own past the graphs that use them, for as long as the process lives: the
// device monitor's main loop, started on the first use, and GLib's pool of
// streaming threads, whose idle threads keep the name of the element they
// last served ("oggdemux0:sink", "audioQueue:src") and end when GLib sees
// fit. All of them are GLib's threads (their start routine lies in GLib),
// which our own code never starts: the leftover guard lets them be and
// still fails a test that leaves a thread of its own or of our code, a drive
// task or a child process. What a graph started on those threads ends with
// the graph (its pipeline is taken to rest and freed as it goes), so the
// guard also fails a test that leaves a pipeline over our source alive.
inline const bool g_mediaThreadsAreTheBackEnds = testsupport::AllowThreadsStartedIn("libglib-2.0.so");
// On an X server the video widget draws through OpenGL, whose software
// driver (Mesa's llvmpipe, the one Xvfb has) keeps its render threads, one
// per CPU, and its work queues for as long as the process holds a context.
inline const bool g_glThreadsAreTheDrivers = testsupport::AllowThreadsStartedIn("swrast_dri.so");

// A graph is its owner's to end: the check names what was left.
inline void FailLeftPipelines()
{
    const size_t alive = device_source::ElementsAlive();
    if (alive != 0)
        ADD_FAILURE() << "the test left " << alive
                      << " pipeline(s) over a published device alive (a media graph it did not end)";
}
inline const bool g_pipelinesChecked = testsupport::AddLeftoverCheck(&FailLeftPipelines);

struct Fixture {
    QString name;  // file name, also the case's label
    bool video;    // has a video stream (testsrc)
    QString path;
    double seconds = 0;  // ffprobe's duration
};

inline bool RunTool(const QString& program, const QStringList& arguments, QByteArray* out = nullptr)
{
    std::vector<std::string> args;
    for (const QString& argument : arguments) args.push_back(argument.toStdString());
    std::string printed;
    const bool ok = testsupport::RunProgram(program.toStdString(), args, &printed);
    if (out != nullptr) *out = QByteArray::fromStdString(printed);
    return ok;
}

inline double ProbeSeconds(const QString& path)
{
    QByteArray out;
    if (!RunTool(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path},
                 &out))
        return -1;
    return out.trimmed().toDouble();
}

// The fixture kinds: container, codecs and whether there is video.
inline std::vector<std::pair<Fixture, QStringList>> Recipes()
{
    const QStringList video{"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2"};
    const QStringList audio{"-f", "lavfi", "-i", "sine=frequency=440:duration=2"};
    return {
        {{"a.wmv", true, {}}, video + audio + QStringList{"-c:v", "wmv2", "-c:a", "wmav2", "-shortest"}},
        {{"a.wma", false, {}}, audio + QStringList{"-c:a", "wmav2"}},
        // Every frame a key frame: a decoder that drops late frames on a busy
        // machine then shows whole pictures, never grey ones missing their
        // references.
        {{"a.mp4", true, {}},
         video + audio + QStringList{"-c:v", "libx264", "-g", "1", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"}},
        {{"a.avi", true, {}}, video + audio + QStringList{"-c:v", "mpeg4", "-c:a", "pcm_s16le", "-shortest"}},
        {{"a.mp3", false, {}}, audio + QStringList{"-c:a", "libmp3lame"}},
        {{"a.wav", false, {}}, audio},
        {{"a.ogg", false, {}}, audio + QStringList{"-c:a", "libvorbis"}},
    };
}

// Makes the good fixtures in `folder`, with their durations; empty when
// ffmpeg failed. They are read only: made and probed once per folder in the
// process, and handed out again to every later test.
inline std::vector<Fixture> GoodFixtures(const QString& folder)
{
    static std::map<QString, std::vector<Fixture>> once;
    const auto known = once.find(folder);
    if (known != once.end()) return known->second;
    std::vector<Fixture> made;
    QDir().mkpath(folder);
    for (auto& [fixture, arguments] : Recipes()) {
        Fixture f = fixture;
        f.path = folder + QLatin1Char('/') + f.name;
        if (!QFile::exists(f.path) && !RunTool(QStringLiteral("ffmpeg"), QStringList{"-loglevel", "error", "-y"} +
                                                                             arguments + QStringList{f.path}))
            return {};
        f.seconds = ProbeSeconds(f.path);
        if (f.seconds <= 0) return {};
        made.push_back(f);
    }
    once.emplace(folder, made);
    return made;
}

// The bad fixtures: the MP4 cut to its first 20,000 bytes, and 50,000
// random bytes.
inline std::vector<Fixture> BadFixtures(const QString& folder)
{
    std::vector<Fixture> good = GoodFixtures(folder);
    if (good.empty()) return {};
    QFile mp4(folder + QStringLiteral("/a.mp4"));
    if (!mp4.open(QIODevice::ReadOnly)) return {};
    const QByteArray truncated = mp4.read(20000);
    QByteArray noise(50000, '\0');
    QRandomGenerator random(55);
    for (char& c : noise) c = static_cast<char>(random.generate() & 0xFF);
    std::vector<Fixture> bad{{"truncated.mp4", true, folder + "/truncated.mp4"},
                             {"random.avi", false, folder + "/random.avi"}};
    for (auto [f, bytes] : {std::pair{&bad[0], truncated}, {&bad[1], noise}}) {
        QFile out(f->path);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) return {};
    }
    return bad;
}

// A folder of the test process's own: shards of one binary run at once in
// the same TEST_TMPDIR, and one would read a fixture another is still
// writing. The test main points HOME at the process's own folder and
// removes it after a passing run.
inline QString FixtureFolder() { return QDir::homePath() + QStringLiteral("/media_fixtures"); }

// testsrc's top row: eight bars of 40 pixels at 320 wide, in this order.
inline const std::vector<QRgb>& TestsrcTopBars()
{
    static const std::vector<QRgb> bars{qRgb(0, 0, 0),     qRgb(255, 0, 0), qRgb(255, 0, 255), qRgb(0, 0, 255),
                                        qRgb(255, 255, 0), qRgb(0, 255, 0), qRgb(0, 255, 255), qRgb(255, 255, 255)};
    return bars;
}

// True when the picture (any size) shows testsrc's top-row bars: the colour
// at the middle of each bar, 8 rows down at 240 high, is within `tolerance`
// per channel of the bar's colour.
inline bool ShowsTestsrcBars(const QImage& image, int tolerance = 48)
{
    if (image.isNull()) return false;
    const auto& bars = TestsrcTopBars();
    const int y = image.height() * 8 / 240;
    for (size_t i = 0; i < bars.size(); ++i) {
        const int x = static_cast<int>((40 * i + 20) * image.width() / 320);
        const QRgb got = image.pixel(x, y);
        if (std::abs(qRed(got) - qRed(bars[i])) > tolerance || std::abs(qGreen(got) - qGreen(bars[i])) > tolerance ||
            std::abs(qBlue(got) - qBlue(bars[i])) > tolerance)
            return false;
    }
    return true;
}

}  // namespace media_fixtures

namespace media_fixtures {

// After the last test, the back-end's threads that are still winding down
// (pipelines set to rest end their streaming threads on their own) are given
// time to end, so the leak check at exit walks only live threads.
class SettleMediaThreads final : public testing::Environment {
public:
    void TearDown() override
    {
        QCoreApplication::processEvents();
        QThread::msleep(300);
    }
};

inline testing::Environment* const kSettleMediaThreads = testing::AddGlobalTestEnvironment(new SettleMediaThreads);

}  // namespace media_fixtures
