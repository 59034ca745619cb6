// The computer the program runs on: OS text and version numbers, processor
// count, total physical memory, and a one-line hardware text built from the
// processor's name and clock and the memory size. One process-wide object,
// filled once when first asked for and never refreshed.
#pragma once

#include <cstdint>

// The interface, operations in slot order. Its users never delete it.
class CRSystemInfo {
public:
    // which 0: OS major version, minor version and service-pack major
    // number; which 1: a second triple that this program leaves at zero; any
    // other value: zeros.
    virtual void GetVersionNumbers(uint32_t which, uint32_t numbers[3]) const noexcept = 0;
    virtual const char16_t* GetOsText() const noexcept = 0;
    virtual uint64_t GetPhysicalMemory() const noexcept = 0;
    virtual uint32_t GetProcessorCount() const noexcept = 0;
    virtual const char16_t* GetHardwareText() const noexcept = 0;

protected:
    CRSystemInfo() noexcept = default;
    ~CRSystemInfo() = default;
};

constexpr uint32_t kSystemInfoTextUnits = 256;

class CRSystemInfoImp : public CRSystemInfo {
public:
    void GetVersionNumbers(uint32_t which, uint32_t numbers[3]) const noexcept override;
    const char16_t* GetOsText() const noexcept override { return m_osText; }
    uint64_t GetPhysicalMemory() const noexcept override { return m_physicalMemory; }
    uint32_t GetProcessorCount() const noexcept override { return m_processorCount; }
    const char16_t* GetHardwareText() const noexcept override { return m_hardwareText; }

protected:
    CRSystemInfoImp() noexcept = default;
    ~CRSystemInfoImp() = default;

    uint32_t m_osVersion[3] = {};
    uint32_t m_secondVersion[3] = {};
    char16_t m_osText[kSystemInfoTextUnits] = {};
    uint64_t m_physicalMemory = 0;
    uint32_t m_processorCount = 1;
    char16_t m_hardwareText[kSystemInfoTextUnits] = {};
};

// Filled from the system in its constructor: OS text and versions from
// GetOsInfo, processors from GetSystemInfo, memory from GlobalMemoryStatus,
// processor name and clock from the registry key
// "HARDWARE\DESCRIPTION\System\CentralProcessor\0" of HKEY_LOCAL_MACHINE.
// A source that fails leaves its part out or at zero; construction cannot
// fail.
class CRSystemInfoWin32 : public CRSystemInfoImp {
public:
    CRSystemInfoWin32() noexcept;
    ~CRSystemInfoWin32() = default;

    // The process-wide object, constructed on first call and never
    // destroyed. The first call is meant for the main thread during start-up.
    static CRSystemInfoWin32& instance() noexcept;
};

// The hardware text: "%d x " with the processor count (left out for 0), the
// processor name without its leading spaces ("x64" when empty), ", %d MHz"
// (left out for 0) and ", %d MB RAM" with the memory in MiB (left out for
// 0); built as narrow text of at most 255 bytes and converted to UTF-16 with
// the ANSI code page into target (capacity units, terminated).
void BuildHardwareText(uint32_t processorCount, const char* processorName, uint32_t mhz, uint64_t memoryBytes,
                       char16_t* target, uint32_t capacity) noexcept;

// Copies the text onto itself keeping only the first character of every run
// of spaces and tabs; with dropLeading those at the start go too, with
// dropTrailing one left at the end goes. Stops at the NUL or after
// maxLength characters, and terminates the text when it stopped at the NUL
// or removed anything. Answers the text (null stays null).
char* CollapseSpaces(char* text, uint32_t maxLength, bool dropLeading, bool dropTrailing) noexcept;
char16_t* CollapseSpaces(char16_t* text, uint32_t maxLength, bool dropLeading, bool dropTrailing) noexcept;
