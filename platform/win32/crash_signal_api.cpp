#include "platform/win32/crash_signal_api.h"

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/win32/last_error.h"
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

// ---- private heap -----------------------------------------------------------------

constexpr uint32_t kHeapMagic = 0x51484550;  // "QHEP"
constexpr size_t kBlockAlign = 16;
constexpr size_t kMinSplit = 64;

struct BlockHeader {
    size_t size;  // payload bytes
    size_t free;  // 1 free, 0 used
};
static_assert(sizeof(BlockHeader) == kBlockAlign);

struct HeapArena {
    uint32_t magic;
    TinyLock lock;
    size_t mappingSize;
    unsigned char* first;  // first block header
    unsigned char* end;
};

constexpr size_t kArenaHeader = (sizeof(HeapArena) + kBlockAlign - 1) / kBlockAlign * kBlockAlign;

HeapArena* ArenaFromHandle(HANDLE heap) noexcept
{
    auto* arena = reinterpret_cast<HeapArena*>(heap);
    if (arena == nullptr || arena->magic != kHeapMagic) return nullptr;
    return arena;
}

BlockHeader* NextBlock(HeapArena* arena, BlockHeader* block) noexcept
{
    unsigned char* next = reinterpret_cast<unsigned char*>(block) + sizeof(BlockHeader) + block->size;
    return next < arena->end ? reinterpret_cast<BlockHeader*>(next) : nullptr;
}

BlockHeader* HeaderOf(HeapArena* arena, LPCVOID block) noexcept
{
    auto* p = static_cast<const unsigned char*>(block);
    if (p < arena->first + sizeof(BlockHeader) || p >= arena->end) return nullptr;
    // Only addresses that the block walk reaches are blocks.
    for (BlockHeader* b = reinterpret_cast<BlockHeader*>(arena->first); b != nullptr; b = NextBlock(arena, b)) {
        if (reinterpret_cast<unsigned char*>(b) + sizeof(BlockHeader) == p) return b->free ? nullptr : b;
        if (reinterpret_cast<unsigned char*>(b) > p) break;
    }
    return nullptr;
}

void* AllocLocked(HeapArena* arena, size_t bytes) noexcept
{
    const size_t need = (bytes == 0 ? 1 : bytes + kBlockAlign - 1) / kBlockAlign * kBlockAlign;
    if (need < bytes) return nullptr;
    for (BlockHeader* b = reinterpret_cast<BlockHeader*>(arena->first); b != nullptr; b = NextBlock(arena, b)) {
        if (!b->free) continue;
        // Merge the free blocks that follow.
        for (BlockHeader* n = NextBlock(arena, b); n != nullptr && n->free; n = NextBlock(arena, b))
            b->size += sizeof(BlockHeader) + n->size;
        if (b->size < need) continue;
        if (b->size - need >= sizeof(BlockHeader) + kMinSplit) {
            auto* rest = reinterpret_cast<BlockHeader*>(reinterpret_cast<unsigned char*>(b) + sizeof(BlockHeader) + need);
            rest->size = b->size - need - sizeof(BlockHeader);
            rest->free = 1;
            b->size = need;
        }
        b->free = 0;
        return reinterpret_cast<unsigned char*>(b) + sizeof(BlockHeader);
    }
    return nullptr;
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

// ---- /proc number readers ------------------------------------------------------------

// Reads a small /proc file into the buffer, terminated; the length or -1.
long ReadSmallFile(const char* path, char* buffer, size_t capacity) noexcept
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    size_t total = 0;
    while (total + 1 < capacity) {
        const ssize_t got = read(fd, buffer + total, capacity - 1 - total);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        total += static_cast<size_t>(got);
    }
    close(fd);
    buffer[total] = '\0';
    return static_cast<long>(total);
}

// Value in kB of "key:" at a line start; false when absent.
bool FindKiB(const char* text, const char* key, uint64_t* value) noexcept
{
    const size_t keyLength = std::strlen(key);
    for (const char* line = text; *line != '\0';) {
        if (std::strncmp(line, key, keyLength) == 0 && line[keyLength] == ':') {
            const char* p = line + keyLength + 1;
            while (*p == ' ' || *p == '\t') ++p;
            uint64_t v = 0;
            bool any = false;
            while (*p >= '0' && *p <= '9') {
                v = v * 10 + static_cast<uint64_t>(*p - '0');
                ++p;
                any = true;
            }
            if (!any) return false;
            *value = v;
            return true;
        }
        const char* nl = std::strchr(line, '\n');
        if (nl == nullptr) break;
        line = nl + 1;
    }
    return false;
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

// ---- private heap ----------------------------------------------------------------------------

HANDLE HeapCreate(DWORD /*options*/, SIZE_T initialSize, SIZE_T maximumSize) noexcept
{
    size_t size = maximumSize != 0 ? maximumSize : (initialSize > (16u << 20) ? initialSize : (16u << 20));
    const size_t page = 4096;
    size = (size + kArenaHeader + sizeof(BlockHeader) + page - 1) / page * page;
    void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapping == MAP_FAILED) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto* arena = new (mapping) HeapArena{};
    arena->magic = kHeapMagic;
    arena->mappingSize = size;
    arena->first = static_cast<unsigned char*>(mapping) + kArenaHeader;
    arena->end = static_cast<unsigned char*>(mapping) + size;
    auto* block = reinterpret_cast<BlockHeader*>(arena->first);
    block->size = static_cast<size_t>(arena->end - arena->first) - sizeof(BlockHeader);
    block->free = 1;
    return reinterpret_cast<HANDLE>(arena);
}

BOOL HeapDestroy(HANDLE heap) noexcept
{
    HeapArena* arena = ArenaFromHandle(heap);
    if (arena == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    arena->magic = 0;
    munmap(arena, arena->mappingSize);
    return TRUE;
}

LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) noexcept
{
    HeapArena* arena = ArenaFromHandle(heap);
    if (arena == nullptr) return nullptr;
    void* block;
    {
        TinyGuard guard(arena->lock);
        block = AllocLocked(arena, bytes);
    }
    if (block != nullptr && (flags & HEAP_ZERO_MEMORY) != 0) std::memset(block, 0, bytes);
    return block;
}

LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes) noexcept
{
    HeapArena* arena = ArenaFromHandle(heap);
    if (arena == nullptr) return nullptr;
    TinyGuard guard(arena->lock);
    BlockHeader* header = HeaderOf(arena, block);
    if (header == nullptr) return nullptr;
    if (header->size >= bytes) return block;
    void* fresh = AllocLocked(arena, bytes);
    if (fresh == nullptr) return nullptr;  // the old block stays
    std::memcpy(fresh, block, header->size);
    if ((flags & HEAP_ZERO_MEMORY) != 0) std::memset(static_cast<unsigned char*>(fresh) + header->size, 0, bytes - header->size);
    header->free = 1;
    return fresh;
}

BOOL HeapFree(HANDLE heap, DWORD /*flags*/, LPVOID block) noexcept
{
    HeapArena* arena = ArenaFromHandle(heap);
    if (arena == nullptr) return FALSE;
    if (block == nullptr) return TRUE;
    TinyGuard guard(arena->lock);
    BlockHeader* header = HeaderOf(arena, block);
    if (header == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    header->free = 1;
    return TRUE;
}

SIZE_T HeapSize(HANDLE heap, DWORD /*flags*/, LPCVOID block) noexcept
{
    HeapArena* arena = ArenaFromHandle(heap);
    if (arena == nullptr) return static_cast<SIZE_T>(-1);
    TinyGuard guard(arena->lock);
    BlockHeader* header = HeaderOf(arena, block);
    return header == nullptr ? static_cast<SIZE_T>(-1) : header->size;
}

// ---- crash-safe files -------------------------------------------------------------------------

int CrashCreateTempFile(const char* folder, char* path, size_t capacity, const char* prefix,
                        const char* suffix) noexcept
{
    if (folder == nullptr || path == nullptr || capacity == 0 || folder[0] == '\0') return -1;
    static std::atomic<uint32_t> counter{0};
    const size_t folderLength = std::strlen(folder);
    const size_t prefixLength = std::strlen(prefix);
    const size_t suffixLength = std::strlen(suffix);
    if (folderLength + prefixLength + 6 + suffixLength + 1 > capacity) return -1;
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    for (int attempt = 0; attempt < 100; ++attempt) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        uint64_t seed = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(getpid()) << 20) ^
                        (static_cast<uint64_t>(counter.fetch_add(1)) * 0x9E3779B97F4A7C15ull);
        char* p = path;
        std::memcpy(p, folder, folderLength);
        p += folderLength;
        std::memcpy(p, prefix, prefixLength);
        p += prefixLength;
        for (int i = 0; i < 6; ++i) {
            *p++ = kDigits[seed % 36];
            seed /= 36;
        }
        std::memcpy(p, suffix, suffixLength + 1);
        const int fd = open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    path[0] = '\0';
    return -1;
}

int CrashOpenFileWrite(const char* path) noexcept
{
    if (path == nullptr || path[0] == '\0') return -1;
    return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
}

int CrashOpenFileRead(const char* path) noexcept
{
    if (path == nullptr || path[0] == '\0') return -1;
    return open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}

bool CrashWriteFile(int fd, const void* bytes, size_t count) noexcept
{
    auto* p = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        const ssize_t done = write(fd, p, count);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        p += done;
        count -= static_cast<size_t>(done);
    }
    return true;
}

long CrashReadFile(int fd, void* bytes, size_t count) noexcept
{
    for (;;) {
        const ssize_t got = read(fd, bytes, count);
        if (got < 0 && errno == EINTR) continue;
        return static_cast<long>(got);
    }
}

void CrashCloseFile(int fd) noexcept
{
    if (fd >= 0) close(fd);
}

bool CrashDeleteFile(const char* path) noexcept { return path != nullptr && path[0] != '\0' && unlink(path) == 0; }

long long CrashFileSize(int fd) noexcept
{
    struct stat st{};
    if (fstat(fd, &st) != 0) return -1;
    return static_cast<long long>(st.st_size);
}

// ---- helper processes ---------------------------------------------------------------------------

extern "C" char** environ;

long CrashSpawnProcess(const char* const* argv, int* toChild, int* fromChild) noexcept
{
    if (argv == nullptr || argv[0] == nullptr) return -1;
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if (toChild != nullptr && pipe2(in, O_CLOEXEC) != 0) return -1;
    if (fromChild != nullptr && pipe2(out, O_CLOEXEC) != 0) {
        if (in[0] >= 0) { close(in[0]); close(in[1]); }
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (toChild != nullptr) posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    if (fromChild != nullptr) posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (in[0] >= 0) close(in[0]);
    if (out[1] >= 0) close(out[1]);
    if (rc != 0) {
        if (in[1] >= 0) close(in[1]);
        if (out[0] >= 0) close(out[0]);
        return -1;
    }
    if (toChild != nullptr) *toChild = in[1];
    if (fromChild != nullptr) *fromChild = out[0];
    return static_cast<long>(pid);
}

bool CrashWaitProcess(long pid, unsigned timeoutMs, int* exitCode) noexcept
{
    if (pid <= 0) return false;
    for (unsigned waited = 0;; waited += 10) {
        int status = 0;
        const pid_t done = waitpid(static_cast<pid_t>(pid), &status, WNOHANG);
        if (done == static_cast<pid_t>(pid)) {
            if (exitCode != nullptr)
                *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
            return true;
        }
        if (done < 0 && errno != EINTR) return false;
        if (waited >= timeoutMs) return false;
        const timespec tick{0, 10 * 1000 * 1000};
        nanosleep(&tick, nullptr);
    }
}

bool CrashWritePipe(int fd, const void* bytes, size_t count) noexcept
{
    sigset_t pipeSet, old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    const bool ok = CrashWriteFile(fd, bytes, count);
    if (!ok) {
        // Take the SIGPIPE this write raised, so it is not delivered later.
        const timespec none{0, 0};
        sigtimedwait(&pipeSet, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return ok;
}

const char* CrashGetEnvironment(const char* name) noexcept
{
    if (name == nullptr || environ == nullptr) return nullptr;
    const size_t n = std::strlen(name);
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, name, n) == 0 && (*e)[n] == '=') return *e + n + 1;
    return nullptr;
}

// ---- memory figures ----------------------------------------------------------------------------

BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status) noexcept
{
    if (status == nullptr || status->dwLength != sizeof(MEMORYSTATUSEX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    char text[8192];
    if (ReadSmallFile("/proc/meminfo", text, sizeof(text)) <= 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    uint64_t total = 0, available = 0, swapTotal = 0, swapFree = 0;
    if (!FindKiB(text, "MemTotal", &total)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    if (!FindKiB(text, "MemAvailable", &available)) FindKiB(text, "MemFree", &available);
    FindKiB(text, "SwapTotal", &swapTotal);
    FindKiB(text, "SwapFree", &swapFree);
    status->ullTotalPhys = total * 1024;
    status->ullAvailPhys = available * 1024;
    status->ullTotalPageFile = (total + swapTotal) * 1024;
    status->ullAvailPageFile = (available + swapFree) * 1024;
    status->ullTotalVirtual = 0x7FFFFFFF0000ull;
    status->ullAvailVirtual = status->ullTotalVirtual;
    status->ullAvailExtendedVirtual = 0;
    status->dwMemoryLoad = total == 0 ? 0 : static_cast<DWORD>((total - available) * 100 / total);
    return TRUE;
}

BOOL GetProcessMemoryInfo(HANDLE /*process*/, PROCESS_MEMORY_COUNTERS* counters, DWORD size) noexcept
{
    if (counters == nullptr || size < sizeof(PROCESS_MEMORY_COUNTERS)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    char text[8192];
    if (ReadSmallFile("/proc/self/status", text, sizeof(text)) <= 0) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    uint64_t rss = 0, hwm = 0, vmSize = 0, vmPeak = 0;
    if (!FindKiB(text, "VmRSS", &rss)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    FindKiB(text, "VmHWM", &hwm);
    FindKiB(text, "VmSize", &vmSize);
    FindKiB(text, "VmPeak", &vmPeak);
    std::memset(counters, 0, sizeof(*counters));
    counters->cb = sizeof(PROCESS_MEMORY_COUNTERS);
    counters->WorkingSetSize = rss * 1024;
    counters->PeakWorkingSetSize = (hwm > rss ? hwm : rss) * 1024;
    counters->PagefileUsage = vmSize * 1024;
    counters->PeakPagefileUsage = (vmPeak > vmSize ? vmPeak : vmSize) * 1024;
    return TRUE;
}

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
