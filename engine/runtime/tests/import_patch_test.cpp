#include "engine/runtime/import_patch.h"

#include <gtest/gtest.h>

#include "platform/win32/crash_signal_api.h"
#include "platform/win32/memory_status_api.h"
#include "platform/win32/module_api.h"

namespace {

using SetFilterFn = LPTOP_LEVEL_EXCEPTION_FILTER (*)(LPTOP_LEVEL_EXCEPTION_FILTER) noexcept;

int g_firstCalls = 0;
int g_secondCalls = 0;
LPTOP_LEVEL_EXCEPTION_FILTER FirstReplacement(LPTOP_LEVEL_EXCEPTION_FILTER) noexcept
{
    ++g_firstCalls;
    return nullptr;
}
LPTOP_LEVEL_EXCEPTION_FILTER SecondReplacement(LPTOP_LEVEL_EXCEPTION_FILTER) noexcept
{
    ++g_secondCalls;
    return nullptr;
}

LONG SomeFilter(EXCEPTION_POINTERS*) { return EXCEPTION_CONTINUE_SEARCH; }

const FARPROC kRealSetFilter = reinterpret_cast<FARPROC>(&ExchangeUnhandledExceptionFilter);

class ImportPatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_firstCalls = 0;
        g_secondCalls = 0;
        m_kernel32 = LoadLibraryA("kernel32.dll");
        ASSERT_NE(m_kernel32, nullptr);
    }
    void TearDown() override
    {
        RemoveImportHook(&m_second);
        RemoveImportHook(&m_first);
        SetUnhandledExceptionFilter(nullptr);
        FreeLibrary(m_kernel32);
    }
    void Install(SImportHook* hook, LPTOP_LEVEL_EXCEPTION_FILTER (*replacement)(LPTOP_LEVEL_EXCEPTION_FILTER) noexcept)
    {
        EXPECT_EQ(InstallImportHook(hook, "KERNEL32.dll", "SetUnhandledExceptionFilter",
                                    reinterpret_cast<FARPROC>(replacement), true),
                  hook);
    }
    FARPROC Bound() const { return GetProcAddress(m_kernel32, "SetUnhandledExceptionFilter"); }

    HMODULE m_kernel32 = nullptr;
    SImportHook m_first{};
    SImportHook m_second{};
};

TEST_F(ImportPatchTest, DirectCallersAndGetProcAddressReachTheReplacement)
{
    Install(&m_first, &FirstReplacement);
    EXPECT_EQ(m_first.target, kRealSetFilter);
    EXPECT_EQ(Bound(), reinterpret_cast<FARPROC>(&FirstReplacement));
    // Any other entry point keeps its own address.
    EXPECT_EQ(GetProcAddress(m_kernel32, "GlobalMemoryStatusEx"), reinterpret_cast<FARPROC>(&GlobalMemoryStatusEx));

    EXPECT_EQ(SetUnhandledExceptionFilter(&SomeFilter), nullptr);
    EXPECT_EQ(reinterpret_cast<SetFilterFn>(Bound())(&SomeFilter), nullptr);
    EXPECT_EQ(g_firstCalls, 2);
    EXPECT_EQ(GetUnhandledExceptionFilterForTest(), nullptr);

    // A module loaded after the hook binds the replacement as well.
    HMODULE later = LoadLibraryA("Kernel32.DLL");
    EXPECT_EQ(GetProcAddress(later, "SetUnhandledExceptionFilter"), reinterpret_cast<FARPROC>(&FirstReplacement));
    FreeLibrary(later);

    // The target is the entry point itself, so a replacement can call it.
    EXPECT_EQ(reinterpret_cast<SetFilterFn>(m_first.target)(&SomeFilter), nullptr);
    EXPECT_EQ(GetUnhandledExceptionFilterForTest(), &SomeFilter);
}

TEST_F(ImportPatchTest, RemovalFallsBackToTheNewestHookLeft)
{
    Install(&m_first, &FirstReplacement);
    Install(&m_second, &SecondReplacement);
    EXPECT_EQ(m_second.target, kRealSetFilter);
    EXPECT_EQ(Bound(), reinterpret_cast<FARPROC>(&SecondReplacement));

    RemoveImportHook(&m_second);
    EXPECT_EQ(Bound(), reinterpret_cast<FARPROC>(&FirstReplacement));
    SetUnhandledExceptionFilter(&SomeFilter);
    EXPECT_EQ(g_firstCalls, 1);
    EXPECT_EQ(g_secondCalls, 0);

    RemoveImportHook(&m_first);
    EXPECT_EQ(Bound(), kRealSetFilter);
    EXPECT_EQ(SetUnhandledExceptionFilter(&SomeFilter), nullptr);
    EXPECT_EQ(GetUnhandledExceptionFilterForTest(), &SomeFilter);
    // Removing twice changes nothing.
    RemoveImportHook(&m_first);
    EXPECT_EQ(Bound(), kRealSetFilter);
}

TEST_F(ImportPatchTest, RemovingAnOlderHookKeepsTheNewerInForce)
{
    Install(&m_first, &FirstReplacement);
    Install(&m_second, &SecondReplacement);
    RemoveImportHook(&m_first);
    EXPECT_EQ(Bound(), reinterpret_cast<FARPROC>(&SecondReplacement));
}

TEST_F(ImportPatchTest, AFunctionTheLayerDoesNotOfferGetsANullTargetAndNoRedirect)
{
    EXPECT_EQ(InstallImportHook(&m_first, "Kernel32.dll", "NoSuchFunction",
                                reinterpret_cast<FARPROC>(&FirstReplacement), true),
              &m_first);
    EXPECT_EQ(m_first.target, nullptr);
    EXPECT_EQ(Bound(), kRealSetFilter);
    EXPECT_EQ(SetUnhandledExceptionFilter(&SomeFilter), nullptr);
    EXPECT_EQ(GetUnhandledExceptionFilterForTest(), &SomeFilter);
    EXPECT_EQ(g_firstCalls, 0);
}

}  // namespace
