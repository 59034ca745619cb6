// A shared library that puts a SIGSEGV handler of its own in place, as
// libraries with their own crash reporting or fault handling do: at load
// time from a constructor (built with QM_INSTALL_AT_LOAD), or when its
// exported init function is called. Its handler writes "foreign handler"
// to stderr and ends the process with exit code 77, so a test tells its
// end apart from the crash handling's 1067.
#include <signal.h>
#include <unistd.h>

namespace {

constexpr int kForeignExitCode = 77;

void ForeignHandler(int, siginfo_t*, void*)
{
    static const char kText[] = "foreign handler\n";
    (void)!write(2, kText, sizeof(kText) - 1);
    _exit(kForeignExitCode);
}

int InstallForeignHandler()
{
    struct sigaction action {};
    action.sa_sigaction = &ForeignHandler;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGSEGV, &action, nullptr) == 0 ? 1 : 0;
}

#if defined(QM_INSTALL_AT_LOAD)
__attribute__((constructor)) void InstallAtLoad() { InstallForeignHandler(); }
#endif

}  // namespace

// Installs the handler; answers 1 when it is in place.
extern "C" __attribute__((visibility("default"))) int ForeignInitSignals() { return InstallForeignHandler(); }
