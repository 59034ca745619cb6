// The main program's application object, the engine's text provider in the
// user's language, and the start-up and shutdown of quillmend as one routine
// (runProgram) that main calls once the application object exists.
//
// Exit codes: 0 the help text was shown, or the event loop ended; 1 the
// engine failed to start (or the main window's maker made none); -1 a bad
// command-line argument, a refused rights check or a declined start-up
// notice.
#pragma once

#include <QProcessEnvironment>
#include <QStringList>

#include <cstdio>

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>

#include "engine/objects/product_context.h"
#include "engine/runtime/message_texts.h"

// The application object. The program does not restrict itself to one
// instance: sendMessage answers false and messageReceived is never emitted.
class CSingleApplication : public QApplication {
    Q_OBJECT

public:
    // The key naming the program (36 characters, GUID form).
    static const char kApplicationKey[];

    CSingleApplication(const QString& key, int& argc, char** argv);
    ~CSingleApplication() override;

    QString applicationKey() const { return m_key; }

signals:
    void messageReceived(const QString& message);

public slots:
    bool sendMessage(const QString& message, int timeout);
    bool sendMessage(const QString& message);
    // Brings the first widget's window up (not minimised, raised, active).
    void activateMainWidget();
    // From now on an object whose last reference goes is deleted at once:
    // no event loop carries out deleteLater any more.
    void _onAboutToQuit();

private:
    QString m_key;
};

// Engine message numbers 44800..54271 in the installed translation, as a
// malloc'd UTF-16 block the engine frees; every other number (and an empty
// text or a failed allocation) gives the empty record, so the engine asks
// its other providers. Callable on any thread.
EngineTextResult* engineTextProvider(EngineTextResult* result, uint32_t language, uint32_t number) noexcept;

// The engine's product record of this build: kind 1, build date "Nov  7
// 2012", flags 2576, variant 0, product number 138.
SProductRecord productInfo();

// The main window's maker; null makes the recovery wizard (CUndeleteWizard).
// A maker that answers null ends start-up after the splash screen with
// exit code 1.
using MainWindowFactory = QWidget* (*)();

// Start-up, event loop and shutdown on the existing application object,
// `arguments` as QCoreApplication::arguments() gives them (program first).
// After the event loop the process ends through endProcess(0) (the loop's
// own result is not used); every other end returns its exit code.
int runProgram(const QStringList& arguments, MainWindowFactory createMainWindow);

// Before the application object: without a display to open (no
// QT_QPA_PLATFORM, DISPLAY or WAYLAND_DISPLAY in the environment) the
// window system cannot start, and Qt would abort. Then "-help" prints the
// usage text to `out` and gives 0, invalid arguments print why to `err`
// and give -1, and anything else says that no display is there and gives
// 1. With a display: kDisplayPresent, and start-up goes on.
// displayNamed tells whether the environment names a display; main makes
// a core application object (which needs none) before it answers.
constexpr int kDisplayPresent = -1000;
bool displayNamed(const QProcessEnvironment& environment);
int answerWithoutDisplay(const QStringList& arguments, const QProcessEnvironment& environment, FILE* out, FILE* err);

// Writes what the program keeps in files (the settings file) to disk.
void syncProgramFiles();

// Ends the process at once with `code`, after syncProgramFiles, without
// destructors of static objects. Returns only with a test's ending.
using ProcessEnd = void (*)(int code);
void endProcess(int code);
void setProcessEndForTest(ProcessEnd end);

// Where start-up finds the presenter: quillcrash in the program's own
// folder (the build and an installation put it beside quillmend).
QString crashPresenterPath(const QString& programFolder);
// Start-up's crash handling: the crash identity with the crash dialog as its
// callback, and the presenter in programFolder as the dialog's helper
// command. removeCrashHandling takes both back before the process ends.
void installCrashHandling(const QString& programFolder);
void removeCrashHandling();
