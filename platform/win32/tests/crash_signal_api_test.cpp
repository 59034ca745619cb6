#include "platform/win32/crash_signal_api.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>

// A fault address read from a volatile variable, so the compiler neither
// proves the access out of bounds nor removes it.
static volatile uintptr_t g_faultAddress = 0x30;

TEST(CrashSignals, FaultReachesTheFilterWithRegisters)
{
    const pid_t pid = fork();
    if (pid == 0) {
        SetUnhandledExceptionFilter([](EXCEPTION_POINTERS* p) -> LONG {
            const bool ok = p->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION &&
                            p->ExceptionRecord->NumberParameters == 2 &&
                            p->ExceptionRecord->ExceptionInformation[0] == 1 &&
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

// Runs the body in a forked child and answers its exit code (-1 when it
// ended by a signal).
template <typename Body>
int InChild(Body body)
{
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void OtherHandler(int, siginfo_t*, void*) { _exit(30); }

TEST(CrashSignals, ReplacedHandlersAreFoundAndPutBack)
{
    // How another piece of code may take one of the fatal signals over.
    struct Case {
        const char* name;
        int signal;
        void (*replace)(int signal, const struct sigaction& ours);
    };
    const Case cases[] = {
        {"foreign SEGV handler", SIGSEGV,
         [](int sig, const struct sigaction&) {
             struct sigaction other {};
             other.sa_sigaction = &OtherHandler;
             other.sa_flags = SA_SIGINFO;
             sigaction(sig, &other, nullptr);
         }},
        {"default BUS action", SIGBUS, [](int sig, const struct sigaction&) { signal(sig, SIG_DFL); }},
        {"ignored FPE", SIGFPE, [](int sig, const struct sigaction&) { signal(sig, SIG_IGN); }},
        {"ILL without the alternate stack", SIGILL,
         [](int sig, const struct sigaction& ours) {
             struct sigaction changed = ours;
             changed.sa_flags &= ~SA_ONSTACK;
             sigaction(sig, &changed, nullptr);
         }},
        {"foreign ABRT handler", SIGABRT,
         [](int sig, const struct sigaction&) {
             struct sigaction other {};
             other.sa_sigaction = &OtherHandler;
             other.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
             sigaction(sig, &other, nullptr);
         }},
    };
    for (const Case& c : cases) {
        const int code = InChild([&c] {
            InstallCrashSignalHandlers();
            struct sigaction ours {};
            sigaction(c.signal, nullptr, &ours);
            if (RestoreCrashSignalHandlers() != 0) return 1;  // nothing replaced yet
            c.replace(c.signal, ours);
            if (RestoreCrashSignalHandlers() != 1) return 2;
            struct sigaction now {};
            sigaction(c.signal, nullptr, &now);
            if (now.sa_sigaction != ours.sa_sigaction || now.sa_flags != ours.sa_flags) return 3;
            return RestoreCrashSignalHandlers() == 0 ? 0 : 4;
        });
        EXPECT_EQ(code, 0) << c.name;
    }
}

TEST(CrashSignals, APutBackHandlerReachesTheFilterAgain)
{
    const int code = InChild([] {
        SetUnhandledExceptionFilter([](EXCEPTION_POINTERS* p) -> LONG {
            _exit(p->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION ? 21 : 22);
        });
        InstallCrashSignalHandlers();
        ArmThreadCrashSignals();
        struct sigaction other {};
        other.sa_sigaction = &OtherHandler;
        other.sa_flags = SA_SIGINFO;
        sigaction(SIGSEGV, &other, nullptr);
        RestoreCrashSignalHandlers();
        *reinterpret_cast<volatile int*>(g_faultAddress) = 1;
        return 23;
    });
    EXPECT_EQ(code, 21);
}

TEST(CrashSignals, NothingIsPutInPlaceBeforeTheHandlersAreInstalled)
{
    const int code = InChild([] {
        signal(SIGSEGV, SIG_IGN);
        if (RestoreCrashSignalHandlers() != 0) return 1;
        struct sigaction now {};
        sigaction(SIGSEGV, nullptr, &now);
        return now.sa_handler == SIG_IGN ? 0 : 2;
    });
    EXPECT_EQ(code, 0);
}
