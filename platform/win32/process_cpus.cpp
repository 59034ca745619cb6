#include "platform/win32/process_cpus.h"

#include <sched.h>
#include <unistd.h>

namespace {

// Masks of up to 64 Ki CPUs are asked for; a larger machine is counted by
// its online count.
constexpr int kLargestMask = 65536;

}  // namespace

uint32_t GetProcessCpuCount() noexcept
{
    // A fixed cpu_set_t holds 1,024 CPUs; a kernel configured for more
    // refuses it with EINVAL, so the set grows until the mask fits.
    for (int cpus = CPU_SETSIZE; cpus <= kLargestMask; cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) break;
        const size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        const int answer = sched_getaffinity(0, size, set);
        const int count = answer == 0 ? CPU_COUNT_S(size, set) : 0;
        CPU_FREE(set);
        if (answer == 0) return count > 0 ? uint32_t(count) : 1;
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? uint32_t(online) : 1;
}
