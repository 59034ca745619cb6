#include "platform/win32/crash_signal_api.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/win32/last_error.h"
#include "platform/win32/win_errors.h"

// A fault address read from a volatile variable, so the compiler neither
// proves the access out of bounds nor removes it.
static volatile uintptr_t g_faultAddress = 0x30;

TEST(CrashPrivateHeap, AllocatesReusesAndZeroes)
{
    HANDLE heap = HeapCreate(0, 0, 1 << 20);
    ASSERT_NE(heap, nullptr);
    auto* a = static_cast<unsigned char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 100));
    ASSERT_NE(a, nullptr);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(a[i], 0);
    EXPECT_GE(HeapSize(heap, 0, a), 100u);
    std::memset(a, 'x', 100);
    auto* b = static_cast<unsigned char*>(HeapReAlloc(heap, 0, a, 5000));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b[99], 'x');
    EXPECT_EQ(HeapSize(heap, 0, a), static_cast<SIZE_T>(-1));  // the old block was freed
    EXPECT_TRUE(HeapFree(heap, 0, b));
    EXPECT_FALSE(HeapFree(heap, 0, b));  // twice
    // Freed memory is used again: the arena does not run out.
    for (int i = 0; i < 1000; ++i) {
        void* p = HeapAlloc(heap, 0, 64 * 1024);
        ASSERT_NE(p, nullptr) << i;
        HeapFree(heap, 0, p);
    }
    EXPECT_EQ(HeapAlloc(heap, 0, 2 << 20), nullptr);
    EXPECT_TRUE(HeapDestroy(heap));
}

TEST(CrashFiles, TempFilesArePrivateAndNew)
{
    std::string folder = ::testing::TempDir();
    if (folder.back() != '/') folder += '/';
    char first[512], second[512];
    const int a = CrashCreateTempFile(folder.c_str(), first, sizeof(first));
    const int b = CrashCreateTempFile(folder.c_str(), second, sizeof(second));
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_STRNE(first, second);
    struct stat st{};
    ASSERT_EQ(stat(first, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(CrashWriteFile(a, "abc", 3));
    EXPECT_EQ(CrashFileSize(a), 3);
    CrashCloseFile(a);
    CrashCloseFile(b);
    EXPECT_TRUE(CrashDeleteFile(first));
    EXPECT_TRUE(CrashDeleteFile(second));
    char small[8];
    EXPECT_EQ(CrashCreateTempFile(folder.c_str(), small, sizeof(small)), -1);
    EXPECT_EQ(CrashCreateTempFile("", first, sizeof(first)), -1);
}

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

TEST(CrashProcesses, SpawnWithPipesAndExitCode)
{
    const char* argv[] = {"sh", "-c", "read x; echo \"got $x\"; exit 4", nullptr};
    int in = -1, out = -1;
    const long pid = CrashSpawnProcess(argv, &in, &out);
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(CrashWritePipe(in, "hi\n", 3));
    CrashCloseFile(in);
    char buffer[32] = {};
    long total = 0;
    for (long n; (n = CrashReadFile(out, buffer + total, sizeof(buffer) - 1 - total)) > 0;) total += n;
    CrashCloseFile(out);
    EXPECT_STREQ(buffer, "got hi\n");
    int code = -1;
    EXPECT_TRUE(CrashWaitProcess(pid, 10000, &code));
    EXPECT_EQ(code, 4);
    const char* missing[] = {"/nonexistent/command", nullptr};
    EXPECT_EQ(CrashSpawnProcess(missing, nullptr, nullptr), -1);
}

TEST(CrashProcesses, WritingToAGoneReaderFailsWithoutSignal)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    EXPECT_FALSE(CrashWritePipe(fds[1], "x", 1));
    close(fds[1]);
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
