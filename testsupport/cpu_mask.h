// A narrower CPU mask for the calling thread, for tests of code that sizes
// its work by the CPUs the process may run on. Every test binary includes
// this header by its path from the project root; it needs nothing but the
// C++ library and Linux.
//
// ScopedCpuMask(n) keeps the first n CPUs of the thread's present mask and
// puts the present mask back when it goes; Applied() is false (and nothing
// changed) when the mask holds fewer than n CPUs or cannot be set. Only the
// calling thread's mask changes: threads and children it starts meanwhile
// inherit the narrow one.
#pragma once

#include <sched.h>

namespace testsupport {

class ScopedCpuMask {
public:
    explicit ScopedCpuMask(int cpus)
    {
        CPU_ZERO(&m_saved);
        if (sched_getaffinity(0, sizeof m_saved, &m_saved) != 0 || CPU_COUNT(&m_saved) < cpus) return;
        cpu_set_t narrow;
        CPU_ZERO(&narrow);
        int kept = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && kept < cpus; ++cpu) {
            if (!CPU_ISSET(cpu, &m_saved)) continue;
            CPU_SET(cpu, &narrow);
            ++kept;
        }
        m_applied = sched_setaffinity(0, sizeof narrow, &narrow) == 0;
    }
    ~ScopedCpuMask()
    {
        if (m_applied) sched_setaffinity(0, sizeof m_saved, &m_saved);
    }
    ScopedCpuMask(const ScopedCpuMask&) = delete;
    ScopedCpuMask& operator=(const ScopedCpuMask&) = delete;

    bool Applied() const { return m_applied; }

private:
    cpu_set_t m_saved;
    bool m_applied = false;
};

}  // namespace testsupport
