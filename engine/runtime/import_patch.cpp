#include "engine/runtime/import_patch.h"

#include "engine/runtime/spin_lock.h"
#include "engine/runtime/string_routines.h"
#include "platform/win32/module_api.h"

namespace {

SImportHook* g_hooks = nullptr;
SpinLockWord g_hooksLock{0};

bool SameFunction(const SImportHook* a, const SImportHook* b) noexcept
{
    return StrICmpA(a->moduleName, b->moduleName) == 0 && StrCmpA(a->functionName, b->functionName) == 0;
}

}  // namespace

SImportHook* InstallImportHook(SImportHook* hook, const char* moduleName, const char* functionName, FARPROC replacement,
                               bool includeOwnModule) noexcept
{
    if (hook == nullptr) return nullptr;
    hook->moduleName = moduleName;
    hook->functionName = functionName;
    hook->replacement = replacement;
    hook->includeOwnModule = includeOwnModule ? 1 : 0;
    ScopedSpinLock lock(&g_hooksLock);
    hook->target = RedirectEntryPoint(moduleName, functionName, replacement);
    hook->next = g_hooks;
    g_hooks = hook;
    return hook;
}

void RemoveImportHook(SImportHook* hook) noexcept
{
    if (hook == nullptr) return;
    ScopedSpinLock lock(&g_hooksLock);
    bool linked = false;
    for (SImportHook** link = &g_hooks; *link != nullptr; link = &(*link)->next) {
        if (*link == hook) {
            *link = hook->next;
            linked = true;
            break;
        }
    }
    hook->next = nullptr;
    if (!linked || hook->target == nullptr) return;
    FARPROC next = nullptr;
    for (SImportHook* h = g_hooks; h != nullptr && next == nullptr; h = h->next)
        if (h->target != nullptr && SameFunction(h, hook)) next = h->replacement;
    RedirectEntryPoint(hook->moduleName, hook->functionName, next);
}
