// The log front end: the one entry through which the program's own code and
// the engine put records into the log views. A record is a kind (severity
// and category bits, the engine dispatcher's kLog... layout) and a text; the
// Logging settings (parameters 45 to 53) decide whether it is wanted, and
// wanted records go to the process-wide log view proxy. While at least one
// view is attached, an engine log sink feeds the engine's messages into the
// same path.
#pragma once

#include <QString>

#include <cstdint>

class CLogViewProxy;
class ILogView;

// Any thread. Debug records (0x20) need trace bit 0; then one of the three
// severities must be on, and no category bit whose setting is off may be
// set. Other bits (0x10000 ...) pass untouched.
bool isLogEventEnabled(uint32_t kind);
void logMessage(uint32_t kind, const QString& text);
void logMessage(uint32_t kind, const char16_t* text);
// Only with trace bit 0 set: logMessage(kind | 0x20, text).
void logDebugMessage(uint32_t kind, const QString& text);
void logDebugMessage(uint32_t kind, const char16_t* text);

// User-interface thread. A view attached twice counts once; the engine sink
// is registered with the first attached view and removed with the last.
void attachLogView(ILogView* view);
void detachLogView(ILogView* view);
// The sink given to the engine; a null text is ignored.
void onEngineLogMessage(uint32_t kind, const char16_t* text) noexcept;
void scrollLogToBottom();

CLogViewProxy& logViewProxy();

// The engine sink's index, -1 while none is registered.
int32_t engineLogSinkIndex();
