#include "platform/win32/module_api.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/win32/crash_signal_api.h"
#include "platform/win32/critical_section_api.h"
#include "platform/win32/last_error.h"
#include "platform/win32/slim_lock_api.h"
#include "platform/win32/win_errors.h"
#include "testsupport/scratch_dir.h"

namespace {

class ModuleApiTest : public ::testing::Test {
protected:
    void TearDown() override { ResetEntryPointOverridesForTest(); }
};

TEST_F(ModuleApiTest, LoadsKnownModuleByNameInAnyCase)
{
    const LONG before = GetModuleLoadCountForTest("kernel32.dll");
    HMODULE lower = LoadLibraryA("kernel32.dll");
    HMODULE upper = LoadLibraryA("KERNEL32.DLL");
    ASSERT_NE(lower, nullptr);
    EXPECT_EQ(upper, lower);
    EXPECT_EQ(GetModuleLoadCountForTest("Kernel32.dll"), before + 2);
    EXPECT_EQ(FreeLibrary(upper), TRUE);
    EXPECT_EQ(FreeLibrary(lower), TRUE);
    EXPECT_EQ(GetModuleLoadCountForTest("kernel32.dll"), before);
}

TEST_F(ModuleApiTest, RefusesUnknownModulesAndBadHandles)
{
    struct Case {
        const char* name;
        DWORD error;
    };
    const Case cases[] = {
        {"nosuch.dll", ERROR_MOD_NOT_FOUND},
        {"kernel32", ERROR_MOD_NOT_FOUND},
        {"", ERROR_MOD_NOT_FOUND},
        {nullptr, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(LoadLibraryA(c.name), nullptr) << (c.name ? c.name : "(null)");
        EXPECT_EQ(GetLastError(), c.error) << (c.name ? c.name : "(null)");
    }

    int notAModule = 0;
    HMODULE bogus = reinterpret_cast<HMODULE>(&notAModule);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(bogus, "EnterCriticalSection"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetProcAddress(nullptr, "EnterCriticalSection"), nullptr);
    SetLastError(0);
    EXPECT_EQ(FreeLibrary(bogus), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(ModuleApiTest, FreeLibraryNeverDropsBelowTheLoads)
{
    HMODULE module = LoadLibraryA("kernel32.dll");
    ASSERT_NE(module, nullptr);
    const LONG loads = GetModuleLoadCountForTest("kernel32.dll");
    for (LONG i = 0; i < loads; ++i) ASSERT_EQ(FreeLibrary(module), TRUE);
    SetLastError(0);
    EXPECT_EQ(FreeLibrary(module), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // A module with no loads left answers no entry points.
    EXPECT_EQ(GetProcAddress(module, "EnterCriticalSection"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // Give back the loads other holders in this process own.
    for (LONG i = 0; i < loads; ++i) ASSERT_EQ(LoadLibraryA("kernel32.dll"), module);
}

TEST_F(ModuleApiTest, GetProcAddressAnswersTheLayersFunctions)
{
    HMODULE module = LoadLibraryA("kernel32.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(GetProcAddress(module, "InitializeCriticalSectionAndSpinCount"),
              reinterpret_cast<FARPROC>(&InitializeCriticalSectionAndSpinCount));
    EXPECT_EQ(GetProcAddress(module, "SleepConditionVariableSRW"),
              reinterpret_cast<FARPROC>(&SleepConditionVariableSRW));

    const char* unknown[] = {"NoSuchFunction", "entercriticalsection", ""};
    for (const char* name : unknown) {
        SetLastError(0);
        EXPECT_EQ(GetProcAddress(module, name), nullptr) << name;
        EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND) << name;
    }
    // Ordinals: a small integer in place of the name must not be read.
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(module, reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(3))), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(module, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    FreeLibrary(module);
}

TEST_F(ModuleApiTest, OverridesMarkCapabilitiesMissingUntilReset)
{
    HMODULE module = LoadLibraryA("kernel32.dll");
    ASSERT_NE(module, nullptr);

    EXPECT_TRUE(SetEntryPointMissingForTest("kernel32.dll", "SetCriticalSectionSpinCount", true));
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(module, "SetCriticalSectionSpinCount"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_NE(GetProcAddress(module, "InitializeCriticalSectionAndSpinCount"), nullptr);

    EXPECT_TRUE(SetEntryPointMissingForTest("kernel32.dll", "SetCriticalSectionSpinCount", false));
    EXPECT_NE(GetProcAddress(module, "SetCriticalSectionSpinCount"), nullptr);

    EXPECT_TRUE(SetModuleMissingForTest("KERNEL32.dll", true));
    SetLastError(0);
    EXPECT_EQ(LoadLibraryA("kernel32.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

    EXPECT_TRUE(SetEntryPointMissingForTest("kernel32.dll", "WakeConditionVariable", true));
    ResetEntryPointOverridesForTest();
    HMODULE again = LoadLibraryA("kernel32.dll");
    EXPECT_EQ(again, module);
    EXPECT_NE(GetProcAddress(module, "WakeConditionVariable"), nullptr);
    FreeLibrary(again);

    EXPECT_FALSE(SetEntryPointMissingForTest("kernel32.dll", "NoSuchFunction", true));
    EXPECT_FALSE(SetEntryPointMissingForTest("nosuch.dll", "EnterCriticalSection", true));
    EXPECT_FALSE(SetModuleMissingForTest("nosuch.dll", true));
    EXPECT_EQ(GetModuleLoadCountForTest("nosuch.dll"), -1);
    FreeLibrary(module);
}

TEST_F(ModuleApiTest, SetErrorModeAnswersThePreviousMode)
{
    const UINT original = SetErrorMode(SEM_FAILCRITICALERRORS);
    EXPECT_EQ(SetErrorMode(SEM_NOOPENFILEERRORBOX | SEM_FAILCRITICALERRORS), SEM_FAILCRITICALERRORS);
    EXPECT_EQ(SetErrorMode(original), SEM_NOOPENFILEERRORBOX | SEM_FAILCRITICALERRORS);
}

// ---- shared libraries from disk ------------------------------------------------

TEST_F(ModuleApiTest, LibraryFromDiskIsLoadedCountedAndUnloaded)
{
    HMODULE first = LoadLibraryA(QM_FOREIGN_SIGNAL_ON_CALL);
    ASSERT_NE(first, nullptr) << GetLastError();
    HMODULE second = LoadLibraryA(QM_FOREIGN_SIGNAL_ON_CALL);
    EXPECT_EQ(second, first);
    // Its exports come from the library itself.
    EXPECT_NE(GetProcAddress(first, "ForeignInitSignals"), nullptr);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(first, "NoSuchExport"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(first, reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(1))), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);

    EXPECT_EQ(FreeLibrary(first), TRUE);
    EXPECT_NE(GetProcAddress(second, "ForeignInitSignals"), nullptr);  // one load left
    EXPECT_EQ(FreeLibrary(second), TRUE);
    SetLastError(0);
    EXPECT_EQ(FreeLibrary(second), FALSE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(second, "ForeignInitSignals"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(ModuleApiTest, PathsThatAreNoLibraryAreNotFound)
{
    const std::string text = testsupport::ProcessScratchFolder() + "/not_a_library.so";
    std::FILE* file = std::fopen(text.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("not an ELF file\n", file);
    std::fclose(file);
    const std::string missing = text + ".missing";
    for (const std::string& path : {text, missing}) {
        SetLastError(0);
        EXPECT_EQ(LoadLibraryA(path.c_str()), nullptr) << path;
        EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND) << path;
    }
    std::remove(text.c_str());
}

std::vector<HMODULE> g_hookCalls;

TEST_F(ModuleApiTest, LoadHookRunsAfterEverySuccessfulLoad)
{
    g_hookCalls.clear();
    const LibraryLoadHook before = SetLibraryLoadHook([](HMODULE module) noexcept { g_hookCalls.push_back(module); });
    HMODULE table = LoadLibraryA("kernel32.dll");
    HMODULE disk = LoadLibraryA(QM_FOREIGN_SIGNAL_ON_CALL);
    EXPECT_EQ(LoadLibraryA("nosuch.dll"), nullptr);
    EXPECT_EQ(LoadLibraryA("/nonexistent/library.so"), nullptr);
    EXPECT_NE(SetLibraryLoadHook(before), nullptr);
    LoadLibraryA("kernel32.dll");  // no hook any more
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(g_hookCalls, (std::vector<HMODULE>{table, disk}));
    FreeLibrary(disk);
    FreeLibrary(table);
    FreeLibrary(table);
}

// ---- redirected entry points ---------------------------------------------------------

int g_replacementCalls = 0;
LPTOP_LEVEL_EXCEPTION_FILTER CountingReplacement(LPTOP_LEVEL_EXCEPTION_FILTER) noexcept
{
    ++g_replacementCalls;
    return nullptr;
}

LONG SomeFilter(EXCEPTION_POINTERS*) { return EXCEPTION_CONTINUE_SEARCH; }

TEST_F(ModuleApiTest, RedirectedEntryPointSendsEveryCallerToTheReplacement)
{
    const auto replacement = reinterpret_cast<FARPROC>(&CountingReplacement);
    HMODULE kernel32 = LoadLibraryA("kernel32.dll");
    ASSERT_NE(kernel32, nullptr);
    const FARPROC before = GetProcAddress(kernel32, "SetUnhandledExceptionFilter");
    EXPECT_EQ(before, reinterpret_cast<FARPROC>(&ExchangeUnhandledExceptionFilter));

    EXPECT_EQ(RedirectEntryPoint("KERNEL32.DLL", "SetUnhandledExceptionFilter", replacement), before);
    EXPECT_EQ(GetEntryPointRedirect("kernel32.dll", "SetUnhandledExceptionFilter"), replacement);
    EXPECT_EQ(GetProcAddress(kernel32, "SetUnhandledExceptionFilter"), replacement);
    EXPECT_NE(GetProcAddress(kernel32, "GlobalMemoryStatusEx"), replacement);  // others keep theirs
    g_replacementCalls = 0;
    EXPECT_EQ(SetUnhandledExceptionFilter(&SomeFilter), nullptr);  // a direct caller
    EXPECT_EQ(g_replacementCalls, 1);
    EXPECT_EQ(GetUnhandledExceptionFilterForTest(), nullptr);

    EXPECT_EQ(RedirectEntryPoint("kernel32.dll", "SetUnhandledExceptionFilter", nullptr), before);
    EXPECT_EQ(GetProcAddress(kernel32, "SetUnhandledExceptionFilter"), before);
    EXPECT_EQ(SetUnhandledExceptionFilter(&SomeFilter), nullptr);
    EXPECT_EQ(SetUnhandledExceptionFilter(nullptr), &SomeFilter);
    EXPECT_EQ(g_replacementCalls, 1);
    FreeLibrary(kernel32);
}

TEST_F(ModuleApiTest, OnlyOfferedEntryPointsCanBeRedirected)
{
    const auto replacement = reinterpret_cast<FARPROC>(&CountingReplacement);
    struct Case {
        const char* module;
        const char* name;
    };
    const Case cases[] = {
        {"kernel32.dll", "NoSuchFunction"},
        {"nosuch.dll", "SetUnhandledExceptionFilter"},
        {"kernel32.dll", nullptr},
        {"kernel32.dll", "GetNativeSystemInfo"},  // marked missing below
    };
    ASSERT_TRUE(SetEntryPointMissingForTest("kernel32.dll", "GetNativeSystemInfo", true));
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(RedirectEntryPoint(c.module, c.name, replacement), nullptr) << c.module;
        EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND) << c.module;
    }
    ResetEntryPointOverridesForTest();
    EXPECT_EQ(GetEntryPointRedirect("kernel32.dll", "GetNativeSystemInfo"), nullptr);
}

}  // namespace
