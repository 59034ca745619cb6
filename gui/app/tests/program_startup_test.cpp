// Start-up and shutdown of quillmend, run in-process on the test binary's
// application object (a CSingleApplication, made by the test main through
// the factory below), with every box answered by the modal-box answerer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QSplashScreen>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "engine/objects/engine_config.h"
#include "engine/objects/engine_startup.h"
#include "engine/objects/handler_registry.h"
#include "engine/io/memory_io.h"
#include "engine/objects/if_ptr.h"
#include "engine/runtime/crash_dialog.h"
#include "engine/runtime/crash_identity.h"
#include "gui/app/command_line_options.h"
#include "gui/app/param_store.h"
#include "gui/testing/picture_bytes.h"
#include "gui/vfs/program_settings.h"
#include "gui/app/program_startup.h"
#include "gui/app/shell_folders.h"
#include "engine/filetypes/file_type_registry.h"
#include "gui/filemanager/preview_helper.h"
#include "gui/app/admin_rights.h"
#include "gui/fsview/user_file_type_registrar.h"
#include "gui/app/smart_ptr.h"
#include "gui/testing/application_factory.h"
#include "gui/testing/grab.h"
#include "gui/testing/modal_box_answerer.h"
#include "gui/tasks/drive_list_watch.h"
#include "gui/wizard/drives_page.h"
#include "gui/app/link_texts.h"
#include "gui/wizard/undelete_wizard.h"
#include "preview/viewer_proc_stub.h"
#include "testsupport/run_program.h"

namespace {

QApplication* makeProgramApplication(int& argc, char** argv)
{
    return new CSingleApplication(QString::fromLatin1(CSingleApplication::kApplicationKey), argc, argv);
}

const bool g_factorySet = (qm_testing::SetApplicationFactory(&makeProgramApplication), true);

SCrashIdentity g_installed{};
int g_installs = 0;
int g_removals = 0;
// Null asks for the handler's state to be removed.
bool fakeInstaller(const SCrashIdentity* identity) noexcept
{
    if (identity == nullptr) {
        ++g_removals;
        return true;
    }
    g_installed = *identity;
    ++g_installs;
    return true;
}

bool g_rawAccess = true;
bool fakeRawAccess() { return g_rawAccess; }

int g_endedWith = -100;
void fakeProcessEnd(int code) { g_endedWith = code; }

bool failingStep() noexcept { return false; }

const char kNotice[] = "Please be advised that software is not intended";

class ProgramStartup : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(g_factorySet);
        m_organisation = QCoreApplication::organizationName();
        m_domain = QCoreApplication::organizationDomain();
        m_application = QCoreApplication::applicationName();
        SetCrashHandlerInstallerForTest(&fakeInstaller);
        g_installs = 0;
        g_removals = 0;
        g_rawAccess = true;
        setRawDiskAccessTestForTest(&fakeRawAccess);
        g_endedWith = -100;
        setProcessEndForTest(&fakeProcessEnd);
        CCommandLineOptions::instance().clearForTest();
    }
    void TearDown() override
    {
        QObject::disconnect(qApp, &QGuiApplication::lastWindowClosed, nullptr, nullptr);
        // Windows the program closes after its event loop ended (the wizard
        // and what goes with it) ask the application to quit once more. That
        // request waits as a posted event; delivered in a later test, it
        // would leave every modal box and event loop there returning at once.
        QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
        objects_counter::CDeferredDeletion::instance().setDeferDeletes(true);
        SetCrashIdentity(nullptr, 0, 0, 0, 138, 2576);
        SetCrashHandlerInstallerForTest(nullptr);
        setRawDiskAccessTestForTest(nullptr);
        setProcessEndForTest(nullptr);
        // A started program switches the drive list watch on for the
        // whole process.
        CDriveListWatch::setAutoStart(false);
        CCommandLineOptions::instance().clearForTest();
        QCoreApplication::setOrganizationName(m_organisation);
        QCoreApplication::setOrganizationDomain(m_domain);
        QCoreApplication::setApplicationName(m_application);
    }

    static QStringList args(const QStringList& options) { return QStringList{QStringLiteral("quillmend")} + options; }

private:
    QString m_organisation;
    QString m_domain;
    QString m_application;
};

TEST_F(ProgramStartup, HelpShowsTheUsageBeforeAnySettingsAndEndsWithZero)
{
    for (const char* keyword : {"-help", "help"}) {
        SCOPED_TRACE(keyword);
        // Settings objects of earlier tests in this process save their
        // changes from a posted event: let those saves happen first.
        syncProgramFiles();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QFile::remove(settingsFilePath());
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(CCommandLineOptions::usageText().left(30), QMessageBox::Ok);
        EXPECT_EQ(runProgram(args({QString::fromLatin1(keyword)}), nullptr), 0);
        EXPECT_EQ(answerer.answered(), 1);
        EXPECT_FALSE(QFile::exists(settingsFilePath()));
        CCommandLineOptions::instance().clearForTest();
    }
}

TEST_F(ProgramStartup, BadArgumentIsNamedOnStderrAndEndsWithMinusOneBeforeTheNotice)
{
    qm_testing::ModalBoxAnswerer answerer;
    answerer.expect(QStringLiteral("Invalid command line argument \"bogus\""), QMessageBox::Ok);
    testing::internal::CaptureStderr();
    const int code = runProgram(args({QStringLiteral("-flush"), QStringLiteral("bogus")}), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, -1);
    EXPECT_NE(err.find("Bad argument: bogus"), std::string::npos) << err;
    EXPECT_EQ(answerer.answered(), 1);
}

TEST_F(ProgramStartup, DecliningTheNoticeEndsWithMinusOneAndLeavesTheEngineConfiguration)
{
    CRConfig* config = GetEngineConfig();
    ASSERT_NE(config, nullptr);
    const auto flushBefore = config->flushSwitch.load();
    const auto allDrivesBefore = config->enumAllLogDrives.load();
    qm_testing::ModalBoxAnswerer answerer;
    answerer.expect(QString::fromLatin1(kNotice), QMessageBox::Cancel);
    EXPECT_EQ(runProgram(args({QStringLiteral("-flush"), QStringLiteral("-all_drives")}), nullptr), -1);
    EXPECT_EQ(config->flushSwitch.load(), flushBefore);
    EXPECT_EQ(config->enumAllLogDrives.load(), allDrivesBefore);
    // Names of Qt's settings are set before the notice.
    EXPECT_EQ(QCoreApplication::organizationName(), QStringLiteral("Vellmarch"));
}

TEST_F(ProgramStartup, TheRightsBoxContinuesOrEnds)
{
    struct Case {
        QMessageBox::StandardButton rightsAnswer;
        int code;
        bool noticeShown;
    };
    const Case cases[] = {
        {QMessageBox::No, -1, false},  // "&Exit"
        {QMessageBox::Yes, -1, true},  // "&Continue", then Cancel on the notice
    };
    g_rawAccess = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.rightsAnswer));
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(
            QStringLiteral(
                "You do not have Administrator privileges on this computer. The program may work incorrectly."),
            c.rightsAnswer, c.rightsAnswer == QMessageBox::Yes, QStringLiteral("startup_rights_box"));
        if (c.noticeShown) answerer.expect(QString::fromLatin1(kNotice), QMessageBox::Cancel);
        EXPECT_EQ(runProgram(args({}), nullptr), c.code);
        EXPECT_EQ(answerer.answered(), c.noticeShown ? 2 : 1);
    }
}

// Once the event loop runs and the wizard shows, runs the step on it once.
void onceTheWizardShows(std::function<void(CUndeleteWizard*)> step)
{
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, qApp, [timer, step] {
        if (QThread::currentThread()->loopLevel() < 1) return;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* wizard = qobject_cast<CUndeleteWizard*>(widget);
            if (wizard == nullptr || !wizard->isVisible()) continue;
            timer->stop();
            timer->deleteLater();
            step(wizard);
            return;
        }
    });
    timer->start(10);
}

// The splash screen is gone, the wizard shows Select Disk as step 1, and
// the wizard is closed as the user would.
bool g_wizardSeen = false;
void closeTheWizardOnceShown()
{
    onceTheWizardShows([](CUndeleteWizard* wizard) {
        g_wizardSeen = true;
        EXPECT_EQ(wizard->currentId(), 0);
        EXPECT_TRUE(wizard->windowTitle().startsWith(QStringLiteral("Step 1. Select Disk    -    ")))
            << wizard->windowTitle().toStdString();
        for (QWidget* other : QApplication::topLevelWidgets())
            EXPECT_FALSE(qobject_cast<QSplashScreen*>(other) != nullptr && other->isVisible());
        // Select Disk watches the kernel's block devices by itself.
        auto* drives = qobject_cast<CDrivesPage*>(wizard->page(CUndeleteWizard::eDrivesPage));
        ASSERT_NE(drives, nullptr);
        EXPECT_TRUE(drives->blockDeviceWatch()->isStarted()) << "the program starts the drive list's watch";
        wizard->close();
    });
}

TEST_F(ProgramStartup, OkRunsToTheShownWizardAndClosingItEndsWithZero)
{
    // A value written since the last sync reaches the file.
    settings::ProgramSettings::shared()->setValue(QStringLiteral("startup_test/marker"), QStringLiteral("kept"));
    // The wizard resets the find-by-date values at every start and saves
    // the parameters when it goes.
    CParamStore::instance().setString(152, QStringLiteral("9"));
    // The user's file types named by parameter 179 are registered at start.
    const QString userTypes = settingsFilePath() + QStringLiteral(".types.xml");
    {
        QFile file(userTypes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"(<FileTypeList version="2.0"><FileType id="50001" group="Scans" description="Quill scan" )"
                   R"(extension="qsc" features=""><Begin combine="AND"><Signature offset="0">QMUSRSIG</Signature>)"
                   R"(</Begin></FileType></FileTypeList>)");
    }
    CParamStore::instance().setString(kUserFileTypesFileParam, userTypes);
    ASSERT_TRUE(CParamStore::instance().save());
    CRConfig* config = GetEngineConfig();
    const auto flushBefore = config->flushSwitch.load();
    config->flushSwitch.store(0);
    qm_testing::ModalBoxAnswerer answerer;
    answerer.expect(QString::fromLatin1(kNotice), QMessageBox::Ok, true, QStringLiteral("startup_notice"));
    g_wizardSeen = false;
    closeTheWizardOnceShown();
    const QDate before = QDate::currentDate();
    const int code = runProgram(args({QStringLiteral("-flush")}), nullptr);
    const QDate after = QDate::currentDate();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(g_endedWith, 0);
    EXPECT_TRUE(g_wizardSeen);
    EXPECT_EQ(config->flushSwitch.load(), 1u) << "the options reach the engine after OK";
    config->flushSwitch.store(flushBefore);
    QObject::disconnect(qApp, &QGuiApplication::lastWindowClosed, nullptr, nullptr);
    objects_counter::CDeferredDeletion::instance().setDeferDeletes(true);

    EXPECT_NE(FindFileType(50001u | 0x80000000u), nullptr) << "the user's type was registered";
    ResetUserFileTypes();
    CParamStore::instance().setString(kUserFileTypesFileParam, QString());
    CParamStore::instance().save();

    // The crash reporter had the program's identity and got it back.
    EXPECT_GE(g_installs, 1);
    EXPECT_EQ(g_installed.callback, &ShowCrashDialog);
    EXPECT_STREQ(g_installed.versionText, "v2.0 Build 9721");
    EXPECT_EQ(g_removals, 1);

    QSettings file(settingsFilePath(), QSettings::IniFormat);
    EXPECT_EQ(file.value(QStringLiteral("startup_test/marker")).toString(), QStringLiteral("kept"));
    EXPECT_EQ(file.value(parameterKey(152)).toString(), QStringLiteral("1"));
    // The find-by-date value is the day of the start (the run may pass midnight).
    const QString startDay = file.value(parameterKey(154)).toString();
    EXPECT_TRUE(startDay == before.toString(Qt::ISODate) || startDay == after.toString(Qt::ISODate))
        << startDay.toStdString();
}

// The viewers among the test process's children: children whose program
// (after their exec) is quillview.
std::vector<pid_t> viewerChildren()
{
    std::vector<pid_t> viewers;
    for (pid_t child : testsupport::ChildProcesses()) {
        std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == "quillview") viewers.push_back(child);
    }
    return viewers;
}

// Once the wizard shows, a found picture is previewed in the real viewer;
// when the viewer runs, the wizard is closed as the user would.
std::vector<pid_t> g_viewers;
void previewThenCloseTheWizard(IRIO* picture)
{
    onceTheWizardShows([picture](CUndeleteWizard* wizard) {
        CPreviewHelper::instance()->startPreview(nullptr, picture, QStringLiteral("shown.png"), kPreviewPicture);
        QElapsedTimer waited;
        waited.start();
        while ((g_viewers = viewerChildren()).empty() && waited.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        wizard->close();
    });
}

TEST_F(ProgramStartup, ExitClosesTheOpenPreviews)
{
    QByteArray png = qm_testing::FilledPictureBytes(32, 32, Qt::green, "PNG");
    if_ptr<IRIO> picture(
        CreateMemStoreIo(CBufRef(reinterpret_cast<uint8_t*>(png.data()), uint32_t(png.size())), false));
    CViewerProcStub::SetViewerFolderForTest(QFileInfo(QString::fromUtf8(QM_QUILLVIEW)).absolutePath().toStdString());
    qm_testing::ModalBoxAnswerer answerer;
    answerer.expect(QString::fromLatin1(kNotice), QMessageBox::Ok);
    g_viewers.clear();
    previewThenCloseTheWizard(picture.get());
    EXPECT_EQ(runProgram(args({}), nullptr), 0);
    CViewerProcStub::SetViewerFolderForTest(std::string());
    ASSERT_FALSE(g_viewers.empty()) << "the viewer ran while the wizard showed";
    // The program ends at once after this point, with no static
    // destructor: whatever runs now outlives it. Its viewers have ended and
    // been reaped: none is a child of this process any more, running or
    // ended.
    const std::vector<pid_t> children = testsupport::ChildProcesses();
    for (pid_t viewer : g_viewers)
        EXPECT_EQ(std::count(children.begin(), children.end(), viewer), 0)
            << "viewer " << viewer << " outlives the program";
    EXPECT_FALSE(CPreviewHelper::instance()->isBusy());
}

// A main window that ends the event loop by itself once the loop runs
// (closing it, or QCoreApplication::exit with a code of its own).
int g_mainWindowExit = 0;
QWidget* makeClosingWindow()
{
    auto* window = new QWidget;
    window->resize(200, 100);
    auto* timer = new QTimer(window);
    QObject::connect(timer, &QTimer::timeout, window, [window, timer] {
        if (QThread::currentThread()->loopLevel() < 1) return;
        timer->stop();
        if (g_mainWindowExit == 0)
            window->close();
        else
            QCoreApplication::exit(g_mainWindowExit);
    });
    timer->start(10);
    return window;
}

TEST_F(ProgramStartup, AfterTheEventLoopTheProcessEndsWithZero)
{
    for (int loopExit : {0, 3}) {
        SCOPED_TRACE(loopExit);
        g_mainWindowExit = loopExit;
        g_endedWith = -100;
        settings::ProgramSettings::shared()->setValue(QStringLiteral("startup_test/loop"), loopExit);
        qm_testing::ModalBoxAnswerer answerer;
        answerer.expect(QString::fromLatin1(kNotice), QMessageBox::Ok);
        EXPECT_EQ(runProgram(args({}), &makeClosingWindow), 0);
        EXPECT_EQ(g_endedWith, 0);
        // aboutToQuit switched deferred deletion off.
        EXPECT_FALSE(objects_counter::CDeferredDeletion::instance().deferDeletes());
        objects_counter::CDeferredDeletion::instance().setDeferDeletes(true);
        QObject::disconnect(qApp, &QGuiApplication::lastWindowClosed, nullptr, nullptr);
        EXPECT_EQ(
            QSettings(settingsFilePath(), QSettings::IniFormat).value(QStringLiteral("startup_test/loop")).toInt(),
            loopExit);
        EXPECT_EQ(g_removals, loopExit == 0 ? 1 : 2);
    }
}

TEST_F(ProgramStartup, AFailedEngineStartShowsItsBoxAndEndsWithOne)
{
    // Every real step runs first, so only the failing one is left to run.
    ASSERT_TRUE(EngineStartup(0, 2576, 0, 138));
    ResetEngineStartupForTest();
    ASSERT_TRUE(AddStartupRegistrationStep(StartupRegistrationList::FsHandlers, &failingStep));
    qm_testing::ModalBoxAnswerer answerer;
    answerer.expect(QStringLiteral("Internal initialization failed.Try to restart the application."), QMessageBox::Ok,
                    true, QStringLiteral("startup_engine_failure"));
    EXPECT_EQ(runProgram(args({QStringLiteral("-help")}), nullptr), 1);
    // The failing step goes again: left in the list, it would be there
    // (already run) for the next test in this process.
    EXPECT_TRUE(RemoveStartupRegistrationStepForTest(StartupRegistrationList::FsHandlers, &failingStep));
    // The usage box of "-help" would fail the test: nothing after the engine
    // start ran.
    EXPECT_EQ(answerer.answered(), 1);
}

TEST(EngineTextProvider, AnswersOnlyTheEngineMessageWindow)
{
    struct Case {
        uint32_t number;
        bool answered;
    };
    const Case cases[] = {{44799, false}, {44800, true}, {54271, true}, {54272, false}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EngineTextResult result;
        result.kind = 7;  // overwritten in every case
        ASSERT_EQ(engineTextProvider(&result, 31, c.number), &result);
        if (!c.answered) {
            EXPECT_EQ(result.kind, kEngineTextAnsi);
            EXPECT_EQ(result.owned, 0);
            EXPECT_EQ(result.text, nullptr);
            EXPECT_EQ(result.length, -1);
            continue;
        }
        ASSERT_NE(result.text, nullptr);
        EXPECT_EQ(result.kind, kEngineTextWide);
        EXPECT_EQ(result.owned, 1);
        const auto* text = static_cast<const char16_t*>(result.text);
        const QString got = QString::fromUtf16(text, result.length);
        EXPECT_EQ(text[result.length], u'\0');
        EXPECT_EQ(got, QStringLiteral("Invalid resource"));
        std::free(const_cast<void*>(result.text));
    }
}

TEST(SingleApplication, IsTheTestApplicationAndNeverSendsMessages)
{
    auto* app = qobject_cast<CSingleApplication*>(qApp);
    ASSERT_NE(app, nullptr);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                    .match(app->applicationKey())
                    .hasMatch());
    EXPECT_FALSE(app->sendMessage(QStringLiteral("hello")));
    EXPECT_FALSE(app->sendMessage(QStringLiteral("hello"), 10));
    QWidget window;
    window.setWindowState(Qt::WindowMinimized);
    app->activateMainWidget();  // the first of all widgets, whichever it is
}

TEST(ProductLinks, AnchorsCarryTargetAndText)
{
    EXPECT_EQ(linkText(0, 0), QStringLiteral("Quillery Software"));
    EXPECT_EQ(linkText(99, 0), linkText(0, 0));
    EXPECT_EQ(linkText(1, 0), QStringLiteral("Contact Support"));
    EXPECT_EQ(linkText(8, 2), linkText(8, 0));
    EXPECT_EQ(linkHtml(8), QStringLiteral("<a href=\"%1\">%2</a>").arg(linkText(8, 1), linkText(8, 0)));
    EXPECT_EQ(linkText(7, 1), linkText(8, 1));
}

}  // namespace

namespace {

std::string readBack(FILE* file)
{
    std::rewind(file);
    std::string text;
    char chunk[512];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, n);
    return text;
}

}  // namespace

// Without a display the window system cannot start: "-help" still prints
// the usage, and every other start says why it ends, with no abort.
TEST(ProgramStartupWithoutDisplay, HelpIsPrintedAndNothingAborts)
{
    struct Case {
        const char* what;
        QStringList arguments;
        const char* variable;  // set in the environment, or null
        int code;
        const char* out;  // printed to standard output (empty: nothing)
        const char* err;  // printed to standard error (empty: nothing)
    };
    const Case cases[] = {
        {"help", {"quillmend", "-help"}, nullptr, 0, "-help", ""},
        {"invalid", {"quillmend", "-nonsense"}, nullptr, -1, "", "Invalid command line argument"},
        {"no arguments", {"quillmend"}, nullptr, 1, "", "No display"},
        {"an X display", {"quillmend", "-help"}, "DISPLAY", kDisplayPresent, "", ""},
        {"a Wayland display", {"quillmend"}, "WAYLAND_DISPLAY", kDisplayPresent, "", ""},
        {"a chosen platform", {"quillmend"}, "QT_QPA_PLATFORM", kDisplayPresent, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QProcessEnvironment environment;
        if (c.variable != nullptr) environment.insert(QString::fromLatin1(c.variable), QStringLiteral("x"));
        FILE* out = std::tmpfile();
        FILE* err = std::tmpfile();
        ASSERT_NE(out, nullptr);
        ASSERT_NE(err, nullptr);
        EXPECT_EQ(answerWithoutDisplay(c.arguments, environment, out, err), c.code);
        const std::string printed = readBack(out), complaint = readBack(err);
        if (*c.out == 0)
            EXPECT_TRUE(printed.empty()) << printed;
        else
            EXPECT_NE(printed.find(c.out), std::string::npos) << printed;
        if (*c.err == 0)
            EXPECT_TRUE(complaint.empty()) << complaint;
        else
            EXPECT_NE(complaint.find(c.err), std::string::npos) << complaint;
        std::fclose(out);
        std::fclose(err);
    }
    CCommandLineOptions::instance().parse({QStringLiteral("quillmend")});
}
