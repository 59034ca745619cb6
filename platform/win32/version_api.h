// Version and system information of the platform layer, shaped after the
// Windows calls: GetVersionExA / GetVersion, GetSystemInfo /
// GetNativeSystemInfo, GetSystemMetrics and GlobalMemoryStatus, answered from
// uname, /etc/os-release, sysconf, /proc/cpuinfo and /proc/meminfo.
//
// The version reported is Windows NT 10.0, a workstation, build 0, no
// service pack. NT is the family whose functions this layer offers (UTF-16
// everywhere, one registry with accepted view flags); 10.0 makes callers that
// choose by version take the paths of a current system; the build number is
// 0 because no Windows build describes this system, and the real system is
// named by GetPlatformOsDescriptionW instead.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win32/win_types.h"

constexpr DWORD VER_PLATFORM_WIN32s = 0;
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

constexpr BYTE VER_NT_WORKSTATION = 1;
constexpr BYTE VER_NT_DOMAIN_CONTROLLER = 2;
constexpr BYTE VER_NT_SERVER = 3;

constexpr WORD VER_SUITE_SMALLBUSINESS = 0x0001;
constexpr WORD VER_SUITE_ENTERPRISE = 0x0002;
constexpr WORD VER_SUITE_BACKOFFICE = 0x0004;
constexpr WORD VER_SUITE_TERMINAL = 0x0010;
constexpr WORD VER_SUITE_DATACENTER = 0x0080;
constexpr WORD VER_SUITE_SINGLEUSERTS = 0x0100;
constexpr WORD VER_SUITE_PERSONAL = 0x0200;
constexpr WORD VER_SUITE_BLADE = 0x0400;

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};
static_assert(sizeof(OSVERSIONINFOA) == 148);

struct OSVERSIONINFOEXA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};
static_assert(sizeof(OSVERSIONINFOEXA) == 156);

// Fills the record whose size field says 148 (OSVERSIONINFOA) or 156
// (OSVERSIONINFOEXA, passed by casting its address); FALSE with
// ERROR_INSUFFICIENT_BUFFER for another size, ERROR_INVALID_PARAMETER for
// null.
BOOL GetVersionExA(OSVERSIONINFOA* info) noexcept;

// Major version in the low byte, minor in the next, build in the high 16
// bits, top bit clear for the NT family.
DWORD GetVersion() noexcept;

constexpr WORD PROCESSOR_ARCHITECTURE_INTEL = 0;
constexpr WORD PROCESSOR_ARCHITECTURE_ARM = 5;
constexpr WORD PROCESSOR_ARCHITECTURE_IA64 = 6;
constexpr WORD PROCESSOR_ARCHITECTURE_AMD64 = 9;
constexpr WORD PROCESSOR_ARCHITECTURE_ARM64 = 12;
constexpr WORD PROCESSOR_ARCHITECTURE_UNKNOWN = 0xFFFF;

constexpr DWORD PROCESSOR_INTEL_386 = 386;
constexpr DWORD PROCESSOR_INTEL_486 = 486;
constexpr DWORD PROCESSOR_INTEL_PENTIUM = 586;
constexpr DWORD PROCESSOR_AMD_X8664 = 8664;

struct SYSTEM_INFO {
    WORD wProcessorArchitecture;
    WORD wReserved;
    DWORD dwPageSize;
    LPVOID lpMinimumApplicationAddress;
    LPVOID lpMaximumApplicationAddress;
    DWORD_PTR dwActiveProcessorMask;
    DWORD dwNumberOfProcessors;
    DWORD dwProcessorType;
    DWORD dwAllocationGranularity;
    WORD wProcessorLevel;
    WORD wProcessorRevision;
};
static_assert(sizeof(SYSTEM_INFO) == 48);

// Architecture from uname; processors counted in /proc/cpuinfo (sysconf
// when it lists none); page size from sysconf; allocation granularity 64 KiB
// as on Windows (views of file mappings start at multiples of it); level and
// revision from the first processor's family, model and stepping; the active
// mask from the affinity of the process (its first 64 processors).
void GetSystemInfo(SYSTEM_INFO* info) noexcept;
// The same: there is no emulation layer between this process and the
// processor.
void GetNativeSystemInfo(SYSTEM_INFO* info) noexcept;

constexpr int SM_SERVERR2 = 89;

// SM_SERVERR2 answers 0 (not Windows Server 2003 R2); no other metric is
// kept, and every other index answers 0, as Windows does for an index it
// does not know.
int GetSystemMetrics(int index) noexcept;

struct MEMORYSTATUS {
    DWORD dwLength;
    DWORD dwMemoryLoad;
    SIZE_T dwTotalPhys;
    SIZE_T dwAvailPhys;
    SIZE_T dwTotalPageFile;
    SIZE_T dwAvailPageFile;
    SIZE_T dwTotalVirtual;
    SIZE_T dwAvailVirtual;
};
static_assert(sizeof(MEMORYSTATUS) == 56);

// From /proc/meminfo: physical memory MemTotal and MemAvailable (MemFree
// when the kernel has no MemAvailable), page file those plus SwapTotal /
// SwapFree, load the used share in percent; virtual memory the user address
// space and what the process has not mapped of it (/proc/self/status
// VmSize). Fields that cannot be read are 0 (physical memory then falls back
// to sysconf).
void GlobalMemoryStatus(MEMORYSTATUS* status) noexcept;

// Our own: the running system as people name it, from /etc/os-release
// (PRETTY_NAME) and uname, e.g. "Debian GNU/Linux 12 (bookworm), Linux
// 6.1.0-18-amd64 x86_64"; "Linux <release> <machine>" without os-release.
// Writes at most capacity - 1 units and a terminator (cut at a character
// boundary); answers the units written, 0 for a null buffer or capacity 0.
DWORD GetPlatformOsDescriptionW(char16_t* buffer, DWORD capacity) noexcept;

// ---- System files ----------------------------------------------------------------

// What /proc/cpuinfo says: the number of processors it lists and, for the
// first one, the fields this layer reports. Shared by GetSystemInfo and the
// registry's overlay. False when the file cannot be read.
struct CpuInfoFacts {
    uint32_t processorCount = 0;
    bool hasModelName = false;
    std::string modelName;
    bool hasVendorId = false;
    std::string vendorId;
    bool hasMhz = false;
    double mhz = 0;
    uint32_t family = 0;
    uint32_t model = 0;
    uint32_t stepping = 0;
};
bool ReadCpuInfoFacts(CpuInfoFacts* facts);

// The path of a system file ("/proc/cpuinfo", "/etc/os-release",
// "/proc/self/status") below the root set for tests, or the path itself.
std::string SystemFilePath(const char* path);

// Reads a whole small system file; false when it cannot be read.
bool ReadSystemFile(const char* path, std::string* text);

// Test hook: a folder that stands for "/" when the layer reads /proc and
// /etc files (null or "" restores the real files).
void SetSystemFilesRootForTest(const char* root) noexcept;
