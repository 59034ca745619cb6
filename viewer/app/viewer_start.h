// quillview's process frame: crash and signal handlers, the command line
// and its two modes (channel and stand-alone), the run of the main frame,
// and the fixed shutdown.
//
// Exit codes: 0 for a normal end (the frame was closed, the file cannot be
// shown, or the command line selects no mode); 10 after a fatal signal, a
// run-time library failure (terminate) or the wait dialog's Stop.
#pragma once

#include <string>
#include <vector>

#include "platform/frame/frame_types.h"

class CMainFrame;
class CRClientFile;

constexpr int kViewerCrashExitCode = 10;

// Splits a command line into tokens by the quoting rules of the program
// entry (blanks and tabs separate; backslashes before a quote are halved;
// a doubled quote inside a quoted run is one literal quote).
void SplitCommandLine(const std::u16string& text, std::vector<std::u16string>* tokens);

// What the command line selects.
struct ViewerCommandLineResult {
    CRClientFile* clientFile = nullptr;  // channel mode; null stand-alone
    std::u16string programDirectory;     // token 0 up to its last separator
    intptr_t ownerWindow = 0;
};

// The token list (token 0 the program path): true when the viewer is to
// run; the client file is set (one reference) in channel mode.
bool ParseViewerCommandLine(const std::vector<std::u16string>& tokens, ViewerCommandLineResult* out);

// The imaging library's plug-in folder for a program directory.
std::string PluginsPathname(const std::u16string& programDirectory);

// Deletes the conversion folder and ends the process with 10. The handler
// of the fatal signals and the terminate handler.
[[noreturn]] void ExitAfterCrash() noexcept;
void ExitAfterCrashSignal(int signalNumber) noexcept;
// SIGINT's handler: nothing.
void IgnoreSignal(int signalNumber) noexcept;
// Installs the handlers of the start-up (signals and terminate).
void InstallViewerCrashHandlers();

// The crash presenter in a program folder: quillcrash beside the program.
std::string CrashPresenterPath(const std::string& programFolder);
// Puts the engine's crash handling over the fatal signals (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT) and the run-time library failures: the report
// is written, the crash dialog shown by the presenter in the program folder,
// and the crash then ends through ExitAfterCrash (conversion folder deleted,
// exit code 10). SIGTERM and SIGINT keep the handlers above. Run after
// InstallViewerCrashHandlers.
void InstallViewerCrashDialog(const std::string& programFolder);
// Takes the crash report's state back (the fatal signals end the process
// with 10 at once from then on) and forgets the presenter.
void RemoveViewerCrashDialog();
// The folder of the running program (UTF-8), empty when unknown.
std::string RunningProgramFolder();

// Puts the image and document viewers into the frame's slots (the media
// slot keeps refusing every file).
void AttachViewers(CMainFrame* frame, const std::u16string& programDirectory);

// Runs the frame: in channel mode over the file (released on every path),
// stand-alone with an empty frame. The frame's quit code, or 0 when the
// frame cannot be created or the file cannot be shown.
int RunViewer(CRClientFile* clientFile, bool channelMode, const std::u16string& programDirectory);

// The whole life of the process over its argument vector; returns only
// when the command line selects no mode (0), else ends the process.
int ViewerMain(int argc, char** argv);
