/*
 * Answers two Windows memory queries from the text the kernel provides under /proc. Each call
 * reads a whole file into an 8192-byte stack buffer, picks out lines by key and turns their kB
 * figures into bytes. Nothing is kept between calls, so no lock or call order is needed. The call
 * fails when the line its answer rests on is absent (MemTotal, VmRSS); other absent figures end up
 * as 0.
 */
#include "platform/win32/memory_status_api.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"

namespace {

// Reads a small /proc file into the buffer, terminated; the length or -1.
long ReadSmallFile(const char* path, char* buffer, size_t capacity) noexcept
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    size_t total = 0;
    // One byte is held back for the terminator, so at most capacity - 1 bytes are read (8191 for
    // the callers here), and a key beyond that point counts as absent.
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
        // strncmp stops at the end of the text, so line[keyLength] is read only once the whole key
        // has matched. The colon keeps a key from matching a longer one that starts with it.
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
            // A key without digits leaves *value untouched, so the callers' initial 0 stands.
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

}  // namespace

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
    // MemFree leaves out cache the kernel could reclaim, so it serves only when there is no
    // MemAvailable line.
    if (!FindKiB(text, "MemAvailable", &available)) FindKiB(text, "MemFree", &available);
    FindKiB(text, "SwapTotal", &swapTotal);
    FindKiB(text, "SwapFree", &swapFree);
    status->ullTotalPhys = total * 1024;
    status->ullAvailPhys = available * 1024;
    status->ullTotalPageFile = (total + swapTotal) * 1024;
    status->ullAvailPageFile = (available + swapFree) * 1024;
    status->ullTotalVirtual = 0x7FFFFFFF0000ull;
    // The process's own use: the anonymous memory it holds, resident or
    // swapped out. Address space merely reserved (VmSize: allocator arenas,
    // thread stacks) is not counted, as it costs no memory.
    uint64_t anonymous = 0, swapped = 0;
    if (ReadSmallFile("/proc/self/status", text, sizeof(text)) > 0) {
        FindKiB(text, "RssAnon", &anonymous);
        FindKiB(text, "VmSwap", &swapped);
    }
    const uint64_t used = (anonymous + swapped) * 1024;
    // The figures are unsigned, so without the test a larger `used` would wrap to a huge value.
    // When the status file gave nothing, `used` is 0 and the whole space counts as available.
    status->ullAvailVirtual = used < status->ullTotalVirtual ? status->ullTotalVirtual - used : 0;
    status->ullAvailExtendedVirtual = 0;
    // In kB, total 16000000 and available 4000000 give 12000000 * 100 / 16000000 = 75.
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
    // Zeroes the page-fault count and the quota fields, which get no figure below.
    std::memset(counters, 0, sizeof(*counters));
    counters->cb = sizeof(PROCESS_MEMORY_COUNTERS);
    counters->WorkingSetSize = rss * 1024;
    // A missing VmHWM leaves hwm at 0; taking the larger value keeps the peak from falling below
    // the current size.
    counters->PeakWorkingSetSize = (hwm > rss ? hwm : rss) * 1024;
    counters->PagefileUsage = vmSize * 1024;
    counters->PeakPagefileUsage = (vmPeak > vmSize ? vmPeak : vmSize) * 1024;
    return TRUE;
}
