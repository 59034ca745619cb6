/*
 * Keeps a linked list of function hooks and uses it to decide where other modules' calls of a
 * function land. Constructing a hook puts it at the head of the list, looks up the real function
 * and redirects foreign calls; destroying it unlinks it and picks the next target from what is
 * left. The two replacement functions absorb changes to pinned signals and hand the rest on.
 */
#include "viewer/app/import_hook.h"

#include <cerrno>
#include <cstring>

#include "engine/runtime/bounded_printf.h"
#include "platform/frame/debug_output_api.h"
#include "platform/frame/signal_interposer.h"
#include "platform/win32/file_api.h"
#include "platform/win32/thread_api.h"

namespace {

CImportHook* g_head = nullptr;

// The hook whose function other modules call, when it is live.
const CImportHook* FindHook(const char* functionName) noexcept
{
    // A hook that failed to set up stays in the list with a null entry point and is passed over
    // here, so it cannot become a target.
    for (const CImportHook* hook = g_head; hook != nullptr; hook = hook->Next()) {
        if (std::strcmp(hook->FunctionName(), functionName) == 0 && hook->RealEntryPoint() != nullptr) return hook;
    }
    return nullptr;
}

// Points other modules' calls at the newest live hook of the function, or
// back at the real function when none is left.
void ApplyRedirect(const char* functionName) noexcept
{
    const CImportHook* hook = FindHook(functionName);
    RedirectForeignCalls(functionName, hook != nullptr ? hook->Replacement() : nullptr);
}

void ReportMissing(const char* functionName) noexcept
{
    char16_t program[261];
    const DWORD length = GetModuleFileNameW(nullptr, program, 261);
    // A path that fills the buffer is cut at index 260; a shorter one, say 40 characters, ends at
    // index 40.
    program[length < 261 ? length : 260] = 0;
    char16_t line[1024];
    SnprintfW(line, 1024, u"[%4u - %s] impossible to find %S\r\n", unsigned(GetCurrentProcessId()), program,
              functionName);
    line[1023] = 0;
    OutputDebugStringW(line);
}

}  // namespace

// The module and function names are kept as pointers, so the strings must outlive the hook.
CImportHook::CImportHook(const char* calleeModule, const char* functionName, FARPROC replacement) noexcept
    : m_next(g_head),
      m_calleeModule(calleeModule),
      m_functionName(functionName),
      m_realEntryPoint(nullptr),
      m_replacement(replacement)
{
    g_head = this;
    m_realEntryPoint = GetLoadedLibraryEntryPoint(calleeModule, functionName);
    // The null entry point doubles as the "not live" mark. It is also set when the redirect is
    // refused, which keeps the destructor from touching a redirect this hook never made.
    if (m_realEntryPoint == nullptr || !RedirectForeignCalls(functionName, replacement)) {
        if (m_realEntryPoint == nullptr) ReportMissing(functionName != nullptr ? functionName : "");
        m_realEntryPoint = nullptr;
    }
}

CImportHook::~CImportHook()
{
    // Walking the links instead of the hooks makes removing the head the same assignment as
    // removing one further down.
    for (CImportHook** link = &g_head; *link != nullptr; link = &(*link)->m_next) {
        if (*link == this) {
            *link = m_next;
            break;
        }
    }
    // Runs after the unlinking, so the search cannot find this hook again. With hooks A and then B
    // on one function, destroying B sends calls to A.
    if (m_realEntryPoint != nullptr) ApplyRedirect(m_functionName);
}

CImportHook* CImportHook::Head() noexcept { return g_head; }

bool IsPinnedSignal(int signalNumber) noexcept
{
    switch (signalNumber) {
    case SIGSEGV:
    case SIGBUS:
    case SIGILL:
    case SIGFPE:
    case SIGABRT:
    case SIGTERM:
        return true;
    default:
        return false;
    }
}

int IgnoreExceptionFilterChange(int signalNumber, const struct sigaction* action, struct sigaction* previous)
{
    if (action == nullptr || !IsPinnedSignal(signalNumber)) return RealSigaction(signalNumber, action, previous);
    // Succeeds without effect; the caller sees what stays in force.
    if (previous != nullptr) RealSigaction(signalNumber, nullptr, previous);
    return 0;
}

void (*IgnoreSignalChange(int signalNumber, void (*handler)(int)))(int)
{
    if (!IsPinnedSignal(signalNumber)) return RealSignalEntry()(signalNumber, handler);
    struct sigaction current;
    std::memset(&current, 0, sizeof current);
    // A null action only queries, so the handler in force is read without being changed.
    if (RealSigaction(signalNumber, nullptr, &current) != 0) {
        errno = EINVAL;
        return SIG_ERR;
    }
    // A handler of the three-argument form answers as the one-argument form
    // would: the address the process runs.
    if ((current.sa_flags & SA_SIGINFO) == 0) return current.sa_handler;
    void (*inForce)(int) = nullptr;
    static_assert(sizeof inForce == sizeof current.sa_sigaction);
    std::memcpy(&inForce, &current.sa_sigaction, sizeof inForce);
    return inForce;
}

CCrashSignalPins::CCrashSignalPins() noexcept
    : m_sigaction(kCLibraryModule, "sigaction", reinterpret_cast<FARPROC>(&IgnoreExceptionFilterChange)),
      m_signal(kCLibraryModule, "signal", reinterpret_cast<FARPROC>(&IgnoreSignalChange))
{
}
