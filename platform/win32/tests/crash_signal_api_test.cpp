#include "platform/win32/crash_signal_api.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstring>

#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"

// A fault address read from a volatile variable, so the compiler neither
// proves the access out of bounds nor removes it.
static volatile uintptr_t g_faultAddress = 0x30;

TEST(CrashSignals, FaultReachesTheFilterWithRegisters)
{
    const pid_t pid = fork();
    if (pid == 0) {
        SetUnhandledExceptionFilter([](EXCEPTION_POINTERS* p) -> LONG {
            const bool ok = p->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION &&
                            p->ExceptionRecord->NumberParameters == 2 && p->ExceptionRecord->ExceptionInformation[0] == 1 &&
                            p->ExceptionRecord->ExceptionInformation[1] == 0x30 && p->ContextRecord != nullptr &&
                            p->ContextRecord->Rip != 0 &&
                            reinterpret_cast<DWORD64>(p->ExceptionRecord->ExceptionAddress) == p->ContextRecord->Rip;
            _exit(ok ? 21 : 22);
        });
        InstallCrashSignalHandlers();
        ArmThreadCrashSignals();
        *reinterpret_cast<volatile int*>(g_faultAddress) = 1;
        _exit(23);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 21);
}

TEST(CrashSignals, WithoutAFilterTheSignalKeepsItsDefault)
{
    const pid_t pid = fork();
    if (pid == 0) {
        SetUnhandledExceptionFilter(nullptr);
        InstallCrashSignalHandlers();
        raise(SIGABRT);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
}

TEST(CrashSignals, ArmingTwiceOnAThreadIsRefused)
{
    const pid_t pid = fork();
    if (pid == 0) _exit(ArmThreadCrashSignals() && !ArmThreadCrashSignals() ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(CrashImportTables, ProtectedTablesRefuseWrites)
{
    static const char* const names[] = {"GetProcAddress", nullptr};
    static FARPROC slots[2];
    static IMPORT_DESCRIPTOR imports[] = {{"kernel32.dll", names, slots}, {nullptr, nullptr, nullptr}};
    static IMPORT_MODULE module = {"protected.so", imports, true, false, nullptr};
    AddImportModuleToCatalog(&module);
    const HMODULE handle = ImportLoadLibraryA("protected.so");
    ASSERT_EQ(handle, reinterpret_cast<HMODULE>(&module));
    EXPECT_EQ(slots[0], reinterpret_cast<FARPROC>(&ImportGetProcAddress));
    EXPECT_FALSE(WriteImportSlot(handle, &slots[0], nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NOACCESS);
    FARPROC outside = nullptr;
    EXPECT_FALSE(WriteImportSlot(handle, &outside, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    bool was = false;
    EXPECT_TRUE(ProtectImportSlot(handle, true, &was));
    EXPECT_TRUE(was);
    EXPECT_TRUE(WriteImportSlot(handle, &slots[0], nullptr));
    EXPECT_EQ(slots[0], nullptr);
    // Loaded modules are listed after the program module.
    HMODULE list[8];
    const size_t count = EnumImportModules(list, 8);
    ASSERT_GE(count, 2u);
    EXPECT_EQ(list[0], GetProgramImportModule());
    ResetImportModulesForTest();
}
