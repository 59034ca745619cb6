#include "viewer/app/import_hook.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

#include "viewer/app/conversion_folder.h"

namespace {

void ViewerCrashHandler(int)
{
    DeleteConversionFolder();
    _exit(10);
}

void* OpenFixture(const char* path)
{
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) _exit(30);
    return module;
}

template <class F>
F Symbol(void* module, const char* name)
{
    void* address = dlsym(module, name);
    if (address == nullptr) _exit(31);
    return reinterpret_cast<F>(address);
}

void (*CurrentHandler(int signalNumber))(int)
{
    struct sigaction current;
    std::memset(&current, 0, sizeof current);
    sigaction(signalNumber, nullptr, &current);
    return current.sa_handler;
}

void InstallViewerHandler(int signalNumber)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = &ViewerCrashHandler;
    sigemptyset(&action.sa_mask);
    if (sigaction(signalNumber, &action, nullptr) != 0) _exit(32);
}

TEST(ImportHook, HooksFormAListAndMissingFunctionsAreReported)
{
    {
        CCrashSignalPins pins;
        ASSERT_NE(CImportHook::Head(), nullptr);
        EXPECT_STREQ(CImportHook::Head()->FunctionName(), "signal") << "the newest hook first";
        EXPECT_STREQ(CImportHook::Head()->Next()->FunctionName(), "sigaction");
        EXPECT_NE(CImportHook::Head()->RealEntryPoint(), nullptr);
        EXPECT_EQ(CImportHook::Head()->Next()->Next(), nullptr);
    }
    EXPECT_EQ(CImportHook::Head(), nullptr) << "destroyed hooks leave the list";

    testing::internal::CaptureStderr();
    {
        CImportHook missing(kCLibraryModule, "NoSuchFunctionHere", nullptr);
        EXPECT_EQ(missing.RealEntryPoint(), nullptr);
        EXPECT_EQ(CImportHook::Head(), &missing) << "a hook that found nothing stays in the list";
    }
    const std::string line = testing::internal::GetCapturedStderr();
    char start[32];
    std::snprintf(start, sizeof start, "[%4u - /", unsigned(getpid()));
    EXPECT_EQ(line.rfind(start, 0), 0u) << line;
    EXPECT_NE(line.find("] impossible to find NoSuchFunctionHere\r\n"), std::string::npos) << line;
}

TEST(ImportHook, OtherSignalsAndQueriesStillReachTheCLibrary)
{
    struct sigaction previous;
    EXPECT_EQ(IgnoreExceptionFilterChange(SIGSEGV, nullptr, &previous), 0);
    for (int pinned : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTERM}) EXPECT_TRUE(IsPinnedSignal(pinned));
    for (int free : {SIGINT, SIGCHLD, SIGUSR1, SIGPIPE}) EXPECT_FALSE(IsPinnedSignal(free));
}

// In a child: a library loaded after start cannot take the crash signals;
// it is told it succeeded; the viewer's own calls still work; a crash still
// ends with the viewer's 10.
TEST(ImportHookDeathTest, ALibraryLoadedLaterLeavesTheViewersHandlersInForce)
{
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's signal() calls sigaction by its symbol, which binds
    // to the program's own sigaction: the viewer's call arrives from the
    // sanitizer's module, a foreign one, and the pin refuses it (exit 47).
    GTEST_SKIP() << "the program's own signal() reaches the pin through ThreadSanitizer's module";
#endif
    EXPECT_EXIT(
        {
            InstallViewerHandler(SIGSEGV);
            InstallViewerHandler(SIGTERM);
            CCrashSignalPins pins;
            void* foreign = OpenFixture(QM_VIEWER_FOREIGN_HANDLER);
            if (Symbol<int (*)(int)>(foreign, "ForeignSigaction")(SIGSEGV) != 0) _exit(40);
            if (Symbol<int (*)(int)>(foreign, "ForeignSignal")(SIGTERM) != 1) _exit(41);
            if (CurrentHandler(SIGSEGV) != &ViewerCrashHandler) _exit(42);
            if (CurrentHandler(SIGTERM) != &ViewerCrashHandler) _exit(43);
            // A signal that is not pinned is the library's to set.
            if (Symbol<int (*)(int)>(foreign, "ForeignSigaction")(SIGUSR1) != 0) _exit(44);
            if (reinterpret_cast<void*>(CurrentHandler(SIGUSR1)) !=
                Symbol<void* (*)()>(foreign, "ForeignHandlerAddress")()) {
                _exit(45);
            }
            // A library whose constructor installs its handler at load time.
            OpenFixture(QM_FOREIGN_SIGNAL_AT_LOAD);
            if (CurrentHandler(SIGSEGV) != &ViewerCrashHandler) _exit(46);
            // The viewer's own call still changes its handler.
            std::signal(SIGSEGV, SIG_DFL);
            if (CurrentHandler(SIGSEGV) != SIG_DFL) _exit(47);
            InstallViewerHandler(SIGSEGV);
            std::raise(SIGSEGV);
            _exit(48);
        },
        ::testing::ExitedWithCode(10), "");
}

TEST(ImportHookDeathTest, WithoutTheHookTheLibraryTakesTheSignal)
{
    // The control: the same library without a live hook wins, so the test
    // above shows the hook's effect.
    EXPECT_EXIT(
        {
            InstallViewerHandler(SIGSEGV);
            void* foreign = OpenFixture(QM_VIEWER_FOREIGN_HANDLER);
            Symbol<int (*)(int)>(foreign, "ForeignSigaction")(SIGSEGV);
            std::raise(SIGSEGV);
            _exit(48);
        },
        ::testing::ExitedWithCode(77), "foreign handler");
}

}  // namespace
