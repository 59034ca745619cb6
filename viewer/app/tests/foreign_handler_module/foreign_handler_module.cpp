// A shared library that tries to take over crash signals the way codec and
// plug-in libraries with their own fault handling do, through sigaction and
// through signal. Its handler ends the process with exit code 77, so a test
// tells its end apart from the viewer's 10.
#include <signal.h>
#include <unistd.h>

namespace {

void ForeignHandler(int)
{
    static const char kText[] = "foreign handler\n";
    (void)!write(2, kText, sizeof(kText) - 1);
    _exit(77);
}

}  // namespace

// sigaction for the signal; answers its result (0: told it succeeded).
extern "C" __attribute__((visibility("default"))) int ForeignSigaction(int signalNumber)
{
    struct sigaction action {};
    action.sa_handler = &ForeignHandler;
    sigemptyset(&action.sa_mask);
    return sigaction(signalNumber, &action, nullptr);
}

// signal for the signal; answers 1 unless it failed.
extern "C" __attribute__((visibility("default"))) int ForeignSignal(int signalNumber)
{
    return signal(signalNumber, &ForeignHandler) == SIG_ERR ? 0 : 1;
}

// The handler address the library would install.
extern "C" __attribute__((visibility("default"))) void* ForeignHandlerAddress()
{
    return reinterpret_cast<void*>(&ForeignHandler);
}
