#include "engine/runtime/crash_handler.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include "engine/runtime/crash_dump.h"
#include "engine/runtime/crash_state.h"
#include "engine/runtime/thread.h"
#include "platform/win32/crash_signal_api.h"
#include "platform/win32/module_api.h"

#if defined(__SANITIZE_THREAD__)
#define SKIP_UNDER_THREAD_SANITIZER() GTEST_SKIP() << "test code itself is not signal-safe or race-free"
#else
#define SKIP_UNDER_THREAD_SANITIZER() (void)0
#endif

// A pure-virtual call: Base's constructor calls Pure() while the object is
// still a Base. The call goes through a function pointer read from a
// volatile variable, and the classes have external linkage (another file
// could derive from Base), so the compiler sees neither the object's
// dynamic type nor every override: an optimiser that did could resolve the
// call to Derived::Pure or drop it as undefined. The call dispatches through
// the vtable in every build.
namespace crash_handler_test {

struct Base;
void CallPure(Base* object);
void (*volatile g_callPure)(Base*) = &CallPure;

struct Base {
    Base() { g_callPure(this); }
    virtual ~Base() = default;
    virtual void Pure() = 0;
};
struct Derived : Base {
    void Pure() override {}
};

__attribute__((noinline)) void CallPure(Base* object) { object->Pure(); }

}  // namespace crash_handler_test

namespace {

// The crash tests run in a forked child: the child installs the handler
// with a callback that writes the report to a pipe, then crashes; the parent
// reads the report and the exit status.
int g_reportPipe = -1;
std::atomic<int> g_callbackRuns{0};

using SetFilterFn = LPTOP_LEVEL_EXCEPTION_FILTER (*)(LPTOP_LEVEL_EXCEPTION_FILTER) noexcept;

void WriteReportCallback()
{
    g_callbackRuns.fetch_add(1);
    const SCrashState* state = GetCrashBuffer();
    if (state != nullptr) {
        const char* text = state->reportText;
        size_t left = std::strlen(text);
        while (left > 0) {
            const ssize_t n = write(g_reportPipe, text, left);
            if (n <= 0) break;
            text += n;
            left -= static_cast<size_t>(n);
        }
    }
    close(g_reportPipe);
}

SCrashIdentity MakeIdentity(CrashCallback callback)
{
    SCrashIdentity id{};
    id.callback = callback;
    std::strcpy(id.supportAddress, "support@example.invalid");
    std::strcpy(id.productText, "Quillmend x64");
    std::strcpy(id.versionText, "v2.0 Build 9721");
    std::strcpy(id.osText, "Linux test");
    std::strcpy(id.systemText, "Test CPU, 1 GB");
    id.reportDumpLevel = 2;
    return id;
}

struct ChildResult {
    int exitCode = -1;
    int signal = 0;
    std::string report;
};

template <typename Crash>
ChildResult RunCrashingChild(Crash crash, CrashCallback callback = &WriteReportCallback)
{
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        g_reportPipe = fds[1];
        const SCrashIdentity id = MakeIdentity(callback);
        InstallCrashHandler(&id);
        crash();
        _exit(99);  // not reached when the crash was handled
    }
    close(fds[1]);
    ChildResult result;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fds[0], buffer, sizeof(buffer));
        if (n <= 0) break;
        result.report.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

// Fault addresses read from volatile variables, so the compiler neither
// proves the access out of bounds nor removes it.
volatile uintptr_t g_writeFaultAddress = 0x10;
volatile uintptr_t g_readFaultAddress = 0x20;

__attribute__((noinline)) void WriteToNull()
{
    volatile int* p = reinterpret_cast<volatile int*>(g_writeFaultAddress);
    *p = 1;
}

__attribute__((noinline)) void ReadFromNull()
{
    volatile int* p = reinterpret_cast<volatile int*>(g_readFaultAddress);
    (void)*p;
}

std::string Line(const std::string& report, const std::string& start)
{
    const size_t at = report.find(start);
    if (at == std::string::npos) return "";
    return report.substr(at, report.find("\r\n", at) - at);
}

}  // namespace

TEST(CrashHandler, AccessViolationWritesReportAndEndsWith1067)
{
    const ChildResult r = RunCrashingChild([] { WriteToNull(); });
    EXPECT_EQ(r.exitCode, 1067 % 256);
    EXPECT_EQ(r.report.rfind("[Environment information]\r\n", 0), 0u);
    EXPECT_NE(r.report.find(" Application: Quillmend x64 v2.0 Build 9721\r\n"), std::string::npos);
    EXPECT_NE(r.report.find(" System:      Test CPU, 1 GB\r\n"), std::string::npos);
    EXPECT_NE(r.report.find(" OS:          Linux test\r\n"), std::string::npos);
    EXPECT_NE(r.report.find("[Memory usage information]\r\n"), std::string::npos);
    EXPECT_EQ(Line(r.report, " Exception Code:"), " Exception Code:      0xc0000005 (Access violation)");
    EXPECT_EQ(Line(r.report, " Exception Operation:"), " Exception Operation: Write to address 0x0000000000000010");
    // The address has all 16 digits.
    const std::string address = Line(r.report, " Exception Address:");
    EXPECT_EQ(address.size(), std::strlen(" Exception Address:   0x") + 16) << address;
    EXPECT_NE(r.report.find("[Thread context information, TID="), std::string::npos);
    EXPECT_NE(r.report.find(" [Registers]\r\n  RIP="), std::string::npos);
    EXPECT_NE(r.report.find(" [Bytes at CS:EIP]\r\n"), std::string::npos);
    EXPECT_NE(r.report.find(" [Bytes at SS:ESP]\r\n"), std::string::npos);
    EXPECT_NE(r.report.find("[Loaded modules]\r\n"), std::string::npos);
    EXPECT_NE(r.report.find("\r\n[Begin of crash minidump]\r\n"), std::string::npos);
    EXPECT_NE(r.report.find("\r\n[End of crash minidump]\r\n"), std::string::npos);
}

TEST(CrashHandler, ReadFaultNamesTheOperation)
{
    const ChildResult r = RunCrashingChild([] { ReadFromNull(); });
    EXPECT_EQ(r.exitCode, 43);
    EXPECT_EQ(Line(r.report, " Exception Operation:"), " Exception Operation: Read from address 0x0000000000000020");
}

TEST(CrashHandler, FatalConditionsGetTheirCodes)
{
    struct Case {
        const char* name;
        void (*crash)();
        const char* codeLine;
    };
    const Case cases[] = {
        {"abort", [] { std::abort(); }, " Exception Code:      0x12101205 (Abnormal termination)"},
        {"terminate", [] { std::terminate(); }, " Exception Code:      0x1210120b (Unhandled C++ typed exception)"},
        {"uncaught", [] { std::thread([] { throw std::runtime_error("x"); }).join(); },
         " Exception Code:      0x1210120b (Unhandled C++ typed exception)"},
        {"new handler", [] { std::get_new_handler()(); },
         " Exception Code:      0x12101202 (New operator fails to allocate memory)"},
        {"pure virtual", [] { crash_handler_test::Derived d; },
         " Exception Code:      0x12101201 (Pure virtual function call)"},
        {"raised SIGSEGV", [] { raise(SIGSEGV); }, " Exception Code:      0x1210120a (Illegal storage access)"},
        {"raised SIGFPE", [] { raise(SIGFPE); }, " Exception Code:      0x12101208 (Floating-point error)"},
        {"raised SIGILL", [] { raise(SIGILL); }, " Exception Code:      0x12101209 (Illegal instruction)"},
    };
    for (const Case& c : cases) {
        const ChildResult r = RunCrashingChild(c.crash);
        EXPECT_EQ(r.exitCode, 43) << c.name;
        EXPECT_EQ(Line(r.report, " Exception Code:"), c.codeLine) << c.name;
    }
}

TEST(CrashHandler, SigtermIsAnOrderlyEndNotACrash)
{
    const ChildResult r = RunCrashingChild([] { raise(SIGTERM); });
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_TRUE(r.report.empty());
}

TEST(CrashHandler, TwoThreadsCrashingTogetherGiveOneReport)
{
    // Both threads store to one fault address on purpose; ThreadSanitizer
    // reports that store as a race before the fault is taken.
    SKIP_UNDER_THREAD_SANITIZER();
    const ChildResult r = RunCrashingChild([] {
        static std::atomic<int> ready{0};
        auto crasher = [] {
            CrashGuardThread();
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            WriteToNull();
        };
        std::thread a(crasher);
        std::thread b(crasher);
        a.join();
        b.join();
    });
    EXPECT_EQ(r.exitCode, 43);
    size_t count = 0;
    for (size_t at = r.report.find("[Environment information]"); at != std::string::npos;
         at = r.report.find("[Environment information]", at + 1))
        ++count;
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(r.report.find("[Exception information]"), r.report.rfind("[Exception information]"));
}

TEST(CrashHandler, AfterRemovalACrashEndsWith1067WithoutReport)
{
    const ChildResult r = RunCrashingChild([] {
        InstallCrashHandler(nullptr);
        WriteToNull();
    });
    EXPECT_EQ(r.exitCode, 43);
    EXPECT_TRUE(r.report.empty());
    EXPECT_EQ(g_callbackRuns.load(), 0);
}

TEST(CrashHandler, NoCallbackEndsAtOnce)
{
    const ChildResult r = RunCrashingChild([] { WriteToNull(); }, nullptr);
    EXPECT_EQ(r.exitCode, 43);
    EXPECT_TRUE(r.report.empty());
}

TEST(CrashHandler, LaterFilterCallsThroughTheLayerKeepOurs)
{
    const ChildResult r = RunCrashingChild([] {
        const LPTOP_LEVEL_EXCEPTION_FILTER other = [](EXCEPTION_POINTERS*) -> LONG { _exit(7); };
        // Program code calling the layer directly.
        if (SetUnhandledExceptionFilter(other) != nullptr) _exit(5);
        // Code that binds the call by name, in a module loaded now.
        const HMODULE kernel32 = LoadLibraryA("kernel32.dll");
        auto set = reinterpret_cast<SetFilterFn>(GetProcAddress(kernel32, "SetUnhandledExceptionFilter"));
        if (set == nullptr || set(other) != nullptr) _exit(6);
        if (GetUnhandledExceptionFilterForTest() != &CrashExceptionFilter) _exit(8);
        WriteToNull();
    });
    EXPECT_EQ(r.exitCode, 43);
    EXPECT_NE(r.report.find("(Access violation)"), std::string::npos);
}

// A library with a SIGSEGV handler of its own (platform/win32/tests/
// foreign_signal_module), loaded by path through the module layer; its
// handler ends the process with 77. After the crash handling's checks the
// crash below reaches our handler: the report is written and the process
// ends with 1067 (43).
void LoadForeignLibraryAndInit()
{
    using InitFn = int (*)();
    const HMODULE library = LoadLibraryA(QM_FOREIGN_SIGNAL_ON_CALL);
    if (library == nullptr) _exit(3);
    const auto init = reinterpret_cast<InitFn>(GetProcAddress(library, "ForeignInitSignals"));
    if (init == nullptr || init() != 1) _exit(4);
}

TEST(CrashHandler, ForeignSignalHandlersOfALoadedLibraryAreReplacedByOurs)
{
    struct Case {
        const char* name;
        void (*crash)();
        int exitCode;
    };
    const Case cases[] = {
        {"handler installed by the library's constructor, crash after the load",
         [] {
             if (LoadLibraryA(QM_FOREIGN_SIGNAL_AT_LOAD) == nullptr) _exit(3);
             WriteToNull();
         },
         43},
        {"handler installed by an init call, crash in a thread started after it",
         [] {
             LoadForeignLibraryAndInit();
             CAThread thread;
             thread.Start(
                 [](void*) -> unsigned {
                     WriteToNull();
                     return 0;
                 },
                 nullptr);
             thread.Join();
         },
         43},
        {"handler installed by an init call, crash after the thread armed itself again",
         [] {
             LoadForeignLibraryAndInit();
             CrashGuardThread();
             WriteToNull();
         },
         43},
        // The fixture itself: with no check between its init call and the
        // crash, the library's handler ends the process.
        {"handler installed by an init call, crash at once",
         [] {
             LoadForeignLibraryAndInit();
             WriteToNull();
         },
         77},
    };
    for (const Case& c : cases) {
        const ChildResult r = RunCrashingChild(c.crash);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name;
        if (c.exitCode == 43) {
            EXPECT_EQ(r.report.rfind("[Environment information]\r\n", 0), 0u) << c.name;
            EXPECT_EQ(Line(r.report, " Exception Code:"), " Exception Code:      0xc0000005 (Access violation)")
                << c.name;
            EXPECT_EQ(Line(r.report, " Exception Operation:"),
                      " Exception Operation: Write to address 0x0000000000000010")
                << c.name;
        } else {
            EXPECT_TRUE(r.report.empty()) << c.name;
        }
    }
}

TEST(CrashHandler, DumpFileIsDeletedWhenTheDialogCloses)
{
    // The test's dialog callback builds std::strings inside the signal
    // handler, which ThreadSanitizer reports as signal-unsafe.
    SKIP_UNDER_THREAD_SANITIZER();
    // The callback reports the dump path; after the process ended it is gone.
    const ChildResult r = RunCrashingChild([] { WriteToNull(); },
                                           [] {
                                               const SCrashState* state = GetCrashBuffer();
                                               const std::string path = state->dumpPath;
                                               (void)!write(g_reportPipe, path.data(), path.size());
                                               close(g_reportPipe);
                                           });
    EXPECT_EQ(r.exitCode, 43);
    ASSERT_FALSE(r.report.empty());
    EXPECT_NE(access(r.report.c_str(), F_OK), 0) << r.report;
}

TEST(CrashHandler, ThreadStartedThroughCAThreadIsArmedBeforeItsFunction)
{
    const ChildResult r = RunCrashingChild([] {
        CAThread thread;
        std::atomic<int> armedAgain{-1};
        thread.Start(
            [](void* arg) -> unsigned {
                static_cast<std::atomic<int>*>(arg)->store(CrashGuardThread() ? 1 : 0);
                return 0;
            },
            &armedAgain);
        thread.Join();
        // Arming again on the started thread answered false: the hook armed it.
        _exit(armedAgain.load() == 0 && !CrashGuardThread() ? 0 : 1);
    });
    EXPECT_EQ(r.exitCode, 0);
}
