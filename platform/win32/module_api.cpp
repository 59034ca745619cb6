/*
 * Hands out module handles and entry point addresses from two sources: fixed tables of the layer's
 * own functions, and shared libraries opened with dlopen. A handle is the address of a record, a
 * ModuleRecord or a LibraryRecord, and each call finds out which by comparing it with the known
 * records before using it. LoadLibraryA picks the source by the form of the name and counts a
 * load, GetProcAddress needs that load, and FreeLibrary gives it back. The tables' marks, counts
 * and redirects are atomics and need no lock, while the list of disk libraries is guarded by a
 * mutex. That mutex is not held while dlopen or dlsym runs or while the load hook is called.
 */
#include "platform/win32/module_api.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstring>
#include <iterator>
#include <new>
#include <type_traits>

#include "platform/win32/crash_signal_api.h"
#include "platform/win32/block_devices.h"
#include "platform/win32/critical_section_api.h"
#include "platform/win32/file_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/memory_status_api.h"
#include "platform/win32/mount_point_api.h"
#include "platform/win32/path_mapping.h"
#include "platform/win32/shell_folders_api.h"
#include "platform/win32/slim_lock_api.h"
#include "platform/win32/version_api.h"
#include "platform/win32/volume_api.h"
#include "platform/win32/wnet_api.h"
#include "platform/win32/win_errors.h"

namespace {

// One offered function. The name and address stay as the table sets them; `missing` hides the
// entry from lookups, and a non-null `redirect` is answered in place of the address.
struct ExportEntry {
    const char* name;
    FARPROC address;
    std::atomic<bool> missing;
    std::atomic<FARPROC> redirect{nullptr};
};

// One table module, whose own address serves as its handle. Nothing is really loaded or unloaded:
// `loads` only decides whether GetProcAddress and FreeLibrary accept the handle.
struct ModuleRecord {
    const char* name;
    ExportEntry* exports;
    size_t exportCount;
    std::atomic<bool> missing;
    std::atomic<LONG> loads;
};

// Holders free their modules from static destructors at process exit; the
// tables must still be usable then, so they have no destructors to run.
static_assert(std::is_trivially_destructible_v<ExportEntry>);
static_assert(std::is_trivially_destructible_v<ModuleRecord>);

// Drops the function's signature so that unlike functions fit in one table. Whoever gets the
// address must cast it back to the exact type before calling it.
template <typename Function>
FARPROC Export(Function* function) noexcept
{
    return reinterpret_cast<FARPROC>(function);
}

struct ModuleList {
    ModuleRecord* records;
    size_t count;
};

// Built on first use rather than at static initialisation, so that objects
// constructed during another file's static initialisation can already bind.
ModuleList Modules() noexcept
{
    // Function-local statics are initialised once even when several threads arrive together.
    // Lookups scan by name, so the order of the rows does not matter, and each empty brace starts
    // its atomic at false or 0.
    static ExportEntry kernel32[] = {
        {"InitializeCriticalSection", Export(&InitializeCriticalSection), {}},
        {"InitializeCriticalSectionAndSpinCount", Export(&InitializeCriticalSectionAndSpinCount), {}},
        {"SetCriticalSectionSpinCount", Export(&SetCriticalSectionSpinCount), {}},
        {"EnterCriticalSection", Export(&EnterCriticalSection), {}},
        {"TryEnterCriticalSection", Export(&TryEnterCriticalSection), {}},
        {"LeaveCriticalSection", Export(&LeaveCriticalSection), {}},
        {"DeleteCriticalSection", Export(&DeleteCriticalSection), {}},
        {"InitializeSRWLock", Export(&InitializeSRWLock), {}},
        {"AcquireSRWLockExclusive", Export(&AcquireSRWLockExclusive), {}},
        {"ReleaseSRWLockExclusive", Export(&ReleaseSRWLockExclusive), {}},
        {"AcquireSRWLockShared", Export(&AcquireSRWLockShared), {}},
        {"ReleaseSRWLockShared", Export(&ReleaseSRWLockShared), {}},
        {"InitializeConditionVariable", Export(&InitializeConditionVariable), {}},
        {"SleepConditionVariableSRW", Export(&SleepConditionVariableSRW), {}},
        {"SleepConditionVariableCS", Export(&SleepConditionVariableCS), {}},
        {"WakeConditionVariable", Export(&WakeConditionVariable), {}},
        {"WakeAllConditionVariable", Export(&WakeAllConditionVariable), {}},
        {"GetVolumePathNameW", Export(&GetVolumePathNameW), {}},
        {"GetVolumePathNameA", Export(&GetVolumePathNameA), {}},
        {"GetVolumeNameForVolumeMountPointW", Export(&GetVolumeNameForVolumeMountPointW), {}},
        {"GetDiskFreeSpaceExW", Export(&GetDiskFreeSpaceExW), {}},
        {"FindFirstVolumeW", Export(&FindFirstVolumeW), {}},
        {"FindNextVolumeW", Export(&FindNextVolumeW), {}},
        {"FindVolumeClose", Export(&FindVolumeClose), {}},
        {"FindFirstVolumeMountPointW", Export(&FindFirstVolumeMountPointW), {}},
        {"FindNextVolumeMountPointW", Export(&FindNextVolumeMountPointW), {}},
        {"FindVolumeMountPointClose", Export(&FindVolumeMountPointClose), {}},
        {"SetVolumeMountPointW", Export(&SetVolumeMountPointW), {}},
        {"DeleteVolumeMountPointW", Export(&DeleteVolumeMountPointW), {}},
        {"GetVolumePathNamesForVolumeNameW", Export(&GetVolumePathNamesForVolumeNameW), {}},
        {"DefineDosDeviceW", Export(&DefineDosDeviceW), {}},
        {"QueryDosDeviceW", Export(&QueryDosDeviceW), {}},
        {"CreateSymbolicLinkW", Export(&CreateSymbolicLinkW), {}},
        {"GetNativeSystemInfo", Export(&GetNativeSystemInfo), {}},
        {"GlobalMemoryStatusEx", Export(&GlobalMemoryStatusEx), {}},
        // The entry point itself: it never forwards, so a replacement may
        // call the address it replaced.
        {"SetUnhandledExceptionFilter", Export(&ExchangeUnhandledExceptionFilter), {}},
    };
    static ExportEntry shell32[] = {
        {"SHGetSpecialFolderPathW", Export(&SHGetSpecialFolderPathW), {}},
        {"SHGetSpecialFolderPathA", Export(&SHGetSpecialFolderPathA), {}},
        {"SHGetFolderPathW", Export(&SHGetFolderPathW), {}},
        {"SHGetFolderPathA", Export(&SHGetFolderPathA), {}},
    };
    static ExportEntry mpr[] = {
        {"WNetAddConnection3A", Export(&WNetAddConnection3A), {}},
        {"WNetAddConnection3W", Export(&WNetAddConnection3W), {}},
        {"WNetAddConnection2A", Export(&WNetAddConnection2A), {}},
        {"WNetAddConnection2W", Export(&WNetAddConnection2W), {}},
        {"WNetCancelConnection2A", Export(&WNetCancelConnection2A), {}},
        {"WNetCancelConnection2W", Export(&WNetCancelConnection2W), {}},
    };
    static ExportEntry psapi[] = {
        {"GetProcessMemoryInfo", Export(&GetProcessMemoryInfo), {}},
    };
    static ModuleRecord modules[] = {
        {"kernel32.dll", kernel32, std::size(kernel32), {}, {}},
        {"psapi.dll", psapi, std::size(psapi), {}, {}},
        {"shell32.dll", shell32, std::size(shell32), {}, {}},
        {"mpr.dll", mpr, std::size(mpr), {}, {}},
    };
    return {modules, std::size(modules)};
}

// Folds only A to Z, independent of the locale. "KERNEL32.DLL" equals "kernel32.dll", but
// "kernel32" does not: at index 8 a '.' meets the terminator.
bool EqualNoCaseAscii(const char* a, const char* b) noexcept
{
    for (;; ++a, ++b) {
        char ca = *a;
        char cb = *b;
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<char>(cb - 'A' + 'a');
        if (ca != cb) return false;
        // Both characters are equal here, so one test finds the end of both strings.
        if (ca == '\0') return true;
    }
}

ModuleRecord* FindModule(const char* name) noexcept
{
    if (name == nullptr) return nullptr;
    const ModuleList list = Modules();
    for (size_t i = 0; i < list.count; ++i) {
        if (EqualNoCaseAscii(list.records[i].name, name)) return &list.records[i];
    }
    return nullptr;
}

// Only handles that LoadLibraryA gave out are dereferenced.
ModuleRecord* ModuleFromHandle(HMODULE module) noexcept
{
    const ModuleList list = Modules();
    for (size_t i = 0; i < list.count; ++i) {
        if (reinterpret_cast<HMODULE>(&list.records[i]) == module) return &list.records[i];
    }
    return nullptr;
}

// Takes a null module so that FindModule's result can be passed straight in. strcmp would read a
// small integer as a pointer, which is why GetProcAddress tests IsOrdinal first.
ExportEntry* FindExport(ModuleRecord* module, const char* name) noexcept
{
    if (module == nullptr || name == nullptr) return nullptr;
    for (size_t i = 0; i < module->exportCount; ++i) {
        if (std::strcmp(module->exports[i].name, name) == 0) return &module->exports[i];
    }
    return nullptr;
}

// Names passed as small integers are ordinals, not pointers.
bool IsOrdinal(const char* name) noexcept { return reinterpret_cast<uintptr_t>(name) <= 0xFFFF; }

// Treats an entry marked missing like an unknown one, so it cannot be redirected while the mark is
// set.
ExportEntry* FindOfferedExport(const char* moduleName, const char* procName) noexcept
{
    ExportEntry* entry = IsOrdinal(procName) ? nullptr : FindExport(FindModule(moduleName), procName);
    return entry != nullptr && !entry->missing.load() ? entry : nullptr;
}

std::atomic<UINT> g_errorMode{0};
// Written with release and read with acquire order, so what a thread prepared before installing
// the hook is visible to the thread that runs it.
std::atomic<LibraryLoadHook> g_libraryLoadHook{nullptr};

// ---- shared libraries on disk ----------------------------------------------

// One record per dlopen handle; the handle given out is the record. The
// list and the load counts are guarded by the lock; records are trivially
// destructible so that FreeLibrary from a static destructor still works.
struct LibraryRecord {
    void* library;
    // Equals the dlopen references held through this record; the two must rise and fall together,
    // or the library is closed too early or stays loaded.
    LONG loads;
    LibraryRecord* next;
};

// Initialised statically, so it works before any constructor has run and has no destructor that
// could end it early.
pthread_mutex_t g_librariesLock = PTHREAD_MUTEX_INITIALIZER;
LibraryRecord* g_libraries = nullptr;

// Holds the lock for a scope, early returns included. A copy would unlock the mutex twice, so
// copying is deleted.
class LibrariesGuard {
public:
    LibrariesGuard() noexcept { pthread_mutex_lock(&g_librariesLock); }
    ~LibrariesGuard() { pthread_mutex_unlock(&g_librariesLock); }
    LibrariesGuard(const LibrariesGuard&) = delete;
    LibrariesGuard& operator=(const LibrariesGuard&) = delete;
};

// Decides the source in LoadLibraryA: "libfoo.so" has no separator, so it is looked up in the
// tables alone and dlopen is not tried.
bool IsPathName(const char* name) noexcept
{
    return std::strchr(name, '/') != nullptr || std::strchr(name, '\\') != nullptr;
}

// Under the lock.
LibraryRecord* FindLibraryLocked(HMODULE module) noexcept
{
    for (LibraryRecord* r = g_libraries; r != nullptr; r = r->next)
        if (reinterpret_cast<HMODULE>(r) == module) return r;
    return nullptr;
}

HMODULE LoadLibraryFromDisk(const char* path) noexcept
{
    MappedPath mapped;
    if (const DWORD error = MapWindowsPathA(path, &mapped); error != 0) {
        SetLastError(error);
        return nullptr;
    }
    // A device path counts as a library that cannot be loaded. RTLD_NOW makes unresolved functions
    // fail here instead of at their first call, and RTLD_LOCAL keeps the library's symbols out of
    // the resolution of others. The lock is not yet taken, because the library's constructors run
    // inside dlopen and may call back into this layer; the mutex is not recursive.
    void* library = mapped.isDevice ? nullptr : dlopen(mapped.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    LibrariesGuard guard;
    for (LibraryRecord* r = g_libraries; r != nullptr; r = r->next) {
        // dlopen answers the same handle for a library that is already open, so a second load
        // finds its record here and the caller gets the same HMODULE with loads at 2.
        if (r->library == library) {
            ++r->loads;  // dlopen counted this load too; FreeLibrary gives it back
            return reinterpret_cast<HMODULE>(r);
        }
    }
    auto* record = new (std::nothrow) LibraryRecord{library, 1, g_libraries};
    if (record == nullptr) {
        // No record will remember this reference, so it is given back at once.
        dlclose(library);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    g_libraries = record;
    return reinterpret_cast<HMODULE>(record);
}

// Drops one load of a library from disk; false when the handle is not one.
bool FreeLibraryFromDisk(HMODULE module) noexcept
{
    void* library = nullptr;
    {
        LibrariesGuard guard;
        LibraryRecord* record = FindLibraryLocked(module);
        if (record == nullptr) return false;
        // Copied out because the record may be deleted before dlclose needs the handle.
        library = record->library;
        if (--record->loads == 0) {
            // Walks the links rather than the records, so removing the head needs no special case.
            for (LibraryRecord** link = &g_libraries; *link != nullptr; link = &(*link)->next) {
                if (*link == record) {
                    *link = record->next;
                    break;
                }
            }
            delete record;
        }
    }
    // Runs for each dropped load, not just the last, as each one holds its own dlopen reference.
    // The lock is released first, since the library's destructors may call FreeLibrary themselves.
    dlclose(library);
    return true;
}

// The symbol's address, or null with the error set; `found` tells whether
// the handle was a library from disk at all.
FARPROC GetProcAddressFromDisk(HMODULE module, const char* name, bool* found) noexcept
{
    void* library = nullptr;
    {
        LibrariesGuard guard;
        LibraryRecord* record = FindLibraryLocked(module);
        *found = record != nullptr;
        if (record == nullptr) return nullptr;
        library = record->library;
    }
    // A null name counts as an ordinal too and does not reach dlsym. A symbol whose address is
    // null is reported as not found.
    void* symbol = IsOrdinal(name) ? nullptr : dlsym(library, name);
    if (symbol == nullptr) SetLastError(ERROR_PROC_NOT_FOUND);
    return reinterpret_cast<FARPROC>(symbol);
}

}  // namespace

UINT SetErrorMode(UINT mode) noexcept { return g_errorMode.exchange(mode); }

HMODULE LoadLibraryA(LPCSTR moduleName) noexcept
{
    if (moduleName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HMODULE module = nullptr;
    if (IsPathName(moduleName)) {
        module = LoadLibraryFromDisk(moduleName);
    } else {
        ModuleRecord* record = FindModule(moduleName);
        if (record == nullptr || record->missing.load()) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return nullptr;
        }
        record->loads.fetch_add(1);
        module = reinterpret_cast<HMODULE>(record);
    }
    if (module != nullptr) {
        // Runs for repeated loads as well as the first. The libraries lock is free by now, so the
        // hook can call GetProcAddress on the module.
        if (const LibraryLoadHook hook = g_libraryLoadHook.load(std::memory_order_acquire)) hook(module);
    }
    return module;
}

LibraryLoadHook SetLibraryLoadHook(LibraryLoadHook hook) noexcept
{
    return g_libraryLoadHook.exchange(hook, std::memory_order_acq_rel);
}

BOOL FreeLibrary(HMODULE module) noexcept
{
    ModuleRecord* record = ModuleFromHandle(module);
    if (record != nullptr) {
        // A plain decrement could take the count below 0. If two threads free the last load, one
        // changes 1 to 0; the other's exchange fails, reloads `loads` as 0, and it leaves the loop
        // for the error below.
        LONG loads = record->loads.load();
        while (loads > 0) {
            if (record->loads.compare_exchange_weak(loads, loads - 1)) return TRUE;
        }
    } else if (FreeLibraryFromDisk(module)) {
        return TRUE;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) noexcept
{
    ModuleRecord* record = ModuleFromHandle(module);
    if (record == nullptr) {
        bool fromDisk = false;
        const FARPROC address = GetProcAddressFromDisk(module, procName, &fromDisk);
        // Only a handle of neither kind gets this error; for a disk library the helper has already
        // set its own.
        if (!fromDisk) SetLastError(ERROR_INVALID_HANDLE);
        return address;
    }
    // A table handle keeps its address after its last FreeLibrary, so the count has to tell
    // whether it is still valid.
    if (record->loads.load() <= 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    ExportEntry* entry = IsOrdinal(procName) ? nullptr : FindExport(record, procName);
    if (entry == nullptr || entry->missing.load()) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    // Read at each lookup: an address handed out earlier is not changed by a later redirect.
    const FARPROC redirect = entry->redirect.load(std::memory_order_acquire);
    return redirect != nullptr ? redirect : entry->address;
}

FARPROC RedirectEntryPoint(LPCSTR moduleName, LPCSTR procName, FARPROC replacement) noexcept
{
    ExportEntry* entry = FindOfferedExport(moduleName, procName);
    if (entry == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    entry->redirect.store(replacement, std::memory_order_release);
    // This is the original function, not the previous replacement, so a replacement can call
    // through to it. Ask GetEntryPointRedirect beforehand if the previous one must be restored.
    return entry->address;
}

FARPROC GetEntryPointRedirect(LPCSTR moduleName, LPCSTR procName) noexcept
{
    // Ignores the missing mark, so a redirect can still be read while its entry is hidden.
    ExportEntry* entry = FindExport(FindModule(moduleName), IsOrdinal(procName) ? nullptr : procName);
    return entry == nullptr ? nullptr : entry->redirect.load(std::memory_order_acquire);
}

bool SetModuleMissingForTest(LPCSTR moduleName, bool missing) noexcept
{
    ModuleRecord* record = FindModule(moduleName);
    if (record == nullptr) return false;
    // Affects later loads only; GetProcAddress does not look at the module's mark, so handles
    // already given out go on working.
    record->missing.store(missing);
    return true;
}

bool SetEntryPointMissingForTest(LPCSTR moduleName, LPCSTR procName, bool missing) noexcept
{
    ExportEntry* entry = FindExport(FindModule(moduleName), procName);
    if (entry == nullptr) return false;
    entry->missing.store(missing);
    return true;
}

// Load counts, redirects, the hook and the error mode stay as they are; a test that changed them
// must restore them itself.
void ResetEntryPointOverridesForTest() noexcept
{
    const ModuleList list = Modules();
    for (size_t i = 0; i < list.count; ++i) {
        list.records[i].missing.store(false);
        for (size_t j = 0; j < list.records[i].exportCount; ++j) list.records[i].exports[j].missing.store(false);
    }
}

LONG GetModuleLoadCountForTest(LPCSTR moduleName) noexcept
{
    const ModuleRecord* record = FindModule(moduleName);
    return record == nullptr ? -1 : record->loads.load();
}
