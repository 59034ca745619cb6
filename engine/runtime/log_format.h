// Formatting forms of the engine log: a message is formatted once, at the
// first sink that takes its type, and delivered like LogText with no include
// or exclude list. Every form does nothing for a null template and when the
// dispatcher is closed; texts are formatted under the dispatcher's section.
//
// printf forms (bounded printf rules): the text is built in a 4096-character
// stack buffer and, when it does not fit, in heap buffers of twice the size
// up to 524288 characters. A text of 524287 characters or more, or one whose
// buffer cannot be allocated, is delivered as an empty text: the text is
// never cut part-way.
// - LogFormat: UTF-16 template, arguments as the UTF-16 printf reads them
//   (%s UTF-16 text, %S narrow text).
// - LogFormatA: narrow template with narrow arguments (%s narrow text, %S
//   UTF-16 text), formatted by the narrow printf; the result is converted
//   from the ANSI code page to UTF-16.
//
// Positional forms ("%1".."%N", "%%"): the template is filled from argument
// records by the positional formatter into a text that starts on a
// 4096-character stack array and grows on the heap; nothing is logged for a
// null array or a count of 0. The A forms take a narrow template in the ANSI
// code page. LogMessageArg1 and TraceW2..TraceW4, TraceA2 take their records
// directly.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "engine/runtime/log_dispatcher.h"
#include "engine/runtime/positional_format.h"

// Limits of the printf forms, in characters.
constexpr uint32_t kLogFormatStackChars = 4096;
constexpr uint32_t kLogFormatLimitChars = 0x100000;  // buffers stay below this size

void LogFormat(uint32_t type, const char16_t* format, ...) noexcept;
void LogFormatA(uint32_t type, const char* format, ...) noexcept;

void LogFormatArgs(uint32_t type, const char16_t* templ, const CAFmtArg* const* args, int32_t count) noexcept;
void LogFormatArgsA(uint32_t type, const char* templ, const CAFmtArg* const* args, int32_t count) noexcept;

void LogMessageArg1(uint32_t type, const char16_t* templ, const CAFmtArg& a1) noexcept;
void TraceW2(uint32_t type, const char16_t* templ, const CAFmtArg& a1, const CAFmtArg& a2) noexcept;
void TraceW3(uint32_t type, const char16_t* templ, const CAFmtArg& a1, const CAFmtArg& a2, const CAFmtArg& a3) noexcept;
void TraceW4(uint32_t type, const char16_t* templ, const CAFmtArg& a1, const CAFmtArg& a2, const CAFmtArg& a3,
             const CAFmtArg& a4) noexcept;
void TraceA2(uint32_t type, const char* templ, const CAFmtArg& a1, const CAFmtArg& a2) noexcept;

// The same on a given dispatcher: the forms above call these with
// GetEngineLog().
void LogFormatV(CALogDispatcher* log, uint32_t type, const char16_t* format, va_list args) noexcept;
void LogFormatVA(CALogDispatcher* log, uint32_t type, const char* format, va_list args) noexcept;
void LogFormatArgsTo(CALogDispatcher* log, uint32_t type, const char16_t* templ, const CAFmtArg* const* args,
                     int32_t count) noexcept;
void LogFormatArgsToA(CALogDispatcher* log, uint32_t type, const char* templ, const CAFmtArg* const* args,
                      int32_t count) noexcept;
