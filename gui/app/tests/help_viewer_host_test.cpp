/*
 * Runs the help viewer host against a viewer program that logs its start and the messages it
 * receives. A request normally starts the viewer or reuses the running one; if that isn't
 * possible, it goes to an in-process fallback, which these tests record. The viewer is a process
 * of its own, so its log is polled, not read once. The tests use different help files, and each
 * log sits beside its help file's path, so their lines don't mix.
 */
#include "gui/app/help_viewer_host.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <sys/stat.h>

#include "gui/app/visual_style.h"
#include "platform/win32/file_mapping_api.h"

namespace {

const QString kViewerDir = QStringLiteral(QM_TEST_HELP_VIEWER_DIR);

// Counts the requests that went to the in-process fallback.
class RecordingHost : public CHelpViewerHost {
public:
    using CHelpViewerHost::CHelpViewerHost;
    struct Request {
        HWND owner;
        QString file;
        int command;
        intptr_t data;
    };
    QList<Request> fallback;

protected:
    // Replaces the host's last resort. Returning false reports that nothing showed the help, which
    // showHelp passes on to its caller.
    bool htmlHelp(HWND owner, const QString& file, int command, intptr_t data) override
    {
        fallback.append({owner, file, command, data});
        return false;
    }
};

// The handles are plain numbers to be found again in the log; no window stands behind them.
HWND window(uintptr_t value) { return reinterpret_cast<HWND>(value); }

// Removes the log of an earlier run, whose lines waitForLog would otherwise count. The help file
// itself isn't created.
QString scratchFile(const QString& name)
{
    const QString folder = QString::fromLocal8Bit(qgetenv("TEST_TMPDIR")) + QStringLiteral("/help");
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name;
    QFile::remove(path + QStringLiteral(".log"));
    return path;
}

// A log that doesn't exist yet reads as empty, which suits both the polling and the checks that no
// viewer ran.
QStringList logOf(const QString& helpFile)
{
    QFile file(helpFile + QStringLiteral(".log"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The viewer's log once it has `lines` lines (or after 60 s: the viewer is a
// child process that writes its log on its own time, slow on a loaded machine).
QStringList waitForLog(const QString& helpFile, int lines)
{
    QElapsedTimer timer;
    timer.start();
    QStringList log = logOf(helpFile);
    // After the time limit a short log is returned without an error, so callers must check its
    // size before they index it.
    while (log.size() < lines && timer.elapsed() < 60000) {
        QThread::msleep(10);
        log = logOf(helpFile);
    }
    return log;
}

QString msg(unsigned number, uintptr_t w, intptr_t l)
{
    return QStringLiteral("msg %1 %2 %3").arg(number).arg(quint64(w)).arg(qint64(l));
}

TEST(HelpObjectNames, AreRandomAndDistinct)
{
    const QRegularExpression pattern(
        QStringLiteral("^O-VZ_FM_[0-9a-z]{8}-[0-9a-z]{4}-[0-9a-z]{4}-[0-9a-z]{4}-[0-9a-z]{12}$"));
    QSet<QString> names;
    for (int i = 0; i < 1000; ++i) {
        const QString name = helpKernelObjectName(QStringLiteral("FM"));
        ASSERT_TRUE(pattern.match(name).hasMatch()) << name.toStdString();
        names.insert(name);
    }
    // The set drops duplicates, so a size of 1000 means that no two names were equal.
    EXPECT_EQ(names.size(), 1000);
    EXPECT_TRUE(helpKernelObjectName(QStringLiteral("Event")).startsWith(QStringLiteral("O-VZ_Event_")));
    EXPECT_EQ(kHelpViewerStartTimeoutMs, 10000u);  // not 83 minutes
}

// The section exists as soon as the host is built, before any viewer runs. A mutex accompanies it
// under the same name with M added.
TEST(HelpViewerHost, MakesAPrivateZeroedSection)
{
    RecordingHost host(kViewerDir);
    ASSERT_TRUE(host.hasSection());
    EXPECT_EQ(host.programFolder(), kViewerDir + QLatin1Char('/'));
    struct stat st;
    const std::string path = SharedMemoryPathForName(host.sectionName().toLatin1().constData());
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Only the user who owns the file may read or write it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 4096);
    const std::string mutexPath =
        SharedMemoryPathForName((host.sectionName() + QLatin1Char('M')).toLatin1().constData());
    EXPECT_EQ(stat(mutexPath.c_str(), &st), 0);
    // Both hosts are alive here, so equal names would make them share one section.
    RecordingHost other(kViewerDir);
    EXPECT_NE(other.sectionName(), host.sectionName());
}

// The first request starts the viewer and sends 1028 with the host's process id. Each request then
// sends 1025 with its command and data, preceded by 1027 only if the owner differs from the last
// one announced. Three requests with two owners thus make seven lines, the start line included.
TEST(HelpViewerHost, StartsOnceAndAnnouncesOnlyNewOwners)
{
    const QString help = scratchFile(QStringLiteral("guide.chm"));
    {
        // The host lives only in this block; its end sends the 1026 that the last check waits for.
        RecordingHost host(kViewerDir);
        EXPECT_TRUE(host.showHelp(window(0x10), help, 1, 0));
        host.showHelp(window(0x10), help, 2, 77);
        host.showHelp(window(0x20), help, 1, 0);
        EXPECT_TRUE(host.fallback.isEmpty());
        const QStringList log = waitForLog(help, 7);
        ASSERT_EQ(log.size(), 7) << log.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(log[0].startsWith(QStringLiteral("start ")));
        EXPECT_TRUE(log[0].endsWith(help));
        EXPECT_EQ(log[1], msg(1028, uintptr_t(getpid()), 0));  // the host's process id
        EXPECT_EQ(log[2], msg(1027, 0x10, 0));
        EXPECT_EQ(log[3], msg(1025, 1, 0));
        EXPECT_EQ(log[4], msg(1025, 2, 77));  // same owner: no 1027
        EXPECT_EQ(log[5], msg(1027, 0x20, 0));
        EXPECT_EQ(log[6], msg(1025, 1, 0));
    }
    // The host's end closes the viewer.
    const QStringList log = waitForLog(help, 8);
    ASSERT_EQ(log.size(), 8);
    EXPECT_EQ(log[7], msg(1026, 0, 0));
}

TEST(HelpViewerHost, AnotherHelpFileClosesTheOldViewerFirst)
{
    const QString first = scratchFile(QStringLiteral("first.chm"));
    const QString second = scratchFile(QStringLiteral("second.chm"));
    RecordingHost host(kViewerDir);
    host.showHelp(nullptr, first, 1, 0);
    ASSERT_EQ(waitForLog(first, 3).size(), 3);  // start, 1028, 1025
    host.showHelp(nullptr, second, 1, 0);
    // The fourth line can only come from the second request, because the host is still alive.
    const QStringList old = waitForLog(first, 4);
    ASSERT_EQ(old.size(), 4);
    EXPECT_EQ(old[3], msg(1026, 0, 0));
    const QStringList fresh = waitForLog(second, 3);
    ASSERT_EQ(fresh.size(), 3);
    EXPECT_NE(fresh[0].section(QLatin1Char(' '), 1, 1), old[0].section(QLatin1Char(' '), 1, 1));  // a new process
    EXPECT_EQ(fresh[2], msg(1025, 1, 0));  // owner null as before: no 1027
    EXPECT_TRUE(host.fallback.isEmpty());
}

// A host remembers a failed start for its whole life. The viewer is copied in before the second
// request because a retry in an empty folder would fail as well and go unnoticed.
TEST(HelpViewerHost, FailedStartIsNotRetried)
{
    const QString folder = scratchFile(QStringLiteral("no_viewer"));
    // Clears a viewer copied in by an earlier run; QFile::copy doesn't overwrite, so the assertion
    // on it would fail.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString help = scratchFile(QStringLiteral("absent.chm"));
    RecordingHost host(folder);
    host.showHelp(window(0x30), help, 1, 0);
    // The viewer appears, but this run does not try again.
    ASSERT_TRUE(QFile::copy(kViewerDir + QStringLiteral("/quillhv.exe"), folder + QStringLiteral("/quillhv.exe")));
    // Makes the copy executable, so that a retry could really start it.
    QFile::setPermissions(folder + QStringLiteral("/quillhv.exe"), QFile::ReadOwner | QFile::ExeOwner);
    host.showHelp(window(0x30), help, 3, 5);
    ASSERT_EQ(host.fallback.size(), 2);
    EXPECT_EQ(host.fallback[0].owner, nullptr);  // no owner was ever announced
    EXPECT_EQ(host.fallback[0].file, help);
    EXPECT_EQ(host.fallback[1].command, 3);
    EXPECT_EQ(host.fallback[1].data, 5);
    // Gives a viewer started by mistake some time to write its log.
    QThread::msleep(100);
    EXPECT_TRUE(logOf(help).isEmpty());
}

// The start limit is cut to 500 ms. With silent.chm the host has to wait it out, hence the lower
// bound, set at 400 to leave some slack. With quits.chm an early return is fine, so there is none.
TEST(HelpViewerHost, GivesUpOnAViewerThatNeverSignals)
{
    const struct {
        const char* file;
        qint64 atLeastMs;
    } cases[] = {{"silent.chm", 400}, {"quits.chm", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        RecordingHost host(kViewerDir, 500);
        QElapsedTimer timer;
        timer.start();
        EXPECT_FALSE(host.showHelp(nullptr, scratchFile(QLatin1String(c.file)), 1, 0)) << "nothing showed it";
        const qint64 elapsed = timer.elapsed();
        EXPECT_GE(elapsed, c.atLeastMs);
        EXPECT_LT(elapsed, 2500);
        EXPECT_EQ(host.fallback.size(), 1);
        // 0 means that the host holds no viewer after giving up.
        EXPECT_EQ(host.viewerThreadId(), 0u);
    }
}

// A quote could end a quoted command line argument early, so the request goes to the fallback and
// no viewer runs.
TEST(HelpViewerHost, QuoteInTheHelpFileIsRefused)
{
    RecordingHost host(kViewerDir);
    const QString help = scratchFile(QStringLiteral("a\" b.chm"));
    host.showHelp(nullptr, help, 1, 0);
    EXPECT_EQ(host.fallback.size(), 1);
    EXPECT_TRUE(logOf(help).isEmpty());
}

TEST(HelpViewerHost, ShowHelpFileReachesTheProcessWideHost)
{
    // The test binary's folder has no viewer: the request goes to the
    // in-process library, which this platform lacks, so nothing happens.
    showHelpFile(nullptr, scratchFile(QStringLiteral("wizard.chm")), 1, 0);
    // The section doesn't depend on a viewer: it is there although none could start.
    EXPECT_TRUE(CHelpViewerHost::instance().hasSection());
    EXPECT_EQ(CHelpViewerHost::instance().viewerThreadId(), 0u);
}

}  // namespace
