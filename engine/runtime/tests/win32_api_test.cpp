#include "engine/runtime/win32_api.h"

#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/win32/module_api.h"
#include "platform/win32/slim_lock_api.h"

namespace {

const char* const kVistaSyncNames[] = {
    "InitializeSRWLock",     "AcquireSRWLockExclusive",     "ReleaseSRWLockExclusive",   "AcquireSRWLockShared",
    "ReleaseSRWLockShared",  "InitializeConditionVariable", "SleepConditionVariableSRW", "SleepConditionVariableCS",
    "WakeConditionVariable", "WakeAllConditionVariable",
};

class Win32ApiTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        ResetEntryPointOverridesForTest();
        ResetWin32ApiHoldersForTest();
    }
};

// A table whose every byte is a known pattern, so that any write shows.
VistaSyncEntryPoints PatternTable()
{
    VistaSyncEntryPoints table;
    std::memset(&table, 0xA5, sizeof table);
    return table;
}

TEST_F(Win32ApiTest, SlimLockEntryPointsAreCopiedInOrderAndWork)
{
    ASSERT_TRUE(IsVistaSyncAvailable());
    VistaSyncEntryPoints table = PatternTable();
    EXPECT_EQ(CopyVistaSyncEntryPoints(&table), &table);

    HMODULE kernel32 = LoadLibraryA("kernel32.dll");
    ASSERT_NE(kernel32, nullptr);
    const FARPROC copied[] = {
        reinterpret_cast<FARPROC>(table.InitializeSRWLock),
        reinterpret_cast<FARPROC>(table.AcquireSRWLockExclusive),
        reinterpret_cast<FARPROC>(table.ReleaseSRWLockExclusive),
        reinterpret_cast<FARPROC>(table.AcquireSRWLockShared),
        reinterpret_cast<FARPROC>(table.ReleaseSRWLockShared),
        reinterpret_cast<FARPROC>(table.InitializeConditionVariable),
        reinterpret_cast<FARPROC>(table.SleepConditionVariableSRW),
        reinterpret_cast<FARPROC>(table.SleepConditionVariableCS),
        reinterpret_cast<FARPROC>(table.WakeConditionVariable),
        reinterpret_cast<FARPROC>(table.WakeAllConditionVariable),
    };
    for (size_t i = 0; i < std::size(kVistaSyncNames); ++i) {
        EXPECT_EQ(copied[i], GetProcAddress(kernel32, kVistaSyncNames[i])) << kVistaSyncNames[i];
    }
    FreeLibrary(kernel32);

    // Calls through the table reach working locks.
    SRWLOCK lock;
    table.InitializeSRWLock(&lock);
    long value = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            table.AcquireSRWLockExclusive(&lock);
            ++value;
            table.ReleaseSRWLockExclusive(&lock);
        }
    };
    std::thread a(work);
    std::thread b(work);
    a.join();
    b.join();
    EXPECT_EQ(value, 40000);
}

TEST_F(Win32ApiTest, AnyOneMissingSlimLockEntryPointMakesTheHolderUnavailable)
{
    for (const char* missing : kVistaSyncNames) {
        SCOPED_TRACE(missing);
        ResetEntryPointOverridesForTest();
        ASSERT_TRUE(SetEntryPointMissingForTest("kernel32.dll", missing, true));
        ResetWin32ApiHoldersForTest();
        EXPECT_FALSE(IsVistaSyncAvailable());

        const VistaSyncEntryPoints before = PatternTable();
        VistaSyncEntryPoints table = before;
        EXPECT_EQ(CopyVistaSyncEntryPoints(&table), &table);
        EXPECT_EQ(std::memcmp(&table, &before, sizeof table), 0);
        // The other holder does not depend on these names.
        EXPECT_TRUE(GetWin32CriticalSectionApi().IsAvailable());
    }
    ResetEntryPointOverridesForTest();
    ResetWin32ApiHoldersForTest();
    EXPECT_TRUE(IsVistaSyncAvailable());
}

TEST_F(Win32ApiTest, HoldersAreUnavailableWithoutTheirModule)
{
    ASSERT_TRUE(SetModuleMissingForTest("kernel32.dll", true));
    ResetWin32ApiHoldersForTest();
    EXPECT_FALSE(IsVistaSyncAvailable());
    EXPECT_EQ(GetWin32VistaSyncApi().Module(), nullptr);
    EXPECT_FALSE(GetWin32CriticalSectionApi().IsAvailable());
    VistaSyncEntryPoints table = PatternTable();
    const VistaSyncEntryPoints before = table;
    CopyVistaSyncEntryPoints(&table);
    EXPECT_EQ(std::memcmp(&table, &before, sizeof table), 0);
}

TEST_F(Win32ApiTest, AHolderLoadsItsModuleQuietlyAndFreesItWhenDestroyed)
{
    const LONG before = GetModuleLoadCountForTest("kernel32.dll");
    const UINT original = SetErrorMode(SEM_FAILCRITICALERRORS);
    {
        CWin32CriticalSection holder;
        EXPECT_TRUE(holder.IsAvailable());
        EXPECT_NE(holder.Module(), nullptr);
        EXPECT_EQ(GetModuleLoadCountForTest("kernel32.dll"), before + 1);
        CWin32VistaSyncInt vista;
        EXPECT_TRUE(vista.IsAvailable());
        EXPECT_EQ(GetModuleLoadCountForTest("kernel32.dll"), before + 2);
    }
    EXPECT_EQ(GetModuleLoadCountForTest("kernel32.dll"), before);
    // The error mode is switched only around the load.
    EXPECT_EQ(SetErrorMode(original), static_cast<UINT>(SEM_FAILCRITICALERRORS));

    // A holder that found nothing still gives its module back.
    ASSERT_TRUE(SetEntryPointMissingForTest("kernel32.dll", "InitializeCriticalSectionAndSpinCount", true));
    {
        CWin32CriticalSection holder;
        EXPECT_FALSE(holder.IsAvailable());
    }
    EXPECT_EQ(GetModuleLoadCountForTest("kernel32.dll"), before);
}

TEST_F(Win32ApiTest, ProcessWideHoldersAreCreatedOnce)
{
    std::vector<const CWin32VistaSyncInt*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&, i] { seen[i] = &GetWin32VistaSyncApi(); });
    }
    for (std::thread& t : threads) t.join();
    for (const CWin32VistaSyncInt* holder : seen) EXPECT_EQ(holder, &GetWin32VistaSyncApi());
    EXPECT_EQ(&GetWin32CriticalSectionApi(), &GetWin32CriticalSectionApi());
}

}  // namespace
