#include "engine/io/abs_os_api.h"

#include <atomic>
#include <cstdlib>
#include <iterator>

#include "engine/runtime/os_info.h"
#include "engine/runtime/text_conversion.h"
#include "platform/win32/module_api.h"

namespace {

constexpr const char* kKernel32 = "kernel32.dll";
constexpr const char* kVolumePathNames[] = {"GetVolumePathNameW", "GetVolumePathNameA"};

std::atomic<int> g_wideOverride{-1};

CWin32SingleEntryApi& VolumeNameHolder() noexcept
{
    static CWin32SingleEntryApi holder("GetVolumeNameForVolumeMountPointW");
    return holder;
}

CWin32SingleEntryApi& DiskFreeHolder() noexcept
{
    static CWin32SingleEntryApi holder("GetDiskFreeSpaceExW");
    return holder;
}

CWin32SingleEntryApi& SymbolicLinkHolder() noexcept
{
    static CWin32SingleEntryApi holder("CreateSymbolicLinkW");
    return holder;
}

CWin32VolumePathApi& VolumePathHolder() noexcept
{
    static CWin32VolumePathApi holder;
    return holder;
}

}  // namespace

bool AbsUseWideApi() noexcept
{
    const int forced = g_wideOverride.load(std::memory_order_relaxed);
    if (forced >= 0) return forced != 0;
    static const bool wide = GetOsInfo().utf16 != 0;
    return wide;
}

void SetAbsWideApiForTest(int mode) noexcept { g_wideOverride.store(mode < 0 ? -1 : (mode != 0 ? 1 : 0)); }

ScopedErrorModeSuppress::ScopedErrorModeSuppress() noexcept
    : m_previous(SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX))
{
}

ScopedErrorModeSuppress::~ScopedErrorModeSuppress() { SetErrorMode(m_previous); }

char* AbsWideToNarrow(const char16_t* text, uint32_t flags) noexcept
{
    if (!text) return nullptr;
    if (text[0] == 0) {
        char* empty = static_cast<char*>(malloc(1));
        if (empty) empty[0] = 0;
        return empty;
    }
    return WideToNewNarrow(text, -1, flags);
}

CWin32VolumePathApi::CWin32VolumePathApi() noexcept { Bind(); }

void CWin32VolumePathApi::Bind() noexcept
{
    if (LoadModule(kKernel32)) BindEntryPoints(kVolumePathNames, m_entries, std::size(m_entries));
}

void CWin32VolumePathApi::ReloadForTest() noexcept
{
    Unload();
    for (FARPROC& entry : m_entries) entry = nullptr;
    Bind();
}

PFN_GetVolumePathNameW CWin32VolumePathApi::Wide() const noexcept
{
    return IsAvailable() ? reinterpret_cast<PFN_GetVolumePathNameW>(m_entries[0]) : nullptr;
}

PFN_GetVolumePathNameA CWin32VolumePathApi::Narrow() const noexcept
{
    return IsAvailable() ? reinterpret_cast<PFN_GetVolumePathNameA>(m_entries[1]) : nullptr;
}

CWin32SingleEntryApi::CWin32SingleEntryApi(const char* name) noexcept : m_name(name) { Bind(); }

void CWin32SingleEntryApi::Bind() noexcept
{
    const char* const names[] = {m_name};
    if (LoadModule(kKernel32)) BindEntryPoints(names, &m_entry, 1);
}

void CWin32SingleEntryApi::ReloadForTest() noexcept
{
    Unload();
    m_entry = nullptr;
    Bind();
}

const CWin32VolumePathApi& GetVolumePathApi() noexcept { return VolumePathHolder(); }

PFN_GetVolumeNameForVolumeMountPointW GetVolumeNameForMountPointEntry() noexcept
{
    return reinterpret_cast<PFN_GetVolumeNameForVolumeMountPointW>(VolumeNameHolder().Entry());
}

PFN_GetDiskFreeSpaceExW GetDiskFreeSpaceExEntry() noexcept
{
    return reinterpret_cast<PFN_GetDiskFreeSpaceExW>(DiskFreeHolder().Entry());
}

PFN_CreateSymbolicLinkW GetCreateSymbolicLinkEntry() noexcept
{
    return reinterpret_cast<PFN_CreateSymbolicLinkW>(SymbolicLinkHolder().Entry());
}

void ReloadAbsEntryPointsForTest() noexcept
{
    VolumePathHolder().ReloadForTest();
    VolumeNameHolder().ReloadForTest();
    DiskFreeHolder().ReloadForTest();
    SymbolicLinkHolder().ReloadForTest();
}
