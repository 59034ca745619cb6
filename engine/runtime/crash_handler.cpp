#include "engine/runtime/crash_handler.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "engine/runtime/crash_dump.h"
#include "engine/runtime/crash_mail.h"
#include "engine/runtime/crash_report.h"
#include "engine/runtime/crash_state.h"
#include "engine/runtime/dyn_array.h"
#include "engine/runtime/import_patch.h"
#include "engine/runtime/spin_lock.h"
#include "platform/win32/code_pages.h"
#include "platform/win32/crash_file_api.h"
#include "engine/runtime/thread.h"
#include "engine/runtime/win32_api.h"
#include "platform/win32/file_api.h"
#include "platform/win32/memory_status_api.h"
#include "platform/win32/module_api.h"
#include "platform/win32/private_heap_api.h"
#include "platform/win32/thread_api.h"
#include "platform/win32/version_api.h"

namespace {

std::atomic<bool> g_filterInstalled{false};
SpinLockWord g_armedLock{0};
CADynArray<uint32_t>* g_armedThreads = nullptr;
SImportHook g_filterHook{};
std::atomic<DWORD> g_crashOwner{0};
std::atomic<CrashProcessEnd> g_processEnd{nullptr};

// shell32's documents-folder call, bound at run time.
class CWShellApiAnsi : public CWin32Api {
public:
    using PFN_SHGetSpecialFolderPathA = BOOL (*)(HANDLE, LPSTR, int, BOOL) noexcept;

    CWShellApiAnsi() noexcept
    {
        static const char* const kNames[] = {"SHGetSpecialFolderPathA"};
        if (LoadModule("shell32.dll")) BindEntryPoints(kNames, m_entries, 1);
    }
    PFN_SHGetSpecialFolderPathA Get() const noexcept
    {
        return IsAvailable() ? reinterpret_cast<PFN_SHGetSpecialFolderPathA>(m_entries[0]) : nullptr;
    }

private:
    FARPROC m_entries[1] = {};
};

constexpr int CSIDL_PERSONAL = 5;

FARPROC BindEntry(HMODULE module, const char* name) noexcept
{
    return module != nullptr ? GetProcAddress(module, name) : nullptr;
}

void PrepareState(SCrashState* state) noexcept
{
    // 1. Template buffer of the crash dialog (a new one each time).
    if (state->templateBuffer != nullptr) HeapFree(GetCrashHeap(), 0, state->templateBuffer);
    state->templateBuffer =
        static_cast<unsigned char*>(HeapAlloc(GetCrashHeap(), HEAP_ZERO_MEMORY, kCrashTemplateBytes));
    // 2. Memory figures.
    const UINT mode = SetErrorMode(SEM_NOOPENFILEERRORBOX);
    if (state->psapiModule != nullptr) FreeLibrary(state->psapiModule);
    state->psapiModule = LoadLibraryA("psapi.dll");
    SetErrorMode(mode);
    state->processMemoryEntry = BindEntry(state->psapiModule, "GetProcessMemoryInfo");
    const HMODULE kernel32 = LoadLibraryA("kernel32.dll");
    state->globalMemoryEntry = BindEntry(kernel32, "GlobalMemoryStatusEx");
    if (kernel32 != nullptr) FreeLibrary(kernel32);
    // 3. Temporary folder.
    const DWORD tempLength = GetTempPathA(kCrashPathChars, state->tempFolder);
    if (tempLength == 0 || tempLength >= kCrashPathChars) state->tempFolder[0] = '\0';
    // 4. Documents folder.
    static CWShellApiAnsi shell;
    state->documentsFolder[0] = '\0';
    if (auto get = shell.Get()) {
        if (!get(nullptr, state->documentsFolder, CSIDL_PERSONAL, FALSE)) state->documentsFolder[0] = '\0';
    }
    // 5. System family and the program's path.
    state->unicodeSystem = (GetVersion() & 0x80000000u) == 0 ? 1 : 0;
    state->modulePath[0] = 0;
    if (state->unicodeSystem) {
        const DWORD n = GetModuleFileNameW(nullptr, state->modulePath, kCrashPathChars);
        if (n == 0 || n >= kCrashPathChars) state->modulePath[0] = 0;
    } else {
        char narrow[kCrashPathChars];
        const DWORD n = GetModuleFileNameA(nullptr, narrow, kCrashPathChars);
        if (n > 0 && n < kCrashPathChars) {
            const int units = MultiByteToWideChar(CP_ACP, 0, narrow, -1, state->modulePath, kCrashPathChars);
            if (units <= 0) state->modulePath[0] = 0;
        }
    }
    state->modulePath[kCrashPathChars - 1] = 0;
    // 6. The compressor of the embedded dump.
    state->gzip.Init(9);
    // 7. The texts.
    RefreshCrashTexts(state);
}

void ThreadStartHookProc() { CrashGuardThread(); }

// A library's constructors have run by now and may have put handlers of
// their own on the fatal signals.
void LibraryLoadHookProc(HMODULE) noexcept
{
    if (g_filterInstalled.load()) RestoreCrashSignalHandlers();
}

void InstallProcessWide() noexcept
{
    bool expected = false;
    if (!g_filterInstalled.compare_exchange_strong(expected, true)) return;
    SetUnhandledExceptionFilter(&CrashExceptionFilter);
    InstallImportHook(&g_filterHook, "Kernel32.dll", "SetUnhandledExceptionFilter",
                      reinterpret_cast<FARPROC>(&CrashNoopSetUnhandledExceptionFilter), true);
    std::set_new_handler(&CrashNewHandler);
    SetSignalPseudoExceptionCodes(kCrashAbort, kCrashFloatingPoint, kCrashIllegalInstruction, kCrashIllegalStorage);
    InstallCrashSignalHandlers();
    SetLibraryLoadHook(&LibraryLoadHookProc);
}

void ArmThread() noexcept
{
    std::set_terminate(&CrashTerminateHandler);
    ArmThreadCrashSignals();
}

void DeleteDumpFile(SCrashState* state) noexcept
{
    if (state == nullptr) return;
    if (state->dumpPath[0] != '\0' && !CrashMailKeepsDump()) CrashDeleteFile(state->dumpPath);
    state->dumpPath[0] = '\0';
    state->dumpEmbedded = 0;
}

[[noreturn]] void EndProcess() noexcept
{
    if (const CrashProcessEnd end = g_processEnd.load()) end();
    TerminateCurrentProcess(kCrashExitCode);
}

[[noreturn]] void Park() noexcept
{
    // The first crash ends the process; this thread only waits for that.
    for (;;) Sleep(1000);
}

}  // namespace

void SetCrashProcessEnd(CrashProcessEnd end) noexcept { g_processEnd.store(end); }

bool InstallCrashHandler(const SCrashIdentity* identity) noexcept
{
    if (identity != nullptr) {
        StoreCrashIdentity(*identity);
        if (SCrashState* state = CreateCrashState()) PrepareState(state);
    } else {
        if (SCrashState* state = GetCrashBuffer(); state != nullptr && state->psapiModule != nullptr) {
            FreeLibrary(state->psapiModule);
            state->psapiModule = nullptr;
        }
        DestroyCrashState();
    }
    InstallProcessWide();
    CrashGuardThread();
    SetThreadStartHook(&ThreadStartHookProc);
    return true;
}

bool CrashGuardThread() noexcept
{
    static std::atomic<bool> listReady{false};
    if (!listReady.load(std::memory_order_acquire)) {
        ScopedSpinLock lock(&g_armedLock);
        if (g_armedThreads == nullptr) g_armedThreads = new (std::nothrow) CADynArray<uint32_t>();
        listReady.store(true, std::memory_order_release);
    }
    if (!g_filterInstalled.load()) return false;
    // Signal handlers are process-wide here: any code that ran since the
    // last check may have replaced ours, armed thread or not.
    RestoreCrashSignalHandlers();
    ScopedSpinLock lock(&g_armedLock);
    if (g_armedThreads == nullptr) return false;
    const uint32_t self = GetCurrentThreadId();
    for (uint32_t i = 0; i < g_armedThreads->Count(); ++i)
        if ((*g_armedThreads)[i] == self) return false;
    if (!g_armedThreads->Append(self)) return false;
    ArmThread();
    return true;
}

LONG CrashExceptionFilter(EXCEPTION_POINTERS* pointers) noexcept
{
    SCrashState* state = GetCrashBuffer();
    const SCrashIdentity& identity = GetCrashIdentity();
    if (state == nullptr || identity.callback == nullptr) EndProcess();

    std::atomic<int32_t>& stage = CrashStage();
    const DWORD self = GetCurrentThreadId();
    int32_t idle = 0;
    if (stage.compare_exchange_strong(idle, 1)) {
        g_crashOwner.store(self);
        ClearCrashTimeState(state);
        WriteCrashReport(pointers, state->reportText, kCrashReportChars);
        if (identity.keptDumpLevel != 0 && identity.crashFolder[0] != '\0') {
            char kept[kCrashPathChars];
            WriteCrashDump(pointers, identity.keptDumpLevel, true, kept);  // the file stays
        }
        if (identity.reportDumpLevel != 0) {
            WriteCrashDump(pointers, identity.reportDumpLevel, false, state->dumpPath);
            if (state->dumpPath[0] != '\0' && AppendEmbeddedDump(state->reportText, kCrashReportChars))
                state->dumpEmbedded = 1;
        }
    } else if (g_crashOwner.load() != self) {
        // A crash of the mail thread ends the process; any other thread parks.
        if (stage.load() == 3 && CrashMailThreadId() == self) {
            DeleteDumpFile(state);
            EndProcess();
        }
        Park();
    }

    const int32_t now = stage.load();
    if (now < 2) {
        stage.store(2);
        identity.callback();
        // A mail step started from the dialog finishes before the end.
        WaitCrashMailThread(kCrashMailWaitMs);
    } else if (now < 3) {
        // A crash inside the callback: mail the report, and wait (bounded) for
        // the mail step so the process does not end under it.
        if (StartCrashMailThread()) WaitCrashMailThread(kCrashMailWaitMs);
    } else {
        WaitCrashMailThread(kCrashMailWaitMs);
    }
    DeleteDumpFile(state);
    EndProcess();
}

__attribute__((noinline)) void RaiseCrashWithCode(DWORD code) noexcept
{
    EXCEPTION_RECORD record{};
    CONTEXT context{};
    RtlCaptureContext(&context);
    record.ExceptionCode = code;
    record.ExceptionAddress = __builtin_return_address(0);
    EXCEPTION_POINTERS pointers{&record, &context};
    const LPTOP_LEVEL_EXCEPTION_FILTER filter = GetUnhandledExceptionFilterForTest();
    if (filter != nullptr) filter(&pointers);
    EndProcess();
}

void CrashPureVirtualHandler() noexcept { RaiseCrashWithCode(kCrashPureVirtualCall); }
void CrashNewHandler() noexcept { RaiseCrashWithCode(kCrashNewFailed); }
void CrashTerminateHandler() noexcept { RaiseCrashWithCode(kCrashUnhandledTyped); }

LPTOP_LEVEL_EXCEPTION_FILTER CrashNoopSetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER) noexcept
{
    return nullptr;
}

// The run-time library calls this for a call of a pure virtual function.
// Before the handler is installed it ends the process as the library does.
extern "C" void __cxa_pure_virtual()
{
    if (g_filterInstalled.load()) CrashPureVirtualHandler();
    std::abort();
}
