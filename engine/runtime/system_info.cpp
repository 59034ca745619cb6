#include "engine/runtime/system_info.h"

#include <cstring>
#include <new>

#include "engine/runtime/bounded_printf.h"
#include "engine/runtime/os_info.h"
#include "engine/runtime/reg_key.h"
#include "engine/runtime/string_routines.h"
#include "engine/runtime/text_conversion.h"
#include "platform/win32/version_api.h"

namespace {

constexpr uint32_t kNarrowTextBytes = 256;
constexpr DWORD kProcessorNameChars = 260;

template <typename Ch>
bool IsBlankOrTab(Ch c) noexcept
{
    return c == Ch(' ') || c == Ch('\t');
}

template <typename Ch>
Ch* CollapseSpacesT(Ch* text, uint32_t maxLength, bool dropLeading, bool dropTrailing) noexcept
{
    if (!text) return text;
    uint32_t read = 0;
    uint32_t write = 0;
    bool removed = false;
    // At the start, a run counts as following a blank when leading ones go.
    bool afterBlank = dropLeading;
    while (read < maxLength && text[read] != Ch(0)) {
        const Ch c = text[read++];
        if (IsBlankOrTab(c)) {
            if (afterBlank) {
                removed = true;
                continue;
            }
            afterBlank = true;
        } else {
            afterBlank = false;
        }
        text[write++] = c;
    }
    const bool stoppedAtNul = read < maxLength && text[read] == Ch(0);
    if (dropTrailing && write > 0 && IsBlankOrTab(text[write - 1])) {
        --write;
        removed = true;
    }
    if (stoppedAtNul || removed) text[write] = Ch(0);
    return text;
}

void AppendNumber(char* text, const char* format, int value) noexcept
{
    char piece[48];
    const int n = SnprintfA(piece, sizeof piece, format, value);
    if (n < 0 || n >= static_cast<int>(sizeof piece)) piece[sizeof piece - 1] = 0;
    StrCatNA(text, piece, kNarrowTextBytes);
}

}  // namespace

char* CollapseSpaces(char* text, uint32_t maxLength, bool dropLeading, bool dropTrailing) noexcept
{
    return CollapseSpacesT(text, maxLength, dropLeading, dropTrailing);
}

char16_t* CollapseSpaces(char16_t* text, uint32_t maxLength, bool dropLeading, bool dropTrailing) noexcept
{
    return CollapseSpacesT(text, maxLength, dropLeading, dropTrailing);
}

void BuildHardwareText(uint32_t processorCount, const char* processorName, uint32_t mhz, uint64_t memoryBytes,
                       char16_t* target, uint32_t capacity) noexcept
{
    if (!target || capacity == 0) return;
    char text[kNarrowTextBytes] = {};
    if (processorCount != 0) AppendNumber(text, "%d x ", static_cast<int>(processorCount));
    const char* name = processorName ? processorName : "";
    while (*name == ' ') ++name;
    StrCatNA(text, *name ? name : "x64", kNarrowTextBytes);
    if (mhz != 0) AppendNumber(text, ", %d MHz", static_cast<int>(mhz));
    const uint64_t megabytes = memoryBytes / 1048576;
    if (megabytes != 0) AppendNumber(text, ", %d MB RAM", static_cast<int>(megabytes));
    const int32_t units = NarrowToWide(text, static_cast<int32_t>(SafeStrLen(text)), target,
                                       static_cast<int32_t>(capacity - 1), kCodePageAnsi);
    target[units > 0 ? units : 0] = 0;
}

void CRSystemInfoImp::GetVersionNumbers(uint32_t which, uint32_t numbers[3]) const noexcept
{
    if (!numbers) return;
    const uint32_t* source = which == 0 ? m_osVersion : which == 1 ? m_secondVersion : nullptr;
    for (int i = 0; i < 3; ++i) numbers[i] = source ? source[i] : 0;
}

CRSystemInfoWin32::CRSystemInfoWin32() noexcept
{
    const SOsInfo& os = GetOsInfo();
    CopyWideStringN(m_osText, os.name, kSystemInfoTextUnits);
    m_osVersion[0] = os.major;
    m_osVersion[1] = os.minor;
    m_osVersion[2] = os.servicePackMajor;

    SYSTEM_INFO system;
    std::memset(&system, 0, sizeof system);
    GetSystemInfo(&system);
    m_processorCount = system.dwNumberOfProcessors;
    MEMORYSTATUS memory;
    std::memset(&memory, 0, sizeof memory);
    memory.dwLength = sizeof memory;
    GlobalMemoryStatus(&memory);
    m_physicalMemory = memory.dwTotalPhys;

    char name[kProcessorNameChars + 1] = {};
    DWORD mhz = 0;
    CARegKey key;
    if (key.OpenA(HKEY_LOCAL_MACHINE, "HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", 0, nullptr)) {
        DWORD size = kProcessorNameChars;
        if (!key.QueryValueA("ProcessorNameString", name, &size, REG_SZ)) {
            size = kProcessorNameChars;
            if (!key.QueryValueA("VendorIdentifier", name, &size, REG_SZ)) size = 0;
        }
        name[size < kProcessorNameChars ? size : kProcessorNameChars] = 0;
        DWORD clockSize = sizeof mhz;
        if (!key.QueryValueA("~MHz", &mhz, &clockSize, REG_DWORD) || clockSize != sizeof mhz) mhz = 0;
    }
    BuildHardwareText(m_processorCount, name, mhz, m_physicalMemory, m_hardwareText, kSystemInfoTextUnits);
}

CRSystemInfoWin32& CRSystemInfoWin32::instance() noexcept
{
    // Constructed in place on first call and deliberately never destroyed:
    // crash reports may still ask for it while the process ends.
    alignas(CRSystemInfoWin32) static unsigned char storage[sizeof(CRSystemInfoWin32)];
    static CRSystemInfoWin32* const object = new (storage) CRSystemInfoWin32;
    return *object;
}
