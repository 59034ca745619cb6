#include "engine/io/abs_os_api.h"

#include <cstdlib>
#include <iterator>

#include "platform/win32/module_api.h"

namespace {

constexpr const char* kKernel32 = "kernel32.dll";
constexpr const char* kVolumePathNames[] = {"GetVolumePathNameW", "GetVolumePathNameA"};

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

ScopedErrorModeSuppress::ScopedErrorModeSuppress() noexcept
    : m_previous(SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX))
{
}

ScopedErrorModeSuppress::~ScopedErrorModeSuppress() { SetErrorMode(m_previous); }

AbsAnsiText::AbsAnsiText(const char* text) noexcept
{
    if (!text) return;
    if (text[0] == 0) {
        m_text = static_cast<char16_t*>(calloc(1, sizeof(char16_t)));
    } else {
        m_text = NarrowToNewWide(text, -1, kAbsAnsiFlags);
    }
    m_failed = m_text == nullptr;
}

AbsAnsiText::~AbsAnsiText() { free(m_text); }

int32_t AbsWideToAnsi(const char16_t* text, char* buffer, uint32_t capacity) noexcept
{
    if (!buffer || capacity == 0) return -1;
    const int32_t room = capacity > INT32_MAX ? INT32_MAX : static_cast<int32_t>(capacity);
    const int32_t written = text ? WideToNarrow(text, -1, buffer, room, kAbsAnsiFlags) : 0;
    if (written <= 0) {
        buffer[0] = 0;
        return -1;
    }
    return written - 1;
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
