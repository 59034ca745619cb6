// Test fixture: starts the engine and installs the crash handling as
// quillmend's start-up does (the presenter is looked up beside this
// program), then writes to an address read from a volatile variable, which
// no optimiser can prove wrong or remove. Exits 99 if the fault was not
// handled.
#include <QCoreApplication>

#include <cstdint>

#include "engine/objects/engine_startup.h"
#include "engine/runtime/time_calendar.h"
#include "gui/app/program_startup.h"
#include "gui/app/product_texts.h"

namespace {

volatile uintptr_t g_faultAddress = 0x10;

__attribute__((noinline)) void writeToFaultAddress()
{
    volatile int* p = reinterpret_cast<volatile int*>(g_faultAddress);
    *p = 1;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (!EngineStartup(static_cast<uint32_t>(ParseBuildDate(kBuildDateText)), kBuildFlags, 0, kProductNumber))
        return 98;
    installCrashHandling(QCoreApplication::applicationDirPath());
    writeToFaultAddress();
    return 99;
}
