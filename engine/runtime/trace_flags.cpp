#include "engine/runtime/trace_flags.h"

#include <atomic>

namespace {
// Written by the main window while engine threads read it: atomic, relaxed
// order is enough for independent switches.
std::atomic<uint8_t> g_traceFlags{0};
}  // namespace

uint8_t GetTraceFlags() noexcept { return g_traceFlags.load(std::memory_order_relaxed); }

uint8_t SetTraceFlags(uint8_t value) noexcept
{
    uint8_t stored = static_cast<uint8_t>(value & 0x0B);
    if (value & 0x01) stored |= 0x04;
    g_traceFlags.store(stored, std::memory_order_relaxed);
    return stored;
}
