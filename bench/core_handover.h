// How long a cache line takes to pass between two of the process's CPUs.
// On a virtual machine the CPUs a benchmark is pinned to may sit on one
// die of the host or on several, and the host moves them: a line passes
// between cores of one die in some 50-70 ns, between dies in 200 ns and
// more. A scan whose threads hand blocks to each other is slowed by the
// second much more than a scanner on one thread, so each round's figures
// are given beside where its CPUs were.
#pragma once

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_clock.h"

namespace bench {

// The CPUs of the calling thread's affinity mask, at most `limit`.
inline std::vector<int> AffinityCpus(size_t limit)
{
    std::vector<int> cpus;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < limit; ++cpu)
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    return cpus;
}

inline bool PinThisThread(int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

// The mean one-way time in ns of a line passed back and forth between cpu a
// (this thread, pinned for the while) and cpu b (a thread of its own);
// negative when a thread cannot be pinned.
inline double HandoverNs(int a, int b, long roundTrips = 20000)
{
    cpu_set_t before;
    CPU_ZERO(&before);
    pthread_getaffinity_np(pthread_self(), sizeof before, &before);
    alignas(64) std::atomic<long> turn{0};
    std::atomic<bool> pinned{false}, failed{false};
    std::thread partner([&] {
        if (!PinThisThread(b)) {
            failed.store(true);
            return;
        }
        pinned.store(true);
        for (long i = 0; i < roundTrips; ++i) {
            while (turn.load(std::memory_order_acquire) != 2 * i + 1)
                if (failed.load(std::memory_order_relaxed)) return;
            turn.store(2 * i + 2, std::memory_order_release);
        }
    });
    double ns = -1;
    if (PinThisThread(a)) {
        while (!pinned.load() && !failed.load()) std::this_thread::yield();
        if (!failed.load()) {
            const auto start = Clock::now();
            for (long i = 0; i < roundTrips; ++i) {
                turn.store(2 * i + 1, std::memory_order_release);
                while (turn.load(std::memory_order_acquire) != 2 * i + 2) {
                }
            }
            ns = Seconds(start) * 1e9 / double(2 * roundTrips);
        }
    } else {
        failed.store(true);
    }
    partner.join();
    pthread_setaffinity_np(pthread_self(), sizeof before, &before);
    return ns;
}

// Every pair of the first `limit` CPUs of the mask, as "0-1 58 0-2 241 ...
// (2 of 6 pairs far)": far is above `farNs`, a hand-over between dies.
inline std::string HandoverText(size_t limit = 4, double farNs = 150)
{
    const std::vector<int> cpus = AffinityCpus(limit);
    std::string text;
    int pairs = 0, far = 0;
    for (size_t i = 0; i < cpus.size(); ++i)
        for (size_t j = i + 1; j < cpus.size(); ++j) {
            const double ns = HandoverNs(cpus[i], cpus[j]);
            char item[48];
            std::snprintf(item, sizeof item, "%s%d-%d %.0f", text.empty() ? "" : " ", cpus[i], cpus[j], ns);
            text += item;
            ++pairs;
            if (ns > farNs) ++far;
        }
    char tail[48];
    std::snprintf(tail, sizeof tail, " (%d of %d pairs far)", far, pairs);
    return pairs == 0 ? std::string("no pair of CPUs") : text + tail;
}

}  // namespace bench
