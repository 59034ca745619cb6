// The machine's memory figures (GlobalMemoryStatusEx, bound at run time) and
// the memory-usage control that stops long file operations before the
// program runs out of memory. Without the entry point every figure is 0,
// memoryAmount fails and the control is off.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win32/memory_status_api.h"

using MemoryStatusFunction = BOOL (*)(MEMORYSTATUSEX*) noexcept;

// Looked up once in "kernel32.dll"; null when missing.
MemoryStatusFunction memoryStatusFunction();
// Looked up once: IsWow64Process for the current process (absent or failed:
// false).
bool runsUnderWow64();
// Test hook: both looked up again at the next call.
void resetMemoryFiguresForTest();
// Test hook: memoryStatusFunction answers this function (null: the entry
// point is looked up again) until the next reset.
void setMemoryStatusFunctionForTest(MemoryStatusFunction function);

uint64_t usedVirtualMemory();
uint64_t totalVirtualMemory();
uint64_t usedPhysicalMemory();
uint64_t totalPhysicalMemory();
uint64_t usedPageFile();
uint64_t totalPageFile();

// The total of the memory kind: 0 virtual (under WOW64 the smaller of
// physical + page file and virtual), 1 physical, 2 the smaller of physical
// and virtual. False without the entry point or for another kind.
bool memoryAmount(int kind, uint64_t& out);

// The control (parameters 184 "MUCEnabled", 186 "MUCMemType", 185
// "MUCMemAmount"). The settings page writes the fields on the
// user-interface thread while a drive task reads them at each check, so
// they are atomic.
class CMemoryUsageControl {
public:
    // On, kind 0, a limit of half the physical memory (off when that is
    // unknown), then load.
    CMemoryUsageControl();

    void load();
    void save() const;
    bool isOverLimit() const;

    bool enabled() const { return m_enabled.load(); }
    void setEnabled(bool enabled) { m_enabled.store(enabled); }
    int kind() const { return m_kind.load(); }
    void setKind(int kind) { m_kind.store(kind); }
    uint64_t limit() const { return m_limit.load(); }
    void setLimit(uint64_t limit) { m_limit.store(limit); }

private:
    std::atomic<bool> m_enabled{true};
    std::atomic<int> m_kind{0};
    std::atomic<uint64_t> m_limit{0};
};

// The process-wide control, made on first use.
CMemoryUsageControl& memoryUsageControl();
