#include "engine/runtime/event_log_sink.h"

#include <new>

#include "engine/runtime/bounded_printf.h"
#include "engine/runtime/log_file_sink.h"
#include "engine/runtime/reg_key.h"
#include "engine/runtime/string_routines.h"
#include "platform/win32/event_log_api.h"
#include "platform/win32/file_api.h"

CRAServiceEventLogger::CRAServiceEventLogger(const char16_t* messageFile, const char16_t* sourceName,
                                             const char16_t* serverName) noexcept
{
    const bool local = serverName == nullptr || serverName[0] == 0;
    if (local && messageFile != nullptr && messageFile[0] != 0 && sourceName != nullptr &&
        GetFileAttributesW(messageFile) != INVALID_FILE_ATTRIBUTES) {
        char16_t keyPath[512];
        if (SnprintfRawW(keyPath, 512, kEventSourceKeyTemplate, sourceName) > 0) {
            CARegKey key;
            if (key.OpenCreateW(HKEY_LOCAL_MACHINE, keyPath, true)) {
                const DWORD types = 7;
                if (key.SetValueW(u"TypesSupported", &types, sizeof types, REG_DWORD)) {
                    const DWORD bytes = (SafeWideLength(messageFile) + 1) * sizeof(char16_t);
                    key.SetValueW(u"EventMessageFile", messageFile, bytes, REG_SZ);
                }
            }
        }
    }
    m_source = RegisterEventSourceW(serverName, sourceName);
}

CRAServiceEventLogger::~CRAServiceEventLogger()
{
    if (m_source != nullptr) DeregisterEventSource(m_source);
}

void CRAServiceEventLogger::Write(uint32_t type, const char16_t* text) noexcept
{
    if (m_source == nullptr) return;
    WORD eventType = EVENTLOG_INFORMATION_TYPE;
    if ((type & kLogError) != 0) {
        eventType = EVENTLOG_ERROR_TYPE;
    } else if ((type & kLogWarning) != 0) {
        eventType = EVENTLOG_WARNING_TYPE;
    }
    LPCWSTR strings[1] = {text != nullptr ? text : u""};
    ReportEventW(m_source, eventType, static_cast<WORD>((type >> 8) & 0xFFFF), 0, nullptr, 1, 0, strings, nullptr);
}

void CRAServiceEventLogger::WriteData(uint32_t, uint32_t, uint64_t, int32_t, void*) noexcept {}

int32_t AddEventLogSink(const char16_t* messageFile, const char16_t* serverName, const LogSinkFilter* filters,
                        int32_t enabled) noexcept
{
    CRAServiceEventLogger* sink =
        new (std::nothrow) CRAServiceEventLogger(messageFile, GetLogProductName(), serverName);
    if (sink == nullptr) return -1;
    return AddLogHandler(sink, filters, enabled);
}
