#include "platform/win32/event_log_api.h"

#include <syslog.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "platform/win32/last_error.h"
#include "platform/win32/path_mapping.h"
#include "platform/win32/win_errors.h"

namespace {

class EventSourceObject : public KernelObject {
public:
    explicit EventSourceObject(std::string identity) noexcept : m_identity(std::move(identity)) {}
    const std::string& Identity() const noexcept { return m_identity; }

private:
    std::string m_identity;
};

std::mutex g_sendLock;

// openlog keeps the identity pointer it is given, so the text lives in a
// buffer that is never freed; the lock keeps one report's identity in force
// for its syslog call.
char g_openIdentity[256];

void SendToSyslog(const char* identity, int priority, const char* message) noexcept
{
    std::strncpy(g_openIdentity, identity, sizeof g_openIdentity - 1);
    g_openIdentity[sizeof g_openIdentity - 1] = 0;
    openlog(g_openIdentity, LOG_PID, LOG_USER);
    syslog(priority, "%s", message);
}

std::atomic<SyslogSendFunction> g_send{nullptr};

int PriorityFor(WORD type) noexcept
{
    switch (type) {
    case EVENTLOG_ERROR_TYPE:
    case EVENTLOG_AUDIT_FAILURE:
        return LOG_ERR;
    case EVENTLOG_WARNING_TYPE:
        return LOG_WARNING;
    case EVENTLOG_AUDIT_SUCCESS:
        return LOG_NOTICE;
    default:
        return LOG_INFO;
    }
}

bool IsEmpty(LPCWSTR text) noexcept { return text == nullptr || text[0] == 0; }

size_t WideLength(LPCWSTR text) noexcept
{
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

}  // namespace

HANDLE RegisterEventSourceW(LPCWSTR serverName, LPCWSTR sourceName) noexcept
{
    if (!IsEmpty(serverName)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    if (IsEmpty(sourceName)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    EventSourceObject* object = nullptr;
    try {
        std::string identity;
        if (!Utf16ToUtf8(sourceName, WideLength(sourceName), &identity)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        object = new EventSourceObject(std::move(identity));
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    HANDLE handle = CreateHandleForObject(object, 0);
    object->Release();
    if (handle == nullptr) return nullptr;
    SetLastError(ERROR_SUCCESS);
    return handle;
}

BOOL ReportEventW(HANDLE eventLog, WORD type, WORD /*category*/, DWORD /*eventId*/, void* /*userSid*/, WORD numStrings,
                  DWORD /*dataSize*/, LPCWSTR* strings, LPVOID /*rawData*/) noexcept
{
    ObjectRef<EventSourceObject> source = ReferenceObjectAs<EventSourceObject>(eventLog);
    if (!source) return FALSE;
    if (numStrings != 0 && strings == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    try {
        std::string message;
        for (WORD i = 0; i < numStrings; ++i) {
            if (strings[i] == nullptr) continue;
            std::string piece;
            // A lone surrogate cannot be UTF-8: such a text is sent with
            // U+FFFD in its place rather than dropped.
            if (!Utf16ToUtf8(strings[i], WideLength(strings[i]), &piece)) {
                std::u16string repaired(strings[i]);
                for (size_t k = 0; k < repaired.size(); ++k) {
                    const char16_t c = repaired[k];
                    const bool high = c >= 0xD800 && c <= 0xDBFF;
                    const bool low = c >= 0xDC00 && c <= 0xDFFF;
                    if (high && k + 1 < repaired.size() && repaired[k + 1] >= 0xDC00 && repaired[k + 1] <= 0xDFFF) {
                        ++k;
                    } else if (high || low) {
                        repaired[k] = 0xFFFD;
                    }
                }
                piece.clear();
                Utf16ToUtf8(repaired.c_str(), repaired.size(), &piece);
            }
            if (!message.empty()) message += ' ';
            message += piece;
        }
        std::lock_guard<std::mutex> guard(g_sendLock);
        SyslogSendFunction send = g_send.load();
        (send != nullptr ? send : &SendToSyslog)(source->Identity().c_str(), PriorityFor(type) | LOG_USER,
                                                 message.c_str());
    } catch (...) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL DeregisterEventSource(HANDLE eventLog) noexcept
{
    {
        ObjectRef<EventSourceObject> source = ReferenceObjectAs<EventSourceObject>(eventLog);
        if (!source) return FALSE;
    }
    return CloseHandle(eventLog);
}

void SetSyslogSendForTest(SyslogSendFunction send) noexcept { g_send.store(send); }
