#include "gui/app/program_startup.h"

#include <QCoreApplication>
#include <QFile>
#include <QMessageBox>
#include <QPixmap>
#include <QSplashScreen>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include <unistd.h>

#include "engine/objects/engine_config.h"
#include "engine/objects/engine_startup.h"
#include "engine/runtime/crash_dialog.h"
#include "engine/runtime/time_calendar.h"
#include "gui/app/command_line_options.h"
#include "gui/app/engine_message_text.h"
#include "gui/app/language_manager.h"
#include "gui/app/param_store.h"
#include "gui/app/product_texts.h"
#include "gui/vfs/program_settings.h"
#include "gui/app/silent_parameter_checks.h"
#include "gui/app/admin_rights.h"
#include "gui/app/known_file_types_store.h"
#include "gui/fsview/user_file_type_registrar.h"
#include "gui/tasks/drive_list_watch.h"
#include "gui/app/smart_ptr.h"
#include "gui/app/ext_label.h"
#include "gui/app/branding_texts.h"
#include "gui/app/link_texts.h"
#include "gui/wizard/undelete_wizard.h"

const char CSingleApplication::kApplicationKey[] = "5d0c2a3e-7b41-4f6a-9c18-3e2b7a90d4c1";

CSingleApplication::CSingleApplication(const QString& key, int& argc, char** argv)
    : QApplication(argc, argv), m_key(key)
{
    connect(this, &QCoreApplication::aboutToQuit, this, &CSingleApplication::_onAboutToQuit);
}

CSingleApplication::~CSingleApplication() = default;

bool CSingleApplication::sendMessage(const QString& /*message*/, int /*timeout*/) { return false; }

bool CSingleApplication::sendMessage(const QString& message) { return sendMessage(message, 5000); }

void CSingleApplication::activateMainWidget()
{
    const QWidgetList widgets = QApplication::allWidgets();
    if (widgets.isEmpty()) return;
    QWidget* widget = widgets.first();
    widget->setWindowState(widget->windowState() & ~Qt::WindowMinimized);
    widget->raise();
    widget->activateWindow();
}

void CSingleApplication::_onAboutToQuit() { objects_counter::CDeferredDeletion::instance().setDeferDeletes(false); }

EngineTextResult* engineTextProvider(EngineTextResult* result, uint32_t /*language*/, uint32_t number) noexcept
{
    if (result == nullptr) return result;
    *result = EngineTextResult{};
    if (number < kEngineMessageFirst || number > kEngineMessageLast) return result;
    try {
        const QString text = engineMessageText(number);
        if (text.isEmpty()) return result;
        const size_t units = static_cast<size_t>(text.size()) + 1;
        auto* block = static_cast<char16_t*>(std::malloc(units * sizeof(char16_t)));
        if (block == nullptr) return result;
        std::memcpy(block, text.utf16(), (units - 1) * sizeof(char16_t));
        block[units - 1] = u'\0';
        result->kind = kEngineTextWide;
        result->owned = 1;
        result->text = block;
        result->length = static_cast<int32_t>(units - 1);
    } catch (...) {
        *result = EngineTextResult{};
    }
    return result;
}

SProductRecord productInfo()
{
    SProductRecord record{};
    record.kind = kProductRecordKind;
    record.info.buildDate = static_cast<uint32_t>(ParseBuildDate(kBuildDateText));
    record.info.flags = kBuildFlags;
    record.info.variant = 0;
    record.info.productId = kProductNumber;
    return record;
}

void syncProgramFiles() { settings::ProgramSettings::shared()->store().sync(); }

namespace {

[[noreturn]] void exitAtOnce(int code) { _exit(code); }

ProcessEnd g_processEnd = nullptr;

// The text provider is registered once per process: the engine never drops
// a provider, so a second start-up in one process would ask it twice.
void registerTextProviderOnce()
{
    static bool registered = false;
    if (!registered) RegisterTextProvider(&engineTextProvider);
    registered = true;
}

QString ogui(const char* text) { return QCoreApplication::translate("ogui", text); }

bool showStartupNotice()
{
    const QString text =
        QCoreApplication::translate(
            "QObject",
            "<p>Please be advised that software is not intended for use with disks experiencing physical failure. "
            "Physical failures may prevent software from accessing data and, if persisted, may cause additional "
            "damage, reducing the chances for a successful recovery. If your drive is not seen by %1 or introduces "
            "sluggish performance, it is likely experiencing physical failure and all further attempts should be "
            "forwarded to  a professional data recovery service provider.</p><p>Vellmarch Recovery Services (%2) "
            "offers professional In-Lab data recovery for all types of media experiencing physical failures.</p>")
            .arg(QStringLiteral("Windows"), linkHtml(8));
    SelfRaisedMessageBox notice(QMessageBox::Information, productNameWithVersion(2, true), text,
                                QMessageBox::Ok | QMessageBox::Cancel);
    notice.setDefaultButton(QMessageBox::Ok);
    return notice.exec() == QMessageBox::Ok;
}

// The crash dialog's helper command: the engine keeps the pointer, so the
// text lives here.
std::string& presenterCommand()
{
    static std::string command;
    return command;
}

// Takes the crash reporter's state back and writes the settings out.
void shutDown(CSilentParameterChecks& guard)
{
    guard.release();
    removeCrashHandling();
    syncProgramFiles();
}

}  // namespace

QString crashPresenterPath(const QString& programFolder) { return programFolder + QStringLiteral("/quillcrash"); }

void installCrashHandling(const QString& programFolder)
{
    SetCrashIdentity(&ShowCrashDialog, kVersionMajor, kVersionMinor, kBuildNumber, kProductNumber, kBuildFlags);
    SetCrashDialogCommand(nullptr);
    presenterCommand() = QFile::encodeName(crashPresenterPath(programFolder)).toStdString();
    SetCrashDialogCommand(presenterCommand().c_str());
}

void removeCrashHandling()
{
    SetCrashIdentity(nullptr, 0, 0, 0, kProductNumber, kBuildFlags);
    SetCrashDialogCommand(nullptr);
}

void setProcessEndForTest(ProcessEnd end) { g_processEnd = end; }

void endProcess(int code)
{
    syncProgramFiles();
    std::fflush(nullptr);
    if (g_processEnd != nullptr) {
        g_processEnd(code);
        return;
    }
    exitAtOnce(code);
}

bool displayNamed(const QProcessEnvironment& environment)
{
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        if (!environment.value(QString::fromLatin1(name)).isEmpty()) return true;
    return false;
}

int answerWithoutDisplay(const QStringList& arguments, const QProcessEnvironment& environment, FILE* out, FILE* err)
{
    if (displayNamed(environment)) return kDisplayPresent;
    CCommandLineOptions& options = CCommandLineOptions::instance();
    switch (options.parse(arguments)) {
    case 1:
        std::fputs(CCommandLineOptions::usageText().toLocal8Bit().constData(), out);
        return 0;
    case 2:
        std::fputs(options.invalidArgumentText().toLocal8Bit().constData(), err);
        return -1;
    default:
        std::fputs("No display to show the program on: DISPLAY is not set.\n", err);
        return 1;
    }
}

int runProgram(const QStringList& arguments, MainWindowFactory createMainWindow)
{
    if (!EngineStartup(static_cast<uint32_t>(ParseBuildDate(kBuildDateText)), kBuildFlags, 0, kProductNumber)) {
        const SProductRecord record = productInfo();
        char name[256] = {};
        FormatProductName(&record, name, sizeof name);
        QMessageBox::critical(nullptr, QString::fromLocal8Bit(name),
                              QObject::tr("Internal initialization failed.Try to restart the application."),
                              QMessageBox::Ok, QMessageBox::NoButton);
        return 1;
    }
    registerTextProviderOnce();
    SetEngineLanguage(31);
    installCrashHandling(QCoreApplication::applicationDirPath());

    CSilentParameterChecks guard(true);
    // Qt's plug-in path stays as the system has it: Debian keeps the image
    // format, SVG icon and platform plug-ins there.

    CCommandLineOptions& options = CCommandLineOptions::instance();
    switch (options.parse(arguments)) {
    case 2:
        QMessageBox::critical(nullptr, ogui("Invalid arguments"), options.invalidArgumentText(), QMessageBox::Ok,
                              QMessageBox::NoButton);
        return -1;
    case 1:
        QMessageBox::information(nullptr, ogui("Arguments help"), CCommandLineOptions::usageText(), QMessageBox::Ok,
                                 QMessageBox::NoButton);
        return 0;
    default:
        break;
    }

    installStartupTranslations();
    QCoreApplication::setOrganizationName(brandingText(1));
    QCoreApplication::setOrganizationDomain(brandingText(3));
    QCoreApplication::setApplicationName(applicationNameFromEngine());
    // The defaults of two parameters come from the known types, so they are
    // taken before the parameter store is first made.
    CKnownFileTypesStore::instance().initDefaults();
    CParamStore::instance().load();
    // The user's own file types join the built-in ones once the parameter
    // that names their file is loaded, after the known types took their
    // defaults, so they count as switched on.
    registerUserFileTypesFromParameters();

    if (!checkAdministratorRights(0)) return -1;
    if (!showStartupNotice()) return -1;
    options.applyToEngine(GetEngineConfig());

    QSplashScreen splash(QPixmap(QStringLiteral(":/splash")));
    splash.show();
    splash.raise();
    splash.activateWindow();
    splash.showMessage(ogui("Initializing..."), Qt::AlignBottom | Qt::AlignCenter, Qt::black);

    // The drive list follows disks attached and detached while it runs.
    CDriveListWatch::setAutoStart(true);
    // The recovery wizard is made while the splash screen shows.
    QWidget* mainWindow = createMainWindow != nullptr ? createMainWindow() : new CUndeleteWizard;
    if (mainWindow == nullptr) {
        splash.close();
        shutDown(guard);
        return 1;
    }
    // Shown first: finish waits for the window to appear before it closes
    // the splash screen.
    mainWindow->show();
    splash.finish(mainWindow);
    QObject::connect(qApp, &QGuiApplication::lastWindowClosed, qApp, &QCoreApplication::quit);
    QApplication::exec();
    // The wizard's destructor closes the hex viewers, releases the drive
    // array and saves the parameter store; its file log closes with it, so
    // both are on disk before the process ends.
    delete mainWindow;
    shutDown(guard);
    endProcess(0);
    return 0;  // reached only with a test's ending
}
