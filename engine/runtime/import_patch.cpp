#include "engine/runtime/import_patch.h"

#include <atomic>
#include <cstdlib>

#include "engine/runtime/spin_lock.h"
#include "platform/win32/crash_signal_api.h"

namespace {

SImportHook* g_hooks = nullptr;
SpinLockWord g_hooksLock{0};
std::atomic<uint32_t> g_loadedPatchCount{0};

constexpr size_t kModuleListBytes = 131072;
constexpr size_t kModuleRecordBytes = 288;
constexpr size_t kMaxModules = kModuleListBytes / kModuleRecordBytes;  // 455

bool SameNameNoCase(const char* a, const char* b) noexcept
{
    if (a == nullptr || b == nullptr) return false;
    for (;; ++a, ++b) {
        char ca = *a, cb = *b;
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<char>(cb - 'A' + 'a');
        if (ca != cb) return false;
        if (ca == '\0') return true;
    }
}

bool IsLoadAsData(DWORD flags) noexcept
{
    return (flags & (LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE)) != 0;
}

// ---- the internal set ----------------------------------------------------------------

SImportHook g_internal[5];
std::atomic<bool> g_internalInstalled{false};

enum { kHookLoadLibraryA, kHookLoadLibraryW, kHookLoadLibraryExA, kHookLoadLibraryExW, kHookGetProcAddress };

HMODULE HookedLoadLibraryA(LPCSTR name) noexcept
{
    const HMODULE module = ImportLoadLibraryA(name);
    ApplyImportHooksToLoadedModule(module, 0);
    return module;
}

HMODULE HookedLoadLibraryExA(LPCSTR name, HANDLE file, DWORD flags) noexcept
{
    const HMODULE module = ImportLoadLibraryExA(name, file, flags);
    ApplyImportHooksToLoadedModule(module, flags);
    return module;
}

FARPROC HookedGetProcAddress(HMODULE module, LPCSTR name) noexcept
{
    const FARPROC address = ImportGetProcAddress(module, name);
    if (address == nullptr) return nullptr;
    ScopedSpinLock lock(&g_hooksLock);
    for (SImportHook* h = g_hooks; h != nullptr; h = h->next)
        if (h->target == address) return h->replacement;
    return address;
}

// The layer offers no wide loaders; these stand in the table so that the
// set has its five rows, and are reached only if the layer ever binds them.
HMODULE HookedLoadLibraryW(LPCWSTR) noexcept { return nullptr; }
HMODULE HookedLoadLibraryExW(LPCWSTR, HANDLE, DWORD) noexcept { return nullptr; }

void FillHook(SImportHook* hook, const char* moduleName, const char* functionName, FARPROC replacement,
              bool includeOwnModule) noexcept
{
    hook->moduleName = moduleName;
    hook->functionName = functionName;
    hook->replacement = replacement;
    hook->includeOwnModule = includeOwnModule ? 1 : 0;
    const HMODULE library = GetModuleHandleA(moduleName);
    hook->target = library == nullptr ? nullptr : ImportGetProcAddress(library, functionName);
}

void LinkAndPatch(SImportHook* hook, const char* moduleName, const char* functionName, FARPROC replacement,
                  bool includeOwnModule) noexcept
{
    FillHook(hook, moduleName, functionName, replacement, includeOwnModule);
    {
        ScopedSpinLock lock(&g_hooksLock);
        hook->next = g_hooks;
        g_hooks = hook;
    }
    if (hook->target != nullptr) PatchAllModules(moduleName, hook->target, replacement, includeOwnModule);
}

void InstallInternalSet() noexcept
{
    bool expected = false;
    if (!g_internalInstalled.compare_exchange_strong(expected, true)) return;
    LinkAndPatch(&g_internal[kHookLoadLibraryA], "Kernel32.dll", "LoadLibraryA",
                 reinterpret_cast<FARPROC>(&HookedLoadLibraryA), false);
    LinkAndPatch(&g_internal[kHookLoadLibraryW], "Kernel32.dll", "LoadLibraryW",
                 reinterpret_cast<FARPROC>(&HookedLoadLibraryW), false);
    LinkAndPatch(&g_internal[kHookLoadLibraryExA], "Kernel32.dll", "LoadLibraryExA",
                 reinterpret_cast<FARPROC>(&HookedLoadLibraryExA), false);
    LinkAndPatch(&g_internal[kHookLoadLibraryExW], "Kernel32.dll", "LoadLibraryExW",
                 reinterpret_cast<FARPROC>(&HookedLoadLibraryExW), false);
    LinkAndPatch(&g_internal[kHookGetProcAddress], "Kernel32.dll", "GetProcAddress",
                 reinterpret_cast<FARPROC>(&HookedGetProcAddress), false);
}

void UnlinkLocked(SImportHook* hook) noexcept
{
    for (SImportHook** link = &g_hooks; *link != nullptr; link = &(*link)->next) {
        if (*link == hook) {
            *link = hook->next;
            hook->next = nullptr;
            return;
        }
    }
}

// Removed at process exit, newest first.
struct InternalSetRemover {
    ~InternalSetRemover() { RemoveInternalImportHooksForTest(); }
};
InternalSetRemover g_remover;

}  // namespace

void PatchModuleImports(const char* moduleName, FARPROC oldAddress, FARPROC newAddress, HMODULE module) noexcept
{
    IMPORT_DESCRIPTOR* descriptors = ImageImportDescriptors(module);
    if (descriptors == nullptr || descriptors[0].libraryName == nullptr) return;
    for (IMPORT_DESCRIPTOR* d = descriptors; d->libraryName != nullptr; ++d) {
        if (!SameNameNoCase(d->libraryName, moduleName)) continue;
        for (size_t i = 0; d->functionNames[i] != nullptr; ++i) {
            if (__atomic_load_n(&d->slots[i], __ATOMIC_ACQUIRE) != oldAddress) continue;
            if (!WriteImportSlot(module, &d->slots[i], newAddress)) {
                bool wasProtected = false;
                if (ProtectImportSlot(module, true, &wasProtected)) {
                    WriteImportSlot(module, &d->slots[i], newAddress);
                    ProtectImportSlot(module, !wasProtected, nullptr);
                }
            }
            return;  // the module is done after its first equal entry
        }
    }
}

void PatchAllModules(const char* moduleName, FARPROC oldAddress, FARPROC newAddress, bool includeOwnModule) noexcept
{
    auto* modules = static_cast<HMODULE*>(std::malloc(kModuleListBytes));
    if (modules == nullptr) return;
    size_t count = EnumImportModules(modules, kMaxModules);
    if (count > kMaxModules) count = kMaxModules;
    const HMODULE own = GetProgramImportModule();
    for (size_t i = 0; i < count; ++i) {
        if (modules[i] == own && !includeOwnModule) continue;
        PatchModuleImports(moduleName, oldAddress, newAddress, modules[i]);
    }
    std::free(modules);
}

void ApplyImportHooksToLoadedModule(HMODULE module, DWORD flags) noexcept
{
    if (module == nullptr || module == GetProgramImportModule() || IsLoadAsData(flags)) return;
    // Copy the hooks under the lock; patching runs without it.
    struct Pending {
        const char* moduleName;
        FARPROC target;
        FARPROC replacement;
    } pending[64];
    size_t count = 0;
    {
        ScopedSpinLock lock(&g_hooksLock);
        for (SImportHook* h = g_hooks; h != nullptr && count < 64; h = h->next)
            if (h->target != nullptr) pending[count++] = {h->moduleName, h->target, h->replacement};
    }
    g_loadedPatchCount.fetch_add(1);
    for (size_t i = 0; i < count; ++i) PatchAllModules(pending[i].moduleName, pending[i].target, pending[i].replacement, false);
}

SImportHook* InstallImportHook(SImportHook* hook, const char* moduleName, const char* functionName,
                               FARPROC replacement, bool includeOwnModule) noexcept
{
    if (hook == nullptr) return nullptr;
    InstallInternalSet();
    LinkAndPatch(hook, moduleName, functionName, replacement, includeOwnModule);
    return hook;
}

void RemoveImportHook(SImportHook* hook) noexcept
{
    if (hook == nullptr) return;
    if (hook->target != nullptr) PatchAllModules(hook->moduleName, hook->replacement, hook->target, hook->includeOwnModule != 0);
    ScopedSpinLock lock(&g_hooksLock);
    UnlinkLocked(hook);
}

uint32_t GetLoadedModulePatchCountForTest() noexcept { return g_loadedPatchCount.load(); }

void RemoveInternalImportHooksForTest() noexcept
{
    bool expected = true;
    if (!g_internalInstalled.compare_exchange_strong(expected, false)) return;
    RemoveImportHook(&g_internal[kHookGetProcAddress]);
    RemoveImportHook(&g_internal[kHookLoadLibraryExW]);
    RemoveImportHook(&g_internal[kHookLoadLibraryExA]);
    RemoveImportHook(&g_internal[kHookLoadLibraryW]);
    RemoveImportHook(&g_internal[kHookLoadLibraryA]);
}
