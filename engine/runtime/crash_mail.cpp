#include "engine/runtime/crash_mail.h"

#include <atomic>
#include <cstring>

#include "engine/runtime/bounded_printf.h"
#include "engine/runtime/crash_identity.h"
#include "engine/runtime/crash_state.h"
#include "engine/runtime/thread.h"
#include "platform/win32/crash_file_api.h"
#include "platform/win32/crash_spawn_api.h"
#include "platform/win32/thread_api.h"

namespace {

std::atomic<const char*> g_command{nullptr};
std::atomic<DWORD> g_mailThreadId{0};
std::atomic<bool> g_mailRunning{false};
std::atomic<bool> g_keepsDump{false};
CAThread g_mailThread;

constexpr unsigned kMailCommandWaitMs = 60000;
constexpr int kMaxAttachments = 16;

const char* MailCommand() noexcept
{
    if (const char* set = g_command.load()) return set;
    if (const char* env = CrashGetEnvironment("QM_CRASH_MAIL_COMMAND"); env != nullptr && env[0] != '\0') return env;
    return "xdg-email";
}

void WriteStderr(const char* text) noexcept
{
    if (text != nullptr) CrashWriteFile(2, text, std::strlen(text));
}

}  // namespace

void SetCrashMailCommand(const char* command) noexcept { g_command.store(command); }

bool SendCrashMail(const char* recipient, const char* subject, const char* body,
                   const CrashMailAttachment* attachments) noexcept
{
    SCrashState* state = GetCrashBuffer();
    if (state == nullptr || state->tempFolder[0] == '\0') return false;
    char reportPath[kCrashPathChars];
    const int fd = CrashCreateTempFile(state->tempFolder, reportPath, sizeof(reportPath), "crash_report_", ".txt");
    if (fd < 0) return false;
    const bool written = body == nullptr || CrashWriteFile(fd, body, std::strlen(body));
    CrashCloseFile(fd);
    if (!written) {
        CrashDeleteFile(reportPath);
        return false;
    }
    const char* argv[8 + 2 * kMaxAttachments];
    int n = 0;
    argv[n++] = MailCommand();
    argv[n++] = "--utf8";
    argv[n++] = "--subject";
    argv[n++] = subject != nullptr ? subject : "";
    argv[n++] = "--attach";
    argv[n++] = reportPath;
    for (int i = 0; attachments != nullptr && i < kMaxAttachments; ++i) {
        if (attachments[i].path == nullptr || attachments[i].fileName == nullptr) break;
        argv[n++] = "--attach";
        argv[n++] = attachments[i].path;
    }
    if (recipient != nullptr && recipient[0] != '\0') argv[n++] = recipient;
    argv[n] = nullptr;
    const long pid = CrashSpawnProcess(argv, nullptr, nullptr);
    int exitCode = -1;
    return pid > 0 && CrashWaitProcess(pid, kMailCommandWaitMs, &exitCode) && exitCode == 0;
}

void ShowCrashMailFailure() noexcept
{
    SCrashState* state = GetCrashBuffer();
    const char* text = GetCrashTextA(state, kCrashTextMailFailed);
    if (text == nullptr) return;
    WriteStderr(GetCrashIdentity().productText);
    WriteStderr(": ");
    WriteStderr(text);
    WriteStderr("\n");
}

unsigned CrashMailThread(void*)
{
    std::atomic<int32_t>& stage = CrashStage();
    if (stage.load() > 2) {
        ShowCrashMailFailure();
        return 0;
    }
    g_mailThreadId.store(GetCurrentThreadId());
    stage.store(3);
    SCrashState* state = GetCrashBuffer();
    const SCrashIdentity& identity = GetCrashIdentity();
    bool ok = false;
    if (state != nullptr) {
        // The attachment list lives in the scratch area.
        CrashMailAttachment* list = nullptr;
        const bool attachDump = state->dumpPath[0] != '\0' && state->dumpEmbedded == 0;
        if (attachDump) {
            list = reinterpret_cast<CrashMailAttachment*>(state->scratch);
            list[0] = {state->dumpPath, "minidump.dmp"};
            list[1] = {nullptr, nullptr};
        }
        ok = SendCrashMail(identity.supportAddress, GetCrashTextA(state, kCrashTextSubject), state->reportText, list);
        if (ok && attachDump) g_keepsDump.store(true);
    }
    if (!ok) ShowCrashMailFailure();
    g_mailThreadId.store(0);
    stage.store(2);
    g_mailRunning.store(false);
    return 0;
}

bool StartCrashMailThread() noexcept
{
    if (CrashStage().load() > 2) {
        ShowCrashMailFailure();
        return false;
    }
    bool expected = false;
    if (!g_mailRunning.compare_exchange_strong(expected, true)) {
        ShowCrashMailFailure();
        return false;
    }
    if (!g_mailThread.Start(&CrashMailThread, nullptr)) {
        g_mailRunning.store(false);
        return false;
    }
    return true;
}

bool WaitCrashMailThread(unsigned timeoutMs) noexcept
{
    for (unsigned waited = 0; g_mailRunning.load(); waited += 10) {
        if (waited >= timeoutMs) return false;
        Sleep(10);
    }
    return true;
}

DWORD CrashMailThreadId() noexcept { return g_mailThreadId.load(); }
bool CrashMailKeepsDump() noexcept { return g_keepsDump.load(); }
