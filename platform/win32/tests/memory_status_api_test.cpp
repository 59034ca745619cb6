#include "platform/win32/memory_status_api.h"

#include <gtest/gtest.h>

#include "platform/win32/crash_signal_api.h"
#include "platform/win32/last_error.h"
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
    EXPECT_EQ(GetCrashEntryPoint("PSAPI.DLL", "GetProcessMemoryInfo"), reinterpret_cast<FARPROC>(&GetProcessMemoryInfo));
    ASSERT_TRUE(SetCrashEntryPointMissingForTest("GetProcessMemoryInfo", true));
    EXPECT_EQ(GetCrashEntryPoint("psapi.dll", "GetProcessMemoryInfo"), nullptr);
    SetCrashEntryPointMissingForTest("GetProcessMemoryInfo", false);
}
