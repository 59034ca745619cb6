// The Windows event log, shaped after RegisterEventSourceW, ReportEventW and
// DeregisterEventSource, done with syslog(3). An event source is a handle
// whose object keeps the source name as the syslog identity; each report
// goes to syslog under that identity with the process id, facility
// LOG_USER, and a priority by event type:
//   EVENTLOG_ERROR_TYPE, EVENTLOG_AUDIT_FAILURE   LOG_ERR
//   EVENTLOG_WARNING_TYPE                         LOG_WARNING
//   EVENTLOG_AUDIT_SUCCESS                        LOG_NOTICE
//   EVENTLOG_INFORMATION_TYPE, EVENTLOG_SUCCESS   LOG_INFO
// The message is the report's strings in UTF-8, joined by blanks (syslog has
// no message files to insert them into); category, event id, user and data
// are not carried. Only the local computer has a log: a server name answers
// ERROR_NOT_SUPPORTED. Reports from several threads are serialised.
#pragma once

#include "platform/win32/handle.h"
#include "platform/win32/win_types.h"

constexpr WORD EVENTLOG_SUCCESS = 0x0000;
constexpr WORD EVENTLOG_ERROR_TYPE = 0x0001;
constexpr WORD EVENTLOG_WARNING_TYPE = 0x0002;
constexpr WORD EVENTLOG_INFORMATION_TYPE = 0x0004;
constexpr WORD EVENTLOG_AUDIT_SUCCESS = 0x0008;
constexpr WORD EVENTLOG_AUDIT_FAILURE = 0x0010;

// Null with ERROR_INVALID_PARAMETER for a null or empty source name.
HANDLE RegisterEventSourceW(LPCWSTR serverName, LPCWSTR sourceName) noexcept;
// strings may be null when numStrings is 0; the user and data are ignored.
BOOL ReportEventW(HANDLE eventLog, WORD type, WORD category, DWORD eventId, void* userSid, WORD numStrings,
                  DWORD dataSize, LPCWSTR* strings, LPVOID rawData) noexcept;
BOOL DeregisterEventSource(HANDLE eventLog) noexcept;

// Where reports go: identity (the source name, UTF-8), the syslog priority
// with its facility, and the message (UTF-8). The default calls openlog and
// syslog; tests put their own function in to see what is sent. Null puts the
// default back.
using SyslogSendFunction = void (*)(const char* identity, int priority, const char* message) noexcept;
void SetSyslogSendForTest(SyslogSendFunction send) noexcept;
