// The event-log sink: reports every message it takes to the system's event
// log under an event source named after the product (on Linux the system
// log, through the platform layer's event-log functions).
#pragma once

#include <cstdint>

#include "engine/runtime/log_dispatcher.h"
#include "engine/runtime/log_handler.h"
#include "platform/win32/win_types.h"

class CRAServiceEventLogger : public CALogHandler {
public:
    // For the local computer (no server name) and an existing message file,
    // first records the source in the registry (TypesSupported 7 and the
    // message file); registry failures are ignored. Then registers the event
    // source; when that fails, Write does nothing.
    CRAServiceEventLogger(const char16_t* messageFile, const char16_t* sourceName, const char16_t* serverName) noexcept;
    ~CRAServiceEventLogger() override;

    CRAServiceEventLogger(const CRAServiceEventLogger&) = delete;
    CRAServiceEventLogger& operator=(const CRAServiceEventLogger&) = delete;

    // Error type for 0x04, else warning for 0x02, else information; the
    // category is (type >> 8) & 0xFFFF; the text is the one string.
    void Write(uint32_t type, const char16_t* text) noexcept override;
    void WriteData(uint32_t type, uint32_t code, uint64_t value, int32_t number, void* pointer) noexcept override;

    bool HasEventSource() const noexcept { return m_source != nullptr; }

private:
    HANDLE m_source = nullptr;
};

// The registry key of an event source, below HKEY_LOCAL_MACHINE.
constexpr const char16_t* kEventSourceKeyTemplate = u"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\%s";

// Creates a sink for the source named by the product's display name and
// registers it with the engine's dispatcher; answers the sink index or -1.
int32_t AddEventLogSink(const char16_t* messageFile, const char16_t* serverName, const LogSinkFilter* filters,
                        int32_t enabled) noexcept;
