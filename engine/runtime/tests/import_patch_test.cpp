#include "engine/runtime/import_patch.h"

#include <gtest/gtest.h>

#include "platform/win32/crash_signal_api.h"

namespace {

using SetFilterFn = LPTOP_LEVEL_EXCEPTION_FILTER (*)(LPTOP_LEVEL_EXCEPTION_FILTER) noexcept;
using LoadFn = HMODULE (*)(LPCSTR) noexcept;
using LoadExFn = HMODULE (*)(LPCSTR, HANDLE, DWORD) noexcept;
using GetProcFn = FARPROC (*)(HMODULE, LPCSTR) noexcept;

int g_replacementCalls = 0;
LPTOP_LEVEL_EXCEPTION_FILTER CountingReplacement(LPTOP_LEVEL_EXCEPTION_FILTER) noexcept
{
    ++g_replacementCalls;
    return nullptr;
}

const char* const kNames[] = {"SetUnhandledExceptionFilter", "LoadLibraryA", "LoadLibraryExA", "GetProcAddress",
                              nullptr};

// A library of the layer with its own import slots.
struct Library {
    FARPROC slots[5] = {};
    IMPORT_DESCRIPTOR imports[2];
    IMPORT_MODULE module;
    explicit Library(const char* name, bool protectedTable = false)
        : imports{{"Kernel32.dll", kNames, slots}, {nullptr, nullptr, nullptr}},
          module{name, imports, protectedTable, false, nullptr}
    {
        AddImportModuleToCatalog(&module);
    }
    FARPROC SetFilterSlot() const { return slots[0]; }
};

FARPROC RealSetFilter() { return ImportGetProcAddress(GetModuleHandleA("kernel32.dll"), "SetUnhandledExceptionFilter"); }

class ImportPatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetImportModulesForTest();
        RemoveInternalImportHooksForTest();  // installed again by the first hook of the test
    }
    void TearDown() override
    {
        // The test's libraries are gone by now: forget them before unpatching.
        ResetImportModulesForTest();
        RemoveImportHook(&hook);
    }
    void Install(bool includeOwn = false)
    {
        InstallImportHook(&hook, "KERNEL32.dll", "SetUnhandledExceptionFilter",
                          reinterpret_cast<FARPROC>(&CountingReplacement), includeOwn);
    }
    SImportHook hook{};
};

}  // namespace

TEST_F(ImportPatchTest, LoadedModulesAndLaterLoadsGetTheReplacement)
{
    Library first("first.so", true);  // write-protected table: patched through the protection change
    ImportLoadLibraryA("first.so");
    EXPECT_EQ(first.SetFilterSlot(), RealSetFilter());
    Install();
    EXPECT_EQ(hook.target, RealSetFilter());
    EXPECT_EQ(first.SetFilterSlot(), reinterpret_cast<FARPROC>(&CountingReplacement));
    EXPECT_TRUE(first.module.tableProtected);  // protection restored

    Library later("later.so");
    reinterpret_cast<LoadFn>(first.slots[1])("later.so");
    g_replacementCalls = 0;
    EXPECT_EQ(reinterpret_cast<SetFilterFn>(later.SetFilterSlot())(nullptr), nullptr);
    EXPECT_EQ(g_replacementCalls, 1);
}

TEST_F(ImportPatchTest, GetProcAddressAnswersTheReplacementOnlyForHookedFunctions)
{
    Library lib("lib.so");
    ImportLoadLibraryA("lib.so");
    Install();
    auto get = reinterpret_cast<GetProcFn>(lib.slots[3]);
    const HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    EXPECT_EQ(get(kernel32, "SetUnhandledExceptionFilter"), reinterpret_cast<FARPROC>(&CountingReplacement));
    EXPECT_EQ(get(kernel32, "GlobalMemoryStatusEx"), ImportGetProcAddress(kernel32, "GlobalMemoryStatusEx"));
    EXPECT_EQ(get(kernel32, "NoSuchFunction"), nullptr);
}

TEST_F(ImportPatchTest, LoadingAsDataFileDoesNotPatchAgain)
{
    Library loader("loader.so");
    Library other("other.so");
    Library data("data.so");
    ImportLoadLibraryA("loader.so");
    Install();
    // A module the patch did not reach (loaded past the hooked loader).
    ImportLoadLibraryA("other.so");
    ASSERT_EQ(other.SetFilterSlot(), RealSetFilter());
    const uint32_t before = GetLoadedModulePatchCountForTest();
    reinterpret_cast<LoadExFn>(loader.slots[2])("data.so", nullptr, LOAD_LIBRARY_AS_DATAFILE);
    EXPECT_EQ(GetLoadedModulePatchCountForTest(), before);
    EXPECT_EQ(other.SetFilterSlot(), RealSetFilter());
    reinterpret_cast<LoadExFn>(loader.slots[2])("data.so", nullptr, 0);
    EXPECT_EQ(GetLoadedModulePatchCountForTest(), before + 1);
    EXPECT_EQ(other.SetFilterSlot(), reinterpret_cast<FARPROC>(&CountingReplacement));
}

TEST_F(ImportPatchTest, OwnModuleOnlyWhenAsked)
{
    Install(false);
    g_replacementCalls = 0;
    const LPTOP_LEVEL_EXCEPTION_FILTER before = GetUnhandledExceptionFilterForTest();
    ProgramSetUnhandledExceptionFilter(before);  // the real call
    EXPECT_EQ(g_replacementCalls, 0);
    RemoveImportHook(&hook);
    Install(true);
    ProgramSetUnhandledExceptionFilter(before);
    EXPECT_EQ(g_replacementCalls, 1);
}

TEST_F(ImportPatchTest, RemovingPutsTheTargetBack)
{
    Library lib("lib.so");
    ImportLoadLibraryA("lib.so");
    Install();
    RemoveImportHook(&hook);
    EXPECT_EQ(lib.SetFilterSlot(), RealSetFilter());
    hook = SImportHook{};
}

TEST_F(ImportPatchTest, UnknownFunctionStaysListedWithoutTarget)
{
    Library lib("lib.so");
    ImportLoadLibraryA("lib.so");
    const FARPROC before = lib.slots[0];
    InstallImportHook(&hook, "Kernel32.dll", "NoSuchFunction", reinterpret_cast<FARPROC>(&CountingReplacement), true);
    EXPECT_EQ(hook.target, nullptr);
    EXPECT_EQ(lib.slots[0], before);
}
