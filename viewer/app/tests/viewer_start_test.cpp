// quillview's start-up: the command-line splitter and the two modes, and
// the real program as a child process (exit codes, signals).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/frame/gfl.h"
#include "viewer/app/conversion_folder.h"
#include "viewer/app/viewer_start.h"
#include "testsupport/run_program.h"
#include "testsupport/scoped_env.h"
#include "viewer/app/tests/recorded_folder.h"

namespace {

std::vector<std::u16string> Split(const std::u16string& text)
{
    std::vector<std::u16string> tokens;
    SplitCommandLine(text, &tokens);
    return tokens;
}

// Runs quillview offscreen with the arguments; its exit code, or -1 when it
// was still running after the wait (then it is killed).
const testsupport::ChildProgram::Options kOffscreen{{{"QT_QPA_PLATFORM", "offscreen"}}, std::nullopt};

int RunQuillview(const QStringList& arguments, int waitMs = 20000)
{
    std::vector<std::string> args;
    for (const QString& argument : arguments) args.push_back(argument.toStdString());
    testsupport::ChildProgram process;
    if (!process.Start(QM_QUILLVIEW, args, kOffscreen)) return -2;
    if (!process.Wait(waitMs)) {
        process.Kill();
        return -1;
    }
    return process.Exited() ? process.ExitCode() : -3;
}

// Waits until the child waits in its event loop: the Qt platform plug-in
// is loaded, so its QApplication is built and the crash handling set up
// before it is in place, and its main thread sleeps in poll, holding no
// lock of the loader or the allocator that a crash handler would need.
// False when the child ended or the wait ran out first.
bool ReachedItsEventLoop(testsupport::ChildProgram& process, const char* plugin)
{
    const std::string proc = "/proc/" + std::to_string(process.Pid());
    const auto loaded = [&] {
        std::ifstream in(proc + "/maps");
        std::string line;
        while (std::getline(in, line))
            if (line.find(plugin) != std::string::npos) return true;
        return false;
    };
    const auto polling = [&] {
        std::ifstream in(proc + "/syscall");
        std::string number;
        in >> number;
        return number == std::to_string(SYS_poll) || number == std::to_string(SYS_ppoll);
    };
    for (int i = 0; i < 3000; ++i) {
        if (loaded() && polling()) return true;
        if (process.Wait(10)) return false;
    }
    return false;
}

}  // namespace

TEST(SplitCommandLine, FollowsTheEntrysQuotingRules)
{
    const struct {
        std::u16string text;
        std::vector<std::u16string> tokens;
    } cases[] = {
        {u"", {}},
        {u"  \t ", {}},
        {u"a b\tc", {u"a", u"b", u"c"}},
        {u"\"a b\" c", {u"a b", u"c"}},
        {u"\"\"", {u""}},
        {u"a\\\\b", {u"a\\\\b"}},        // backslashes not before a quote stay
        {u"a\\\"b", {u"a\"b"}},          // odd run: literal quote
        {u"a\\\\\"b c\"", {u"a\\b c"}},  // even run: halved, quote opens
        {u"\"a\"\"b\" c", {u"a\"b c"}},  // the doubled quote ends the run, the last opens a new one
        {u"\"C:\\Program Files\\q.exe\" stand_alone", {u"C:\\Program Files\\q.exe", u"stand_alone"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Split(c.text), c.tokens) << QString::fromStdU16String(c.text).toStdString();
}

TEST(ParseViewerCommandLine, SelectsStandAloneOrNothing)
{
    const struct {
        std::vector<std::u16string> tokens;
        bool run;
        intptr_t owner;
        std::u16string folder;
    } cases[] = {
        {{}, false, 0, u""},
        {{u"/opt/q/quillview"}, false, 0, u""},
        {{u"/opt/q/quillview", u"stand_alone"}, true, 0, u"/opt/q"},
        {{u"stand_alone", u"1234"}, true, 1234, u""},
        {{u"C:\\q\\quillview.exe", u"stand_alone", u"7"}, true, 0, u"C:\\q"},
        {{u"/opt/q/quillview", u"a", u"b", u"c"}, false, 0, u"/opt/q"},
        {{u"/opt/q/quillview", u"Stand_Alone"}, false, 0, u"/opt/q"},
    };
    for (const auto& c : cases) {
        ViewerCommandLineResult result;
        EXPECT_EQ(ParseViewerCommandLine(c.tokens, &result), c.run) << c.tokens.size();
        EXPECT_EQ(result.clientFile, nullptr);
        if (c.run) {
            EXPECT_EQ(result.ownerWindow, c.owner);
        }
        if (c.tokens.size() >= 2) {
            EXPECT_EQ(result.programDirectory, c.folder);
        }
    }
    // Five tokens naming a channel that does not exist: nothing runs.
    ViewerCommandLineResult result;
    EXPECT_FALSE(ParseViewerCommandLine({u"/q/quillview", u"qm-missing-channel-h54", u"3", u"4", u"0"}, &result));
    EXPECT_EQ(result.clientFile, nullptr);
}

TEST(ParseViewerCommandLine, PluginFolderBesideTheProgram)
{
    EXPECT_EQ(PluginsPathname(u""), "/qflplugins/");
    EXPECT_EQ(PluginsPathname(u"/opt/q"), "/opt/q/qflplugins/");
}

TEST(QuillviewProcess, EndsWithZeroWhenNoModeIsSelected)
{
    const struct {
        QStringList arguments;
    } cases[] = {
        {{}},
        {{"a", "b", "c"}},
        {{"qm-missing-channel-h54", "3", "4", "0"}},
    };
    for (const auto& c : cases) EXPECT_EQ(RunQuillview(c.arguments), 0) << c.arguments.join(' ').toStdString();
}

// True once the process catches every one of `numbers` (their bits in the
// SigCgt mask of /proc/PID/status): its handlers are installed.
bool CatchesSignals(pid_t pid, std::initializer_list<int> numbers)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) != 0) continue;
        const unsigned long long caught = std::strtoull(line.c_str() + 7, nullptr, 16);
        for (int number : numbers)
            if ((caught & (1ull << (number - 1))) == 0) return false;
        return true;
    }
    return false;
}

// SIGTERM ends the viewer with 10 at once, without the crash dialog (the
// real presenter beside the real program would wait for a user).
TEST(QuillviewProcess, IgnoresSigintAndEndsWithTenOnSigterm)
{
    testsupport::ChildProgram process;
    ASSERT_TRUE(process.Start(QM_QUILLVIEW, {"stand_alone"}, kOffscreen));
    ASSERT_FALSE(process.Wait(1500)) << "stand-alone runs until closed";
    // The signals go once the viewer has installed its handlers: a loaded
    // machine can take longer than any fixed wait to start it.
    for (int i = 0; i < 6000 && !CatchesSignals(process.Pid(), {SIGINT, SIGTERM}); ++i) usleep(10000);
    ASSERT_TRUE(CatchesSignals(process.Pid(), {SIGINT, SIGTERM})) << "the viewer's handlers are installed";
    kill(process.Pid(), SIGINT);
    EXPECT_FALSE(process.Wait(700)) << "SIGINT is ignored";
    kill(process.Pid(), SIGTERM);
    ASSERT_TRUE(process.Wait(10000));
    EXPECT_TRUE(process.Exited());
    EXPECT_EQ(process.ExitCode(), kViewerCrashExitCode);
}

// quillview beside the presenter (a driver under its name that records
// what the dialog shows and presses Compose, then Close): a fatal signal
// shows the crash dialog, Compose starts the mail command with the report,
// and the crash still ends with 10.
TEST(QuillviewProcess, AFatalSignalShowsTheCrashDialogAndEndsWithTen)
{
    const char* root = std::getenv("TEST_TMPDIR");
    const QString folder = QString::fromLocal8Bit(root != nullptr ? root : "/tmp") +
                           QStringLiteral("/quillview-crash-dialog-") + QString::number(getpid());
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString record = folder + QStringLiteral("/controls.txt");
    const QString mailRecord = folder + QStringLiteral("/mail.txt");
    const QString mailScript = folder + QStringLiteral("/mail.sh");
    QFile::remove(record);
    QFile::remove(mailRecord);
    {
        QFile script(mailScript);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(
            "#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in */crash_report_*) cat \"$a\";; esac; done"
            " > \"$QM_TEST_MAIL_RECORD\"\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const testsupport::ChildProgram::Options options{{{"QT_QPA_PLATFORM", "offscreen"},
                                                      {"QM_CRASH_DIALOG_COMMAND", std::nullopt},
                                                      {"QM_CRASH_MAIL_COMMAND", mailScript.toStdString()},
                                                      {"QM_TEST_MAIL_RECORD", mailRecord.toStdString()},
                                                      {"QM_TEST_CRASH_RECORD", record.toStdString()},
                                                      {"QM_TEST_CRASH_PRESS", "1,8"},
                                                      // The mailed report is written there too.
                                                      {"TMPDIR", folder.toStdString()},
                                                      // The program's own sanitizer must not take the signal first.
                                                      {"ASAN_OPTIONS", "handle_segv=0:detect_leaks=0"}},
                                                     std::nullopt};
    testsupport::ChildProgram process;
    ASSERT_TRUE(process.Start(QM_TEST_QUILLVIEW_CRASH, {"stand_alone"}, options));
    ASSERT_TRUE(ReachedItsEventLoop(process, "libqoffscreen")) << process.Err();
    kill(process.Pid(), SIGSEGV);
    ASSERT_TRUE(process.Wait(120000));
    EXPECT_TRUE(process.Exited());
    EXPECT_EQ(process.ExitCode(), kViewerCrashExitCode) << process.Err();

    QFile shown(record);
    ASSERT_TRUE(shown.open(QIODevice::ReadOnly)) << "the presenter beside quillview was started";
    const QStringList lines = QString::fromUtf8(shown.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 7) << lines.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("TITLE ")) && lines[0].size() > 6) << lines[0].toStdString();
    for (int i = 1; i < 7; ++i) EXPECT_TRUE(lines[i].contains(QStringLiteral(" shown"))) << lines[i].toStdString();
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral("[Environment information]"))) << lines[3].toStdString();
    EXPECT_TRUE(lines[5].endsWith(QStringLiteral(" Compose"))) << lines[5].toStdString();
    EXPECT_TRUE(lines[6].endsWith(QStringLiteral(" Close"))) << lines[6].toStdString();
    QFile mail(mailRecord);
    ASSERT_TRUE(mail.open(QIODevice::ReadOnly)) << "Compose started the mail command";
    EXPECT_TRUE(mail.readAll().contains("quillview")) << "the report names the crashed program";
}

TEST(ExitAfterCrash, ASegfaultEndsWithTenAndRemovesTheConversionFolder)
{
    // A private base of this test's own: tests of other processes make and
    // check the shared one at the same time.
    const char* root = std::getenv("TEST_TMPDIR");
    const std::string temp =
        std::string(root != nullptr ? root : "/tmp") + "/exit-after-crash-" + std::to_string(getpid());
    ASSERT_TRUE(mkdir(temp.c_str(), 0700) == 0 || errno == EEXIST);
    const testsupport::ScopedEnv tempFolder("TMPDIR", temp);
    std::string folder;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!MakeRecordedFolder("crash_h54", &folder)) _exit(3);
        InstallViewerCrashHandlers();
        raise(SIGSEGV);
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kViewerCrashExitCode);
    std::string base;
    ASSERT_TRUE(OpenConversionBase(&base));
    struct stat st {};
    EXPECT_NE(stat((base + "/crash_h54").c_str(), &st), 0) << "the folder is gone";
}
