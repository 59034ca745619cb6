#include "platform/win32/process_cpus.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

#include "testsupport/cpu_mask.h"

namespace {

// The count follows the affinity mask, not the machine: under a mask of
// one or two CPUs (as `taskset -c 0` or a container's cpuset gives) it is
// one or two, and a thread started under the mask counts the same.
TEST(ProcessCpus, CountsTheCpusOfTheAffinityMask)
{
    cpu_set_t present;
    CPU_ZERO(&present);
    ASSERT_EQ(sched_getaffinity(0, sizeof present, &present), 0);
    EXPECT_EQ(GetProcessCpuCount(), uint32_t(CPU_COUNT(&present)));
    for (const int cpus : {1, 2}) {
        SCOPED_TRACE(cpus);
        testsupport::ScopedCpuMask mask(cpus);
        if (!mask.Applied()) {
            if (cpus == 1) FAIL() << "the thread's mask could not be narrowed to one CPU";
            GTEST_SKIP() << "the process may run on one CPU only";
        }
        EXPECT_EQ(GetProcessCpuCount(), uint32_t(cpus));
        uint32_t inThread = 0;
        std::thread([&] { inThread = GetProcessCpuCount(); }).join();
        EXPECT_EQ(inThread, uint32_t(cpus));
    }
    EXPECT_EQ(GetProcessCpuCount(), uint32_t(CPU_COUNT(&present))) << "the mask was put back";
}

}  // namespace
