#include "platform/win32/version_api.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/win32/code_pages.h"
#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"

namespace {

constexpr DWORD kMajorVersion = 10;
constexpr DWORD kMinorVersion = 0;
constexpr DWORD kBuildNumber = 0;
constexpr DWORD kAllocationGranularity = 0x10000;
constexpr size_t kMaxSystemFile = 4 * 1024 * 1024;

pthread_mutex_t g_rootMutex = PTHREAD_MUTEX_INITIALIZER;
std::string* g_root = nullptr;  // never freed: read from static destructors too

struct Field {
    std::string key;
    std::string value;
};

// "key<blanks>: value" as /proc/cpuinfo and /proc/meminfo write it.
bool SplitField(const std::string& line, Field* field)
{
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return false;
    size_t keyEnd = colon;
    while (keyEnd > 0 && (line[keyEnd - 1] == ' ' || line[keyEnd - 1] == '\t')) --keyEnd;
    size_t valueStart = colon + 1;
    while (valueStart < line.size() && (line[valueStart] == ' ' || line[valueStart] == '\t')) ++valueStart;
    field->key = line.substr(0, keyEnd);
    field->value = line.substr(valueStart);
    return true;
}

template <typename Visit>
void ForEachLine(const std::string& text, Visit visit)
{
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) eol = text.size();
        if (!visit(text.substr(pos, eol - pos))) return;
        pos = eol + 1;
    }
}

uint32_t ParseUnsigned(const std::string& text)
{
    return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
}

WORD ArchitectureOf(const char* machine)
{
    if (std::strcmp(machine, "x86_64") == 0) return PROCESSOR_ARCHITECTURE_AMD64;
    if (std::strcmp(machine, "aarch64") == 0 || std::strcmp(machine, "arm64") == 0) return PROCESSOR_ARCHITECTURE_ARM64;
    if (std::strncmp(machine, "arm", 3) == 0) return PROCESSOR_ARCHITECTURE_ARM;
    if (std::strcmp(machine, "ia64") == 0) return PROCESSOR_ARCHITECTURE_IA64;
    if (machine[0] == 'i' && std::strcmp(machine + 2, "86") == 0) return PROCESSOR_ARCHITECTURE_INTEL;
    return PROCESSOR_ARCHITECTURE_UNKNOWN;
}

// Values of /proc/meminfo in bytes; false when the key is missing.
bool MemInfoValue(const std::string& text, const char* key, uint64_t* bytes)
{
    bool found = false;
    ForEachLine(text, [&](const std::string& line) {
        Field f;
        if (SplitField(line, &f) && f.key == key) {
            *bytes = std::strtoull(f.value.c_str(), nullptr, 10) * 1024;
            found = true;
            return false;
        }
        return true;
    });
    return found;
}

// Appends UTF-8 text as UTF-16, cut at a character boundary so that one
// place stays for the terminator.
DWORD AppendUtf8(char16_t* buffer, DWORD capacity, DWORD used, const std::string& text)
{
    if (text.empty() || used + 1 >= capacity) return used;
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return used;
    std::u16string wide(static_cast<size_t>(n), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    size_t take = wide.size();
    if (used + take + 1 > capacity) {
        take = capacity - 1 - used;
        if (take > 0 && wide[take - 1] >= 0xD800 && wide[take - 1] <= 0xDBFF) --take;
    }
    for (size_t i = 0; i < take; ++i) buffer[used + i] = wide[i];
    return used + static_cast<DWORD>(take);
}

}  // namespace

std::string SystemFilePath(const char* path)
{
    pthread_mutex_lock(&g_rootMutex);
    std::string full = g_root ? *g_root + path : std::string(path);
    pthread_mutex_unlock(&g_rootMutex);
    return full;
}

void SetSystemFilesRootForTest(const char* root) noexcept
{
    pthread_mutex_lock(&g_rootMutex);
    try {
        if (root && root[0]) {
            if (!g_root) g_root = new std::string;
            *g_root = root;
        } else if (g_root) {
            delete g_root;
            g_root = nullptr;
        }
    } catch (...) {
    }
    pthread_mutex_unlock(&g_rootMutex);
}

bool ReadSystemFile(const char* path, std::string* text)
{
    text->clear();
    const std::string full = SystemFilePath(path);
    const int fd = open(full.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // /proc files report no size: read until the end.
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && ErrnoToWin32(errno) == ERROR_OPERATION_ABORTED) continue;
        if (n <= 0) break;
        text->append(chunk, static_cast<size_t>(n));
        if (text->size() > kMaxSystemFile) break;
    }
    close(fd);
    return true;
}

bool ReadCpuInfoFacts(CpuInfoFacts* facts)
{
    *facts = CpuInfoFacts();
    std::string text;
    if (!ReadSystemFile("/proc/cpuinfo", &text)) return false;
    bool firstBlock = true;
    ForEachLine(text, [&](const std::string& line) {
        Field f;
        if (line.empty()) {
            if (facts->processorCount > 0) firstBlock = false;
            return true;
        }
        if (!SplitField(line, &f)) return true;
        if (f.key == "processor") {
            ++facts->processorCount;
            return true;
        }
        if (!firstBlock) return true;
        if (f.key == "model name" && !facts->hasModelName) {
            facts->hasModelName = true;
            facts->modelName = f.value;
        } else if (f.key == "vendor_id" && !facts->hasVendorId) {
            facts->hasVendorId = true;
            facts->vendorId = f.value;
        } else if (f.key == "cpu MHz" && !facts->hasMhz) {
            facts->hasMhz = true;
            facts->mhz = std::strtod(f.value.c_str(), nullptr);
        } else if (f.key == "cpu family") {
            facts->family = ParseUnsigned(f.value);
        } else if (f.key == "model") {
            facts->model = ParseUnsigned(f.value);
        } else if (f.key == "stepping") {
            facts->stepping = ParseUnsigned(f.value);
        }
        return true;
    });
    return true;
}

BOOL GetVersionExA(OSVERSIONINFOA* info) noexcept
{
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD size = info->dwOSVersionInfoSize;
    if (size != sizeof(OSVERSIONINFOA) && size != sizeof(OSVERSIONINFOEXA)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    info->dwMajorVersion = kMajorVersion;
    info->dwMinorVersion = kMinorVersion;
    info->dwBuildNumber = kBuildNumber;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    if (size == sizeof(OSVERSIONINFOEXA)) {
        auto* ex = reinterpret_cast<OSVERSIONINFOEXA*>(info);
        ex->wServicePackMajor = 0;
        ex->wServicePackMinor = 0;
        ex->wSuiteMask = 0;
        ex->wProductType = VER_NT_WORKSTATION;
        ex->wReserved = 0;
    }
    return TRUE;
}

DWORD GetVersion() noexcept { return (kBuildNumber << 16) | (kMinorVersion << 8) | kMajorVersion; }

void GetSystemInfo(SYSTEM_INFO* info) noexcept
{
    if (!info) return;
    std::memset(info, 0, sizeof *info);
    struct utsname names;
    info->wProcessorArchitecture = uname(&names) == 0 ? ArchitectureOf(names.machine) : PROCESSOR_ARCHITECTURE_UNKNOWN;
    const long page = sysconf(_SC_PAGESIZE);
    info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<uintptr_t>(kAllocationGranularity));
    info->lpMaximumApplicationAddress =
        reinterpret_cast<LPVOID>(static_cast<uintptr_t>(sizeof(void*) == 8 ? 0x00007FFFFFFEFFFFull : 0x7FFEFFFFu));
    info->dwAllocationGranularity = kAllocationGranularity;

    CpuInfoFacts cpu;
    try {
        ReadCpuInfoFacts(&cpu);
    } catch (...) {
        cpu = CpuInfoFacts();
    }
    DWORD count = cpu.processorCount;
    if (count == 0) {
        const long online = sysconf(_SC_NPROCESSORS_ONLN);
        count = online > 0 ? static_cast<DWORD>(online) : 1;
    }
    info->dwNumberOfProcessors = count;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        DWORD_PTR mask = 0;
        for (unsigned i = 0; i < sizeof(DWORD_PTR) * 8; ++i) {
            if (CPU_ISSET(i, &set)) mask |= DWORD_PTR(1) << i;
        }
        info->dwActiveProcessorMask = mask;
    }
    switch (info->wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64:
        info->dwProcessorType = PROCESSOR_AMD_X8664;
        break;
    case PROCESSOR_ARCHITECTURE_INTEL:
        info->dwProcessorType = PROCESSOR_INTEL_PENTIUM;
        break;
    default:
        break;
    }
    info->wProcessorLevel = static_cast<WORD>(cpu.family);
    info->wProcessorRevision = static_cast<WORD>(((cpu.model & 0xFF) << 8) | (cpu.stepping & 0xFF));
}

void GetNativeSystemInfo(SYSTEM_INFO* info) noexcept { GetSystemInfo(info); }

int GetSystemMetrics(int index) noexcept
{
    (void)index;
    return 0;
}

void GlobalMemoryStatus(MEMORYSTATUS* status) noexcept
{
    if (!status) return;
    std::memset(status, 0, sizeof *status);
    status->dwLength = sizeof *status;
    try {
        std::string text;
        uint64_t total = 0, available = 0, swapTotal = 0, swapFree = 0;
        if (ReadSystemFile("/proc/meminfo", &text)) {
            MemInfoValue(text, "MemTotal", &total);
            if (!MemInfoValue(text, "MemAvailable", &available)) MemInfoValue(text, "MemFree", &available);
            MemInfoValue(text, "SwapTotal", &swapTotal);
            MemInfoValue(text, "SwapFree", &swapFree);
        }
        if (total == 0) {
            const long pages = sysconf(_SC_PHYS_PAGES);
            const long page = sysconf(_SC_PAGESIZE);
            if (pages > 0 && page > 0) total = uint64_t(pages) * uint64_t(page);
        }
        if (available > total) available = total;
        status->dwTotalPhys = static_cast<SIZE_T>(total);
        status->dwAvailPhys = static_cast<SIZE_T>(available);
        status->dwTotalPageFile = static_cast<SIZE_T>(total + swapTotal);
        status->dwAvailPageFile = static_cast<SIZE_T>(available + swapFree);
        status->dwMemoryLoad = total ? static_cast<DWORD>((total - available) * 100 / total) : 0;

        const uint64_t space = sizeof(void*) == 8 ? 0x00007FFFFFFE0000ull : 0x7FFE0000ull;
        status->dwTotalVirtual = static_cast<SIZE_T>(space);
        uint64_t used = 0;
        if (ReadSystemFile("/proc/self/status", &text)) MemInfoValue(text, "VmSize", &used);
        status->dwAvailVirtual = static_cast<SIZE_T>(used < space ? space - used : 0);
    } catch (...) {
        // Out of memory: what was filled stays.
    }
}

DWORD GetPlatformOsDescriptionW(char16_t* buffer, DWORD capacity) noexcept
{
    if (!buffer || capacity == 0) return 0;
    buffer[0] = 0;
    try {
        std::string pretty;
        std::string text;
        if (ReadSystemFile("/etc/os-release", &text)) {
            ForEachLine(text, [&](const std::string& line) {
                if (line.compare(0, 12, "PRETTY_NAME=") != 0) return true;
                std::string value = line.substr(12);
                if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
                    value = value.substr(1, value.size() - 2);
                // Shell quoting: a backslash stands for the character after it.
                for (size_t i = 0; i < value.size(); ++i) {
                    if (value[i] == '\\' && i + 1 < value.size()) ++i;
                    pretty += value[i];
                }
                return false;
            });
        }
        std::string kernel = "Linux";
        struct utsname names;
        if (uname(&names) == 0) {
            kernel += ' ';
            kernel += names.release;
            kernel += ' ';
            kernel += names.machine;
        }
        const std::string full = pretty.empty() ? kernel : pretty + ", " + kernel;
        const DWORD used = AppendUtf8(buffer, capacity, 0, full);
        buffer[used] = 0;
        return used;
    } catch (...) {
        buffer[0] = 0;
        return 0;
    }
}
