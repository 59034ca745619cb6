/*
 * Defines sigaction and signal for the process and picks the target of a call by its caller. With
 * a replacement set, a call whose return address lies outside the module holding this code goes to
 * the replacement; other calls go on to the next definition in the linker's order. Replacements
 * and looked-up functions sit in atomics, so calls read them without a lock.
 */
#include "platform/frame/signal_interposer.h"

#include <atomic>
#include <cstring>

#include <dlfcn.h>

namespace {

std::atomic<SigactionFn> g_realSigaction{nullptr};
std::atomic<SignalFn> g_realSignal{nullptr};
std::atomic<FARPROC> g_sigactionRedirect{nullptr};
std::atomic<FARPROC> g_signalRedirect{nullptr};

// RTLD_NEXT searches the modules after this one, so it finds the real function and not the
// definition below, which would call itself forever. Threads racing here store the same address,
// and a failed lookup stays null and is tried again.
template <class F>
F LookUpNext(std::atomic<F>& cache, const char* name) noexcept
{
    F function = cache.load(std::memory_order_acquire);
    if (function == nullptr) {
        function = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
        cache.store(function, std::memory_order_release);
    }
    return function;
}

// Finds the load address of the module holding this very function, which stands for the program in
// IsAddressInProgram.
const void* ProgramBase() noexcept
{
    static std::atomic<const void*> base{nullptr};
    const void* known = base.load(std::memory_order_acquire);
    if (known == nullptr) {
        Dl_info info;
        if (dladdr(reinterpret_cast<const void*>(&ProgramBase), &info) != 0) known = info.dli_fbase;
        base.store(known, std::memory_order_release);
    }
    return known;
}

std::atomic<FARPROC>* RedirectSlot(const char* function) noexcept
{
    if (function == nullptr) return nullptr;
    if (std::strcmp(function, "sigaction") == 0) return &g_sigactionRedirect;
    if (std::strcmp(function, "signal") == 0) return &g_signalRedirect;
    return nullptr;
}

}  // namespace

SigactionFn RealSigactionEntry() noexcept { return LookUpNext(g_realSigaction, "sigaction"); }
SignalFn RealSignalEntry() noexcept { return LookUpNext(g_realSignal, "signal"); }

int RealSigaction(int signalNumber, const struct sigaction* action, struct sigaction* previous) noexcept
{
    const SigactionFn real = RealSigactionEntry();
    return real != nullptr ? real(signalNumber, action, previous) : -1;
}

FARPROC GetLoadedLibraryEntryPoint(const char* module, const char* function) noexcept
{
    if (module == nullptr || function == nullptr) return nullptr;
    // RTLD_NOLOAD yields a handle only for a library already loaded, but still takes a reference,
    // which dlclose gives back. The address found is good only while something else keeps the
    // library loaded.
    void* handle = dlopen(module, RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) return nullptr;
    void* address = dlsym(handle, function);
    dlclose(handle);
    return reinterpret_cast<FARPROC>(address);
}

bool RedirectForeignCalls(const char* function, FARPROC replacement) noexcept
{
    std::atomic<FARPROC>* slot = RedirectSlot(function);
    if (slot == nullptr) return false;
    // Resolve the real functions before any replacement needs them.
    RealSigactionEntry();
    RealSignalEntry();
    slot->store(replacement, std::memory_order_release);
    return true;
}

FARPROC ForeignCallRedirect(const char* function) noexcept
{
    std::atomic<FARPROC>* slot = RedirectSlot(function);
    return slot == nullptr ? nullptr : slot->load(std::memory_order_acquire);
}

bool IsAddressInProgram(const void* address) noexcept
{
    Dl_info info;
    // An address in no known module, such as generated code, counts as outside the program.
    if (address == nullptr || dladdr(address, &info) == 0) return false;
    return info.dli_fbase != nullptr && info.dli_fbase == ProgramBase();
}

extern "C" {

// The process's sigaction: see the header.
__attribute__((visibility("default"))) int sigaction(int signalNumber, const struct sigaction* action,
                                                     struct sigaction* previous)
{
    // The redirect is tested first, so calls cost no dladdr while none is set. The return address
    // must be taken in this exported function itself; in a helper it would point into the program,
    // and every caller would look like the program's own.
    const FARPROC redirect = g_sigactionRedirect.load(std::memory_order_acquire);
    if (redirect != nullptr && !IsAddressInProgram(__builtin_return_address(0))) {
        return reinterpret_cast<SigactionFn>(redirect)(signalNumber, action, previous);
    }
    return RealSigaction(signalNumber, action, previous);
}

__attribute__((visibility("default"))) void (*signal(int signalNumber, void (*handler)(int)))(int)
{
    const FARPROC redirect = g_signalRedirect.load(std::memory_order_acquire);
    if (redirect != nullptr && !IsAddressInProgram(__builtin_return_address(0))) {
        return reinterpret_cast<SignalFn>(redirect)(signalNumber, handler);
    }
    const SignalFn real = RealSignalEntry();
    // SIG_ERR is how signal reports failure, as -1 is for sigaction.
    return real != nullptr ? real(signalNumber, handler) : SIG_ERR;
}

}  // extern "C"
