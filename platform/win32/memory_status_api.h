// The process memory figures (GlobalMemoryStatusEx, GetProcessMemoryInfo),
// read from /proc without allocating, so the crash report can show them.
#pragma once

#include "platform/win32/win_types.h"

struct MEMORYSTATUSEX {
    DWORD dwLength;  // 64
    DWORD dwMemoryLoad;
    DWORD64 ullTotalPhys;
    DWORD64 ullAvailPhys;
    DWORD64 ullTotalPageFile;
    DWORD64 ullAvailPageFile;
    DWORD64 ullTotalVirtual;
    DWORD64 ullAvailVirtual;
    DWORD64 ullAvailExtendedVirtual;
};
static_assert(sizeof(MEMORYSTATUSEX) == 64);

struct PROCESS_MEMORY_COUNTERS {
    DWORD cb;  // 72
    DWORD PageFaultCount;
    SIZE_T PeakWorkingSetSize;
    SIZE_T WorkingSetSize;
    SIZE_T QuotaPeakPagedPoolUsage;
    SIZE_T QuotaPagedPoolUsage;
    SIZE_T QuotaPeakNonPagedPoolUsage;
    SIZE_T QuotaNonPagedPoolUsage;
    SIZE_T PagefileUsage;
    SIZE_T PeakPagefileUsage;
};
static_assert(sizeof(PROCESS_MEMORY_COUNTERS) == 72);

// Physical memory from MemTotal/MemAvailable of /proc/meminfo, the page file
// from SwapTotal/SwapFree; the virtual total is the 47-bit user address
// space, of which the process's anonymous memory (RssAnon + VmSwap of
// /proc/self/status) counts as used. FALSE with ERROR_INVALID_PARAMETER for a length
// other than 64.
BOOL GlobalMemoryStatusEx(MEMORYSTATUSEX* status) noexcept;
// Working set and its peak from VmRSS/VmHWM of /proc/self/status, the
// page-file usage from VmSize/VmPeak. Only the current process.
BOOL GetProcessMemoryInfo(HANDLE process, PROCESS_MEMORY_COUNTERS* counters, DWORD size) noexcept;
