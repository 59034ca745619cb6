// The CPUs this process may run on: the count of its affinity mask, which
// `taskset`, cgroups' cpusets and container limits narrow, where the
// machine's processor count (GetSystemInfo) counts every CPU it has. Work
// split over threads or worker processes is sized by this count.
#pragma once

#include <cstdint>

// The CPUs in the affinity mask of the calling thread (which a process's
// threads inherit from its main thread), at least 1; the machine's online
// count when the mask cannot be read.
uint32_t GetProcessCpuCount() noexcept;
