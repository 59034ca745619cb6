#include "platform/win32/crash_signal_api.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/win32/last_error.h"
#include "platform/win32/memory_status_api.h"
#include "platform/win32/module_api.h"
#include "platform/win32/win_errors.h"

namespace {

// ---- small async-signal-safe helpers -----------------------------------------

bool EqualNoCase(const char* a, const char* b) noexcept
{
    if (a == nullptr || b == nullptr) return false;
    for (;; ++a, ++b) {
        char ca = *a;
        char cb = *b;
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<char>(cb - 'A' + 'a');
        if (ca != cb) return false;
        if (ca == '\0') return true;
    }
}

class TinyLock {
public:
    void Lock() noexcept
    {
        while (m_flag.exchange(true, std::memory_order_acquire)) sched_yield();
    }
    void Unlock() noexcept { m_flag.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_flag{false};
};

class TinyGuard {
public:
    explicit TinyGuard(TinyLock& lock) noexcept : m_lock(lock) { m_lock.Lock(); }
    ~TinyGuard() { m_lock.Unlock(); }
    TinyGuard(const TinyGuard&) = delete;
    TinyGuard& operator=(const TinyGuard&) = delete;

private:
    TinyLock& m_lock;
};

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
        if (t_crash.stackLow != 0 && address < t_crash.stackLow + kGuardSize &&
            address + 64 * 1024 >= t_crash.stackLow)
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
        case FPE_INTDIV: return EXCEPTION_INT_DIVIDE_BY_ZERO;
        case FPE_INTOVF: return EXCEPTION_INT_OVERFLOW;
        case FPE_FLTDIV: return EXCEPTION_FLT_DIVIDE_BY_ZERO;
        case FPE_FLTOVF: return EXCEPTION_FLT_OVERFLOW;
        case FPE_FLTUND: return EXCEPTION_FLT_UNDERFLOW;
        case FPE_FLTRES: return EXCEPTION_FLT_INEXACT_RESULT;
        case FPE_FLTINV: return EXCEPTION_FLT_INVALID_OPERATION;
        case FPE_FLTSUB: return EXCEPTION_ARRAY_BOUNDS_EXCEEDED;
        default: return 0;
        }
    case SIGILL:
        return info->si_code == ILL_PRVOPC || info->si_code == ILL_PRVREG ? EXCEPTION_PRIV_INSTRUCTION
                                                                           : EXCEPTION_ILLEGAL_INSTRUCTION;
    default: return 0;
    }
}

DWORD PseudoCode(int signal) noexcept
{
    switch (signal) {
    case SIGABRT: return g_abortCode.load();
    case SIGFPE: return g_fpeCode.load();
    case SIGILL: return g_illCode.load();
    default: return g_segvCode.load();
    }
}

void DefaultAction(int signal) noexcept
{
    struct sigaction action{};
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

// ---- crash entry points ------------------------------------------------------------

struct CrashEntry {
    const char* module;
    const char* name;
    FARPROC address;
    std::atomic<bool> missing;
};

CrashEntry* CrashEntries(size_t* count) noexcept
{
    static CrashEntry entries[] = {
        {"kernel32.dll", "SetUnhandledExceptionFilter", reinterpret_cast<FARPROC>(&SetUnhandledExceptionFilter), {}},
        {"kernel32.dll", "GlobalMemoryStatusEx", reinterpret_cast<FARPROC>(&GlobalMemoryStatusEx), {}},
        {"psapi.dll", "GetProcessMemoryInfo", reinterpret_cast<FARPROC>(&GetProcessMemoryInfo), {}},
    };
    *count = sizeof(entries) / sizeof(entries[0]);
    return entries;
}

// ---- import tables -----------------------------------------------------------------------

TinyLock g_importLock;
IMPORT_MODULE* g_catalog = nullptr;  // every catalogued module, loaded or not
char g_kernel32Tag;                    // the handle "Kernel32.dll" answers to

HMODULE Kernel32Handle() noexcept { return reinterpret_cast<HMODULE>(&g_kernel32Tag); }

const char* const kProgramKernel32Names[] = {"SetUnhandledExceptionFilter", "LoadLibraryA", "LoadLibraryExA",
                                             "GetProcAddress", nullptr};
FARPROC g_programKernel32Slots[5] = {};
IMPORT_DESCRIPTOR g_programImports[] = {
    {"Kernel32.dll", kProgramKernel32Names, g_programKernel32Slots},
    {nullptr, nullptr, nullptr},
};
IMPORT_MODULE g_programModule = {"quillmend", g_programImports, false, true, nullptr};

FARPROC LoadSlot(FARPROC* slot) noexcept { return __atomic_load_n(slot, __ATOMIC_ACQUIRE); }
void StoreSlot(FARPROC* slot, FARPROC value) noexcept { __atomic_store_n(slot, value, __ATOMIC_RELEASE); }

void BindSlots(IMPORT_MODULE* module) noexcept
{
    for (IMPORT_DESCRIPTOR* d = module->imports; d != nullptr && d->libraryName != nullptr; ++d) {
        const HMODULE library = ImportLoadLibraryA(d->libraryName);
        for (size_t i = 0; d->functionNames[i] != nullptr; ++i)
            StoreSlot(&d->slots[i], ImportGetProcAddress(library, d->functionNames[i]));
    }
}

IMPORT_MODULE* ProgramModule() noexcept
{
    static const bool bound = [] {
        BindSlots(&g_programModule);
        return true;
    }();
    (void)bound;
    return &g_programModule;
}

bool IsLoadedImportModule(HMODULE module) noexcept
{
    if (reinterpret_cast<IMPORT_MODULE*>(module) == &g_programModule) return true;
    TinyGuard guard(g_importLock);
    for (IMPORT_MODULE* m = g_catalog; m != nullptr; m = m->next)
        if (reinterpret_cast<HMODULE>(m) == module) return m->loaded;
    return false;
}

bool SlotInModule(IMPORT_MODULE* module, FARPROC* slot) noexcept
{
    for (IMPORT_DESCRIPTOR* d = module->imports; d != nullptr && d->libraryName != nullptr; ++d)
        for (size_t i = 0; d->functionNames[i] != nullptr; ++i)
            if (&d->slots[i] == slot) return true;
    return false;
}

}  // namespace

// ---- filter -------------------------------------------------------------------------------

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) noexcept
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
    struct sigaction action{};
    action.sa_sigaction = &CrashSignalHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    bool ok = true;
    for (int signal : kFatalSignals) ok = sigaction(signal, &action, nullptr) == 0 && ok;
    return ok;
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

FARPROC GetCrashEntryPoint(LPCSTR moduleName, LPCSTR procName) noexcept
{
    size_t count = 0;
    CrashEntry* entries = CrashEntries(&count);
    for (size_t i = 0; i < count; ++i) {
        if (EqualNoCase(entries[i].module, moduleName) && procName != nullptr &&
            std::strcmp(entries[i].name, procName) == 0)
            return entries[i].missing.load() ? nullptr : entries[i].address;
    }
    return nullptr;
}

bool SetCrashEntryPointMissingForTest(LPCSTR procName, bool missing) noexcept
{
    size_t count = 0;
    CrashEntry* entries = CrashEntries(&count);
    for (size_t i = 0; i < count; ++i) {
        if (procName != nullptr && std::strcmp(entries[i].name, procName) == 0) {
            entries[i].missing.store(missing);
            return true;
        }
    }
    return false;
}

// ---- import tables --------------------------------------------------------------------------------

void AddImportModuleToCatalog(IMPORT_MODULE* module) noexcept
{
    if (module == nullptr) return;
    TinyGuard guard(g_importLock);
    module->loaded = false;
    module->next = g_catalog;
    g_catalog = module;
}

void ResetImportModulesForTest() noexcept
{
    // The records may be gone already (a test's locals): they are dropped,
    // not touched.
    TinyGuard guard(g_importLock);
    g_catalog = nullptr;
}

HMODULE GetProgramImportModule() noexcept { return reinterpret_cast<HMODULE>(ProgramModule()); }

LPTOP_LEVEL_EXCEPTION_FILTER ProgramSetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) noexcept
{
    using Fn = LPTOP_LEVEL_EXCEPTION_FILTER (*)(LPTOP_LEVEL_EXCEPTION_FILTER) noexcept;
    const FARPROC slot = LoadSlot(&ProgramModule()->imports[0].slots[0]);
    return slot == nullptr ? nullptr : reinterpret_cast<Fn>(slot)(filter);
}

HMODULE ProgramLoadLibraryA(LPCSTR name) noexcept
{
    using Fn = HMODULE (*)(LPCSTR) noexcept;
    const FARPROC slot = LoadSlot(&ProgramModule()->imports[0].slots[1]);
    return slot == nullptr ? nullptr : reinterpret_cast<Fn>(slot)(name);
}

HMODULE ProgramLoadLibraryExA(LPCSTR name, HANDLE file, DWORD flags) noexcept
{
    using Fn = HMODULE (*)(LPCSTR, HANDLE, DWORD) noexcept;
    const FARPROC slot = LoadSlot(&ProgramModule()->imports[0].slots[2]);
    return slot == nullptr ? nullptr : reinterpret_cast<Fn>(slot)(name, file, flags);
}

FARPROC ProgramGetProcAddress(HMODULE module, LPCSTR name) noexcept
{
    using Fn = FARPROC (*)(HMODULE, LPCSTR) noexcept;
    const FARPROC slot = LoadSlot(&ProgramModule()->imports[0].slots[3]);
    return slot == nullptr ? nullptr : reinterpret_cast<Fn>(slot)(module, name);
}

HMODULE ImportLoadLibraryA(LPCSTR name) noexcept { return ImportLoadLibraryExA(name, nullptr, 0); }

HMODULE ImportLoadLibraryExA(LPCSTR name, HANDLE /*file*/, DWORD flags) noexcept
{
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (EqualNoCase(name, "kernel32.dll")) return Kernel32Handle();
    IMPORT_MODULE* found = nullptr;
    bool bind = false;
    {
        TinyGuard guard(g_importLock);
        for (IMPORT_MODULE* m = g_catalog; m != nullptr; m = m->next) {
            if (EqualNoCase(m->name, name)) {
                found = m;
                break;
            }
        }
        const bool asData =
            (flags & (LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE)) != 0;
        if (found != nullptr && !found->loaded && !asData) {
            found->loaded = true;
            bind = true;
        }
    }
    if (found != nullptr) {
        // A module mapped as data is not run, so its imports stay unbound.
        if (bind) BindSlots(found);
        return reinterpret_cast<HMODULE>(found);
    }
    return LoadLibraryA(name);
}

FARPROC ImportGetProcAddress(HMODULE module, LPCSTR name) noexcept
{
    if (module == Kernel32Handle()) {
        if (name == nullptr) return nullptr;
        if (std::strcmp(name, "LoadLibraryA") == 0) return reinterpret_cast<FARPROC>(&ImportLoadLibraryA);
        if (std::strcmp(name, "LoadLibraryExA") == 0) return reinterpret_cast<FARPROC>(&ImportLoadLibraryExA);
        if (std::strcmp(name, "GetProcAddress") == 0) return reinterpret_cast<FARPROC>(&ImportGetProcAddress);
        if (FARPROC crash = GetCrashEntryPoint("kernel32.dll", name)) return crash;
        const HMODULE kernel32 = LoadLibraryA("kernel32.dll");
        const FARPROC address = kernel32 == nullptr ? nullptr : GetProcAddress(kernel32, name);
        if (kernel32 != nullptr) FreeLibrary(kernel32);
        if (address == nullptr) SetLastError(ERROR_PROC_NOT_FOUND);
        return address;
    }
    if (IsLoadedImportModule(module)) {
        // Import modules export nothing.
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return GetProcAddress(module, name);
}

HMODULE GetModuleHandleA(LPCSTR name) noexcept
{
    if (EqualNoCase(name, "kernel32.dll")) return Kernel32Handle();
    TinyGuard guard(g_importLock);
    for (IMPORT_MODULE* m = g_catalog; m != nullptr; m = m->next)
        if (m->loaded && EqualNoCase(m->name, name)) return reinterpret_cast<HMODULE>(m);
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

size_t EnumImportModules(HMODULE* modules, size_t capacity) noexcept
{
    size_t count = 0;
    if (modules != nullptr && capacity > 0) modules[0] = GetProgramImportModule();
    count = 1;
    TinyGuard guard(g_importLock);
    for (IMPORT_MODULE* m = g_catalog; m != nullptr; m = m->next) {
        if (!m->loaded) continue;
        if (modules != nullptr && count < capacity) modules[count] = reinterpret_cast<HMODULE>(m);
        ++count;
    }
    return count;
}

IMPORT_DESCRIPTOR* ImageImportDescriptors(HMODULE module) noexcept
{
    if (module == nullptr || !IsLoadedImportModule(module)) return nullptr;
    auto* record = reinterpret_cast<IMPORT_MODULE*>(module);
    if (record == &g_programModule) ProgramModule();
    return record->imports;
}

BOOL WriteImportSlot(HMODULE module, FARPROC* slot, FARPROC value) noexcept
{
    if (module == nullptr || !IsLoadedImportModule(module)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto* record = reinterpret_cast<IMPORT_MODULE*>(module);
    if (slot == nullptr || !SlotInModule(record, slot)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (__atomic_load_n(&record->tableProtected, __ATOMIC_ACQUIRE)) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    StoreSlot(slot, value);
    return TRUE;
}

BOOL ProtectImportSlot(HMODULE module, bool writable, bool* wasProtected) noexcept
{
    if (module == nullptr || !IsLoadedImportModule(module)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto* record = reinterpret_cast<IMPORT_MODULE*>(module);
    const bool previous = __atomic_exchange_n(&record->tableProtected, !writable, __ATOMIC_ACQ_REL);
    if (wasProtected != nullptr) *wasProtected = previous;
    return TRUE;
}
