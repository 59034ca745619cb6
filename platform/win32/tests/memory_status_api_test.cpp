#include "platform/win32/memory_status_api.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/win32/last_error.h"
#include "platform/win32/module_api.h"
#include "platform/win32/win_errors.h"

TEST(CrashMemoryFigures, ReadFromProc)
{
    MEMORYSTATUSEX status{};
    status.dwLength = 56;
    EXPECT_FALSE(GlobalMemoryStatusEx(&status));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    status.dwLength = sizeof(status);
    ASSERT_TRUE(GlobalMemoryStatusEx(&status));
    EXPECT_GT(status.ullTotalPhys, 0u);
    EXPECT_LE(status.ullAvailPhys, status.ullTotalPhys);
    PROCESS_MEMORY_COUNTERS counters{};
    ASSERT_TRUE(GetProcessMemoryInfo(nullptr, &counters, sizeof(counters)));
    EXPECT_GT(counters.WorkingSetSize, 0u);
    EXPECT_GE(counters.PeakWorkingSetSize, counters.WorkingSetSize);
}

TEST(CrashMemoryFigures, OfferedByTheModuleLayer)
{
    struct Case {
        const char* module;
        const char* name;
        FARPROC address;
    };
    const Case cases[] = {
        {"PSAPI.DLL", "GetProcessMemoryInfo", reinterpret_cast<FARPROC>(&GetProcessMemoryInfo)},
        {"kernel32.dll", "GlobalMemoryStatusEx", reinterpret_cast<FARPROC>(&GlobalMemoryStatusEx)},
    };
    for (const Case& c : cases) {
        const HMODULE module = LoadLibraryA(c.module);
        ASSERT_NE(module, nullptr) << c.module;
        EXPECT_EQ(GetProcAddress(module, c.name), c.address) << c.name;
        ASSERT_TRUE(SetEntryPointMissingForTest(c.module, c.name, true));
        EXPECT_EQ(GetProcAddress(module, c.name), nullptr) << c.name;
        SetEntryPointMissingForTest(c.module, c.name, false);
        FreeLibrary(module);
    }
}

// The process's used virtual memory is the anonymous memory it holds: it
// grows by what the process touches, not by what it merely reserves.
TEST(CrashMemoryFigures, UsedVirtualMemoryFollowsTheAnonymousMemoryHeld)
{
    auto used = [] {
        MEMORYSTATUSEX status{};
        status.dwLength = sizeof(status);
        EXPECT_TRUE(GlobalMemoryStatusEx(&status));
        EXPECT_LE(status.ullAvailVirtual, status.ullTotalVirtual);
        return status.ullTotalVirtual - status.ullAvailVirtual;
    };
    constexpr size_t kTouched = 64u << 20;
    const uint64_t before = used();
    EXPECT_GT(before, 0u);
    std::vector<char> block(kTouched, 1);
    const uint64_t after = used();
    EXPECT_GE(after, before + kTouched * 9 / 10);
    // Address space reserved without being touched costs nothing.
    std::unique_ptr<char[]> reserved(new char[256u << 20]);
    EXPECT_LT(used(), after + (16u << 20));
    EXPECT_EQ(block[kTouched - 1], 1);
}
