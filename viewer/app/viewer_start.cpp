/*
 * Carries the viewer process from its argument vector to its end. ViewerMain sets up crash
 * handling before Qt starts, turns the arguments into a mode and perhaps an open client file, and
 * runs the frame between the imaging library's init and exit calls. RunViewer owns the frame and
 * its event loop, and AttachViewers gives each frame slot a callback that opens a file. The
 * conversion folder is shared by the whole process: the document slot's callback records it, and
 * both the normal end and ExitAfterCrash delete it.
 */
#include "viewer/app/viewer_start.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QString>

#include <csignal>
#include <exception>

#include <signal.h>
#include <unistd.h>

#include "engine/objects/engine_startup.h"
#include "engine/objects/product_identity.h"
#include "engine/runtime/crash_dialog.h"
#include "engine/runtime/crash_handler.h"
#include "engine/runtime/string_routines.h"
#include "platform/win32/file_api.h"
#include "platform/frame/private_folder_api.h"
#include "viewer/app/client_file.h"
#include "viewer/app/conversion_folder.h"
#include "viewer/app/file_viewer.h"
#include "viewer/app/dx_viewer.h"
#include "viewer/app/gfl_viewer.h"
#include "viewer/app/import_hook.h"
#include "viewer/app/main_frame.h"
#include "viewer/app/resource_language.h"
#include "platform/frame/gfl.h"

namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Text that does not begin with a number reads as 0, so a bad argument is not reported.
int32_t ReadDecimal(const std::u16string& token) { return StrToIntW(token.c_str()); }

void InstallSignal(int signalNumber, void (*handler)(int))
{
    // Zeroed flags mean no SA_RESTART: a system call interrupted by the handler can fail with
    // EINTR. The handler also stays installed after it has run.
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
}

}  // namespace

void AttachViewers(CMainFrame* frame, const std::u16string& programDirectory)
{
    auto* media = new CDXViewer(frame);
    frame->SetViewer(CMainFrame::kMediaSlot, media, media, [media](CRClientFile* file) { return media->Open(file); });
    auto* image = new CGFLViewer(frame);
    frame->SetViewer(CMainFrame::kImageSlot, image, image,
                     [image](CRClientFile* file) { return image->OpenImage(file); });
    auto* document = new CFileViewer(frame);
    // Converted once and captured by value, because the callback runs after the programDirectory
    // reference may have ended.
    const std::string program = QString::fromStdU16String(programDirectory + u"/quillconvert").toStdString();
    frame->SetViewer(CMainFrame::kDocumentSlot, document, document, [frame, document, program](CRClientFile* file) {
        ConversionEnvironment environment;
        environment.process.program = program;
        // Without a conversion base the file is refused before the document viewer is asked to
        // open it.
        if (!OpenConversionBase(&environment.process.base)) return false;
        // Each folder the converter makes is recorded as it is told, so a
        // crash, the Stop button or the exit removes it.
        environment.process.folderMade = [](void*, const std::string& folder) {
            RecordConversionFolder(folder.c_str());
        };
        environment.recordResult = [](void*, const std::string& result) { SetConversionResultPath(result.c_str()); };
        // The conversion thread closes the frame's modal wait dialog, giving
        // the focus back to its owner.
        environment.closeWaitDialog = [](void* user) { CloseWaitDialog(static_cast<CMainFrame*>(user), true); };
        // closeWaitDialog casts this pointer back to CMainFrame, so it must be stored as exactly
        // that type.
        environment.user = frame;
        const auto wait = [](void* user, const QString& name) {
            const std::u16string text = name.toStdU16String();
            ShowWaitDialog(static_cast<CMainFrame*>(user), text.c_str(), true, 0, 0, 0);
        };
        return document->Open(file, environment, wait, frame);
    });
}

// Backslashes count as escapes only before a quote; elsewhere they are kept as they are. For a\\"b
// c" the two backslashes halve to one and the quote, after an even count, opens a run, which gives
// the single token a\b c. After an odd count the quote is literal.
void SplitCommandLine(const std::u16string& text, std::vector<std::u16string>* tokens)
{
    tokens->clear();
    size_t i = 0;
    bool inQuotes = false;
    const size_t n = text.size();
    for (;;) {
        while (i < n && IsBlank(text[i])) ++i;
        if (i >= n) return;
        std::u16string token;
        for (;;) {
            size_t slashes = 0;
            while (i < n && text[i] == u'\\') {
                ++slashes;
                ++i;
            }
            bool produce = true;
            if (i < n && text[i] == u'"') {
                if (slashes % 2 == 0) {
                    if (inQuotes && i + 1 < n && text[i + 1] == u'"') {
                        ++i;  // one literal quote; the second one is consumed
                    } else {
                        produce = false;
                    }
                    // The state flips after a doubled quote too, so the pair also ends the run:
                    // "a"" b gives the tokens a" and b.
                    inQuotes = !inQuotes;
                }
                slashes /= 2;
            }
            token.append(slashes, u'\\');
            if (i >= n || (!inQuotes && IsBlank(text[i]))) break;
            if (produce) token.push_back(text[i]);
            ++i;
        }
        // Pushed even when empty, so a bare "" still counts as an argument.
        tokens->push_back(std::move(token));
    }
}

bool ParseViewerCommandLine(const std::vector<std::u16string>& tokens, ViewerCommandLineResult* out)
{
    *out = ViewerCommandLineResult{};
    if (tokens.size() <= 1) return false;
    const std::u16string& program = tokens[0];
    size_t cut = program.rfind(u'\\');
    // A forward slash is looked for only when the path has no backslash. With neither, the
    // directory stays empty.
    if (cut == std::u16string::npos) cut = program.rfind(u'/');
    out->programDirectory = cut == std::u16string::npos ? std::u16string() : program.substr(0, cut);
    if (tokens[0] == u"stand_alone" || tokens[1] == u"stand_alone") {
        // The second token may be the owner window, as in stand_alone 1234, or the mode word
        // itself, which reads as 0.
        if (tokens.size() == 2) out->ownerWindow = ReadDecimal(tokens[1]);
        return true;
    }
    if (tokens.size() >= 5) {
        const int event = ReadDecimal(tokens[2]);
        const auto kind = static_cast<PreviewKind>(ReadDecimal(tokens[3]));
        out->ownerWindow = ReadDecimal(tokens[4]);
        const std::string channel = QString::fromStdU16String(tokens[1]).toStdString();
        // The new object's reference passes to the caller through clientFile when the file is
        // open; otherwise it is released here and clientFile stays null.
        CRClientFile* file = new CRNetClientFile(channel.c_str(), event, kind);
        if (file->IsOpen()) {
            out->clientFile = file;
            return true;
        }
        file->Release();
        return false;
    }
    return false;
}

std::string PluginsPathname(const std::u16string& programDirectory)
{
    return QString::fromStdU16String(programDirectory + u"/qflplugins/").toLocal8Bit().toStdString();
}

void ExitAfterCrash() noexcept
{
    // The folder goes first because neither exit call below returns. _exit also keeps the noreturn
    // promise without running static destructors.
    DeleteConversionFolder();
    ExitProcess(kViewerCrashExitCode);
    _exit(kViewerCrashExitCode);
}

void ExitAfterCrashSignal(int) noexcept { ExitAfterCrash(); }

void IgnoreSignal(int) noexcept {}

void InstallViewerCrashHandlers()
{
    std::set_terminate([] { ExitAfterCrash(); });
    for (int number : {SIGABRT, SIGFPE, SIGILL}) InstallSignal(number, &ExitAfterCrashSignal);
    // An empty handler differs from SIG_IGN: exec resets a caught signal to its default, so a
    // child program does not inherit an ignored SIGINT.
    InstallSignal(SIGINT, &IgnoreSignal);
    for (int number : {SIGSEGV, SIGTERM, SIGBUS}) InstallSignal(number, &ExitAfterCrashSignal);
}

std::string CrashPresenterPath(const std::string& programFolder) { return programFolder + "/quillcrash"; }

void InstallViewerCrashDialog(const std::string& programFolder)
{
    // The engine keeps the pointer to the command, so its text lives here,
    // never destroyed: a crash during the static destructors still reads it.
    static std::string* command = new std::string();
    SetCrashProcessEnd(&ExitAfterCrash);
    SetCrashIdentity(&ShowCrashDialog, kVersionMajor, kVersionMinor, kBuildNumber, kProductNumber, kBuildFlags);
    // The engine's pointer is cleared before the string changes, since the assignment may free the
    // text it points to and a crash in between would read it.
    SetCrashDialogCommand(nullptr);
    *command = CrashPresenterPath(programFolder);
    SetCrashDialogCommand(command->c_str());
}

void RemoveViewerCrashDialog()
{
    SetCrashIdentity(nullptr, 0, 0, 0, kProductNumber, kBuildFlags);
    SetCrashDialogCommand(nullptr);
}

std::string RunningProgramFolder()
{
    char16_t path[4096];
    const DWORD n = GetModuleFileNameW(nullptr, path, sizeof path / sizeof path[0]);
    // A truncated path returns the full buffer size, so 4096 counts as failure just as 0 does.
    if (n == 0 || n >= sizeof path / sizeof path[0]) return std::string();
    const QString program = QString::fromUtf16(path, static_cast<qsizetype>(n));
    const qsizetype cut = program.lastIndexOf(QLatin1Char('/'));
    return cut < 0 ? std::string() : QFile::encodeName(program.left(cut)).toStdString();
}

int RunViewer(CRClientFile* clientFile, bool channelMode, const std::u16string& programDirectory)
{
    QEventLoop loop;
    int quitCode = 0;
    auto* frame = new CMainFrame();
    // The handler refers to loop and quitCode on this stack, so the frame must be deleted before
    // the function returns, as both paths do.
    frame->SetQuitHandler([&](int code) {
        quitCode = code;
        loop.exit(code);
    });
    AttachViewers(frame, programDirectory);
    if (channelMode) {
        frame->SetChannelMode(true);
        // Opened before show() is called, so a file that cannot be shown ends the run without
        // reaching it.
        if (!frame->OpenPreviewFile(clientFile, true)) {
            delete frame;
            return 0;
        }
        frame->show();
    } else {
        frame->show();
    }
    loop.exec();
    delete frame;
    return quitCode;
}

int ViewerMain(int argc, char** argv)
{
    ClearConversionResult();
    InstallViewerCrashHandlers();
    InstallViewerCrashDialog(RunningProgramFolder());
    auto* pins = new CCrashSignalPins();
    QApplication application(argc, argv);
    InitResourceLanguage();
    std::vector<std::u16string> tokens;
    // Read after QApplication is built, because it removes the options it recognises from argc and
    // argv and would otherwise leave them to shift the token positions.
    for (int i = 0; i < argc; ++i) tokens.push_back(QString::fromLocal8Bit(argv[i]).toStdU16String());
    ViewerCommandLineResult parsed;
    if (!ParseViewerCommandLine(tokens, &parsed)) {
        RemoveViewerCrashDialog();
        delete pins;
        return 0;
    }
    gflSetPluginsPathname(PluginsPathname(parsed.programDirectory).c_str());
    gflLibraryInit();
    gflEnableLZW(1);
    RunViewer(parsed.clientFile, parsed.clientFile != nullptr, parsed.programDirectory);
    gflLibraryExit();
    DeleteConversionFolder();
    // Skips the destructors of application and of static objects, so cleanup that matters must
    // come before this line. The frame's quit code is dropped and the status is 0.
    _exit(0);
}
