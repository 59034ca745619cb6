// System texts of Win32 error numbers: our own table of Windows-like
// English texts (error_text_table.cpp) behind FormatMessageA/W.
//
// FormatMessage serves FORMAT_MESSAGE_FROM_SYSTEM (FORMAT_MESSAGE_FROM_HMODULE
// is accepted with it and finds nothing more: this layer has no message
// tables in modules). The text ends in "\r\n" as Windows system texts do;
// any line-width value in the low byte (FORMAT_MESSAGE_MAX_WIDTH_MASK)
// leaves that line break off and turns the text's inner ones into blanks;
// texts are not wrapped at the width.
// Inserts are not filled: a text with "%1"-style inserts needs
// FORMAT_MESSAGE_IGNORE_INSERTS, which gives it as it is. Texts exist in
// English only: language 0, the neutral and default ids and the English
// ones are accepted, others answer ERROR_RESOURCE_LANG_NOT_FOUND (1815).
// FORMAT_MESSAGE_ALLOCATE_BUFFER, FORMAT_MESSAGE_FROM_STRING and
// FORMAT_MESSAGE_ARGUMENT_ARRAY are refused with ERROR_INVALID_PARAMETER.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "platform/win32/win_types.h"

constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
constexpr DWORD FORMAT_MESSAGE_ARGUMENT_ARRAY = 0x00002000;
constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x000000FF;

constexpr WORD LANG_NEUTRAL = 0x00;
constexpr WORD LANG_ENGLISH = 0x09;
constexpr WORD SUBLANG_NEUTRAL = 0x00;
constexpr WORD SUBLANG_DEFAULT = 0x01;
constexpr WORD SUBLANG_SYS_DEFAULT = 0x02;
constexpr DWORD MAKELANGID(WORD primary, WORD sub) noexcept { return (DWORD(sub) << 10) | primary; }

// Writes the text of messageId with its terminator into buffer (size in
// characters) and answers the characters written without the terminator.
// 0 on failure with the last error: ERROR_MR_MID_NOT_FOUND (317) for a
// number without a text, ERROR_INSUFFICIENT_BUFFER when the text and its
// terminator do not fit, ERROR_INVALID_PARAMETER for bad flags or a null
// buffer. The narrow form gives the text in the ANSI code page.
DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer, DWORD size,
                     va_list* arguments) noexcept;
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer, DWORD size,
                     va_list* arguments) noexcept;

// The table: one row per error number, sorted by number.
struct SystemErrorText {
    DWORD code;
    const char* text;
};
extern const SystemErrorText kSystemErrorTexts[];
extern const size_t kSystemErrorTextCount;

// The table's text for a number (plain ASCII; a few texts have an inner
// "\r\n", none ends in one), or null.
const char* FindSystemErrorText(DWORD code) noexcept;
