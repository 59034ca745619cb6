// Wall-clock timing of the benchmarks' passes.
#pragma once

#include <chrono>

namespace bench {

using Clock = std::chrono::steady_clock;

// The seconds since start.
inline double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}  // namespace bench
