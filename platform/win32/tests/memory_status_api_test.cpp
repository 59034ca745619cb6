#include "platform/win32/memory_status_api.h"

#include <gtest/gtest.h>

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
