#include "platform/win32/crash_signal_api.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/win32/module_api.h"

namespace {

// ---- filter and signals ---------------------------------------------------------

std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_filter{nullptr};
std::atomic<DWORD> g_abortCode{0};
std::atomic<DWORD> g_fpeCode{0};
std::atomic<DWORD> g_illCode{0};
std::atomic<DWORD> g_segvCode{0};
std::atomic<bool> g_signalsInstalled{false};

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr size_t kAltStackSize = 256 * 1024;
constexpr size_t kGuardSize = 4096;

struct ThreadCrashState {
    bool armed = false;
    void* mapping = nullptr;
    size_t mappingSize = 0;
    uint64_t stackLow = 0;
    uint64_t stackHigh = 0;

    ~ThreadCrashState()
    {
        if (mapping == nullptr) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
        munmap(mapping, mappingSize);
    }
};

thread_local ThreadCrashState t_crash;

bool ReadStackBounds(uint64_t* low, uint64_t* high) noexcept
{
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return false;
    void* address = nullptr;
    size_t size = 0;
    const bool ok = pthread_attr_getstack(&attr, &address, &size) == 0;
    pthread_attr_destroy(&attr);
    if (!ok || address == nullptr) return false;
    *low = reinterpret_cast<uint64_t>(address);
    *high = *low + size;
    return true;
}

void ContextFromUcontext(const ucontext_t* uc, CONTEXT* context) noexcept
{
    const greg_t* g = uc->uc_mcontext.gregs;
    context->ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER | CONTEXT_SEGMENTS;
    context->EFlags = static_cast<DWORD>(g[REG_EFL]);
    const uint64_t csgsfs = static_cast<uint64_t>(g[REG_CSGSFS]);
    context->SegCs = static_cast<WORD>(csgsfs & 0xFFFF);
    context->SegGs = static_cast<WORD>((csgsfs >> 16) & 0xFFFF);
    context->SegFs = static_cast<WORD>((csgsfs >> 32) & 0xFFFF);
    context->SegSs = static_cast<WORD>((csgsfs >> 48) & 0xFFFF);
    context->SegDs = 0;
    context->SegEs = 0;
    context->Rax = static_cast<DWORD64>(g[REG_RAX]);
    context->Rcx = static_cast<DWORD64>(g[REG_RCX]);
    context->Rdx = static_cast<DWORD64>(g[REG_RDX]);
    context->Rbx = static_cast<DWORD64>(g[REG_RBX]);
    context->Rsp = static_cast<DWORD64>(g[REG_RSP]);
    context->Rbp = static_cast<DWORD64>(g[REG_RBP]);
    context->Rsi = static_cast<DWORD64>(g[REG_RSI]);
    context->Rdi = static_cast<DWORD64>(g[REG_RDI]);
    context->R8 = static_cast<DWORD64>(g[REG_R8]);
    context->R9 = static_cast<DWORD64>(g[REG_R9]);
    context->R10 = static_cast<DWORD64>(g[REG_R10]);
    context->R11 = static_cast<DWORD64>(g[REG_R11]);
    context->R12 = static_cast<DWORD64>(g[REG_R12]);
    context->R13 = static_cast<DWORD64>(g[REG_R13]);
    context->R14 = static_cast<DWORD64>(g[REG_R14]);
    context->R15 = static_cast<DWORD64>(g[REG_R15]);
    context->Rip = static_cast<DWORD64>(g[REG_RIP]);
}

// Codes of faults raised by an instruction; 0 when the signal was sent by a
// process (si_code at or below 0) and so carries no exception.
DWORD HardwareCode(int signal, const siginfo_t* info, const ucontext_t* uc, EXCEPTION_RECORD* record) noexcept
{
    if (info == nullptr || info->si_code <= 0) return 0;
    const uint64_t address = reinterpret_cast<uint64_t>(info->si_addr);
    switch (signal) {
    case SIGSEGV: {
        // Page-fault error code bit 1: the access was a write.
        const bool write = uc != nullptr && (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0;
        record->NumberParameters = 2;
        record->ExceptionInformation[0] = write ? 1 : 0;
        record->ExceptionInformation[1] = static_cast<ULONG_PTR>(address);
        // A fault just below the stack of an armed thread is its overflow.
        if (t_crash.stackLow != 0 && address < t_crash.stackLow + kGuardSize && address + 64 * 1024 >= t_crash.stackLow)
            return EXCEPTION_STACK_OVERFLOW;
        return EXCEPTION_ACCESS_VIOLATION;
    }
    case SIGBUS:
        if (info->si_code == BUS_ADRALN) return EXCEPTION_DATATYPE_MISALIGNMENT;
        record->NumberParameters = 3;
        record->ExceptionInformation[0] = 0;
        record->ExceptionInformation[1] = static_cast<ULONG_PTR>(address);
        record->ExceptionInformation[2] = 0xC0000185;  // the I/O device error status
        return EXCEPTION_IN_PAGE_ERROR;
    case SIGFPE:
        switch (info->si_code) {
        case FPE_INTDIV:
            return EXCEPTION_INT_DIVIDE_BY_ZERO;
        case FPE_INTOVF:
            return EXCEPTION_INT_OVERFLOW;
        case FPE_FLTDIV:
            return EXCEPTION_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF:
            return EXCEPTION_FLT_OVERFLOW;
        case FPE_FLTUND:
            return EXCEPTION_FLT_UNDERFLOW;
        case FPE_FLTRES:
            return EXCEPTION_FLT_INEXACT_RESULT;
        case FPE_FLTINV:
            return EXCEPTION_FLT_INVALID_OPERATION;
        case FPE_FLTSUB:
            return EXCEPTION_ARRAY_BOUNDS_EXCEEDED;
        default:
            return 0;
        }
    case SIGILL:
        return info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG ? EXCEPTION_PRIV_INSTRUCTION
                                                                          : EXCEPTION_ILLEGAL_INSTRUCTION;
    default:
        return 0;
    }
}

DWORD PseudoCode(int signal) noexcept
{
    switch (signal) {
    case SIGABRT:
        return g_abortCode.load();
    case SIGFPE:
        return g_fpeCode.load();
    case SIGILL:
        return g_illCode.load();
    default:
        return g_segvCode.load();
    }
}

constexpr int kCrashSignalFlags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;

void CrashSignalHandler(int signal, siginfo_t* info, void* ucontext) noexcept;

struct sigaction CrashSignalAction() noexcept
{
    struct sigaction action {};
    action.sa_sigaction = &CrashSignalHandler;
    action.sa_flags = kCrashSignalFlags;
    sigemptyset(&action.sa_mask);
    return action;
}

void DefaultAction(int signal) noexcept
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
}

void CrashSignalHandler(int signal, siginfo_t* info, void* ucontext) noexcept
{
    const int savedErrno = errno;
    const auto* uc = static_cast<const ucontext_t*>(ucontext);
    EXCEPTION_RECORD record{};
    CONTEXT context{};
    if (uc != nullptr) ContextFromUcontext(uc, &context);
    DWORD code = signal == SIGABRT ? 0 : HardwareCode(signal, info, uc, &record);
    if (code == 0) {
        record.NumberParameters = 0;
        code = PseudoCode(signal);
        record.ExceptionAddress = reinterpret_cast<void*>(context.Rip);
    } else {
        record.ExceptionAddress = reinterpret_cast<void*>(context.Rip);
    }
    record.ExceptionCode = code;
    EXCEPTION_POINTERS pointers{&record, uc != nullptr ? &context : nullptr};
    const LPTOP_LEVEL_EXCEPTION_FILTER filter = g_filter.load();
    if (filter != nullptr && code != 0) filter(&pointers);
    // The filter declined (or there is none): the signal's own action.
    errno = savedErrno;
    DefaultAction(signal);
}

}  // namespace

// ---- filter -------------------------------------------------------------------------------

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) noexcept
{
    using Fn = LPTOP_LEVEL_EXCEPTION_FILTER (*)(LPTOP_LEVEL_EXCEPTION_FILTER) noexcept;
    if (const FARPROC replacement = GetEntryPointRedirect("kernel32.dll", "SetUnhandledExceptionFilter"))
        return reinterpret_cast<Fn>(replacement)(filter);
    return ExchangeUnhandledExceptionFilter(filter);
}

LPTOP_LEVEL_EXCEPTION_FILTER ExchangeUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) noexcept
{
    return g_filter.exchange(filter);
}

LPTOP_LEVEL_EXCEPTION_FILTER GetUnhandledExceptionFilterForTest() noexcept { return g_filter.load(); }

__attribute__((noinline)) void RtlCaptureContext(CONTEXT* context) noexcept
{
    if (context == nullptr) return;
    ucontext_t uc;
    std::memset(&uc, 0, sizeof(uc));
    if (getcontext(&uc) == 0) {
        ContextFromUcontext(&uc, context);
        // EFlags and the segment words are not saved by getcontext.
        context->EFlags = 0;
    } else {
        std::memset(context, 0, sizeof(*context));
        context->ContextFlags = CONTEXT_CONTROL;
    }
    context->Rip = reinterpret_cast<DWORD64>(__builtin_return_address(0));
    context->Rsp = reinterpret_cast<DWORD64>(__builtin_frame_address(0)) + 16;
}

bool InstallCrashSignalHandlers() noexcept
{
    bool expected = false;
    if (!g_signalsInstalled.compare_exchange_strong(expected, true)) return true;
    const struct sigaction action = CrashSignalAction();
    bool ok = true;
    for (int signal : kFatalSignals) ok = sigaction(signal, &action, nullptr) == 0 && ok;
    return ok;
}

int RestoreCrashSignalHandlers() noexcept
{
    if (!g_signalsInstalled.load()) return 0;
    const struct sigaction action = CrashSignalAction();
    int restored = 0;
    for (int signal : kFatalSignals) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) != 0) continue;
        const bool ours = (current.sa_flags & SA_SIGINFO) != 0 && current.sa_sigaction == &CrashSignalHandler &&
                          (current.sa_flags & kCrashSignalFlags) == kCrashSignalFlags;
        if (!ours && sigaction(signal, &action, nullptr) == 0) ++restored;
    }
    return restored;
}

bool ArmThreadCrashSignals() noexcept
{
    if (t_crash.armed) return false;
    const size_t size = kAltStackSize + kGuardSize;
    void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED) return false;
    // The lowest page is a guard, so an overflow of the signal stack faults.
    mprotect(mapping, kGuardSize, PROT_NONE);
    stack_t stack{};
    stack.ss_sp = static_cast<unsigned char*>(mapping) + kGuardSize;
    stack.ss_size = kAltStackSize;
    stack.ss_flags = 0;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(mapping, size);
        return false;
    }
    t_crash.mapping = mapping;
    t_crash.mappingSize = size;
    ReadStackBounds(&t_crash.stackLow, &t_crash.stackHigh);
    t_crash.armed = true;
    return true;
}

bool GetCurrentThreadStackBounds(uint64_t* low, uint64_t* high) noexcept
{
    if (low == nullptr || high == nullptr) return false;
    if (t_crash.stackLow != 0) {
        *low = t_crash.stackLow;
        *high = t_crash.stackHigh;
        return true;
    }
    return ReadStackBounds(low, high);
}

void SetSignalPseudoExceptionCodes(DWORD abortCode, DWORD fpeCode, DWORD illCode, DWORD segvCode) noexcept
{
    g_abortCode.store(abortCode);
    g_fpeCode.store(fpeCode);
    g_illCode.store(illCode);
    g_segvCode.store(segvCode);
}

void TerminateCurrentProcess(UINT exitCode) noexcept { _exit(static_cast<int>(exitCode)); }
